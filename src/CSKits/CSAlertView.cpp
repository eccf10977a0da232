/*
 * Shows a modal-style alert panel on a window of its own or inside a view supplied by the caller.
 * The two factory methods share one setup path that builds the views, lays them out and then
 * registers the observers. After that, a property setter announces its key, the observer passes it
 * to the main thread, and the whole panel is laid out again from the stored fields. Showing may
 * wait for a grace time and hiding for a minimum display time; both hiding paths end in done(),
 * which detaches the views and tells the delegate. A task can also run on a worker thread, with
 * the alert kept alive until the main queue has cleaned up after it.
 */
#include "CSKits/CSAlertView.h"

#include <algorithm>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Text.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ApplicationMain.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"

namespace {

// The displayed fields the alert observes on itself.
constexpr const char* kAlertObservedKeys[] = {
    "mode",     "customView", "image",           "labelText", "labelFont", "detailsLabelText", "detailsLabelFont",
    "progress", "touchable",  "buttonTitleArray"};
// Used both as the space between rows and as the margin at each side, so the panel is always two
// gaps wider than the width given by getAlertViewWidth().
constexpr double kAlertGap = 10;
constexpr double kAlertButtonHeight = 36;
constexpr double kAlertAnimationSeconds = 0.3;

// A missing text measures as zero by zero, so it has no influence on the panel width. Present text
// is wrapped at the given width within a height of 500.
gfx::Size measureAlertText(const std::optional<std::string>& text, const gfx::Font& font, double width)
{
    if (!text) return {0, 0};
    return gfx::Text::sizeOf(*text, font, {width, 500}, gfx::LineBreakMode::WordWrap);
}

}  // namespace

std::shared_ptr<CSAlertView> CSAlertView::initWithWindow()
{
    std::shared_ptr<CSAlertView> alert(new CSAlertView());
    auto window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    window->setWindowLevel(ui::WindowLevelAlert);
    window->setBackgroundColor(gfx::Color::clearColor());
    window->setOpaque(false);
    window->makeKeyAndVisible();
    alert->ownWindow_ = window;
    // Runs before initViews(), so it merely stores the transform; the panel views do not exist
    // yet, and refreshViews() applies it to them later.
    alert->setTransformForCurrentOrientation(false);
    return setUp(alert);
}

// Returns null for a null view, so callers have to check the result. The host's bounds origin is
// reset to zero, which also affects where the host's other subviews appear if that origin had been
// moved.
std::shared_ptr<CSAlertView> CSAlertView::initWithView(const std::shared_ptr<ui::View>& view)
{
    if (!view) return nullptr;
    std::shared_ptr<CSAlertView> alert(new CSAlertView());
    view->setBounds({0, 0, view->frame().width(), view->frame().height()});
    alert->hostView_ = view;
    return setUp(alert);
}

// Kept out of the constructor because the button and observer code calls shared_from_this(), which
// needs a shared_ptr that already owns the object. The views must exist before refreshViews()
// fills them, and the observers come last, when there is a complete panel to refresh.
std::shared_ptr<CSAlertView> CSAlertView::setUp(std::shared_ptr<CSAlertView> alert)
{
    alert->initViews();
    alert->refreshViews();
    alert->registerForNotifications();
    alert->registerForKVO();
    return alert;
}

// The observers go first so that no further change is delivered to a half-destroyed object. The
// run loop may still hold the timers, hence the explicit invalidation, and a joinable std::thread
// would terminate the program when destroyed.
CSAlertView::~CSAlertView()
{
    unregisterFromNotifications();
    unregisterFromKVO();
    for (const auto& timer : {graceTimer_, minShowTimer_}) {
        if (timer) timer->invalidate();
    }
    if (taskThread_.joinable()) taskThread_.join();
    // The control holds a plain pointer to this alert and may live on inside the host's view tree,
    // so the pointer is cleared here.
    if (control_) control_->setDelegate(nullptr);
}

// The alert's own window takes precedence over a supplied view. For an alert made by
// initWithWindow() this becomes null once done() has released the window, which show() and
// refreshViews() both test for.
ui::View* CSAlertView::host() const { return ownWindow_ ? ownWindow_.get() : hostView_.get(); }

void CSAlertView::initViews()
{
    const double width = host()->bounds().width();
    // The 20 is the margin of both sides, so the whole panel spans between 50% and 80% of the
    // host. With a host 320 wide, the limits are 236 and 140, giving panels of 256 and 160 once
    // the gaps are added. Both limits must be set before getAlertViewFrame() is called below.
    maxWidth_ = width * 0.8 - 20;
    minWidth_ = width * 0.5 - 20;
    contentView_ = std::make_shared<ui::View>(getAlertViewFrame());
    contentView_->setBackgroundColor(gfx::Color::clearColor());
    contentView_->setOpaque(false);
    // The background is a sibling of the content, not its parent, so that opacity_ can make the
    // black panel translucent without fading the text and buttons.
    backgroundView_ = std::make_shared<ui::View>(getAlertViewFrame());
    backgroundView_->setBackgroundColor(gfx::Color::blackColor());
    backgroundView_->layer().setCornerRadius(5);
    backgroundView_->setClipsToBounds(true);
    control_ = std::make_shared<TouchControl>(host()->bounds());
    control_->setBackgroundColor(gfx::Color::clearColor());
    control_->setDelegate(this);
}

// Fits the panel to the wider of the two texts. With limits 140 and 236, texts of 100 and 120 give
// 140, while texts of 100 and 180 give 180. Text is measured already wrapped at maxWidth_, so long
// text grows in height instead.
double CSAlertView::getAlertViewWidth() const
{
    const double title = measureAlertText(labelText_, labelFont_, maxWidth_).width;
    const double detail = measureAlertText(detailsLabelText_, detailsLabelFont_, maxWidth_).width;
    if (title < minWidth_ && detail < minWidth_) return minWidth_;
    if (title > maxWidth_ && detail > maxWidth_) return maxWidth_;
    return std::max(title, detail);
}

// Gives the starting height alone; refreshViews() replaces it with the sum of the rows it has
// placed.
double CSAlertView::getAlertViewHeight() const { return host() ? host()->bounds().width() / 2 : 0; }

gfx::Rect CSAlertView::getAlertViewFrame() const { return {0, 0, getAlertViewWidth(), getAlertViewHeight()}; }

// Rebuilds the content from scratch. Each insert method takes the y where its row starts and
// returns the y for the next one, so the order of the calls is the order on screen and the final y
// is the panel height.
void CSAlertView::refreshViews()
{
    // Once its own window is gone the alert lays nothing out any more.
    ui::View* const host = this->host();
    if (!host) return;
    const auto subviews = contentView_->subviews();
    for (const auto& sub : subviews) sub->removeFromSuperview();
    if (touchable_) {
        // Index 0 puts the touch control behind the host's other subviews, so buttons on the panel
        // receive their touches before it does.
        host->insertSubview(control_, 0);
    } else {
        control_->removeFromSuperview();
    }
    double y = insertIndicatorsAtOriginY(0);
    const double w = getAlertViewWidth();
    if (labelText_) y = insertLabelAtOriginY(*labelText_, labelFont_, y);
    if (detailsLabelText_) y = insertLabelAtOriginY(*detailsLabelText_, detailsLabelFont_, y);
    y = insertButtonsAtOriginY(y);
    const gfx::Point centre{host->bounds().midX(), host->bounds().midY()};
    for (const auto& view : {contentView_, backgroundView_}) {
        // The frame of a view is only meaningful while its transform is the identity, so the
        // transform is cleared before sizing and put back after centring.
        view->setTransform(gfx::AffineTransform());
        view->setFrame({0, 0, w + 2 * kAlertGap, y});
        view->setCenter(centre);
        view->setTransform(rotationTransform_);
    }
    backgroundView_->setAlpha(opacity_);
}

double CSAlertView::insertIndicatorsAtOriginY(double y)
{
    switch (mode_) {
    case ModeIndeterminate: {
        auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
        spinner->startAnimating();
        return insertTopViewAtOriginY(spinner, y);
    }
    case ModeImage: {
        auto view = std::make_shared<ui::ImageView>(image_);
        view->layer().setCornerRadius(5);
        view->setClipsToBounds(true);
        return insertTopViewAtOriginY(view, y);
    }
    case ModeCustomView:
        // Without a custom view the row is left out and takes no height.
        return customView_ ? insertTopViewAtOriginY(customView_, y) : y;
    default:
        return y;
    }
}

// Keeps the view's own size and centres it, with a gap above and below. In a panel of width 200
// plus margins, a view 40 wide starts at 100 + 10 - 20 = 90, leaving 90 on either side of the 220.
// A height of 40 at y 0 makes the next row start at 60.
double CSAlertView::insertTopViewAtOriginY(const std::shared_ptr<ui::View>& view, double y)
{
    const gfx::Size size = view->frame().size;
    const double w = getAlertViewWidth();
    view->setFrame({w / 2 + kAlertGap - size.width / 2, y + kAlertGap, size.width, size.height});
    contentView_->addSubview(view);
    return y + kAlertGap + size.height + kAlertGap;
}

// Adds a gap below the text but none above, since the row before has already left one. The text is
// measured again at the final panel width, because that is the width it wraps in here.
double CSAlertView::insertLabelAtOriginY(const std::string& text, const gfx::Font& font, double y)
{
    const double w = getAlertViewWidth();
    const gfx::Size size = gfx::Text::sizeOf(text, font, {w, 500}, gfx::LineBreakMode::WordWrap);
    auto label = std::make_shared<ui::Label>(gfx::Rect{w / 2 + kAlertGap - size.width / 2, y, size.width, size.height});
    label->setBackgroundColor(gfx::Color::clearColor());
    label->setOpaque(false);
    label->setTextColor(gfx::Color::whiteColor());
    label->setNumberOfLines(0);
    label->setLineBreakMode(gfx::LineBreakMode::WordWrap);
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setFont(font);
    label->setText(text);
    contentView_->addSubview(label);
    return y + size.height + kAlertGap;
}

// Also appends the button to buttonArray_, whose order must match the titles because
// buttonClicked() derives the index from it.
std::shared_ptr<ui::Button> CSAlertView::creatButtonWithTitle(const std::string& title)
{
    auto button = std::make_shared<ui::Button>(ui::ButtonType::RoundedRect);
    button->setTitle(title, ui::ControlStateNormal);
    // The alert owns the button and the button owns this handler, so a strong reference here would
    // form a cycle and keep the alert alive.
    std::weak_ptr<CSAlertView> weak = std::static_pointer_cast<CSAlertView>(shared_from_this());
    button->addTarget(this, "buttonClicked:", ui::ControlEventTouchUpInside,
                      [weak](ui::Control& sender, const ui::Event*) {
                          if (const auto self = weak.lock())
                              self->buttonClicked(static_cast<const ui::Button&>(sender));
                      });
    buttonArray_.push_back(button);
    return button;
}

double CSAlertView::insertButtonsAtOriginY(double y)
{
    // The old buttons were taken off the panel by refreshViews(); keeping them in the list would
    // shift the index of each new one.
    buttonArray_.clear();
    if (!buttonTitleArray_ || buttonTitleArray_->empty()) return y;
    const double w = getAlertViewWidth();
    const auto& titles = *buttonTitleArray_;
    // Exactly two buttons share one row; any other number is stacked at full width. With w at 200,
    // two buttons start at x 10 and 110 and use 46 of height, whereas three buttons use 138.
    if (titles.size() == 2) {
        creatButtonWithTitle(titles[0])->setFrame({kAlertGap, y, w / 2, kAlertButtonHeight});
        creatButtonWithTitle(titles[1])->setFrame({w / 2 + kAlertGap, y, w / 2, kAlertButtonHeight});
        y += kAlertButtonHeight + kAlertGap;
    } else {
        for (const std::string& title : titles) {
            creatButtonWithTitle(title)->setFrame({kAlertGap, y, w, kAlertButtonHeight});
            y += kAlertButtonHeight + kAlertGap;
        }
    }
    for (const auto& button : buttonArray_) contentView_->addSubview(button);
    return y;
}

// ---------------------------------------------------------------- showing and hiding

void CSAlertView::show(bool animated)
{
    ui::View* const host = this->host();
    if (!host) return;  // done: its window is gone
    host->addSubview(backgroundView_);
    host->addSubview(contentView_);
    useAnimation_ = animated;
    // With a grace time, the fade-in is left to the timer, which goes ahead only if a task is
    // still running by then. The timer holds a weak reference, so it does not extend the alert's
    // life.
    if (graceTime_ > 0) {
        std::weak_ptr<CSAlertView> weak = std::static_pointer_cast<CSAlertView>(shared_from_this());
        graceTimer_ = dispatch::Timer::make(graceTime_, false, [weak](dispatch::Timer&) {
            if (const auto self = weak.lock()) self->handleGraceTimer();
        });
        dispatch::RunLoop::main()->addTimer(graceTimer_);
    } else {
        showUsingAnimation(useAnimation_);
    }
}

void CSAlertView::handleGraceTimer()
{
    if (taskInProgress_) showUsingAnimation(useAnimation_);
}

// Starts from fully transparent in both cases. The zoom variant begins at 1.5 times the size and
// settles to normal, while hiding continues down to 0.5.
void CSAlertView::showUsingAnimation(bool animated)
{
    contentView_->setAlpha(0);
    backgroundView_->setAlpha(0);
    if (!animated) {
        showStarted_ = dispatch::clock()->now();
        contentView_->setAlpha(1);
        backgroundView_->setAlpha(opacity_);
        return;
    }
    if (animationType_ == AnimationZoom) {
        const gfx::AffineTransform zoomed = rotationTransform_.concat(gfx::AffineTransform::makeScale(1.5, 1.5));
        contentView_->setTransform(zoomed);
        backgroundView_->setTransform(zoomed);
    }
    // The time is taken as the animation starts, so the 0.3 seconds of fading in count towards
    // minShowTime_.
    showStarted_ = dispatch::clock()->now();
    ui::View::animate(kAlertAnimationSeconds, [this] {
        contentView_->setAlpha(1);
        backgroundView_->setAlpha(opacity_);
        if (animationType_ == AnimationZoom) {
            contentView_->setTransform(rotationTransform_);
            backgroundView_->setTransform(rotationTransform_);
        }
    });
}

// Puts off the hiding until the minimum time has passed: with minShowTime_ at 2 and 0.5 seconds
// shown, a timer runs for the other 1.5. An alert whose display has not started has no
// showStarted_ and is hidden at once.
void CSAlertView::hide(bool animated)
{
    useAnimation_ = animated;
    if (minShowTime_ > 0 && showStarted_) {
        const double shown = dispatch::clock()->now() - *showStarted_;
        if (shown < minShowTime_) {
            std::weak_ptr<CSAlertView> weak = std::static_pointer_cast<CSAlertView>(shared_from_this());
            minShowTimer_ = dispatch::Timer::make(minShowTime_ - shown, false, [weak](dispatch::Timer&) {
                if (const auto self = weak.lock()) self->handleMinShowTimer();
            });
            dispatch::RunLoop::main()->addTimer(minShowTimer_);
            return;
        }
    }
    hideUsingAnimation(useAnimation_);
}

// The block holds the alert weakly, so nothing happens if it has been destroyed before the delay
// ends.
void CSAlertView::hideafterDelay(bool animated, double delay)
{
    std::weak_ptr<CSAlertView> weak = std::static_pointer_cast<CSAlertView>(shared_from_this());
    dispatch::after(delay, dispatch::mainQueue(), [weak, animated] {
        if (const auto self = weak.lock()) self->hide(animated);
    });
}

void CSAlertView::handleMinShowTimer() { hideUsingAnimation(useAnimation_); }

void CSAlertView::hideUsingAnimation(bool animated)
{
    // The state is read before it is cleared. A second hide during the fade-out therefore finds no
    // start time and finishes immediately without another animation.
    const bool shown = showStarted_.has_value();
    showStarted_.reset();
    if (!animated || !shown) {
        contentView_->setAlpha(0);
        backgroundView_->setAlpha(0);
        done();
        return;
    }
    auto self = std::static_pointer_cast<CSAlertView>(shared_from_this());
    ui::View::animate(
        kAlertAnimationSeconds,
        [this] {
            contentView_->setAlpha(0.02);
            backgroundView_->setAlpha(0.02);
            if (animationType_ == AnimationZoom) {
                const gfx::AffineTransform shrunk =
                    rotationTransform_.concat(gfx::AffineTransform::makeScale(0.5, 0.5));
                contentView_->setTransform(shrunk);
                backgroundView_->setTransform(shrunk);
            }
        },
        [self](bool) { self->done(); });
}

void CSAlertView::done()
{
    // done() can be reached twice, for instance by a direct hide during a fade-out whose
    // completion still follows. The flag is set before the delegate is called, so a hide from
    // within that callback does not notify it again.
    if (isFinished_) return;
    isFinished_ = true;
    contentView_->removeFromSuperview();
    backgroundView_->removeFromSuperview();
    if (touchable_) control_->removeFromSuperview();
    if (ownWindow_) ownWindow_->setHidden(true);
    ownWindow_.reset();
    if (delegate_) delegate_->alertViewWasHidden();
    // The application's main window takes the keyboard and the touches again.
    if (const auto app = ui::applicationDelegate()) {
        if (const auto main = app->window()) main->makeKeyAndVisible();
    }
}

// Runs the task on a worker thread while the alert is showing. An earlier task is waited for
// first, which blocks the caller, because assigning to a joinable std::thread terminates the
// program.
void CSAlertView::showWhileExecutinganimated(std::function<void()> task, bool animated)
{
    if (taskThread_.joinable()) taskThread_.join();
    task_ = std::move(task);
    taskInProgress_ = true;
    // Set before the thread starts, since the thread uses a plain this and copies keepAlive_ when
    // the task ends. This lets a caller drop its own reference while the task is running.
    keepAlive_ = std::static_pointer_cast<CSAlertView>(shared_from_this());
    taskThread_ = std::thread([this] {
        if (task_) task_();
        // The views belong to the main thread, so the worker only queues the cleanup there.
        dispatch::mainQueue().async([self = keepAlive_] { self->cleanUp(); });
    });
    show(animated);
}

void CSAlertView::cleanUp()
{
    // The worker may still be returning from queuing this call, so it is joined before task_ is
    // released.
    if (taskThread_.joinable()) taskThread_.join();
    taskInProgress_ = false;
    task_ = nullptr;
    // Moving the reference into a local breaks the alert's ownership of itself, yet keeps it alive
    // until hide() has returned.
    const auto self = std::move(keepAlive_);
    hide(useAnimation_);
}

// ---------------------------------------------------------------- input

void CSAlertView::buttonClicked(const ui::Button& button)
{
    const auto it =
        std::find_if(buttonArray_.begin(), buttonArray_.end(), [&](const auto& b) { return b.get() == &button; });
    if (it == buttonArray_.end()) return;
    const int index = int(it - buttonArray_.begin());
    // The first button dismisses the alert and its index is not reported. The others are passed to
    // the delegate with their index, from 1 upwards, and leave the alert open.
    if (index == 0) {
        hide(useAnimation_);
    } else if (delegate_) {
        delegate_->clickedButtonAtIndex(index);
    }
}

void CSAlertView::touchEndLocation(const ui::Touch& touch)
{
    const gfx::Point at = touch.locationInView(host());
    // The content frame is in the host's coordinates, as is the touch point, so the two can be
    // compared directly. A touch inside the panel leaves it open.
    if (!contentView_->frame().contains(at)) hide(useAnimation_);
}

// ---------------------------------------------------------------- observation

void CSAlertView::changed(const char* key) { didChangeValueForKey(key, {}, {}); }

void CSAlertView::setMode(int mode)
{
    // As in the other setters, the field is stored before the key is announced, because the layout
    // that follows reads the fields. The key must be spelled as in kAlertObservedKeys, or no
    // observer will react to it.
    mode_ = mode;
    changed("mode");
}
void CSAlertView::setCustomView(std::shared_ptr<ui::View> view)
{
    customView_ = std::move(view);
    changed("customView");
}
void CSAlertView::setImage(const gfx::Image& image)
{
    image_ = image;
    changed("image");
}
void CSAlertView::setLabelText(std::optional<std::string> text)
{
    labelText_ = std::move(text);
    changed("labelText");
}
void CSAlertView::setLabelFont(const gfx::Font& font)
{
    labelFont_ = font;
    changed("labelFont");
}
void CSAlertView::setDetailsLabelText(std::optional<std::string> text)
{
    detailsLabelText_ = std::move(text);
    changed("detailsLabelText");
}
void CSAlertView::setDetailsLabelFont(const gfx::Font& font)
{
    detailsLabelFont_ = font;
    changed("detailsLabelFont");
}
void CSAlertView::setProgress(float progress)
{
    progress_ = progress;
    changed("progress");
}
void CSAlertView::setTouchable(bool touchable)
{
    touchable_ = touchable;
    changed("touchable");
}
void CSAlertView::setButtonTitleArray(std::optional<std::vector<std::string>> titles)
{
    buttonTitleArray_ = std::move(titles);
    changed("buttonTitleArray");
}

void CSAlertView::registerForKVO()
{
    std::weak_ptr<CSAlertView> weak = std::static_pointer_cast<CSAlertView>(shared_from_this());
    for (const char* key : kAlertObservedKeys) {
        observations_.push_back(addObserver(key, ns::ObserveNew, [weak](const ns::Change& change) {
            // A setter may be called on another thread, so the view work is moved to the main
            // thread. The key is copied because the change object need not outlive the callback.
            dispatch::onMain([weak, keyPath = change.keyPath] {
                if (const auto self = weak.lock()) self->updateUIForKeypath(keyPath);
            });
        }));
    }
}

void CSAlertView::unregisterFromKVO()
{
    for (const auto& token : observations_) removeObserver(token);
    observations_.clear();
}

void CSAlertView::updateUIForKeypath(const std::string& keyPath)
{
    // Setting an image or custom view also selects the matching mode, replacing one chosen
    // earlier. The field is written directly because setMode() would announce another change and
    // cause a second layout.
    if (keyPath == "image") {
        mode_ = ModeImage;
    } else if (keyPath == "customView") {
        mode_ = ModeCustomView;
    }
    refreshViews();
}

void CSAlertView::registerForNotifications()
{
    std::weak_ptr<CSAlertView> weak = std::static_pointer_cast<CSAlertView>(shared_from_this());
    ns::NotificationCenter::defaultCenter().addObserver(
        this,
        [weak](const ns::Notification&) {
            dispatch::onMain([weak] {
                if (const auto self = weak.lock()) self->setTransformForCurrentOrientation(true);
            });
        },
        ui::Device::kOrientationDidChangeNotification);
}

void CSAlertView::unregisterFromNotifications() { ns::NotificationCenter::defaultCenter().removeObserver(this); }

void CSAlertView::setTransformForCurrentOrientation(bool animated)
{
    // The emulated system turns the window's space with the interface, so the panel needs no
    // turn of its own in any orientation the application takes.
    rotationTransform_ = gfx::AffineTransform();
    const auto apply = [this] {
        // The views are still null when initWithWindow() calls this ahead of initViews().
        if (contentView_) contentView_->setTransform(rotationTransform_);
        if (backgroundView_) backgroundView_->setTransform(rotationTransform_);
    };
    if (animated) {
        ui::View::animate(kAlertAnimationSeconds, apply);
    } else {
        apply();
    }
}
