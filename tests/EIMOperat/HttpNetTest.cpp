// The HTTP long-poll transport against the loopback HTTP IM server, over HTTP and over HTTPS
// with a test CA: the sign-in, sends and pushes through the poll, polls held to the end or
// cut off by the server, refusals and failed sends, the server's end of the session, going
// offline, and sends that never overlap.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EIMObject/CEIMSUCMsg.h"
#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CHttpNet.h"
#include "EIMOperat/CPing.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EIMStruct/LoginRecords.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "PubArith/KArith.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/imserver/ImHttpServer.h"

using enginetest::RecordingDelegate;
using kvtest::ImHttpRequest;
using kvtest::ImHttpServer;

namespace {

constexpr double kHttpWait = 15.0;
constexpr std::int16_t kLiveMessage = 26;

const std::string kIncoming = "<message from='bob@company1/pip' to='alice@company1/pip' type='chat' id='in1'>"
                              "<body face='0'>a&amp;b&lt;c&gt;]]&gt;&apos;</body></message>";
const std::string kIncomingText = "a&b<c>]]>'";

bool isPoll(const ImHttpRequest& r)
{
    return r.kind == ImHttpRequest::Kind::Poll;
}

int countOf(const std::vector<ImHttpRequest>& requests, ImHttpRequest::Kind kind)
{
    int n = 0;
    for (const auto& r : requests) n += r.kind == kind ? 1 : 0;
    return n;
}

class HttpNetTest : public enginetest::EngineTest {
protected:
    // Most cases run over plain HTTP too, which the configuration must allow.
    void SetUp() override
    {
        EngineTest::SetUp();
        CEIMProcess::setAllowsUnencryptedTransport(true);
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        server_.reset();
        CEIMProcess::setTrustedCAFile({});
    }

    // A fresh server (the previous one stopped) with the account alice/secret.
    void startServer(ImHttpServer::Options options)
    {
        server_.reset();
        options.accounts.push_back({"alice", "secret", "alice@company1", "A1", "pip"});
        server_ = std::make_unique<ImHttpServer>(std::move(options));
        server_->start();
        CEIMProcess::setTrustedCAFile(server_->caFile().string());
    }

    // Opens the engine over HTTP or HTTPS towards the server (or `port` when given) and starts
    // the sign-in. Returns StartLogin's result.
    int open(int connectType, const std::string& password = "secret", int port = 0)
    {
        auto r = std::make_shared<CEIMLoginInfo>();
        r->setLoginName("alice");
        r->setPswd(password);
        r->setPswd_Hash(KArith::ComputeSHA(password));
        r->setResource("pip");
        const int p = port != 0 ? port : server_->port();
        r->setHttp_ServerHost(server_->host());
        r->setHttp_ServerPort(p);
        r->setHttps_ServerHost(server_->host());
        r->setHttps_ServerPort(p);
        if (process_.OpenConnectTypeNetTypeWapProxyIPWapProxyPort(r, connectType, 1, "", 0) != 0) return -100;
        return process_.StartLogin(0);
    }

    // Signs in and waits for event 2 done and the first poll.
    void signIn(int connectType)
    {
        ASSERT_EQ(open(connectType), 0);
        const auto heard = delegate_->waitFor(kEventHttpLogin, kHttpWait);
        ASSERT_EQ(heard.event, kEventHttpLogin);
        ASSERT_EQ(heard.status, kEventStatusDone) << "error " << heard.errorCode;
        ASSERT_TRUE(server_->waitForHeldPolls(1));
    }

    // Sends a text to bob and returns the request that carried it (its stanza's id names the
    // send), or nothing when none came in time. `number` receives the send's number.
    std::optional<ImHttpRequest> sendText(const std::string& text, int& number)
    {
        auto msg = std::make_shared<CEIMSUCMsg>();
        msg->setFromJID("bob@company1");
        msg->setMsg(text);
        number = process_.SUC_SendMsglocation(msg, nullptr);
        if (number < 1) return std::nullopt;
        const int n = number;
        return server_->waitForRequest([n](const ImHttpRequest& r) {
            return r.kind == ImHttpRequest::Kind::Send && !r.stanzas.empty() &&
                   r.stanzas[0].attribute("id") == "pip_" + std::to_string(n);
        });
    }

    // Closes the engine and listens with a fresh delegate (for the next row of a table).
    void reset()
    {
        (void)process_.Close();
        delegate_ = std::make_shared<RecordingDelegate>();
        process_.setDelegate(delegate_);
    }

    CEIMProcess process_;
    std::unique_ptr<ImHttpServer> server_;
};

TEST_F(HttpNetTest, SignsInSendsAndReceivesOverHttpAndHttps)
{
    for (const int type : {kConnectTypeHttp, kConnectTypeHttps}) {
        SCOPED_TRACE(type == kConnectTypeHttp ? "http" : "https");
        reset();
        ImHttpServer::Options options;
        options.tls = type == kConnectTypeHttps;
        options.idle = 25;
        options.wait = 55;
        startServer(options);
        ASSERT_EQ(open(type), 0);
        const auto heard = delegate_->waitFor(kEventHttpLogin, kHttpWait);
        ASSERT_EQ(heard.status, kEventStatusDone) << "error " << heard.errorCode;
        auto result = std::dynamic_pointer_cast<EIM_HttpLoginResult>(heard.outParam);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->JID(), "alice@company1");
        EXPECT_EQ(result->Resource(), "pip");
        EXPECT_EQ(result->Account(), "A1");
        EXPECT_EQ(result->IdleTime(), 25);
        EXPECT_EQ(result->WaitTime(), 55);
        EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusLoggedIn);

        // The sign-in goes to the bare server address, wrapped in a body.
        const auto signInRequest = server_->waitForRequest(
            [](const ImHttpRequest& r) { return r.kind == ImHttpRequest::Kind::SignIn; });
        ASSERT_TRUE(signInRequest.has_value());
        EXPECT_EQ(signInRequest->secure, options.tls);
        EXPECT_EQ(signInRequest->method, "POST");
        EXPECT_EQ(signInRequest->target, "/");
        const std::string id = signInRequest->stanzas.at(0).attribute("id");
        EXPECT_EQ(signInRequest->body, "<body><iq xmlns='' type='get' id='" + id +
                                           "'><auth><client>pip</client><username>alice</username><password>" +
                                           KArith::ComputeSHA("secret") + "</password></auth></iq></body>");
        EXPECT_EQ(signInRequest->header("User-Agent"), "KovaltiPadSend");
        EXPECT_EQ(signInRequest->header("Content-Type"), "text/xml");
        EXPECT_EQ(signInRequest->header("Accept-Language"), "zh-cn");
        EXPECT_EQ(signInRequest->header("X-Online-Host"), "");

        // From then on every request carries the session id as its query.
        const auto poll = server_->waitForRequest(isPoll);
        ASSERT_TRUE(poll.has_value());
        const std::string sid = server_->sessionId();
        EXPECT_EQ(poll->target, "/?" + sid);
        EXPECT_EQ(poll->body, "<body/>");
        EXPECT_EQ(poll->header("User-Agent"), "KovaltiPadPoll");
        EXPECT_EQ(poll->header("X-Online-Host"), "127.0.0.1:" + std::to_string(server_->port()));
        EXPECT_EQ(CGlbParam::instance().SessionID(), sid);

        int n = 0;
        const auto sent = sendText("x<y", n);
        ASSERT_GE(n, 1);
        ASSERT_TRUE(sent.has_value());
        EXPECT_EQ(sent->query, sid);
        EXPECT_EQ(sent->body, "<body>" + sent->stanzas[0].text + "</body>");
        const auto done = delegate_->waitFor(kEventSUCSendMsg, kHttpWait);
        EXPECT_EQ(done.status, kEventStatusDone);

        ASSERT_TRUE(server_->push(kIncoming));
        const auto received = delegate_->waitFor(kLiveMessage, kHttpWait);
        ASSERT_EQ(received.event, kLiveMessage);
        auto record = std::dynamic_pointer_cast<EIM_SUC_Message>(received.outParam);
        ASSERT_NE(record, nullptr);
        ASSERT_NE(record->sucmsg(), nullptr);
        EXPECT_EQ(record->sucmsg()->Msg(), kIncomingText);
        EXPECT_EQ(record->sucmsg()->FromJID(), "bob@company1");
    }
}

TEST_F(HttpNetTest, APollThatRunsToItsEndIsFollowedByANewOne)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds serverHold;   // 0: the server never answers an idle poll
        double clientTimeout;                   // the engine's poll time-out
        bool clientGivesUp;
        bool serverDrops;                       // the server closes the held poll's connection
    };
    const Case cases[] = {
        {"the client's time-out ends the poll", std::chrono::milliseconds(0), 0.5, true, false},
        {"the server answers an empty body after its wait", std::chrono::milliseconds(300),
         CGlbParam::kHttpPollTimeout, false, false},
        {"the server closes the connection mid-poll", std::chrono::milliseconds(0), CGlbParam::kHttpPollTimeout,
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        ImHttpServer::Options options;
        options.pollHold = c.serverHold;
        startServer(options);
        CGlbParam::instance().setHttpPollTimeout(c.clientTimeout);
        signIn(kConnectTypeHttp);
        if (c.serverDrops) server_->dropPolls();

        // A second and a third poll follow on the same session.
        ASSERT_TRUE(server_->waitForRequestCount(ImHttpRequest::Kind::Poll, c.serverDrops ? 2 : 3));
        for (const auto& r : server_->requests()) {
            if (r.kind == ImHttpRequest::Kind::Poll) {
                EXPECT_EQ(r.query, server_->sessionId());
            }
        }
        if (c.clientGivesUp) {
            EXPECT_GE(server_->abandonedPollCount(), 1);
        }

        // The session is intact: pushes still arrive and nothing was reported as lost.
        ASSERT_TRUE(server_->push(kIncoming));
        EXPECT_EQ(delegate_->waitFor(kLiveMessage, kHttpWait).event, kLiveMessage);
        EXPECT_EQ(delegate_->count(kEventDisconnect), 0u);
        EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusLoggedIn);
    }
}

TEST_F(HttpNetTest, SignInFailuresReportEvent2WithTheirCode)
{
    struct Case {
        const char* name;
        ImHttpServer::Options options;
        std::string password;
        int status;        // HTTP status a script gives the sign-in (0: the built-in answer)
        bool noServer;     // connect to a port nothing listens on
        int errorCode;
    };
    ImHttpServer::Options refuse;
    refuse.signIn = ImHttpServer::SignInAnswer::Refuse;
    refuse.refusalCondition = "service-busy";
    ImHttpServer::Options redirect = refuse;
    redirect.refusalCondition = "item-not-found";
    redirect.redirectTo = {{"tcp", "10.0.0.1", 5222}, {"https", "10.0.0.2", 8443}};
    ImHttpServer::Options secureRedirect = redirect;
    secureRedirect.tls = true;
    ImHttpServer::Options untrusted;
    untrusted.tls = true;
    untrusted.certificateFromOtherCa = true;
    const Case cases[] = {
        {"wrong password", {}, "wrong", 0, false, kEventErrorNotAuthorized},
        {"refused as busy", refuse, "secret", 0, false, kEventErrorServiceBusy},
        {"sent elsewhere over HTTPS", secureRedirect, "secret", 0, false, kEventErrorRedirect},
        // Over plain HTTP anyone on the path could forge the move: it fails without addresses.
        {"sent elsewhere over plain HTTP", redirect, "secret", 0, false, kEventErrorRedirect},
        {"status 500", {}, "secret", 500, false, kEventErrorNotWritten},
        {"certificate from an unknown CA", untrusted, "secret", 0, false, kEventErrorNotWritten},
        {"nothing listening", {}, "secret", 0, true, kEventErrorNotWritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        startServer(c.options);
        const int status = c.status;
        if (status != 0) {
            server_->setScript([status](const ImHttpRequest&) {
                return std::optional<ImHttpServer::Reply>(ImHttpServer::Reply{status, "<body/>", false});
            });
        }
        const int port = c.noServer ? kvtest::ImServer::closedLoopbackPort() : 0;
        ASSERT_EQ(open(c.options.tls ? kConnectTypeHttps : kConnectTypeHttp, c.password, port), 0);
        const auto heard = delegate_->waitFor(kEventHttpLogin, kHttpWait);
        ASSERT_EQ(heard.event, kEventHttpLogin);
        EXPECT_EQ(heard.status, kEventStatusFailed);
        EXPECT_EQ(heard.errorCode, c.errorCode);
        EXPECT_NE(process_.GetEIMStatus(), kEIMStatusLoggedIn);
        auto address = std::dynamic_pointer_cast<EIM_EIMServer_Address>(heard.outParam);
        if (c.errorCode == kEventErrorRedirect && !c.options.tls) {
            EXPECT_EQ(address, nullptr);
        } else if (c.errorCode == kEventErrorRedirect) {
            ASSERT_NE(address, nullptr);
            EXPECT_EQ(address->tcp_host(), "10.0.0.1");
            EXPECT_EQ(address->tcp_port(), 5222);
            EXPECT_EQ(address->https_port(), 8443);
            EXPECT_EQ(address->http_port(), -1);
        }
        // No session, so no poll.
        EXPECT_EQ(countOf(server_->requests(), ImHttpRequest::Kind::Poll), 0);
    }
}

TEST_F(HttpNetTest, ExistingSessionIsReportedAsEvent3)
{
    ImHttpServer::Options options;
    options.signIn = ImHttpServer::SignInAnswer::ExistingSession;
    startServer(options);
    ASSERT_EQ(open(kConnectTypeHttp), 0);
    const auto heard = delegate_->waitFor(kEventExistSession, kHttpWait);
    ASSERT_EQ(heard.event, kEventExistSession);
    auto session = std::dynamic_pointer_cast<EIM_ExistSession>(heard.outParam);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->JID(), "alice@company1");
    EXPECT_EQ(session->Resource(), "pip");
    EXPECT_EQ(delegate_->count(kEventHttpLogin), 0u);
}

TEST_F(HttpNetTest, AFailedSendFailsItsRequestWithError10)
{
    startServer({});
    signIn(kConnectTypeHttp);
    struct Case { const char* name; ImHttpServer::Reply reply; };
    const Case cases[] = {
        {"status 500", {500, "<body/>", false}},
        {"unknown session", {404, "", false}},
        {"connection closed without an answer", {200, "", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate_ = std::make_shared<RecordingDelegate>();
        process_.setDelegate(delegate_);
        const ImHttpServer::Reply reply = c.reply;
        server_->setScript([reply](const ImHttpRequest& r) -> std::optional<ImHttpServer::Reply> {
            if (r.kind != ImHttpRequest::Kind::Send) return std::nullopt;
            return reply;
        });
        auto msg = std::make_shared<CEIMSUCMsg>();
        msg->setFromJID("bob@company1");
        msg->setMsg("hello");
        ASSERT_GE(process_.SUC_SendMsglocation(msg, nullptr), 1);
        const auto heard = delegate_->waitFor(kEventSUCSendMsg, kHttpWait);
        ASSERT_EQ(heard.event, kEventSUCSendMsg);
        EXPECT_EQ(heard.status, kEventStatusFailed);
        EXPECT_EQ(heard.errorCode, kEventErrorNotWritten);
    }
    auto http = CGlbParam::instance().HttpNet();
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->SendDataIqIdAddBody("", 1, true), 1);
}

TEST_F(HttpNetTest, ALaterSessionIdChangesNothingAndTerminateEndsTheSessionUnread)
{
    startServer({});
    signIn(kConnectTypeHttp);
    // A later body with another session id is read, but the session stays as it was.
    const std::string sid = server_->sessionId();
    ASSERT_TRUE(server_->pushBody("<body sid='other'>" + kIncoming + "</body>"));
    ASSERT_EQ(delegate_->waitFor(kLiveMessage, kHttpWait).event, kLiveMessage);
    EXPECT_EQ(CGlbParam::instance().SessionID(), sid);
    ASSERT_TRUE(server_->waitForHeldPolls(1));
    EXPECT_EQ(server_->requests().back().query, sid);

    delegate_ = std::make_shared<RecordingDelegate>();
    process_.setDelegate(delegate_);
    ASSERT_TRUE(server_->pushBody("<body type='terminate'>" + kIncoming + "</body>"));
    const auto heard = delegate_->waitFor(kEventDisconnect, kHttpWait);
    ASSERT_EQ(heard.event, kEventDisconnect);
    EXPECT_EQ(heard.status, kEventStatusFailed);
    EXPECT_EQ(heard.errorCode, kEventErrorPaused);
    EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusPaused);
    EXPECT_EQ(delegate_->count(kLiveMessage), 0u);
}

TEST_F(HttpNetTest, GoingOfflinePostsTheUnwrappedTerminate)
{
    startServer({});
    signIn(kConnectTypeHttp);
    ASSERT_EQ(process_.SetUserStatusStatusDisplay(0, ""), 0);
    const auto end = server_->waitForRequest(
        [](const ImHttpRequest& r) { return r.kind == ImHttpRequest::Kind::Terminate; });
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->body, "<body type='terminate'/>");
    EXPECT_EQ(end->query, CGlbParam::instance().SessionID());
}

TEST_F(HttpNetTest, SendsFromSeveralThreadsNeverOverlapAndCloseStopsAWaitingSend)
{
    startServer({});
    signIn(kConnectTypeHttp);
    std::mutex m;
    std::condition_variable cv;
    bool firstHeld = false;
    bool overlap = false;
    bool releaseFirst = false;
    server_->setScript([&](const ImHttpRequest& r) -> std::optional<ImHttpServer::Reply> {
        if (r.kind != ImHttpRequest::Kind::Send || r.stanzas.empty()) return std::nullopt;
        std::unique_lock<std::mutex> lock(m);
        if (r.stanzas[0].attribute("id") == "first") {
            firstHeld = true;
            cv.notify_all();
            // Held until the test lets go; a second send arriving meanwhile would overlap.
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return releaseFirst; });
            firstHeld = false;
            cv.notify_all();
        } else if (firstHeld) {
            overlap = true;
        }
        return std::nullopt;
    });
    auto http = CGlbParam::instance().HttpNet();
    ASSERT_NE(http, nullptr);
    std::atomic<int> firstResult{-1};
    std::atomic<int> secondResult{-1};
    std::thread first([&] { firstResult = http->SendDataIqIdAddBody("<iq type='set' id='first'/>", 1, true); });
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return firstHeld; }));
    }
    std::thread second([&] { secondResult = http->SendDataIqIdAddBody("<iq type='set' id='second'/>", 2, true); });
    // The second send waits for the first: the server has not seen it while the first is held.
    EXPECT_FALSE(server_
                     ->waitForRequest(
                         [](const ImHttpRequest& r) {
                             return !r.stanzas.empty() && r.stanzas[0].attribute("id") == "second";
                         },
                         std::chrono::milliseconds(300))
                     .has_value());
    {
        std::lock_guard<std::mutex> lock(m);
        releaseFirst = true;
    }
    cv.notify_all();
    first.join();
    second.join();
    EXPECT_EQ(firstResult.load(), 0);
    EXPECT_EQ(secondResult.load(), 0);
    EXPECT_FALSE(overlap);

    // A send the server holds ends as soon as the transport is stopped.
    {
        std::lock_guard<std::mutex> lock(m);
        releaseFirst = false;
    }
    std::thread held([&] { firstResult = http->SendDataIqIdAddBody("<iq type='set' id='first'/>", 3, true); });
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return firstHeld; }));
    }
    http->StopHttpThrd();
    held.join();   // returns while the server still holds the request
    EXPECT_EQ(firstResult.load(), 0);
    EXPECT_FALSE(http->HttpThrdIsLive());
    std::unique_lock<std::mutex> lock(m);
    releaseFirst = true;
    cv.notify_all();
    // The script refers to this test's locals: let it finish before they go.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !firstHeld; }));
    lock.unlock();
    server_->setScript({});
}

TEST_F(HttpNetTest, ResumeAfterTheServersEndSignsInAgainPauseDropsThePollAndTcpStopsIt)
{
    startServer({});
    signIn(kConnectTypeHttp);
    const std::string firstSession = server_->sessionId();
    ASSERT_TRUE(server_->pushBody("<body type='terminate'/>"));
    ASSERT_EQ(delegate_->waitFor(kEventDisconnect, kHttpWait).event, kEventDisconnect);

    delegate_ = std::make_shared<RecordingDelegate>();
    process_.setDelegate(delegate_);
    ASSERT_EQ(process_.ResumeNetTypeWapProxyIPWapProxyPort(kConnectTypeHttp, 1, "", 0), 0);
    ASSERT_EQ(process_.StartLogin(0), 0);
    ASSERT_EQ(delegate_->waitFor(kEventHttpLogin, kHttpWait).status, kEventStatusDone);
    const std::string secondSession = server_->sessionId();
    ASSERT_NE(secondSession, firstSession);
    ASSERT_TRUE(server_->waitForRequest([&](const ImHttpRequest& r) { return isPoll(r) && r.query == secondSession; })
                    .has_value());
    ASSERT_TRUE(server_->push(kIncoming));
    EXPECT_EQ(delegate_->waitFor(kLiveMessage, kHttpWait).event, kLiveMessage);

    // A pause gives up the poll of the session it ends; the poll thread waits on.
    auto http = CGlbParam::instance().HttpNet();
    ASSERT_NE(http, nullptr);
    ASSERT_TRUE(server_->waitForHeldPolls(1));
    ASSERT_EQ(process_.Pause(), 0);
    EXPECT_TRUE(server_->waitForHeldPolls(0));
    EXPECT_TRUE(http->HttpThrdIsLive());

    // Going over to TCP stops the poll thread and drops the HTTP transport.
    ASSERT_EQ(process_.ResumeNetTypeWapProxyIPWapProxyPort(kConnectTypeTcp, 1, "", 0), 0);
    EXPECT_EQ(CGlbParam::instance().HttpNet(), nullptr);
    EXPECT_FALSE(http->HttpThrdIsLive());
}

// A link gone silent: the send queue asked for a ping on every tick, and the checks of those
// pings come due one after another. The first ends the session (a terminate naming it, then
// event 142) and the engine signs in again at once, as a reconnection does; the later checks
// end nothing more: no second terminate (which would name the new session, or go out while it
// is being made) and no pause of the login or of the session, which carries a text.
TEST_F(HttpNetTest, AnUnansweredKeepAliveEndsTheSilentSessionOnceAndLeavesTheNextOneAlone)
{
    ImHttpServer::Options options;
    options.answerPings = false;
    startServer(options);
    signIn(kConnectTypeHttp);
    const std::string firstSession = server_->sessionId();
    auto ping = CGlbParam::instance().Ping();
    ASSERT_NE(ping, nullptr);
    ping->setEnabled(true);
    constexpr int kChecks = 4;
    for (int i = 0; i < kChecks; ++i) ping->send();
    // The checks, as the main queue runs them 10 s after each ping.
    for (int i = 0; i < kChecks; ++i) ping->processPingTimeout();
    ASSERT_EQ(delegate_->waitFor(kEventDisconnect, kHttpWait).event, kEventDisconnect);

    delegate_ = std::make_shared<RecordingDelegate>();
    process_.setDelegate(delegate_);
    ASSERT_EQ(process_.ResumeNetTypeWapProxyIPWapProxyPort(kConnectTypeHttp, 1, "", 0), 0);
    ASSERT_EQ(process_.StartLogin(0), 0);
    const auto login = delegate_->waitFor(kEventHttpLogin, kHttpWait);
    ASSERT_EQ(login.status, kEventStatusDone) << "error " << login.errorCode;
    const std::string secondSession = server_->sessionId();
    ASSERT_NE(secondSession, firstSession);
    // Sends go out one at a time in the order asked: a terminate of a later check, asked for
    // before this text, reaches the server before it.
    int n = 0;
    const auto sent = sendText("still here", n);
    ASSERT_GE(n, 1);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->query, secondSession);

    std::vector<std::string> terminated;
    for (const ImHttpRequest& r : server_->requests()) {
        if (r.kind == ImHttpRequest::Kind::Terminate) terminated.push_back(r.query);
    }
    EXPECT_EQ(terminated, std::vector<std::string>{firstSession});
    EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusLoggedIn);
    EXPECT_EQ(delegate_->count(kEventDisconnect), 0u);
    EXPECT_EQ(ping->status(), CPing::kIdle) << "the new session starts with nothing outstanding";
}

TEST_F(HttpNetTest, ServerAddressMustNameAHostAndAPort)
{
    struct Case {
        const char* host;
        int port;
        int connectType;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {"im.example.com", 8080, kConnectTypeHttp, "http://im.example.com:8080"},
        {"10.1.2.3", 443, kConnectTypeHttps, "https://10.1.2.3:443"},
        {"::1", 80, kConnectTypeHttp, "http://[::1]:80"},
        {"[fe80::1]", 80, kConnectTypeHttp, "http://[fe80::1]:80"},
        {"", 80, kConnectTypeHttp, std::nullopt},
        {"host", 0, kConnectTypeHttp, std::nullopt},
        {"host", 65536, kConnectTypeHttp, std::nullopt},
        {"evil.com/path?x=", 80, kConnectTypeHttp, std::nullopt},
        {"user@evil.com", 80, kConnectTypeHttp, std::nullopt},
        {"host", 80, kConnectTypeTcp, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        auto r = std::make_shared<CEIMLoginInfo>();
        r->setHttp_ServerHost(c.host);
        r->setHttp_ServerPort(c.port);
        r->setHttps_ServerHost(c.host);
        r->setHttps_ServerPort(c.port);
        CGlbParam::instance().setLoginInfo(r);
        EXPECT_EQ(CHttpNet::ServerUrl(c.connectType), c.url);
    }
}

}  // namespace

// Plain HTTP sends the password hash and puts the session id in the URL in clear: a login over
// it is refused before anything is sent unless the configuration allows it. HTTPS needs no
// such setting.
TEST_F(HttpNetTest, PlainHttpOnlyWhenExplicitlyAllowed)
{
    startServer({});
    CEIMProcess::setAllowsUnencryptedTransport(false);
    EXPECT_EQ(open(kConnectTypeHttp), kEIMUnencryptedRefused);
    EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusOpen);
    auto http = CGlbParam::instance().HttpNet();
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->SendDataIqIdAddBody("<iq/>", 1, true), 1) << "the transport refuses too";
    EXPECT_FALSE(server_->waitForRequest([](const ImHttpRequest&) { return true; }, std::chrono::milliseconds(300)));

    reset();
    CEIMProcess::setAllowsUnencryptedTransport(true);
    signIn(kConnectTypeHttp);

    reset();
    CEIMProcess::setAllowsUnencryptedTransport(false);
    ImHttpServer::Options tls;
    tls.tls = true;
    startServer(tls);
    signIn(kConnectTypeHttps);
}

// The delegate closes the engine from the poll thread's callback while a send's answer has
// arrived and waits to be read on the send thread: Close joins that thread, so the poll
// thread must not hold the lock the reader needs while it calls the delegate. The event
// thread's, the send thread's and the login thread's reports may close the engine the same way.
TEST_F(HttpNetTest, CloseFromTheCallbackOfEveryHttpThreadReturns)
{
    std::shared_ptr<enginetest::ClosingDelegate> closing;
    const auto closeOn = [&](std::int16_t trigger, std::function<void()> before = {}) {
        closing = std::make_shared<enginetest::ClosingDelegate>(trigger, std::move(before));
        delegate_ = closing;
        process_.setDelegate(closing);
    };
    const auto expectClosed = [&] {
        ASSERT_TRUE(enginetest::pumpUntil([&] { return closing->closed(); }, kHttpWait)) << "Close never returned";
        EXPECT_LT(closing->closeSeconds(), 5.0);
        EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusClosed);
    };
    const auto sendChat = [&] {
        auto msg = std::make_shared<CEIMSUCMsg>();
        msg->setFromJID("bob@company1");
        msg->setMsg("hello");
        ASSERT_GE(process_.SUC_SendMsglocation(msg, nullptr), 1);
    };
    ImHttpServer::Options options;
    options.tls = true;

    SCOPED_TRACE("poll thread, a send's answer waiting");
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;  // the server holds the send's answer
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    startServer(options);
    signIn(kConnectTypeHttps);
    server_->setScript([gate](const ImHttpRequest& r) -> std::optional<ImHttpServer::Reply> {
        if (r.kind == ImHttpRequest::Kind::Send && r.body.find("<message") != std::string::npos) {
            std::unique_lock<std::mutex> lock(gate->mutex);
            gate->held = true;
            gate->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->open; });
        }
        return std::nullopt;
    });
    closeOn(kLiveMessage, [gate] {
        {
            std::lock_guard<std::mutex> lock(gate->mutex);
            gate->open = true;
        }
        gate->changed.notify_all();
        // Time for the send's answer to arrive and its thread to start reading it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    sendChat();
    ASSERT_TRUE(enginetest::pumpUntil(
        [&] {
            std::lock_guard<std::mutex> lock(gate->mutex);
            return gate->held;
        },
        kHttpWait));
    ASSERT_TRUE(server_->push(kIncoming));
    expectClosed();

    SCOPED_TRACE("event thread: the sign-in's result");
    startServer(options);
    closeOn(kEventHttpLogin);
    ASSERT_EQ(open(kConnectTypeHttps), 0);
    expectClosed();

    SCOPED_TRACE("send thread: a chat in a send's answer");
    startServer(options);
    signIn(kConnectTypeHttps);
    server_->setScript([](const ImHttpRequest& r) -> std::optional<ImHttpServer::Reply> {
        if (r.kind != ImHttpRequest::Kind::Send || r.body.find("<message") == std::string::npos) return std::nullopt;
        return ImHttpServer::Reply{200, "<body>" + kIncoming + "</body>", false};
    });
    closeOn(kLiveMessage);
    sendChat();
    expectClosed();

    SCOPED_TRACE("login thread: an existing session");
    ImHttpServer::Options existing = options;
    existing.signIn = ImHttpServer::SignInAnswer::ExistingSession;
    startServer(existing);
    closeOn(kEventExistSession);
    ASSERT_EQ(open(kConnectTypeHttps), 0);
    expectClosed();
}
