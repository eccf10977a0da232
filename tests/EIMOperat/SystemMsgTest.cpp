// System messages and the server's stop order, pushed by the loopback IM server: multilingual
// messages and service announcements (events 112, 110, 111), malformed ones dropped; a stop
// over TLS reported as event 54 and the connection ended without a lost-connection event;
// stop orders that are ignored (malformed, or a server move that did not come over validated
// TLS) leaving the stream read and watched.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMStruct/LoginRecords.h"
#include "EIMOperat/EIMStruct/SystemMsgRecords.h"
#include "tests/support/ChatTestFixture.h"

using chattest::kWait;
using enginetest::HeardEvent;
using kvtest::ImServer;
using kvtest::ImStanza;

namespace {

constexpr std::int16_t kStop = 54;
constexpr std::int16_t kUpgrade = 110;
constexpr std::int16_t kHalt = 111;
constexpr std::int16_t kSysMsg = 112;
constexpr std::int16_t kFileResult = 87;
constexpr const char* kSystemStamp = "20261214T08:30:00";

const std::string kSysHead =
    "<iq type='set' from='es' to='alice@company1/pip' id='sys1'><query xmlns='tavor:sys_msg'>";
// A push that is always reported (event 87): sent after another to show the stream is still read.
const std::string kSentinel =
    "<iq type='set' from='es' to='alice@company1/pip' id='ft9'><query xmlns='tavor:ft'><action type='notify'/>"
    "<sid>sentinel</sid><receiver>r@company1</receiver><stamp>20261214T08:30:00</stamp><status type='success'/>"
    "<file name='n' hash='h' date='20261214T08:30:00'/></query></iq>";

std::string stop(const std::string& iqAttributes, const std::string& inner)
{
    return "<iq type='set' " + iqAttributes + " id='stop1'><query xmlns='tavor:stop_service'>" + inner + "</query></iq>";
}

class SystemMsgTest : public chattest::ChatServerTest {
protected:
    // Closes the engine if open and logs in again over STARTTLS on a new connection.
    void login()
    {
        (void)process_.Close();
        listenAfresh();
        logIn();
    }

    // Pushes `stanza`, then the sentinel, and returns every event heard before the sentinel's.
    std::vector<HeardEvent> pushAndCollect(const std::string& stanza)
    {
        return ChatServerTest::pushAndCollect(stanza, kSentinel, kFileResult);
    }

};

}  // namespace

TEST_F(SystemMsgTest, GeneralMessagesReportEveryLanguageVersion)
{
    login();
    struct Case {
        const char* name;
        std::string inner;
        bool reported;
        std::vector<std::string> infos;  // "lang|title|url|text"
    };
    const Case cases[] = {
        {"two languages, hostile text intact",
         std::string("<category>general</category><stamp>") + kSystemStamp + "</stamp><payload><i18n lang='chs'><title>T"
             "</title><text>a&amp;b&apos;c&gt;d&lt;e&quot;f]]&gt;g</text></i18n><i18n lang='en'><title>E</title><url>"
             "http://x/?a=1&amp;b=2</url><text>t</text></i18n></payload>",
         true, {"0|T||a&b'c>d<e\"f]]>g", "2|E|http://x/?a=1&b=2|t"}},
        {"traditional, and an unknown language as simplified",
         "<category>general</category><payload><i18n lang='cht'><text>x</text></i18n><i18n lang='fr'/></payload>",
         true, {"1|||x", "0|||"}},
        {"empty payload is reported empty", "<category>general</category><payload/>", true, {}},
        {"another element beside the versions drops the message",
         "<category>general</category><payload><i18n lang='en'><text>x</text></i18n><note/></payload>", false, {}},
        {"no payload", "<category>general</category>", false, {}},
        {"unknown category", "<category>private</category><payload/>", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto heard = pushAndCollect(kSysHead + c.inner + "</query></iq>");
        if (!c.reported) {
            EXPECT_TRUE(heard.empty());
            continue;
        }
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].event, kSysMsg);
        EXPECT_EQ(heard[0].status, kEventStatusDone);
        EXPECT_EQ(heard[0].errorCode, kEventErrorNone);
        auto msg = std::dynamic_pointer_cast<EIM_SysMsg>(heard[0].outParam);
        ASSERT_NE(msg, nullptr);
        std::vector<std::string> infos;
        for (const auto& i : msg->MsgInfoList()) {
            infos.push_back(std::to_string(i->Lang()) + "|" + i->Title() + "|" + i->Url() + "|" + i->Text());
        }
        EXPECT_EQ(infos, c.infos);
        if (c.inner.find("<stamp>") != std::string::npos) {
            EXPECT_EQ(msg->Stamp(), KArith::IsoToLocalTime(kSystemStamp));
        }
    }
}

TEST_F(SystemMsgTest, ServiceAnnouncementsReportUpgradeAndHalt)
{
    login();
    const std::string head = std::string("<category>service</category><stamp>") + kSystemStamp + "</stamp><mid>M1</mid>";
    // An upgrade window with link and reason.
    auto heard = pushAndCollect(kSysHead + head + "<payload type='upgrade'><starttime>20261215T00:00:00</starttime>"
                                "<endtime>20261215T02:00:00</endtime><url>http://u</url><reason>new &lt;version&gt;"
                                "</reason></payload></query></iq>");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].event, kUpgrade);
    auto upgrade = std::dynamic_pointer_cast<EIM_SysMsg_ServiceUpgrade>(heard[0].outParam);
    ASSERT_NE(upgrade, nullptr);
    EXPECT_EQ(upgrade->SendTime(), KArith::IsoToLocalTime(kSystemStamp));
    EXPECT_EQ(upgrade->Mid(), "M1");
    EXPECT_EQ(upgrade->StartTime(), KArith::IsoToLocalTime("20261215T00:00:00"));
    EXPECT_EQ(upgrade->EndTime(), KArith::IsoToLocalTime("20261215T02:00:00"));
    EXPECT_EQ(upgrade->Url(), "http://u");
    EXPECT_EQ(upgrade->Reason(), "new <version>");

    // A halt without reason: "maintain".
    heard = pushAndCollect(kSysHead + head + "<payload type='halt'><timeout>30</timeout><resumetime>20261215T04:00:00"
                           "</resumetime></payload></query></iq>");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].event, kHalt);
    auto halt = std::dynamic_pointer_cast<EIM_SysMsg_ServiceHalt>(heard[0].outParam);
    ASSERT_NE(halt, nullptr);
    EXPECT_EQ(halt->TimeOut(), 30);
    EXPECT_EQ(halt->ResumeTime(), KArith::IsoToLocalTime("20261215T04:00:00"));
    EXPECT_EQ(halt->Reason(), "maintain");
    EXPECT_EQ(halt->Url(), "");

    // Another kind of announcement is dropped.
    EXPECT_TRUE(pushAndCollect(kSysHead + head + "<payload type='reboot'/></query></iq>").empty());
}

TEST_F(SystemMsgTest, StopOverTlsIsReportedAndEndsTheConnection)
{
    struct Case {
        const char* name;
        std::string inner;
        std::uint8_t flag;
        std::string tcp, http, https;  // "host:port", "" for not given (port -1)
        int waitLogin, keepStatus;
    };
    const Case cases[] = {
        {"user conflict keeps an empty reset record", "<action>user-conflict</action>", kStopUserConflict, "", "", "",
         0, 0},
        {"move to other servers",
         "<action>reset</action><orig-reset-info><eim-server><item proto='tcp' host='im2' port='5222'/><item "
         "proto='https' host='web&amp;2' port='443'/></eim-server><wait-login>30</wait-login><keep-status>1"
         "</keep-status></orig-reset-info>",
         kStopReset, "im2:5222", "", "web&2:443", 30, 1},
        {"a later item replaces an earlier one; unknown protocols are skipped",
         "<action>reset</action><orig-reset-info><eim-server><item proto='tcp' host='a' port='1'/><item proto='ftp' "
         "host='f' port='21'/><item host='n' port='2'/><item proto='tcp' host='b' port='2'/><item proto='http' "
         "host='h'/></eim-server></orig-reset-info>",
         kStopReset, "b:2", "h:0", "", 0, 0},
        {"unknown action is still reported", "<action>pause-a-while</action>", kStopOther, "", "", "", 0, 0},
        {"password changed", "<action>change-passwd</action>", kStopChangePasswd, "", "", "", 0, 0},
        {"stop now", "<action>stop-now</action>", kStopNow, "", "", "", 0, 0},
        {"stop at logout", "<action>keep-to-logout</action>", kStopKeepToLogout, "", "", "", 0, 0},
        {"service stopped, reset items not read", "<action>stopped</action><orig-reset-info><eim-server><item "
         "proto='tcp' host='x' port='1'/></eim-server></orig-reset-info>",
         kStopStopped, "", "", "", 0, 0},
    };
    auto pair = [](const std::string& host, int port) { return port == -1 ? std::string() : host + ":" + std::to_string(port); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        login();
        if (HasFatalFailure()) return;
        const int connection = server_->connectionCount();
        // A request still waiting for its answer is failed by the stop, not left to time out.
        server_->setScript([](const ImStanza& s) {
            kvtest::ImServer::Reply reply;
            if (s.contains("tavor:ft")) reply.action = kvtest::ImServer::Reply::Action::Answer;  // no answer
            return reply;
        });
        const std::string waiting = "waiting-" + std::to_string(connection);
        ASSERT_EQ(process_.FT_FR_PollFileBySids(waiting), kEIMAccepted);
        ASSERT_TRUE(server_->waitForStanza([&](const ImStanza& s) { return s.contains(waiting); }).has_value());
        ASSERT_TRUE(server_->push(stop("from='es' to='alice@company1/pip'", c.inner)));
        const HeardEvent heard = delegate_->waitFor(kStop, kWait);
        ASSERT_EQ(heard.event, kStop);
        EXPECT_EQ(heard.status, kEventStatusDone);
        EXPECT_EQ(heard.errorCode, kEventErrorNone);
        EXPECT_EQ(heard.inParam, nullptr);
        auto info = std::dynamic_pointer_cast<EIM_StopServiceInfo>(heard.outParam);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->StopFlag(), c.flag);
        const auto address = info->resetInfo()->eimaddr();
        EXPECT_EQ(pair(address->tcp_host(), address->tcp_port()), c.tcp);
        EXPECT_EQ(pair(address->http_host(), address->http_port()), c.http);
        EXPECT_EQ(pair(address->https_host(), address->https_port()), c.https);
        EXPECT_EQ(info->resetInfo()->wait_login(), c.waitLogin);
        EXPECT_EQ(info->resetInfo()->keep_status(), c.keepStatus);

        // The connection is closed by the client, the engine no longer counts as logged in,
        // the waiting request was failed before the stop was reported, and the end of the
        // connection is not reported as a lost one.
        EXPECT_TRUE(server_->waitForOpenConnections(0, std::chrono::seconds(10)));
        EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusPaused);
        const auto events = delegate_->events();
        bool pollFailedFirst = false;
        bool stopHeard = false;
        std::string heardOrder;  // "event/status/error" of each event heard, in order
        for (const HeardEvent& e : events) {
            heardOrder += std::to_string(e.event) + "/" + std::to_string(e.status) + "/" + std::to_string(e.errorCode) + " ";
            stopHeard = stopHeard || e.event == kStop;
            if (!stopHeard && e.event == 89 && e.status == kEventStatusFailed && e.errorCode == kEventErrorPaused)
                pollFailedFirst = true;
        }
        EXPECT_TRUE(pollFailedFirst) << heardOrder;
        if (&c == &cases[0]) {
            // A lost-connection report would come from another queue: give it a moment to show.
            EXPECT_FALSE(enginetest::pumpUntil([&] { return delegate_->count(kEventDisconnect) > 0; }, 1.0));
        }
        EXPECT_EQ(delegate_->count(kEventDisconnect), 0u);
        EXPECT_EQ(server_->connectionCount(), connection);
        server_->setScript({});
    }
}

TEST_F(SystemMsgTest, IgnoredStopLeavesTheStreamReadAndWatched)
{
    struct Case {
        const char* name;
        std::string stanza;
    };
    const Case cases[] = {
        {"no from", stop("to='alice@company1/pip'", "<action>stop-now</action>")},
        {"no to", stop("from='es'", "<action>stop-now</action>")},
        {"no action text", stop("from='es' to='alice@company1/pip'", "<action/>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        login();
        if (HasFatalFailure()) return;
        EXPECT_TRUE(pushAndCollect(c.stanza).empty());
        EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusLoggedIn);
        // The connection is still watched: its loss is reported.
        server_->dropConnections();
        EXPECT_EQ(delegate_->waitFor(kEventDisconnect, kWait).event, kEventDisconnect);
        EXPECT_EQ(delegate_->count(kStop), 0u);
    }
}

TEST_F(SystemMsgTest, ServerMoveBeforeTlsIsNotFollowed)
{
    server_->setStartTlsMode(ImServer::StartTlsMode::None);  // the stream stays in plain text
    startLogin();
    // The socket's callbacks run on the main queue: pump it while the client asks for TLS.
    ASSERT_TRUE(enginetest::pumpUntil(
        [&] {
            for (const ImStanza& s : server_->stanzas()) {
                if (s.name == "starttls") return true;
            }
            return false;
        },
        kWait));
    // Before TLS only the TLS answer is taken: a refusal marks the point the order was read by.
    const auto heard = pushBeforeSentinel(stop("from='es' to='alice@company1/pip'",
                                               "<action>reset</action><orig-reset-info><eim-server><item proto='tcp' "
                                               "host='evil' port='5222'/></eim-server></orig-reset-info>"),
                                          "<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>",
                                          [](const enginetest::HeardEvent& e) { return e.event == kEventTcpLogin; });
    ASSERT_TRUE(heard.has_value());
    EXPECT_TRUE(heard->empty());
    EXPECT_EQ(server_->openConnectionCount(), 1);
    EXPECT_NE(process_.GetEIMStatus(), kEIMStatusPaused);
}
