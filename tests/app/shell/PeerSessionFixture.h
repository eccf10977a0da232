#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "tests/app/shell/AppShellFixture.h"

namespace apptest {

// The client in this process logged in by hand as "alice" with `password` to the loopback peers
// a test serves (its peers are made before SetUp runs), on a manual dispatch clock that moves on
// as the run loop is pumped. No account is remembered before or after; at the end the test's
// screens go (releaseScreens), then the session ends and its delayed work runs here, not in the
// next test.
class PeerSessionTest : public ::testing::Test {
protected:
    PeerSessionTest(std::string password, double wait);
    ~PeerSessionTest() override;

    void SetUp() override;
    void TearDown() override;
    virtual void releaseScreens() {}

    // Pumps the run loop, the clock moving on at about four times the real pace, until `done`
    // or `seconds` (the test's wait by default) have passed.
    bool pump(const std::function<bool()>& done) { return pump(done, wait_); }
    bool pump(const std::function<bool()>& done, double seconds);

    const std::string password_;
    const double wait_;
    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>(100.0);
    dispatch::ScopedClock scope_{clock_};
    std::unique_ptr<LaunchedApp> app_;
};

}  // namespace apptest
