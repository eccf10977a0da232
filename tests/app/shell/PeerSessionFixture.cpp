/*
 * Brings a test to a logged-in home screen before its body runs and unwinds that session
 * afterwards, pumping the run loop under a manual clock for both.
 */
#include "tests/app/shell/PeerSessionFixture.h"

#include <utility>

#include "KovaltService/serviceimpl/KovaltService.h"
#include "MgtService/MGTService.h"
#include "app/ZKAppDelegate.h"
#include "tests/support/TestSupport.h"

namespace apptest {

PeerSessionTest::PeerSessionTest(std::string password, double wait) : password_(std::move(password)), wait_(wait) {}

PeerSessionTest::~PeerSessionTest() = default;

void PeerSessionTest::SetUp()
{
    forgetAccounts();
    app_ = std::make_unique<LaunchedApp>();
    ASSERT_TRUE(pressLogin(*app_, "alice", password_));
    ASSERT_TRUE(pump([&] { return (*app_)->isHomeRoot() && (*app_)->IMLoginOK(); }));
    ASSERT_EQ(KovaltService::sharedKovaltService().serviceStatus(), 3);
}

void PeerSessionTest::TearDown()
{
    // Called here and not from the destructor, where the derived override could no longer be
    // reached.
    releaseScreens();
    KovaltService::sharedKovaltService().disconnectToServer();
    KovaltService::sharedKovaltService().releaseUserData();
    sharedMGTService().startLogout();
    // The condition stays false, so this pumps for the whole 0.5 s, moving the clock 0.5 s per
    // pass while app_ still exists.
    kvtest::pumpUntil([&] { return clock_->advance(0.5), false; }, 0.5);
    app_.reset();
    forgetAccounts();
}

bool PeerSessionTest::pump(const std::function<bool()>& done, double seconds)
{
    return kvtest::pumpUntil([&] { return clock_->advance(0.02), done(); }, seconds);
}

}  // namespace apptest
