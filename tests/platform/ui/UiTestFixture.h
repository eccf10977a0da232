#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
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
    }
    ~UiTest() override
    {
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

    std::shared_ptr<dispatch::ManualClock> clock_;
    dispatch::ScopedClock scope_;
};

}  // namespace uitest
