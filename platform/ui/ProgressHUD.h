#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace ui {

class ActivityIndicatorView;
class Label;
class ProgressHUD;
class Window;

// What a progress HUD tells its delegate: that it has been hidden (after its fade, and after it
// left its superview when it removes itself on hiding).
class ProgressHUDDelegate {
public:
    virtual ~ProgressHUDDelegate() = default;
    virtual void hudWasHidden(ProgressHUD&) {}
};

// What the HUD shows above its label (the ready-made facility's numbering).
enum class ProgressHUDMode { Indeterminate = 0, CustomView = 4, Text = 5 };

// The progress heads-up display the screens use: a dark rounded box in the middle of a view
// or window (moved by the offsets) with a spinner, a custom view or nothing above one line of
// text. It covers its superview (taking the touches meant for what lies under it while shown),
// fades in and out in kAnimationDuration, can hide itself after a delay and run a piece of work
// on the global queue while shown, hiding when the work ends. Times follow the dispatch clock.
// The delegate is held weakly. Main thread only (the work runs on the global queue).
class ProgressHUD : public View {
public:
    static constexpr double kAnimationDuration = 0.3;

    // A HUD covering `view` (or `window`), hidden until shown; add it to the view yourself.
    explicit ProgressHUD(View& view);
    ~ProgressHUD() override;

    const char* className() const override { return "ProgressHUD"; }

    // Makes a HUD, adds it to `view` and shows it.
    static std::shared_ptr<ProgressHUD> showHUDAddedToanimated(View& view, bool animated);
    // Hides the topmost HUD of `view` (removing it when hidden); false when there is none.
    static bool hideHUDForViewanimated(View& view, bool animated);
    // The topmost HUD among the view's subviews; null when none.
    static std::shared_ptr<ProgressHUD> HUDForView(View& view);

    std::shared_ptr<ProgressHUDDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ProgressHUDDelegate> delegate) { delegate_ = std::move(delegate); }

    ProgressHUDMode mode() const { return mode_; }
    void setMode(ProgressHUDMode mode);
    const std::string& labelText() const;
    void setLabelText(std::string text);
    const std::shared_ptr<View>& customView() const { return customView_; }
    void setCustomView(std::shared_ptr<View> view);
    // Room between the box's edge and its content (20 by default).
    double margin() const { return margin_; }
    void setMargin(double margin);
    double xOffset() const { return xOffset_; }
    void setXOffset(double offset);
    double yOffset() const { return yOffset_; }
    void setYOffset(double offset);
    bool removeFromSuperViewOnHide() const { return removeOnHide_; }
    void setRemoveFromSuperViewOnHide(bool on) { removeOnHide_ = on; }

    // Whether the HUD is shown (or fading in); false while hidden or fading out.
    bool isShowing() const { return showing_; }
    void show(bool animated);
    void hide(bool animated);
    // Hides after `delay` seconds (dispatch clock); a later show or hide cancels it.
    void hideafterDelay(bool animated, double delay);
    // Shows the HUD, runs `work` on the global queue and hides the HUD on the main queue once
    // the work has returned. The HUD keeps itself alive meanwhile.
    void showWhileExecuting(std::function<void()> work, bool animated);

    // The box's frame in the HUD's coordinates.
    gfx::Rect boxFrame() const { return box_; }
    const std::shared_ptr<Label>& label() const { return label_; }
    const std::shared_ptr<ActivityIndicatorView>& indicator() const { return indicator_; }

    void layoutSubviews() override;
    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;

private:
    void done();

    std::weak_ptr<ProgressHUDDelegate> delegate_;
    ProgressHUDMode mode_ = ProgressHUDMode::Indeterminate;
    std::shared_ptr<Label> label_;
    std::shared_ptr<ActivityIndicatorView> indicator_;
    std::shared_ptr<View> customView_;
    double margin_ = 20;
    double xOffset_ = 0;
    double yOffset_ = 0;
    bool removeOnHide_ = false;
    bool showing_ = false;
    unsigned generation_ = 0;  // a pending delayed hide belongs to one generation
    gfx::Rect box_;
};

}  // namespace ui
