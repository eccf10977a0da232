#pragma once

#include <memory>
#include <optional>

#include "platform/graphics/Color.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/ProgressView.h"

namespace dispatch {
class Timer;
}

// The thin transfer bar laid over a picture while it moves: a dark rounded track, a fill with a
// two-colour gradient, diagonal stripes that move one point per redraw, and a gloss. Over the
// platform's fraction it keeps a value range (realProgress within minValue...maxValue), an
// optional timer-driven animation and a hide-at-end switch. Main thread only.
class CSProgressBar : public ui::ProgressView {
public:
    CSProgressBar();
    explicit CSProgressBar(const gfx::Rect& frame);
    // A bar whose animation from minValue to maxValue takes `duration` seconds.
    CSProgressBar(const gfx::Rect& frame, float duration);
    ~CSProgressBar() override;

    const char* className() const override { return "CSProgressBar"; }

    // Hands the fraction to the base (pinned to 0...1); once realProgress has reached maxValue
    // the animation stops and, unless displayedWhenStopped, the bar hides.
    void setProgress(float progress) override;
    void setMinValue(float value);
    void setMaxValue(float value);
    // Stores `value` kept within the range and shows its place in the range as the fraction
    // (0 for a value of exactly 0).
    void setRealProgress(float value);

    // Shows the bar and starts the timer unless one runs; each tick adds progressValue. The
    // running timer keeps the bar alive until it stops.
    void startAnimation();
    void stopAnimation();
    void activateAnimation();
    void setAnimator(std::shared_ptr<dispatch::Timer> animator);
    // timerInterval becomes the period with which minValue to maxValue takes `duration` seconds.
    void setAnimationDuration(float duration);

    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;
    // The shadow line under the track's top (no drawing step calls it).
    void drawShadowInBounds(gfx::Context& context, const gfx::Rect& bounds);
    // The stripes' outlines over the fill rectangle `fill`, at the current phase.
    ui::BezierPath stripesInBounds(const gfx::Rect& fill) const;

    bool isDisplayedWhenStopped() const { return displayedWhenStopped_; }
    void setDisplayedWhenStopped(bool on) { displayedWhenStopped_ = on; }
    gfx::Color shadowColor() const { return shadowColor_; }
    void setShadowColor(gfx::Color c) { shadowColor_ = c; }
    gfx::Color stripeColor() const { return stripeColor_; }
    void setStripeColor(gfx::Color c) { stripeColor_ = c; }
    float stripeWidth() const { return stripeWidth_; }
    void setStripeWidth(float w) { stripeWidth_ = w; }
    float inset() const { return inset_; }
    void setInset(float inset) { inset_ = inset; }
    float radius() const { return radius_; }
    void setRadius(float radius) { radius_ = radius; }
    float realProgress() const { return realProgress_; }
    gfx::Color progressBarColorBackground() const { return background_; }
    void setProgressBarColorBackground(gfx::Color c) { background_ = c; }
    gfx::Color progressBarColorBackgroundGlow() const { return backgroundGlow_; }
    void setProgressBarColorBackgroundGlow(gfx::Color c) { backgroundGlow_ = c; }
    gfx::Color lighterProgressColor() const { return lighterProgress_; }
    void setLighterProgressColor(gfx::Color c) { lighterProgress_ = c; }
    gfx::Color darkerProgressColor() const { return darkerProgress_; }
    void setDarkerProgressColor(gfx::Color c) { darkerProgress_ = c; }
    std::optional<gfx::Color> lighterStripeColor() const { return lighterStripe_; }
    void setLighterStripeColor(std::optional<gfx::Color> c) { lighterStripe_ = c; }
    std::optional<gfx::Color> darkerStripeColor() const { return darkerStripe_; }
    void setDarkerStripeColor(std::optional<gfx::Color> c) { darkerStripe_ = c; }
    float timerInterval() const { return timerInterval_; }
    void setTimerInterval(float seconds) { timerInterval_ = seconds; }
    float progressValue() const { return progressValue_; }
    void setProgressValue(float step) { progressValue_ = step; }
    float minValue() const { return minValue_; }
    float maxValue() const { return maxValue_; }
    bool initialized() const { return initialized_; }
    const std::shared_ptr<dispatch::Timer>& animator() const { return animator_; }
    double progressOffset() const { return progressOffset_; }
    void setProgressOffset(double offset) { progressOffset_ = offset; }

private:
    void initializeProgressBar();
    void drawBackgroundWithRect(gfx::Context& context, const gfx::Rect& rect);
    void drawProgressWithBounds(gfx::Context& context, const gfx::Rect& fill);
    void drawStripesInBounds(gfx::Context& context, const gfx::Rect& fill);
    void drawGlossWithRect(gfx::Context& context, const gfx::Rect& fill);
    ui::BezierPath stripeWithOriginbounds(gfx::Point origin, const gfx::Rect& fill) const;

    bool displayedWhenStopped_ = true;
    gfx::Color shadowColor_;
    gfx::Color stripeColor_;
    float stripeWidth_ = 10;
    float inset_ = 2;
    float radius_ = 10;
    float realProgress_ = 0;
    gfx::Color background_;
    gfx::Color backgroundGlow_;
    gfx::Color lighterProgress_;
    gfx::Color darkerProgress_;
    std::optional<gfx::Color> lighterStripe_;
    std::optional<gfx::Color> darkerStripe_;
    float timerInterval_ = 0.1f;
    float progressValue_ = 0.01f;
    float minValue_ = 0;
    float maxValue_ = 1;
    bool initialized_ = false;
    std::shared_ptr<dispatch::Timer> animator_;
    double progressOffset_ = 0;
};
