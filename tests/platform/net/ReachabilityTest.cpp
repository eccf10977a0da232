/*
 * Checks how the reachability monitor turns a network source's flags into a status, and how
 * carrier details are read from a configuration dictionary. The reachability tests install a
 * scripted source, change what it reports and compare the monitor's answers; one goes back to the
 * system source instead. Source, forced status, service addresses and carrier are set through
 * static calls and outlive a single test, so each test's settings have to be undone before the
 * next one runs.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Carrier.h"
#include "platform/net/Reachability.h"

using net::Reachability;
using net::TestReachabilitySource;

namespace {

class ReachabilityTest : public ::testing::Test {
protected:
    void SetUp() override { Reachability::setSource(source_); }
    // Runs even when an ASSERT has ended the test early, so a forced status or address list cannot
    // leak into the next test.
    void TearDown() override
    {
        Reachability::setSource(nullptr);
        Reachability::setForcedStatus(std::nullopt);
        Reachability::setServiceAddresses({});
    }
    std::shared_ptr<TestReachabilitySource> source_ = std::make_shared<TestReachabilitySource>();
};

}  // namespace

TEST_F(ReachabilityTest, StatusAndReachableFollowTheFlags)
{
    struct Case {
        int status;
        bool connectionRequired;
        int expectedStatus;
        bool reachable;
    };
    const Case cases[] = {
        {0, false, 0, false},
        {1, false, 1, true},
        {2, false, 2, true},
        {2, true, 2, false},  // reachable only once a connection is brought up
    };
    // One monitor serves all the cases, so each answer must come from the source's present state
    // and not from one remembered at creation.
    const auto monitor = Reachability::reachabilityForInternetConnection();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << (c.connectionRequired ? " required" : ""));
        source_->setStatus(c.status, c.connectionRequired);
        EXPECT_EQ(monitor->currentReachabilityStatus(), c.expectedStatus);
        EXPECT_EQ(monitor->isNetworkReachable(), c.reachable);
        EXPECT_EQ(monitor->connectionRequired(), c.connectionRequired);
    }
    // The last case left status 2 behind; a source that cannot be read must give NotReachable, not
    // that old value.
    source_->setUnreadable();
    EXPECT_EQ(monitor->currentReachabilityStatus(), net::NotReachable);
    EXPECT_FALSE(monitor->isNetworkReachable());
}

TEST_F(ReachabilityTest, AForcedStatusOverridesTheSource)
{
    // Source and forced value differ, so the 1 can only come from the override and the 0 only from
    // the source.
    source_->setStatus(0);
    Reachability::setForcedStatus(1);
    EXPECT_EQ(Reachability::reachabilityForInternetConnection()->currentReachabilityStatus(), 1);
    Reachability::setForcedStatus(std::nullopt);
    EXPECT_EQ(Reachability::reachabilityForInternetConnection()->currentReachabilityStatus(), 0);
}

TEST_F(ReachabilityTest, AChangeIsPostedOnTheRunLoopOfTheThreadThatStartedTheMonitor)
{
    const auto monitor = Reachability::reachabilityForInternetConnection();
    // Both vectors are filled without a lock, which relies on the handler running on this thread,
    // as the test expects.
    std::vector<std::thread::id> heardOn;
    std::vector<int> statuses;
    auto token = ns::NotificationCenter::defaultCenter().addObserverForName(
        Reachability::kReachabilityChangedNotification, monitor, [&](const ns::Notification& n) {
            heardOn.push_back(std::this_thread::get_id());
            statuses.push_back(std::static_pointer_cast<Reachability>(n.object)->currentReachabilityStatus());
        });
    // Set before the start, so 2 is the state that later triggers are compared with.
    source_->setStatus(2);
    ASSERT_TRUE(monitor->startNotifier());
    auto loop = dispatch::RunLoop::current();

    // No change: nothing is posted.
    std::thread([&] { source_->triggerChange(); }).join();
    // The predicate is never true, so the loop runs for the whole 0.05 seconds and a wrongly
    // posted notification has time to arrive.
    loop->runUntil([] { return false; }, 0.05);
    EXPECT_TRUE(statuses.empty());

    // A change reported from another thread arrives here, once.
    source_->setStatus(1);
    std::thread([&] { source_->triggerChange(); }).join();
    EXPECT_TRUE(loop->runUntil([&] { return !statuses.empty(); }, 5.0));
    // Keeps the loop running after the first notification, so that a duplicate would show up as a
    // second element in the vectors.
    loop->runUntil([] { return false; }, 0.05);
    EXPECT_EQ(statuses, std::vector<int>{1});
    EXPECT_EQ(heardOn, std::vector<std::thread::id>{std::this_thread::get_id()});

    // A stopped monitor posts nothing.
    monitor->stopNotifier();
    source_->setStatus(0);
    source_->triggerChange();
    loop->runUntil([] { return false; }, 0.05);
    EXPECT_EQ(statuses.size(), 1u);
    // The handler captures local vectors by reference, so it must be unregistered before they go
    // out of scope.
    ns::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ReachabilityTest, LoopbackOnlyServicesCountAsReachableWithTheSystemSource)
{
    // Whatever this machine's interfaces are, loopback service addresses never make it less
    // reachable, and an unreachable answer only comes without a usable interface.
    Reachability::setSource(nullptr);
    const auto monitor = Reachability::reachabilityForInternetConnection();
    Reachability::setServiceAddresses({"https://127.0.0.1:8443", "localhost", "[::1]:5222"});
    EXPECT_TRUE(monitor->isNetworkReachable());
    Reachability::setServiceAddresses({"https://127.0.0.1:8443", "https://control.example"});
    // With an outside server listed the answer depends on the machine, so it is compared with the
    // empty list's answer, not a fixed value.
    const bool withOutsideServer = monitor->isNetworkReachable();
    Reachability::setServiceAddresses({});
    EXPECT_EQ(monitor->isNetworkReachable(), withOutsideServer);
}

TEST(Carrier, ComesFromTheConfigurationAndIsEmptyByDefault)
{
    EXPECT_EQ(net::Carrier::current().mobileCountryCode, "");
    ns::Dictionary carrier;
    carrier.set("CarrierName", ns::Value(std::string("Test Mobile")));
    carrier.set("MobileNetworkCode", ns::Value(std::string("01")));
    carrier.set("ISOCountryCode", ns::Value(std::int64_t{7}));  // wrong type: left empty
    ns::Dictionary configure;
    configure.set("Carrier", ns::Value(carrier));
    net::Carrier::configureFrom(configure);
    const net::CarrierInfo info = net::Carrier::current();
    EXPECT_EQ(info.carrierName, "Test Mobile");
    EXPECT_EQ(info.mobileNetworkCode, "01");
    EXPECT_EQ(info.isoCountryCode, "");
    // No fixture cleans up here; without this reset, the empty default expected at the top would
    // fail on a repeated run in the same process if that code had been set.
    net::Carrier::setCurrent({});
}
