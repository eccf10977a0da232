#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CSKits/TouchControl.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"

namespace dispatch {
class Timer;
}
namespace ui {
class Button;
class View;
class Window;
}  // namespace ui

// What a CSAlertView tells its owner; both optional.
class CSAlertViewDelegate {
public:
    virtual ~CSAlertViewDelegate() = default;
    // A button other than the first (which hides the alert) was tapped.
    virtual void clickedButtonAtIndex(int /*index*/) {}
    virtual void alertViewWasHidden() {}
};

// A head-up alert: a rounded translucent black panel centred in its own alert-level window (or
// in a given view) with, from the top, an activity indicator, an image or a custom view, a title,
// a detail text and buttons. It fades or zooms in and out, honours a grace time and a minimum
// display time, can hide on a tap outside the panel, and can stay up while a task runs on a
// thread of its own. It rebuilds its layout when one of its displayed fields changes, observing
// them on itself (a change reported off the main thread is handled on it). Made by the
// factories (held by std::shared_ptr); main thread only.
class CSAlertView : public ns::Object, public TouchControlDelegate {
public:
    enum Mode { ModeIndeterminate = 0, ModeImage = 1, ModeCustomView = 2 };
    enum AnimationType { AnimationFade = 0, AnimationZoom = 1 };

    // An alert in a new window over the main screen at the alert level, made key and visible.
    static std::shared_ptr<CSAlertView> initWithWindow();
    // An alert hosted by `view`.
    static std::shared_ptr<CSAlertView> initWithView(const std::shared_ptr<ui::View>& view);
    ~CSAlertView() override;

    const char* className() const override { return "CSAlertView"; }

    void show(bool animated);
    void hide(bool animated);
    void hideafterDelay(bool animated, double delay);
    // Runs `task` on a thread of the alert's own while the alert shows, then hides it from the
    // main thread. The alert keeps itself alive until then and joins the thread when it goes.
    void showWhileExecutinganimated(std::function<void()> task, bool animated);

    // Button taps (the first hides, the others report their index) and the tap-outside check.
    void buttonClicked(const ui::Button& button);
    void touchEndLocation(const ui::Touch& touch) override;

    // Measures: the content's width (title and detail within the widest, at least the
    // narrowest), half the window's width as first height, and the first frame.
    double getAlertViewWidth() const;
    double getAlertViewHeight() const;
    gfx::Rect getAlertViewFrame() const;
    void refreshViews();

    // --- Displayed fields (observed: a change rebuilds the layout on the main thread).
    int mode() const { return mode_; }
    void setMode(int mode);
    const std::shared_ptr<ui::View>& customView() const { return customView_; }
    void setCustomView(std::shared_ptr<ui::View> view);
    const gfx::Image& image() const { return image_; }
    void setImage(const gfx::Image& image);
    const std::optional<std::string>& labelText() const { return labelText_; }
    void setLabelText(std::optional<std::string> text);
    const gfx::Font& labelFont() const { return labelFont_; }
    void setLabelFont(const gfx::Font& font);
    const std::optional<std::string>& detailsLabelText() const { return detailsLabelText_; }
    void setDetailsLabelText(std::optional<std::string> text);
    const gfx::Font& detailsLabelFont() const { return detailsLabelFont_; }
    void setDetailsLabelFont(const gfx::Font& font);
    float progress() const { return progress_; }
    void setProgress(float progress);
    bool touchable() const { return touchable_; }
    void setTouchable(bool touchable);
    const std::optional<std::vector<std::string>>& buttonTitleArray() const { return buttonTitleArray_; }
    void setButtonTitleArray(std::optional<std::vector<std::string>> titles);

    // --- Plain fields.
    CSAlertViewDelegate* delegate() const { return delegate_; }
    void setDelegate(CSAlertViewDelegate* delegate) { delegate_ = delegate; }
    int animationType() const { return animationType_; }
    void setAnimationType(int type) { animationType_ = type; }
    float opacity() const { return opacity_; }
    void setOpacity(float opacity) { opacity_ = opacity; }
    float margin() const { return margin_; }
    void setMargin(float margin) { margin_ = margin; }
    float graceTime() const { return graceTime_; }
    void setGraceTime(float seconds) { graceTime_ = seconds; }
    float minShowTime() const { return minShowTime_; }
    void setMinShowTime(float seconds) { minShowTime_ = seconds; }
    bool isFinished() const { return isFinished_; }
    bool taskInProgress() const { return taskInProgress_; }
    // Clock time (dispatch::Clock) at which the panel became visible; none while not shown.
    std::optional<double> showStarted() const { return showStarted_; }
    const std::shared_ptr<ui::Window>& window() const { return ownWindow_; }
    const std::shared_ptr<ui::View>& contentView() const { return contentView_; }
    const std::shared_ptr<ui::View>& backgroundView() const { return backgroundView_; }
    const std::vector<std::shared_ptr<ui::Button>>& buttonArray() const { return buttonArray_; }
    const std::shared_ptr<TouchControl>& control() const { return control_; }
    double MaxWidth() const { return maxWidth_; }
    double MinWidth() const { return minWidth_; }
    const gfx::AffineTransform& rotationTransform() const { return rotationTransform_; }

private:
    CSAlertView() = default;
    static std::shared_ptr<CSAlertView> setUp(std::shared_ptr<CSAlertView> alert);
    // The window or view holding the panel; null once the own window is released.
    ui::View* host() const;
    void initViews();
    void registerForNotifications();
    void unregisterFromNotifications();
    void registerForKVO();
    void unregisterFromKVO();
    void updateUIForKeypath(const std::string& keyPath);
    void setTransformForCurrentOrientation(bool animated);
    void changed(const char* key);

    void showUsingAnimation(bool animated);
    void hideUsingAnimation(bool animated);
    void handleGraceTimer();
    void handleMinShowTimer();
    void done();
    void cleanUp();

    double insertIndicatorsAtOriginY(double y);
    double insertTopViewAtOriginY(const std::shared_ptr<ui::View>& view, double y);
    double insertLabelAtOriginY(const std::string& text, const gfx::Font& font, double y);
    double insertButtonsAtOriginY(double y);
    std::shared_ptr<ui::Button> creatButtonWithTitle(const std::string& title);

    std::shared_ptr<ui::Window> ownWindow_;
    std::shared_ptr<ui::View> hostView_;
    bool useAnimation_ = false;
    std::function<void()> task_;
    std::thread taskThread_;
    std::shared_ptr<CSAlertView> keepAlive_;  // while a task runs
    bool isFinished_ = false;
    gfx::AffineTransform rotationTransform_;
    bool taskInProgress_ = false;
    bool touchable_ = false;
    CSAlertViewDelegate* delegate_ = nullptr;
    int mode_ = ModeIndeterminate;
    int animationType_ = AnimationFade;
    gfx::Font labelFont_ = gfx::Font::systemFont(18);
    gfx::Font detailsLabelFont_ = gfx::Font::systemFont(14);
    float opacity_ = 0.85f;
    float margin_ = 0;
    float graceTime_ = 0;
    float minShowTime_ = 0;
    float progress_ = 0;
    std::shared_ptr<ui::View> contentView_;
    gfx::Image image_;
    std::shared_ptr<ui::View> customView_;
    std::optional<std::string> labelText_;
    std::optional<std::string> detailsLabelText_;
    std::shared_ptr<TouchControl> control_;
    std::optional<std::vector<std::string>> buttonTitleArray_;
    std::shared_ptr<ui::View> backgroundView_;
    std::shared_ptr<dispatch::Timer> graceTimer_;
    std::shared_ptr<dispatch::Timer> minShowTimer_;
    std::optional<double> showStarted_;
    std::vector<std::shared_ptr<ui::Button>> buttonArray_;
    double maxWidth_ = 0;
    double minWidth_ = 0;
    std::vector<ns::ObservationToken> observations_;
};
