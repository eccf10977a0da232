#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace dispatch {
class Timer;
}

namespace ui {

// The toolkit's spinner styles: large white (37 x 37), white and grey (20 x 20).
enum class ActivityIndicatorViewStyle { WhiteLarge = 0, White = 1, Gray = 2 };

// A spinner of twelve spokes, one bright and the others fading behind it, turning one spoke
// every kStepInterval seconds (main-loop timer, dispatch clock) while animating. Hidden while
// stopped unless hidesWhenStopped is off. Main thread only.
class ActivityIndicatorView : public View {
public:
    static constexpr int kSpokes = 12;
    static constexpr double kStepInterval = 1.0 / 12;

    explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);
    ~ActivityIndicatorView() override;

    const char* className() const override { return "ActivityIndicatorView"; }

    ActivityIndicatorViewStyle style() const { return style_; }
    // Sets the style's colour and size (keeping the centre).
    void setStyle(ActivityIndicatorViewStyle style);
    gfx::Color color() const { return color_; }
    void setColor(gfx::Color color);
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return timer_ != nullptr; }
    // The bright spoke, 0...11 (advances while animating).
    int step() const { return step_; }

    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;
    gfx::Size sizeThatFits(gfx::Size size) const override;

private:
    ActivityIndicatorViewStyle style_;
    gfx::Color color_;
    bool hidesWhenStopped_ = true;
    int step_ = 0;
    std::shared_ptr<dispatch::Timer> timer_;
};

}  // namespace ui
