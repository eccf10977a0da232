// The engine against a scripted loopback server over real TCP and TLS: login outcomes, lost
// connections, certificate validation and the keep-alive.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CPing.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EIMStruct/LoginRecords.h"
#include "PubArith/KArith.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/foundation/SystemLog.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/TestCertificates.h"

using enginetest::EngineTest;
using enginetest::pumpUntil;
using enginetest::ScriptedServer;
using Step = enginetest::ScriptedServer::Step;

namespace {

constexpr double kEndToEndWait = 15.0;  // bound of every wait; the engine's own limits are 10 s
const char kHost[] = "127.0.0.1";
const char kDomain[] = "es";  // the service's XMPP domain, which the certificate names
const char kPassword[] = "secret";

// Shared ground of the tests below: a test composes a list of steps from upToTls() or fullLogin(),
// hands it to a ScriptedServer, calls start() with that server's port and then waits for events on
// delegate_. What the engine logs meanwhile collects in log_.
class EngineEndToEndTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        certs_ = std::make_unique<kvtest::TestCertificates>(kDomain);
        // Has to be set before a login starts, since the test certificates come from a CA made
        // just above that the engine would otherwise refuse.
        CEIMProcess::setTrustedCAFile(certs_->caFile().string());
        // Log lines can come from engine threads while the test reads them, hence the lock. The
        // sink that was in place is kept for TearDown.
        previousSink_ = ns::SystemLog::shared().setSink([this](ns::LogLevel, std::string_view line) {
            std::lock_guard<std::mutex> lock(logMutex_);
            log_ += std::string(line) + "\n";
        });
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        // The sink captures this fixture, so it must be gone before the members are. process_ is
        // declared first and destroyed last, after log_ and its mutex, and a line it logged then
        // would write to dead objects.
        ns::SystemLog::shared().setSink(previousSink_);
        CEIMProcess::setTrustedCAFile({});
    }
    std::shared_ptr<CEIMLoginInfo> record(std::uint16_t port) const
    {
        auto r = std::make_shared<CEIMLoginInfo>();
        r->setLoginName("ann");
        r->setPswd(kPassword);
        r->setPswd_Hash(KArith::ComputeSHA(kPassword));
        r->setResource("pip");
        r->setTcp_ServerHost(kHost);
        r->setTcp_ServerPort(port);
        return r;
    }
    // Opens the engine against `port` and starts the login.
    void start(std::uint16_t port)
    {
        // A failed assertion leaves only this helper, not the calling test, which then goes on to
        // its own wait and fails there.
        ASSERT_EQ(process_.OpenConnectTypeNetTypeWapProxyIPWapProxyPort(record(port), kConnectTypeTcp, 1, "", 0), 0);
        ASSERT_EQ(process_.StartLogin(0), 0);
        EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusLoggingIn);
    }
    std::string log() const
    {
        // Returns a copy made under the lock, so the caller can search it while engine threads
        // keep logging.
        std::lock_guard<std::mutex> lock(logMutex_);
        return log_;
    }
    // Waits for the first 142, then long enough for a second to show: a loss is reported once,
    // with `errorCode`.
    void expectOneDisconnect(int errorCode = kEventErrorPaused)
    {
        const auto heard = delegate_->waitFor(kEventDisconnect, kEndToEndWait);
        ASSERT_EQ(heard.event, kEventDisconnect);
        EXPECT_EQ(heard.status, kEventStatusFailed);
        EXPECT_EQ(heard.errorCode, errorCode);
        // pumpUntil returns false when the time runs out, so false is the good result here: half a
        // second passed without a second report.
        EXPECT_FALSE(pumpUntil([&] { return delegate_->count(kEventDisconnect) > 1; }, 0.5)) << "reported twice";
    }
    // Each step names the text to wait for, the reply, whether TLS starts after it and whether the
    // connection closes. An empty text waits for nothing new, so the features and the proceed both
    // follow the one starttls request, and the engine has to pass over the features. The script
    // stops after the reply to the auth query; callers append the ending they need.
    std::vector<Step> upToTls() const
    {
        return {
            {"<stream:stream", enginetest::streamHead()},
            {"xmpp-tls'/>", "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/></stream:features>"},
            {"", "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>", true},
            {"<loginname>ann</loginname></query>",
             "<iq type='result' id='{id}'><query xmlns='jabber:iq:auth'><loginname/><digest/><resource/></query></iq>"},
        };
    }
    // The digest is SHA(stream id + SHA(password)), so it differs with each stream id. The server
    // waits for exactly this element: an engine that hashed in another order would never get its
    // answer.
    std::string digestElement() const
    {
        return "<digest>" + KArith::ComputeSHA(std::string(ScriptedServer::kStreamId) + KArith::ComputeSHA(kPassword)) +
               "</digest><resource>pip</resource>";
    }
    // The result names resource pip-1 although the login asked for pip. This lets a test see that
    // the engine takes the address from the server's answer and not from its own record.
    std::vector<Step> fullLogin() const
    {
        auto steps = upToTls();
        steps.push_back({digestElement(), "<iq type='result' id='{id}' to='ann@corp.example/pip-1'>"
                                          "<query xmlns='jabber:iq:auth'><account>A7</account></query></iq>"});
        return steps;
    }
    void expectNoSecretsLogged(const ScriptedServer& server)
    {
        // Reads log_ directly under the lock: calling log() here would lock the same non-recursive
        // mutex twice.
        std::lock_guard<std::mutex> lock(logMutex_);
        EXPECT_EQ(log_.find(KArith::ComputeSHA(kPassword)), std::string::npos);
        // This finds the bare word, so a log line that merely contains "secret" in its wording
        // fails the test too.
        EXPECT_EQ(log_.find(kPassword), std::string::npos);
        EXPECT_EQ(server.received().find(KArith::ComputeSHA(kPassword)), std::string::npos)
            << "the hash never goes on the wire";
    }

    CEIMProcess process_;
    std::unique_ptr<kvtest::TestCertificates> certs_;
    ns::SystemLog::Sink previousSink_;
    mutable std::mutex logMutex_;
    std::string log_;
};

}  // namespace

TEST_F(EngineEndToEndTest, LogsInOverStartTlsWithTheDigestAndReadsWhateverArrivesSplit)
{
    ScriptedServer server(fullLogin(), certs_->server().certificate.string(), certs_->server().key.string());
    start(server.port());
    const auto heard = delegate_->waitFor(kEventTcpLogin, kEndToEndWait);
    ASSERT_EQ(heard.event, kEventTcpLogin);
    EXPECT_EQ(heard.status, kEventStatusDone);
    EXPECT_EQ(heard.errorCode, 0);
    auto result = std::dynamic_pointer_cast<EIM_TCPLoginResult>(heard.outParam);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->JID(), "ann@corp.example");
    EXPECT_EQ(result->Resource(), "pip-1");
    EXPECT_EQ(result->Account(), "A7");
    EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusLoggedIn);
    EXPECT_TRUE(server.finished());
    expectNoSecretsLogged(server);
}

TEST_F(EngineEndToEndTest, EachRefusalGivesItsEventAndCode)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool tls;
        int error;
    };
    // Lets the handshake and the auth query succeed and puts the given step where the digest is
    // answered, so the refusal comes at the very last moment of the login.
    auto withTls = [&](Step last) {
        auto steps = upToTls();
        steps.push_back(std::move(last));
        return steps;
    };
    // An error code sent by the server is passed on as it is, such as 401 or 503, and an error
    // without one gives -1. A refused STARTTLS fails with code 0, so only the status, not the
    // code, tells failure from success.
    const std::vector<Case> cases = {
        {"not authorized",
         withTls({digestElement(), "<iq type='error' id='{id}'><error code='401' type='auth'/></iq>"}), true, 401},
        {"error without a code", withTls({digestElement(), "<iq type='error' id='{id}'/>"}), true, -1},
        {"redirect",
         withTls({digestElement(), "<iq type='error' id='{id}'><error condition='item-not-found'><eimserver>"
                                   "<item proto='tcp' host='other.example' port='5333'/></eimserver></error></iq>"}),
         true, kEventErrorRedirect},
        {"auth get refused",
         {{"<stream:stream", enginetest::streamHead()},
          {"xmpp-tls'/>", "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>", true},
          {"<loginname>ann</loginname></query>", "<iq type='error' id='{id}'><error code='503'/></iq>"}},
         true, 503},
        {"STARTTLS refused",
         {{"<stream:stream", enginetest::streamHead()},
          {"xmpp-tls'/>", "<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"}},
         false, 0},
        {"stream head without id",
         {{"<stream:stream", "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>"}},
         false, kEventErrorNoStreamId},
        {"not a stream head", {{"<stream:stream", "<html>"}}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One engine serves all cases, so each gets its own recorder; otherwise the login event of
        // the case before would end the wait at once.
        delegate_ = std::make_shared<enginetest::RecordingDelegate>();
        process_.setDelegate(delegate_);
        ScriptedServer server(c.steps, certs_->server().certificate.string(), certs_->server().key.string());
        start(server.port());
        const auto heard = delegate_->waitFor(kEventTcpLogin, kEndToEndWait);
        ASSERT_EQ(heard.event, kEventTcpLogin);
        EXPECT_EQ(heard.status, kEventStatusFailed);
        EXPECT_EQ(heard.errorCode, c.error);
        // A refused login returns to the open state, unlike a lost connection, which leaves the
        // engine paused.
        EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusOpen);
        // Only a redirect carries an address in outParam. It comes from the item with proto='tcp',
        // and the engine reports it without connecting there itself.
        if (c.error == kEventErrorRedirect) {
            auto address = std::dynamic_pointer_cast<EIM_EIMServer_Address>(heard.outParam);
            ASSERT_NE(address, nullptr);
            EXPECT_EQ(address->tcp_host(), "other.example");
            EXPECT_EQ(address->tcp_port(), 5333);
        }
        expectNoSecretsLogged(server);
        // The next case opens the same engine again with another port, so this one has to be
        // closed first.
        ASSERT_EQ(process_.Close(), 0);
    }
}

TEST_F(EngineEndToEndTest, NoStreamHeadInTimeIsATimeOutWithCode100)
{
    auto clock = std::make_shared<dispatch::ManualClock>(5000.0);
    dispatch::ScopedClock scoped(clock);
    // The step takes the client's stream head and answers nothing. No certificate is given, as the
    // exchange never gets as far as TLS.
    ScriptedServer server(std::vector<Step>{Step{"<stream:stream", ""}});
    start(server.port());
    // The clock may move only once the client's stream head has arrived; an earlier advance would
    // run out a time limit of the connect phase instead.
    ASSERT_TRUE(pumpUntil([&] { return server.finished(); }, kEndToEndWait));
    // 9.9 seconds must not be enough, and the 0.1 added below makes exactly 10, so the limit
    // counts as reached when the time equals it.
    clock->advance(9.9);
    EXPECT_FALSE(pumpUntil([&] { return delegate_->count(kEventTcpLogin) > 0; }, 0.3));
    clock->advance(0.1);
    const auto heard = delegate_->waitFor(kEventTcpLogin, kEndToEndWait);
    EXPECT_EQ(heard.status, kEventStatusTimedOut);
    EXPECT_EQ(heard.errorCode, kEventErrorNoStreamHead);
}

TEST_F(EngineEndToEndTest, LostConnectionsBecomeEvent142)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool otherCa;
    };
    // The close flag goes on the last step: the server answers the digest and drops the connection
    // right after, so the loss follows a login that succeeded.
    auto dropAfterLogin = fullLogin();
    dropAfterLogin.back().close = true;
    auto endAfterLogin = fullLogin();
    // Here the server ends the stream properly before it closes. The engine has not asked for
    // that, so it counts as a loss just like a dropped connection.
    endAfterLogin.push_back({"", "</stream:stream>", false, true});
    const std::vector<Case> cases = {
        {"dropped after login", dropAfterLogin, false},
        {"dropped before the stream head", {{"<stream:stream", "", false, true}}, false},
        {"certificate from another CA", upToTls(), true},
        {"malformed XML", {{"<stream:stream", enginetest::streamHead() + "<a><b></a>"}}, false},
        {"malformed XML after login", [&] {
             auto steps = fullLogin();
             steps.push_back({"", "<message><body>x</bod></message>"});
             return steps;
         }(), false},
        {"the server ends its stream", endAfterLogin, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate_ = std::make_shared<enginetest::RecordingDelegate>();
        process_.setDelegate(delegate_);
        // otherServer() is signed by a CA that is not in the file given to the engine, so the TLS
        // handshake fails although the script itself is in order.
        const auto& cert = c.otherCa ? certs_->otherServer() : certs_->server();
        ScriptedServer server(c.steps, cert.certificate.string(), cert.key.string());
        start(server.port());
        expectOneDisconnect();
        EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusPaused);
        // The login must have been reported exactly once, as the first event, and with success; a
        // loss before that point leaves no such event.
        const bool loggedIn = delegate_->count(kEventTcpLogin) == 1 && delegate_->events().front().status == 0;
        // The script's length tells whether a login was possible: fullLogin() has 5 steps and
        // upToTls() has 4. The drop after login has 5, the two scripts with an extra step have 6,
        // and the early failures have 1 or 4.
        EXPECT_EQ(loggedIn, c.steps.size() >= dropAfterLogin.size() && !c.otherCa);
        ASSERT_EQ(process_.Close(), 0);
    }
    // A closed port: the connect fails, the same way, saying that no connection was made (a
    // refused certificate above does not: the server was there).
    std::uint16_t closedPort = 0;
    {
        // The probe takes a free port and gives it up at the end of the block, which leaves a port
        // number where nobody listens.
        ScriptedServer probe(std::vector<Step>{});
        closedPort = probe.port();
    }
    delegate_ = std::make_shared<enginetest::RecordingDelegate>();
    process_.setDelegate(delegate_);
    start(closedPort);
    expectOneDisconnect(kEventErrorConnectFailed);
}

// A login started off the main thread, whose connect is refused at once: the loss may be handled
// (the engine paused) before the start has returned. The start must not then mark the engine as
// logging in, or the service takes the reported loss for one of a former connection and the engine
// waits for nothing: after every loss the engine is paused and takes the next start.
TEST_F(EngineEndToEndTest, ARefusedConnectNeverLeavesTheEngineLoggingIn)
{
    std::uint16_t closedPort = 0;
    {
        ScriptedServer probe(std::vector<Step>{});
        closedPort = probe.port();
    }
    ASSERT_EQ(process_.OpenConnectTypeNetTypeWapProxyIPWapProxyPort(record(closedPort), kConnectTypeTcp, 1, "", 0), 0);
    // The outcome depends on which thread gets ahead, so a single round could pass by luck. There
    // is no Close between rounds: the paused engine itself has to accept the next start.
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        delegate_ = std::make_shared<enginetest::RecordingDelegate>();
        process_.setDelegate(delegate_);
        // -1 means that StartLogin has not returned yet. It is atomic because the starter thread
        // writes it while this thread polls it.
        std::atomic<int> started{-1};
        std::thread starter([&] { started.store(process_.StartLogin(0)); });
        // This thread pumps the main queue while the other one starts the login, and waits for
        // both the return value and the event, which may come in either order.
        const bool lost = enginetest::pumpUntil(
            [&] { return started.load() != -1 && delegate_->count(kEventDisconnect) == 1; }, kEndToEndWait);
        // Joined before the assertions, because a failed ASSERT leaves the function, and
        // destroying a std::thread that is still joinable ends the whole program.
        starter.join();
        ASSERT_EQ(started.load(), kEIMAccepted);
        ASSERT_TRUE(lost);
        ASSERT_EQ(process_.GetEIMStatus(), kEIMStatusPaused);
    }
}

// The certificate names the service's XMPP domain, whatever address reached it; only without a
// domain is the TCP host checked. A refused certificate ends like a lost connection (142), and
// the log says why at warning level.
TEST_F(EngineEndToEndTest, CertificateNameIsCheckedAgainstTheServiceDomain)
{
    struct Case {
        const char* name;
        const char* domain;
        const char* certificateHost;
        bool otherCa;
        const char* logged;  // "" when the login succeeds
    };
    // The server is always reached at 127.0.0.1. With the domain "es" a certificate for that
    // address is refused, and with an empty domain the same certificate is accepted, so the domain
    // alone decides which name is compared.
    const Case cases[] = {
        {"domain named, server reached by IP address", "es", "es", false, ""},
        {"certificate names only the IP address", "es", "127.0.0.1", false, "name mismatch"},
        {"no domain: the IP address is checked", "", "127.0.0.1", false, ""},
        {"no domain, certificate for another name", "", "es", false, "name mismatch"},
        {"certificate from an unknown CA", "es", "es", true, "certificate not trusted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate_ = std::make_shared<enginetest::RecordingDelegate>();
        process_.setDelegate(delegate_);
        CGlbParam::instance().setServerName(c.domain);
        // Each case makes its own certificates, so the CA file has to be set again to match them;
        // with the one from SetUp every case would end as untrusted.
        kvtest::TestCertificates certs(c.certificateHost);
        CEIMProcess::setTrustedCAFile(certs.caFile().string());
        const auto& cert = c.otherCa ? certs.otherServer() : certs.server();
        ScriptedServer server(fullLogin(), cert.certificate.string(), cert.key.string());
        start(server.port());
        if (std::string(c.logged).empty()) {
            EXPECT_EQ(delegate_->waitFor(kEventTcpLogin, kEndToEndWait).status, kEventStatusDone);
        } else {
            expectOneDisconnect();
            // A refused certificate is reported as a loss only: no failed login event goes with
            // it.
            EXPECT_EQ(delegate_->count(kEventTcpLogin), 0u);
            EXPECT_NE(log().find(std::string("[warning] [EIMOperat] TLS refused: ") + c.logged), std::string::npos)
                << log();
        }
        ASSERT_EQ(process_.Close(), 0);
    }
}

// A server that accepts no connection in time: the connect time-out is event 1 (status 2), not
// a lost connection, and the login can be started again.
TEST_F(EngineEndToEndTest, ConnectTimeOutIsALoginTimeOut)
{
    // A listener with a full accept queue: the kernel drops further connection requests, so a
    // connect neither succeeds nor fails.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0 from the initialisation, so the system picks a free one, and getsockname
    // below writes it back into address for the connects that follow.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    // This connection is never accepted and stays in the queue of length 0, which fills it. It
    // must be made before the engine tries to connect.
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // Set before the start, so that this attempt already uses it, and short because this test runs
    // on the real clock.
    CGlbParam::instance().setTcpConnectTimeout(0.5);
    start(ntohs(address.sin_port));
    const auto heard = delegate_->waitFor(kEventTcpLogin, kEndToEndWait);
    EXPECT_EQ(heard.event, kEventTcpLogin);
    EXPECT_EQ(heard.status, kEventStatusTimedOut);
    EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusOpen);
    // The time-out has been reported as a login event, and the same failure must not show up a
    // second time as a lost connection.
    EXPECT_FALSE(pumpUntil([&] { return delegate_->count(kEventDisconnect) > 0; }, 0.3));
    EXPECT_EQ(process_.StartLogin(0), kEIMAccepted) << "a new attempt may start";
    ::close(filler);
    ::close(listener);
}

TEST_F(EngineEndToEndTest, KeepAliveSurvivesAnsweredPingsAndDisconnectsAfterTwoSilentOnes)
{
    auto clock = std::make_shared<dispatch::ManualClock>(9000.0);
    dispatch::ScopedClock scoped(clock);
    // After the login the script answers one ping, takes two in silence and then expects the end
    // of the stream. The order is fixed, so one ping too many would keep the script from
    // finishing.
    auto steps = fullLogin();
    steps.push_back({"tavor:ping'/>", "<iq type='result' id='{id}'/>"});
    steps.push_back({"tavor:ping'/>", ""});
    steps.push_back({"tavor:ping'/>", ""});
    steps.push_back({"</stream:stream>", ""});
    ScriptedServer server(steps, certs_->server().certificate.string(), certs_->server().key.string());
    start(server.port());
    ASSERT_EQ(delegate_->waitFor(kEventTcpLogin, kEndToEndWait).status, kEventStatusDone);
    auto ping = CGlbParam::instance().Ping();
    ASSERT_NE(ping, nullptr);
    ping->setEnabled(true);
    EXPECT_EQ(process_.TestLink(), 0);  // ping 1, answered
    // The answer has to be in before the clock moves. Otherwise this ping would count as
    // unanswered and the engine would give up one round early.
    ASSERT_TRUE(pumpUntil([&] { return ping->resendCount() == 0 && ping->pingBack(); }, kEndToEndWait));
    // Each round lets 60 idle seconds bring a ping and 10 more bring the check for its answer.
    // After the first round the count is 1 and the connection must hold; after the second it is 2
    // and the engine gives up.
    for (int n = 1; n <= 2; ++n) {
        clock->advance(60);  // idle: the send queue pings
        ASSERT_TRUE(pumpUntil([&] { return ping->resendCount() == n; }, kEndToEndWait)) << n;
        // The count alone does not show that the ping has reached the server. The search starts at
        // the newest pip_ id, so that stanza, and not an earlier one, has to be the ping.
        ASSERT_TRUE(pumpUntil([&] { return server.received().find("tavor:ping", server.received().rfind("pip_")) !=
                                           std::string::npos; },
                              kEndToEndWait));
        clock->advance(10);  // the answer check
        if (n == 1) {
            EXPECT_FALSE(pumpUntil([&] { return delegate_->count(kEventDisconnect) > 0; }, 0.3));
        }
    }
    // The answer check is armed when the ping's write ends on the queue's thread, which on a
    // loaded machine may come after the advance above: the clock then moves on in small steps
    // until the engine gives up.
    ASSERT_TRUE(pumpUntil(
        [&] {
            // Looks for the event before it advances, so the clock stands still once the engine
            // has given up and no further timer is set off.
            if (delegate_->count(kEventDisconnect) > 0) return true;
            clock->advance(0.1);
            return false;
        },
        kEndToEndWait));
    const auto heard = delegate_->waitFor(kEventDisconnect, kEndToEndWait);
    EXPECT_EQ(heard.event, kEventDisconnect);
    EXPECT_EQ(heard.errorCode, kEventErrorPaused);
    // The last step waits for the closing stream tag, so a finished script proves that the engine
    // sent it before it let the connection go.
    EXPECT_TRUE(pumpUntil([&] { return server.finished(); }, kEndToEndWait)) << "the stream was ended first";
}
