#pragma once

#include "platform/ui/Control.h"

namespace ui {

// An on/off switch of the toolkit's size (51 x 31, whatever frame it is given): a tap (touch
// up inside) flips it and sends value changed; a touch taken away by a drag (cancelled)
// changes nothing. Setting the value from code sends no event. Main thread only.
class Switch : public Control {
public:
    static constexpr double kWidth = 51;
    static constexpr double kHeight = 31;

    Switch();
    explicit Switch(const gfx::Rect& frame);

    const char* className() const override { return "Switch"; }

    bool isOn() const { return on_; }
    void setOn(bool on) { setOnanimated(on, false); }
    void setOnanimated(bool on, bool animated);
    std::optional<gfx::Color> onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<gfx::Color> color);

    void setFrame(const gfx::Rect& frame) override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;
    gfx::Size sizeThatFits(gfx::Size) const override { return {kWidth, kHeight}; }

protected:
    void endTrackingWithTouch(const Touch* touch, const Event* event) override;

private:
    bool on_ = false;
    std::optional<gfx::Color> onTint_;
};

}  // namespace ui
