#pragma once

#include <functional>
#include <memory>

#include "platform/ui/View.h"

// The floating quick-action button over every screen. This body is its frame and its state only
// (the fanned-out items come with the button proper): a 49-point view, whether its broadcast
// item shows, and the handler its items call.
class GlobalButton : public ui::View {
public:
    using View::View;
    const char* className() const override { return "GlobalButton"; }

    // The broadcast item: shown while the button is fanned out.
    const std::shared_ptr<ui::View>& broadcastButton();

    std::function<void(int item)> buttonHandler;

private:
    std::shared_ptr<ui::View> broadcastButton_;
};
