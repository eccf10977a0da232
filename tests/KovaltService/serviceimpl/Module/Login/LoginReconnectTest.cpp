#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/KovaltService/serviceimpl/Module/Login/LoginFixture.h"

using logintest::LoginTest;

namespace {

class LoginReconnectTest : public LoginTest {
public:
    // The interfaces change to `status` and the monitor reports it.
    void network(int status)
    {
        source_->setStatus(status);
        source_->triggerChange();
    }
    // The monitor reports a change without one (as a monitor may report a loss twice).
    void networkReportAgain()
    {
        ns::NotificationCenter::defaultCenter().postNotificationName(
            net::Reachability::kReachabilityChangedNotification, login_->reachability());
    }
    // The facade's part: its state and the copy the login module keeps.
    void facade(int state)
    {
        login_->setServiceStatus(state);
        reports_.state = state;
    }
    // The engine stops using its connection, as after a loss of network.
    void pauseEngine() { center_->pause(); }
    static std::vector<std::string> sorted(std::vector<std::string> v)
    {
        std::sort(v.begin(), v.end());
        return v;
    }
};

}  // namespace

// (facade state, reconnection counter, what happens) -> the reports, in any order where threads
// race, and nothing after them.
TEST_F(LoginReconnectTest, NetworkChangesAndDropsActAsTheSessionStateSays)
{
    struct Case {
        const char* name;
        int state;
        int relogin;
        bool autoReconnect;
        std::function<void(LoginReconnectTest&)> event;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"connected, network lost: offline once, even when reported twice", 3, 0, true,
         [](LoginReconnectTest& t) {
             t.network(net::NotReachable);
             ASSERT_TRUE(t.reports_.waitFor("unreachable NO"));
             t.networkReportAgain();
         },
         {"network 0", "unreachable NO"}},
        {"connected, WiFi to mobile network: no change", 3, 0, true,
         [](LoginReconnectTest& t) { t.network(net::ReachableViaWWAN); }, {}},
        {"offline, network back: reconnects and reports through the reconnection result", 3, 0, true,
         [](LoginReconnectTest& t) {
             t.network(net::NotReachable);
             ASSERT_TRUE(t.reports_.waitFor("unreachable NO"));
             t.facade(4);
             t.reports_.clear();
             t.network(net::ReachableViaWiFi);
         },
         {"network 2", "unreachable YES", "unreachable YES", "step 2 NO", "step 2 YES", "relogin-result 0"}},
        {"logging in, network lost: nothing", 2, 0, true, [](LoginReconnectTest& t) { t.network(net::NotReachable); },
         {}},
        {"reconnection not allowed: nothing", 3, 0, false,
         [](LoginReconnectTest& t) { t.network(net::NotReachable); }, {}},
        {"connected, the engine drops with the network there: reconnects", 3, 0, true,
         [](LoginReconnectTest& t) { t.tcp_->dropConnections(); },
         {"unreachable YES", "unreachable YES", "step 2 NO", "step 2 YES", "relogin-result 0"}},
        {"connected, the engine drops without network: offline", 3, 0, true,
         [](LoginReconnectTest& t) {
             t.source_->setStatus(net::NotReachable);  // no change reported yet
             t.tcp_->dropConnections();
         },
         {"unreachable NO"}},
        {"a reconnection in its third attempt succeeds", 3, 3, true,
         [](LoginReconnectTest& t) {
             t.pauseEngine();
             t.login_->reconnect(true);
         },
         {"unreachable YES", "step 2 NO", "step 2 YES", "relogin-result 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases[0]) nextCase();
        logIn();
        if (HasFatalFailure()) return;
        facade(c.state);
        login_->setRelogin(c.relogin);
        login_->setAutoReconnectEnabled(c.autoReconnect);
        core_->clearCalls();

        c.event(*this);
        if (HasFatalFailure()) return;
        enginetest::pumpUntil([&] { return reports_.events().size() >= c.reports.size(); }, logintest::kWait);
        enginetest::pumpUntil([] { return false; }, 0.5);  // anything more would show now
        EXPECT_EQ(sorted(reports_.events()), sorted(c.reports));
        if (std::find(c.reports.begin(), c.reports.end(), "relogin-result 0") != c.reports.end()) {
            EXPECT_EQ(login_->relogin(), 0);
        }
        if (std::string(c.name).find("without network") != std::string::npos) {
            const auto marks = core_->callsOf("setIsAutoLogin");
            ASSERT_EQ(marks.size(), 1u);
            EXPECT_EQ(marks[0].args, std::vector<std::string>{"NO"}) << "the automatic-login mark is cleared";
        }
    }
}

// A running session whose IM server moves (a restart with a new port, the control server
// staying) loses its connection; the reconnection's first attempt cannot connect, asks the
// control servers, and reconnects where they say, without waiting for the next attempt.
TEST_F(LoginReconnectTest, AReconnectionFindsAMovedServerThroughTheControlServers)
{
    logIn();
    if (HasFatalFailure()) return;
    facade(3);
    auto moved = startAnotherServer();
    control_->setDefaultLocationReply(serversReply(moved->port()));
    tcp_->stop();  // the session ends, and the old address refuses connections from now on

    EXPECT_TRUE(reports_.waitFor("relogin-result 0", 1, kMaxDelayStreamHead - 1));
    EXPECT_EQ(locationRequests(), 1u);
    EXPECT_EQ(moved->connectionCount(), 1);
    EXPECT_EQ(login_->relogin(), 0);
    EXPECT_EQ(login_->loginInfo()->Tcp_ServerPort(), moved->port());
}

// The same when another program holds the old port, accepting connections and saying nothing
// (the IM server, restarted, had to take another one): the reconnection's stream open times out,
// and that failure asks the control servers as a refused connection does. Only when they name
// the same address does the reconnection move to the HTTPS long poll; when they cannot answer
// yet, it keeps to its schedule and the next attempt that fails asks them again.
TEST_F(LoginReconnectTest, AReconnectionToASilentOldAddressAsksTheControlServers)
{
    struct Case {
        const char* name;
        bool moved;          // the control servers name another IM server
        bool controlAnswers; // the control servers give an answer at all (else an HTTP error)
        int connectType;     // how the session comes back
    };
    const Case cases[] = {
        {"the server moved: reconnects where the control servers say", true, true, Login::kConnectTcp},
        {"the control servers name the silent address again: HTTPS", false, true, Login::kConnectHttps},
        {"the control servers cannot answer at first: the next attempt asks again", true, false, Login::kConnectTcp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases[0]) nextCase();
        auto clock = std::make_shared<dispatch::ManualClock>(5000.0);
        dispatch::ScopedClock scoped(clock);
        logIn();
        if (HasFatalFailure()) return;
        facade(3);
        const auto streamHeads = [&] {
            int heads = 0;
            for (const auto& s : tcp_->stanzas()) heads += s.kind == kvtest::ImStanza::Kind::StreamHead ? 1 : 0;
            return heads;
        };
        const int before = streamHeads();
        auto moved = startAnotherServer();
        if (c.moved) control_->setDefaultLocationReply(serversReply(moved->port()));
        if (!c.controlAnswers) control_->setDefaultLocationReply(kvtest::ControlReply::httpError(503));
        tcp_->setStreamHeadMode(kvtest::ImServer::StreamHeadMode::None);
        tcp_->dropConnections();  // the session ends; the old address accepts and stays silent

        ASSERT_TRUE(enginetest::pumpUntil([&] { return streamHeads() > before; }, logintest::kWait))
            << "the reconnection opened its stream at the old address";
        clock->advance(kMaxDelayStreamHead);
        if (!c.controlAnswers) {
            ASSERT_TRUE(enginetest::pumpUntil([&] { return locationRequests() == 1; }, logintest::kWait));
            control_->setDefaultLocationReply(serversReply(moved->port()));
            // The next attempt after the usual pause, at the old address again.
            ASSERT_TRUE(netcentertest::drainGlobalQueue());
            clock->advance(kMaxDelayStreamHead);
            ASSERT_TRUE(enginetest::pumpUntil([&] { return streamHeads() > before + 1; }, logintest::kWait));
            EXPECT_EQ(login_->connectType(), Login::kConnectTcp) << "still over TCP";
            clock->advance(kMaxDelayStreamHead);
        }
        EXPECT_TRUE(reports_.waitFor("relogin-result 0"));
        EXPECT_EQ(locationRequests(), c.controlAnswers ? 1u : 2u);
        EXPECT_EQ(moved->connectionCount(), c.moved ? 1 : 0);
        EXPECT_EQ(login_->connectType(), c.connectType);
        EXPECT_EQ(login_->relogin(), 0);
        EXPECT_EQ(login_->loginInfo()->Tcp_ServerPort(), c.moved ? moved->port() : tcp_->port());
        if (HasFailure()) return;
    }
}

// A login that found no network is started again by the first change to a reachable network.
TEST_F(LoginReconnectTest, TheFirstChangeFromUnknownStartsTheLoginAgain)
{
    storeKnownAlice();
    source_->setStatus(net::NotReachable);
    ASSERT_EQ(login_->startLogin(typed("")), 1);
    EXPECT_EQ(login_->knownNetworkStatus(), Login::kNetworkStatusUnknown);
    reports_.clear();

    network(net::ReachableViaWiFi);
    EXPECT_EQ(reports_.waitForOutcome(), "result 0");
    EXPECT_EQ(reports_.events(), (std::vector<std::string>{"network 2", "step 2 NO", "step 2 YES", "result 0"}));
}

// The network goes while the facade takes in the login's success (its report is not delivered
// yet): the session still goes offline when the report comes, instead of the login taking the
// lost network for the one it knew.
TEST_F(LoginReconnectTest, ANetworkLostWhileTheLoginSucceedsIsStillHeard)
{
    storeKnownAlice();
    reports_.onResult = [this](int result) {
        if (result != 0) return;
        facade(3);
        source_->setStatus(net::NotReachable);
    };
    ASSERT_EQ(login_->startLogin(typed("")), 0);
    ASSERT_EQ(reports_.waitForOutcome(), "result 0");
    ASSERT_TRUE(netcentertest::drainGlobalQueue());  // the success path has ended
    reports_.onResult = nullptr;
    reports_.clear();

    source_->triggerChange();
    EXPECT_TRUE(reports_.waitFor("unreachable NO"));
    EXPECT_EQ(login_->knownNetworkStatus(), 0u);
}
