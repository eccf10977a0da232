#pragma once

#include "platform/ui/GestureRecognizer.h"

namespace ui {

// Recognizes two fingers moving apart or together: Began once the distance between them has
// changed by kHysteresis points, Changed on every move after, Ended when one of them lifts
// (Cancelled when a touch is cancelled). The scale is the distance now over the distance when
// the second finger went down (or since setScale); the velocity is in scale per second over
// the last kVelocityWindow seconds of clock time. Main thread only.
class PinchGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kHysteresis = 8;
    static constexpr double kVelocityWindow = 0.1;

    using GestureRecognizer::GestureRecognizer;

    const char* className() const override { return "PinchGestureRecognizer"; }

    double scale() const { return scale_; }
    // Makes the pinch so far read as `scale` (the base distance follows).
    void setScale(double scale);
    double velocity() const;

protected:
    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void reset() override;

private:
    // Distance between the first two touches; 0 with fewer.
    double spread() const;

    double base_ = 0;   // distance the scale is measured from
    double start_ = 0;  // distance when the second finger went down
    double scale_ = 1;
    struct Sample {
        double time;
        double scale;
    };
    std::vector<Sample> samples_;
};

}  // namespace ui
