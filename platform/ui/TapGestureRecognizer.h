#pragma once

#include "platform/ui/GestureRecognizer.h"

namespace ui {

// Recognizes `numberOfTapsRequired` taps in a row: each touch lifts within kMaxMovement points
// of where the first went down, and each next tap starts within kMaxTapInterval seconds of
// the previous lift. Recognized (Ended) when the last tap lifts; fails on a move too far, on
// more touches than required, or when the next tap is late. Main thread only.
class TapGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kMaxMovement = 10;
    static constexpr double kMaxTapInterval = 0.35;

    using GestureRecognizer::GestureRecognizer;

    const char* className() const override { return "TapGestureRecognizer"; }

    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int taps) { tapsRequired_ = taps < 1 ? 1 : taps; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int touches) { touchesRequired_ = touches < 1 ? 1 : touches; }

protected:
    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void reset() override;

private:
    int tapsRequired_ = 1;
    int touchesRequired_ = 1;
    int taps_ = 0;
    std::size_t touchesDown_ = 0;  // most touches down at once during this tap
    gfx::Point start_;             // screen location of the first touch-down
};

}  // namespace ui
