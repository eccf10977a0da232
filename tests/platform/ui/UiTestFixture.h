#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Screen.h"

namespace uitest {

// A clean application under a manual clock: no windows, touches or first responder, the
// screen at scale 1 and the device in its default landscape orientation. Animation
// completions still pending at the end are dropped (they may refer to the case's locals).
class UiTest : public ::testing::Test {
protected:
    UiTest() : clock_(std::make_shared<dispatch::ManualClock>(100.0)), scope_(clock_)
    {
        ui::Application::shared().reset();
        ui::Screen::mainScreen().setScale(1);
        ui::Device::currentDevice().setOrientation(ui::DeviceOrientation::LandscapeLeft);
        ui::Device::currentDevice().setModel("iPad");
        ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    }
    ~UiTest() override
    {
        ui::AlertView::removeAll();
        ui::MenuController::sharedMenuController().reset();
        ui::Pasteboard::generalPasteboard().clear();
        ui::Animator::shared().discardPending();
        ui::Application::shared().reset();
        dispatch::drainMain();
    }

    // Moves the clock and runs what fell due on the main loop.
    void advance(double seconds)
    {
        clock_->advance(seconds);
        dispatch::drainMain();
    }

    // Lets decelerations, animations and delayed touches run out.
    void settle() { advance(3); }

    // A finger from `from` to `to` (screen points) in `steps` equal moves over `seconds`, then
    // lifted there (unless `lift` is false). `id` tells fingers apart.
    void drag(gfx::Point from, gfx::Point to, int steps = 10, double seconds = 0.2, bool lift = true, int id = 0)
    {
        auto& app = ui::Application::shared();
        app.sendTouch(ui::TouchPhase::Began, from, id);
        for (int i = 1; i <= steps; ++i) {
            advance(seconds / steps);
            const double f = double(i) / steps;
            app.sendTouch(ui::TouchPhase::Moved, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}, id);
        }
        if (lift) app.sendTouch(ui::TouchPhase::Ended, to, id);
    }

    std::shared_ptr<dispatch::ManualClock> clock_;
    dispatch::ScopedClock scope_;
};

}  // namespace uitest
