#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <memory>
#include <string>

#include "app/Controllers/ZKHomeViewController.h"
#include "app/Controllers/ZKScreenClasses.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Animator.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "tests/app/Models/ListDisplayFixture.h"
#include "tests/app/shell/AppShellFixture.h"

namespace hometest {

// The dock's pictures in the test bundle: grey 40-point icons, a red unread mark.
inline void writeDockSkins()
{
    const auto folder = apptest::ShellEnvironment::get().bundle() / "Resource" / "Skins";
    struct Skin {
        const char* name;
        std::uint32_t rgb;
        int side;
    };
    const Skin skins[] = {
        {"tab_bar_msg_nor", 0x909090, 40},  {"tab_bar_msg_pre", 0x3050f0, 40},  {"tab_bar_org_nor", 0x909090, 40},
        {"tab_bar_org_pre", 0x3050f0, 40},  {"tab_bar_unCorp_nor", 0x909090, 40}, {"tab_bar_unCorp_pre", 0x3050f0, 40},
        {"tab_bar_muc_nor", 0x909090, 40},  {"tab_bar_muc_pre", 0x3050f0, 40},  {"tab_bar_setting_nor", 0x909090, 71},
        {"msg_cell_badge", 0xff0000, 12},
    };
    for (const Skin& skin : skins) {
        const auto file = folder / (std::string(skin.name) + ".png");
        if (!std::filesystem::exists(file)) listtest::writePng(file, skin.rgb, skin.side);
    }
}

// The colour of the screen at `point` as 0xRRGGBB, from a headless render.
inline std::uint32_t screenColorAt(gfx::Point point)
{
    const gfx::Image screen = ui::Renderer::renderScreen(1);
    const gfx::Color c = screen.pixel(int(point.x), int(point.y));
    const auto byte = [](double v) { return static_cast<std::uint32_t>(v * 255 + 0.5); };
    return byte(c.red()) << 16 | byte(c.green()) << 8 | byte(c.blue());
}

// Runs the main queue until `done` holds, for at most about two seconds of real time (work
// that reaches the main queue through a worker).
inline bool pumpMainUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 1000; ++i) {
        dispatch::drainMain();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// A started application over a signed-in account, showing its home screen, on a manual clock:
// animations take their time only as the test advances it.
class HomeScreen : public listtest::SignedInAccount {
protected:
    void SetUp() override
    {
        SignedInAccount::SetUp();
        writeDockSkins();
        registerScreenClasses();
        app_ = std::make_unique<apptest::LaunchedApp>([this] { beforeStart(); });
        app_->showHome();
        settle();
    }
    void TearDown() override
    {
        app_.reset();
        ui::Animator::shared().discardPending();
        SignedInAccount::TearDown();
    }
    // Runs after the app-wide state was reset, before start-up.
    virtual void beforeStart() {}

    std::shared_ptr<ZKHomeViewController> home() const
    {
        return std::dynamic_pointer_cast<ZKHomeViewController>((*app_)->rootViewController());
    }
    // Lets animations, presentations and main-queue work end.
    void settle(double seconds = 1)
    {
        dispatch::drainMain();
        clock_->advance(seconds);
        dispatch::drainMain();
    }
    // The root of the open detail; null when none.
    std::shared_ptr<ui::ViewController> detailRoot() const
    {
        const auto detail = home()->currentDetail();
        return detail && !detail->viewControllers().empty() ? detail->viewControllers().front() : nullptr;
    }

    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>(100.0);
    dispatch::ScopedClock scope_{clock_};
    std::unique_ptr<apptest::LaunchedApp> app_;
};

}  // namespace hometest
