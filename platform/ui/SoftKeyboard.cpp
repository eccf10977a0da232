/*
 * Slides a keyboard window in and out as the first responder changes. followFirstResponder asks
 * viewFor which view is wanted, compares it with shown_, and calls show or hide; each posts its
 * will notification, animates the window between two frames from frameFor, and posts the did
 * notification from the completion. visible_ changes before the slide starts, while shown_ keeps
 * the view until a slide out has ended.
 */
#include "platform/ui/SoftKeyboard.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Window.h"

namespace ui {

SoftKeyboard& SoftKeyboard::shared()
{
    static auto* keyboard = new SoftKeyboard();  // kept until exit, like the application
    return *keyboard;
}

SoftKeyboard::SoftKeyboard() = default;

void SoftKeyboard::setSystemKeyboardSize(gfx::Size size)
{
    // A size with a zero or negative side is ignored and the former one stays.
    if (size.width > 0 && size.height > 0) systemSize_ = size;
}

gfx::Rect SoftKeyboard::frame() const { return visible_ && window_ ? window_->frame() : gfx::Rect{}; }

std::shared_ptr<View> SoftKeyboard::keyboardView() const { return visible_ ? shown_ : nullptr; }

std::shared_ptr<View> SoftKeyboard::viewFor(Responder* responder) const
{
    // The cast gives null for a null responder as well as for one that takes no text; the callers
    // read a null view as no keyboard wanted.
    auto* input = dynamic_cast<TextInput*>(responder);
    if (!input) return nullptr;
    if (input->inputView()) return input->inputView();
    // One band is made on first need and then reused, so comparing pointers is enough to tell
    // whether the keyboard changes.
    if (!band_) const_cast<SoftKeyboard*>(this)->band_ = std::make_shared<View>();
    // The device keyboard's grey; nothing where a hardware keyboard stands in for it.
    band_->setBackgroundColor(hardwareKeyboard_ ? std::nullopt
                                                : std::optional<gfx::Color>(gfx::Color::rgb(0.82, 0.84, 0.86)));
    return band_;
}

gfx::Rect SoftKeyboard::frameFor(const std::shared_ptr<View>& view, bool onScreen) const
{
    // The view is centred and rests on the bottom edge, or starts just past it when off screen. On
    // a 1024 x 768 screen the default band gets y = 768 - 352 = 416, or 768 when hidden; with a
    // hardware keyboard its height is 0 and y is 768 in both cases.
    const gfx::Rect screen = Screen::mainScreen().bounds();
    const double height = view != band_ ? view->frame().height() : hardwareKeyboard_ ? 0 : systemSize_.height;
    const double width = view == band_ ? systemSize_.width : screen.width();
    const double y = onScreen ? screen.maxY() - height : screen.maxY();
    return {screen.origin.x + (screen.width() - width) / 2, y, width, height};
}

void SoftKeyboard::post(bool showing, const gfx::Rect& begin, const gfx::Rect& end, bool did) const
{
    using namespace Keyboard;
    ns::Dictionary info;
    info.set(std::string(kFrameBeginUserInfoKey), rectValue(begin));
    info.set(std::string(kFrameEndUserInfoKey), rectValue(end));
    info.set(std::string(kBoundsUserInfoKey), rectValue({0, 0, end.width(), end.height()}));
    info.set(std::string(kCenterBeginUserInfoKey), pointValue({begin.midX(), begin.midY()}));
    info.set(std::string(kCenterEndUserInfoKey), pointValue({end.midX(), end.midY()}));
    info.set(std::string(kAnimationDurationUserInfoKey), kAnimationDuration);
    info.set(std::string(kAnimationCurveUserInfoKey), kAnimationCurve);
    const std::string_view name = showing ? (did ? kDidShowNotification : kWillShowNotification)
                                          : (did ? kDidHideNotification : kWillHideNotification);
    ns::NotificationCenter::defaultCenter().postNotificationName(std::string(name), nullptr, ns::Value(std::move(info)));
}

void SoftKeyboard::show(const std::shared_ptr<View>& view)
{
    if (!window_) {
        window_ = std::make_shared<Window>(gfx::Rect{});
        window_->setWindowLevel(WindowLevelKeyboard);
    }
    const gfx::Rect begin = visible_ ? window_->frame() : frameFor(view, false);
    // Both frames are worked out before the view is resized below, because frameFor reads an input
    // view's own height from its frame.
    const gfx::Rect end = frameFor(view, true);
    visible_ = true;
    View::performWithoutAnimation([&] {
        window_->setFrame(begin);
        // The same view is still in place when the keyboard comes back before its slide out has
        // ended.
        if (shown_ == view) return;
        if (shown_) shown_->removeFromSuperview();
        // Sized to the window as the slide starts, so that the window's own resizing (from the
        // other keyboard's height) brings it to its height exactly.
        view->setFrame({0, 0, begin.width(), begin.height()});
        view->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        window_->addSubview(view);
        shown_ = view;
    });
    window_->setHidden(false);
    post(true, begin, end, false);
    View::animate(kAnimationDuration, [&] { window_->setFrame(end); },
                  [this, begin, end](bool) { post(true, begin, end, true); });
}

void SoftKeyboard::hide()
{
    // Needs a window and a shown view; both exist whenever visible_ is true, which is when
    // followFirstResponder calls this.
    const gfx::Rect begin = window_->frame();
    const gfx::Rect end = frameFor(shown_, false);
    // Cleared before the slide, so that the completion can tell whether show has run in the
    // meantime.
    visible_ = false;
    post(false, begin, end, false);
    View::animate(kAnimationDuration, [&] { window_->setFrame(end); },
                  [this, begin, end](bool) {
                      // Unless the keyboard came back meanwhile, its window goes.
                      if (!visible_ && window_) {
                          window_->setHidden(true);
                          if (shown_) shown_->removeFromSuperview();
                          shown_ = nullptr;
                      }
                      post(false, begin, end, true);
                  });
}

void SoftKeyboard::followFirstResponder(Responder* firstResponder)
{
    const std::shared_ptr<View> wanted = viewFor(firstResponder);
    if (!wanted) {
        if (visible_) hide();
        return;
    }
    if (visible_ && wanted == shown_) return;
    show(wanted);
}

void SoftKeyboard::reloadInputViews()
{
    // A hidden keyboard stays hidden here; bringing it up or taking it down is left to
    // followFirstResponder.
    if (!visible_) return;
    const std::shared_ptr<View> wanted = viewFor(Application::shared().firstResponder());
    if (wanted && wanted != shown_) show(wanted);
}

void SoftKeyboard::reset()
{
    visible_ = false;
    if (window_) window_->setHidden(true);
    if (shown_) shown_->removeFromSuperview();
    shown_ = nullptr;
}

}  // namespace ui
