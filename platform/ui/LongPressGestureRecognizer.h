#pragma once

#include "platform/ui/GestureRecognizer.h"

namespace ui {

// Recognizes a touch held for `minimumPressDuration` seconds without moving more than
// `allowableMovement` points: Began when the time is up (the finger still down), Changed as
// it then moves, Ended when it lifts. Fails when the finger moves too far or lifts early.
// Main thread only.
class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;

    const char* className() const override { return "LongPressGestureRecognizer"; }

    double minimumPressDuration() const { return duration_; }
    void setMinimumPressDuration(double seconds) { duration_ = seconds < 0 ? 0 : seconds; }
    double allowableMovement() const { return movement_; }
    void setAllowableMovement(double points) { movement_ = points < 0 ? 0 : points; }

protected:
    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;

private:
    double duration_ = 0.5;
    double movement_ = 10;
    gfx::Point start_;
};

}  // namespace ui
