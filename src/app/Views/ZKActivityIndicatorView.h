#pragma once

#include <cstdint>
#include <memory>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/View.h"

namespace dispatch {
class Timer;
}
namespace ui {
class BezierPath;
}

// A spinner of `steps` fins hanging around its centre, one in full colour and the others fading
// behind it, advanced one fin per tick of a repeating main-loop timer while animating.
//
// Drawing: fin i (0 ... steps-1) is the rounded rectangle at the top centre turned by
// i x anglePerStep about the centre; its colour index is currStep + i x direction (a negative
// index counts as 0) and its alpha 1 - (index mod steps) / steps. With the defaults (direction
// -1) the full fin moves forward one place per tick; during the first turn after a start the
// fins not reached yet are drawn in full colour too.
//
// Styles: 0 large white (fins 3 x 9, radius 8: 34 x 34), 1 white and 2 dark grey (fins 2 x 5,
// radius 5: 20 x 20). A style applied stops the spinner. Held by std::shared_ptr; main thread
// only.
class ZKActivityIndicatorView : public ui::View {
public:
    enum Style : int { WhiteLarge = 0, White = 1, Gray = 2 };

    // Style 1 at `frame`'s origin (sized by the style).
    explicit ZKActivityIndicatorView(const gfx::Rect& frame = {});
    // The style at the origin; an unknown style gives style 1 (see setActivityIndicatorViewStyle).
    static std::shared_ptr<ZKActivityIndicatorView> initWithActivityIndicatorStyle(int style);
    ~ZKActivityIndicatorView() override;
    const char* className() const override { return "ZKActivityIndicatorView"; }

    void awakeFromNib();
    // Applies the colour, fin size, radius (hence size) and corner radii of style 0, 1 or 2, and
    // stops the spinner. Any other style is logged as an error and changes nothing.
    void setActivityIndicatorViewStyle(int style);

    // Starts from step 0 with one timer (a running one is replaced); shows the view when
    // hidesWhenStopped.
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return isAnimating_; }

    std::uint32_t steps() const { return steps_; }
    // At least 1 (0 counts as 1); anglePerStep follows.
    void setSteps(std::uint32_t steps);
    double anglePerStep() const { return anglePerStep_; }
    double stepDuration() const { return stepDuration_; }
    void setStepDuration(double seconds) { stepDuration_ = seconds; }
    gfx::Size finSize() const { return finSize_; }
    void setFinSize(gfx::Size size);
    std::uint32_t indicatorRadius() const { return indicatorRadius_; }
    // Also resizes the view to 2 x fin height + 2 x radius square, keeping its origin.
    void setIndicatorRadius(std::uint32_t radius);
    gfx::Color color() const { return color_; }
    void setColor(gfx::Color color);
    unsigned roundedCoreners() const { return roundedCoreners_; }
    void setRoundedCoreners(unsigned corners);
    gfx::Size cornerRadii() const { return cornerRadii_; }
    void setCornerRadii(gfx::Size radii);
    std::int32_t direction() const { return direction_; }
    void setDirection(std::int32_t direction);
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides) { hidesWhenStopped_ = hides; }
    // Ticks since the last start.
    double currStep() const { return currStep_; }

    // Another fin shape: none is offered, so the rounded rectangle is drawn.
    std::unique_ptr<ui::BezierPath> finPathWithRect(const gfx::Rect& rect) const;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

private:
    void step();

    std::uint32_t steps_ = 12;
    double anglePerStep_ = 0;
    double stepDuration_ = 0.1;
    gfx::Size finSize_;
    std::uint32_t indicatorRadius_ = 0;
    gfx::Color color_;
    unsigned roundedCoreners_;
    gfx::Size cornerRadii_{1, 1};
    std::int32_t direction_ = -1;
    bool hidesWhenStopped_ = false;
    bool isAnimating_ = false;
    double currStep_ = 0;
    std::shared_ptr<dispatch::Timer> timer_;
};
