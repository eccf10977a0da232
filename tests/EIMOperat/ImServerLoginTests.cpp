// The engine against the loopback IM server: packets split or merged, every login answer of
// the server's dialect, the keep-alive answer and a malformed push.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EIMObject/CEIMSUCMsg.h"
#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CPing.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EIMStruct/LoginRecords.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "PubArith/KArith.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/imserver/ImServer.h"

using enginetest::EngineTest;
using enginetest::pumpUntil;
using kvtest::ImServer;

namespace {

// Upper limit passed to the waits for login, ping and disconnect events.
// PlainTextAfterTheTlsGoAheadIsDropped uses the fixture's kWait instead.
constexpr double kLoginWait = 15.0;

class ImServerLoginTest : public EngineTest {
protected:
    // The account is added after the caller has filled in the options, so a test sets only what it
    // varies. The CA file is handed to the engine once the server runs and before any login,
    // because the STARTTLS handshake is checked against it. The caller owns the server and must
    // keep it alive until the engine has closed its link.
    std::unique_ptr<ImServer> makeServer(ImServer::Options options)
    {
        options.accounts.push_back({"alice", "secret", "alice@company1", "A1", "pip"});
        auto server = std::make_unique<ImServer>(std::move(options));
        server->start();
        CEIMProcess::setTrustedCAFile(server->caFile().string());
        return server;
    }
    // Opens the link and starts the login. A return of 0 from both calls means only that the login
    // is under way; its outcome comes later through the delegate, so each test follows this with
    // waitFor. A failed ASSERT here leaves this helper but not the test that called it.
    void start(const ImServer& server, const std::string& password = "secret")
    {
        auto r = std::make_shared<CEIMLoginInfo>();
        r->setLoginName("alice");
        r->setPswd(password);
        // The hash and the plain password come from the same argument, so the record fits a server
        // that offers the digest as well as one that offers the plain password, and "wrong" is
        // wrong in both forms.
        r->setPswd_Hash(KArith::ComputeSHA(password));
        r->setResource("pip");
        r->setTcp_ServerHost(server.host());
        r->setTcp_ServerPort(server.port());
        ASSERT_EQ(process_.OpenConnectTypeNetTypeWapProxyIPWapProxyPort(r, kConnectTypeTcp, 1, "", 0), 0);
        ASSERT_EQ(process_.StartLogin(0), 0);
    }
    void TearDown() override
    {
        // The trusted CA path is static, shared by all CEIMProcess objects, so it is cleared after
        // the base teardown; otherwise the next test in this program would start with the path of
        // a server that is gone.
        EngineTest::TearDown();
        CEIMProcess::setTrustedCAFile({});
    }
    // One engine serves all the cases of a loop, so each case after the first also checks that a
    // login works after the Close before it.
    CEIMProcess process_;
};

}  // namespace

TEST_F(ImServerLoginTest, LogsInWhateverWayTheBytesArrive)
{
    struct Case {
        const char* name;
        ImServer::WriteMode mode;
        ImServer::AuthOffer offer;
        bool resource;
    };
    // Splitting, merging and the kind of credential offered must not change the outcome, so all
    // rows share the expectations below. In OneByte mode the engine has to assemble even a single
    // tag from many reads.
    const Case cases[] = {
        {"normal", ImServer::WriteMode::Normal, ImServer::AuthOffer::Digest, false},
        {"one byte per packet", ImServer::WriteMode::OneByte, ImServer::AuthOffer::Digest, true},
        {"merged packets", ImServer::WriteMode::Merge, ImServer::AuthOffer::Digest, false},
        {"plain password offered", ImServer::WriteMode::Normal, ImServer::AuthOffer::Password, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new delegate for each case keeps the events recorded in the previous case from
        // satisfying this one's wait.
        delegate_ = std::make_shared<enginetest::RecordingDelegate>();
        process_.setDelegate(delegate_);
        ImServer::Options options;
        options.writeMode = c.mode;
        options.authOffer = c.offer;
        options.offerResource = c.resource;
        auto server = makeServer(options);
        start(*server);
        const auto heard = delegate_->waitFor(kEventTcpLogin, kLoginWait);
        ASSERT_EQ(heard.event, kEventTcpLogin);
        EXPECT_EQ(heard.status, kEventStatusDone);
        auto result = std::dynamic_pointer_cast<EIM_TCPLoginResult>(heard.outParam);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->JID(), "alice@company1");
        EXPECT_EQ(result->Account(), "A1");
        EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusLoggedIn);
        // The server's own record is searched for the iq that carried the credentials, and its
        // secure flag tells whether that stanza came in after the change to TLS.
        auto set = server->waitForStanza([](const kvtest::ImStanza& s) { return s.contains("type='set'"); });
        ASSERT_TRUE(set.has_value());
        EXPECT_TRUE(set->secure) << "credentials only over TLS";
        // Close comes before the server leaves scope at the end of the iteration, and before the
        // next case opens the same engine again.
        ASSERT_EQ(process_.Close(), 0);
    }
}

TEST_F(ImServerLoginTest, EveryLoginAnswerGivesItsEventAndCode)
{
    struct Case {
        const char* name;
        ImServer::LoginAnswer answer;
        std::string condition;
        std::int16_t event;
        int status;
        int error;
    };
    // An iq error passes its own code through, 401 or 503, while the SASL conditions map to small
    // numbers: service-busy gives 5, item-not-found gives 7. An existing session is reported by an
    // event of its own with status 0, not as a failed login.
    const Case cases[] = {
        {"wrong password", ImServer::LoginAnswer::Check, "", kEventTcpLogin, 1, 401},
        {"iq error", ImServer::LoginAnswer::IqError, "", kEventTcpLogin, 1, 503},
        {"redirect", ImServer::LoginAnswer::Redirect, "", kEventTcpLogin, 1, kEventErrorRedirect},
        {"sasl not-authorized", ImServer::LoginAnswer::SaslFailure, "not-authorized", kEventTcpLogin, 1, 3},
        {"sasl service-unavailable", ImServer::LoginAnswer::SaslFailure, "service-unavailable", kEventTcpLogin, 1, 4},
        {"sasl service-busy", ImServer::LoginAnswer::SaslFailureText, "service-busy", kEventTcpLogin, 1, 5},
        {"sasl service-error", ImServer::LoginAnswer::SaslFailure, "service-error", kEventTcpLogin, 1, 6},
        {"sasl item-not-found", ImServer::LoginAnswer::SaslFailure, "item-not-found", kEventTcpLogin, 1, 7},
        {"existing session", ImServer::LoginAnswer::ExistingSession, "", kEventExistSession, 0, 0},
        {"both to and jid", ImServer::LoginAnswer::BothToAndJid, "", kEventTcpLogin, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate_ = std::make_shared<enginetest::RecordingDelegate>();
        process_.setDelegate(delegate_);
        ImServer::Options options;
        options.loginAnswer = c.answer;
        // The condition matters just to the SASL rows; the others leave it empty and get a valid
        // default.
        options.saslCondition = c.condition.empty() ? "not-authorized" : c.condition;
        options.redirectTo = {{"tcp", "im2.example", 5223}, {"https", "im2.example", 443}};
        auto server = makeServer(options);
        // The Check row alone sends a wrong password. The other rows send the right one, so what
        // they get back comes from the configured answer and not from a bad credential.
        start(*server, c.answer == ImServer::LoginAnswer::Check ? "wrong" : "secret");
        const auto heard = delegate_->waitFor(c.event, kLoginWait);
        ASSERT_EQ(heard.event, c.event);
        EXPECT_EQ(heard.status, c.status);
        EXPECT_EQ(heard.errorCode, c.error);
        if (c.error == kEventErrorRedirect) {
            auto address = std::dynamic_pointer_cast<EIM_EIMServer_Address>(heard.outParam);
            ASSERT_NE(address, nullptr);
            EXPECT_EQ(address->tcp_host(), "im2.example");
            EXPECT_EQ(address->tcp_port(), 5223);
            EXPECT_EQ(address->https_port(), 443);
            // The redirect list has a tcp and an https entry but none for http, and a missing
            // entry reads as port -1.
            EXPECT_EQ(address->http_port(), -1);
        }
        if (c.event == kEventExistSession) {
            EXPECT_NE(std::dynamic_pointer_cast<EIM_ExistSession>(heard.outParam), nullptr);
        } else {
            // A refused login leaves the engine in the open state, neither logged in nor closed,
            // so the Close below still has a link to end.
            EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusOpen);
        }
        ASSERT_EQ(process_.Close(), 0);
    }
}

TEST_F(ImServerLoginTest, StreamHeadAndStartTlsAnswers)
{
    struct Case {
        const char* name;
        ImServer::StreamHeadMode head;
        ImServer::StartTlsMode tls;
        int error;
    };
    // These logins fail before any credentials are sent. The refused STARTTLS reports error 0, so
    // the error code alone cannot tell failure from success and the status has to be checked too.
    const Case cases[] = {
        {"head without id", ImServer::StreamHeadMode::WithoutId, ImServer::StartTlsMode::Proceed, 2},
        {"another element", ImServer::StreamHeadMode::WrongName, ImServer::StartTlsMode::Proceed, 1},
        {"STARTTLS refused", ImServer::StreamHeadMode::WithId, ImServer::StartTlsMode::Failure, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate_ = std::make_shared<enginetest::RecordingDelegate>();
        process_.setDelegate(delegate_);
        ImServer::Options options;
        options.streamHead = c.head;
        options.startTls = c.tls;
        auto server = makeServer(options);
        start(*server);
        const auto heard = delegate_->waitFor(kEventTcpLogin, kLoginWait);
        ASSERT_EQ(heard.event, kEventTcpLogin);
        EXPECT_EQ(heard.status, kEventStatusFailed);
        EXPECT_EQ(heard.errorCode, c.error);
        ASSERT_EQ(process_.Close(), 0);
    }
}

// The server's TLS go-ahead ends what it may say in plain text: whatever follows it in the same
// write, whole elements or the start of one, could have been written by anyone on the path. The
// login goes on over TLS as if it were not there, and nothing of it reaches the engine.
TEST_F(ImServerLoginTest, PlainTextAfterTheTlsGoAheadIsDropped)
{
    // Event number under which the engine reports an incoming chat message.
    constexpr std::int16_t kLiveChat = 26;
    const std::string tls = "urn:ietf:params:xml:ns:xmpp-tls";
    // The start tag is left open so that each use can add its own id and body.
    const std::string chat = "<message from='bob@company1/pip' to='alice@company1/pip' type='chat' ";
    struct Case {
        const char* name;
        std::string tail;
    };
    // If the tails were kept, the first would show up as a chat, the second could fail the login,
    // the third would repeat a step already taken, and the last would leave an unfinished element
    // in front of the first bytes read over TLS.
    const Case cases[] = {
        {"a chat message", chat + "id='plain1'><body>plain</body></message>"},
        {"a TLS failure", "<failure xmlns='" + tls + "'/>"},
        {"a second go-ahead", "<proceed xmlns='" + tls + "'/>"},
        {"the start of a chat message", chat + "id='plain2'><body>pl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate_ = std::make_shared<enginetest::RecordingDelegate>();
        process_.setDelegate(delegate_);
        ImServer::Options options;
        options.plainAfterProceed = c.tail;
        auto server = makeServer(options);
        start(*server);
        const auto login = delegate_->waitFor(kEventTcpLogin, kWait);
        ASSERT_EQ(login.event, kEventTcpLogin);
        ASSERT_EQ(login.status, kEventStatusDone);
        // A message over TLS arrives whole, and is the only one heard.
        ASSERT_TRUE(server->push(chat + "id='secure1'><body>over TLS</body></message>"));
        ASSERT_EQ(delegate_->waitFor(kLiveChat, kWait).event, kLiveChat);
        // All recorded chat events are gathered, not just the one waitFor returned, so a leaked
        // plain1 would appear as an extra entry beside "secure1:over TLS" and fail the comparison.
        std::vector<std::string> heard;
        for (const auto& e : delegate_->events()) {
            if (e.event != kLiveChat) continue;
            auto record = std::dynamic_pointer_cast<EIM_SUC_Message>(e.outParam);
            ASSERT_NE(record, nullptr);
            ASSERT_NE(record->sucmsg(), nullptr);
            heard.push_back(record->sucmsg()->Mid() + ":" + record->sucmsg()->Msg());
        }
        EXPECT_EQ(heard, std::vector<std::string>{"secure1:over TLS"});
        EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusLoggedIn);
        ASSERT_EQ(process_.Close(), 0);
    }
}

TEST_F(ImServerLoginTest, PingAnswersResetTheKeepAliveAndAMalformedPushEndsTheLink)
{
    auto server = makeServer(ImServer::Options());
    start(*server);
    ASSERT_EQ(delegate_->waitFor(kEventTcpLogin, kLoginWait).status, kEventStatusDone);
    auto ping = CGlbParam::instance().Ping();
    ping->setEnabled(true);
    // An error answer proves the link alive just as a result does. TestLink raises the count from
    // 0 to 1 and the answer brings it back to 0, so the second round starts from the same state as
    // the first.
    for (const char* type : {"result", "error"}) {
        SCOPED_TRACE(type);
        server->setAnswerPings(true, type);
        ASSERT_EQ(process_.TestLink(), 0);
        EXPECT_EQ(ping->resendCount(), 1);
        ASSERT_TRUE(pumpUntil([&] { return ping->resendCount() == 0; }, kLoginWait));
    }
    // Once logged in, unreadable XML is reported as a disconnect and not as a failed login, and
    // the engine ends up paused instead of open.
    ASSERT_TRUE(server->pushMalformedXml());
    const auto heard = delegate_->waitFor(kEventDisconnect, kLoginWait);
    EXPECT_EQ(heard.event, kEventDisconnect);
    EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusPaused);
}
