#pragma once

#include <optional>

#include "platform/ui/View.h"

namespace ui {

enum class ProgressViewStyle { Default, Bar };

// A bar that shows a fraction done: a track with the done part filled from the left.
// Subclasses that draw themselves override drawRect and read progress(). Main thread only.
class ProgressView : public View {
public:
    explicit ProgressView(ProgressViewStyle style = ProgressViewStyle::Default);
    explicit ProgressView(const gfx::Rect& frame);

    const char* className() const override { return "ProgressView"; }

    ProgressViewStyle progressViewStyle() const { return style_; }
    void setProgressViewStyle(ProgressViewStyle style);
    // 0 to 1; values outside are pinned, NaN counts as 0.
    float progress() const { return progress_; }
    virtual void setProgress(float progress);
    void setProgressanimated(float progress, bool animated);
    std::optional<gfx::Color> progressTintColor() const { return progressTint_; }
    void setProgressTintColor(std::optional<gfx::Color> color);
    std::optional<gfx::Color> trackTintColor() const { return trackTint_; }
    void setTrackTintColor(std::optional<gfx::Color> color);

    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

private:
    ProgressViewStyle style_;
    float progress_ = 0;
    std::optional<gfx::Color> progressTint_;
    std::optional<gfx::Color> trackTint_;
};

}  // namespace ui
