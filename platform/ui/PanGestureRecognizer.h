#pragma once

#include <deque>

#include "platform/ui/GestureRecognizer.h"

namespace ui {

// Recognizes a drag: Began once the touch has moved kHysteresis points from where it went
// down, Changed on every move after, Ended when it lifts (Cancelled when the touch is
// cancelled). The translation is measured from the touch-down point (or from where
// setTranslation last put it), the velocity over the last kVelocityWindow seconds of clock
// time; both in screen points turned into the given view's space. Main thread only.
class PanGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kHysteresis = 10;
    static constexpr double kVelocityWindow = 0.1;

    using GestureRecognizer::GestureRecognizer;

    const char* className() const override { return "PanGestureRecognizer"; }

    // The movement so far in `view`'s space (the window's when null).
    gfx::Point translationInView(const View* view) const;
    // Makes the movement so far read as `translation` in `view`'s space.
    void setTranslation(gfx::Point translation, const View* view);
    // Points per second in `view`'s space.
    gfx::Point velocityInView(const View* view) const;

protected:
    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void reset() override;

private:
    struct Sample {
        double time;
        gfx::Point location;  // screen
    };
    gfx::Point current() const;
    void addSample(gfx::Point location, double time);
    // A screen vector turned into `view`'s space, and back.
    gfx::Point vectorToView(gfx::Point v, const View* view) const;
    gfx::Point vectorFromView(gfx::Point v, const View* view) const;

    gfx::Point origin_;  // screen point the translation is measured from
    gfx::Point last_;
    std::deque<Sample> samples_;
};

}  // namespace ui
