/*
 * Ties a window's visibility and root controller to the application, and routes touches. Showing a
 * window registers it and runs the root controller's appearance calls around the change; swapping
 * the root controller makes the same calls when the window is visible. A touch collects its
 * recognizers when it begins and keeps that list for its later phases. Recognizers hear each phase
 * before the hit view, so they can hold or cancel the touch first; the touch itself records
 * whether the view has had its began.
 */
#include "platform/ui/Window.h"

#include "platform/ui/Application.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Event.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Touch.h"
#include "platform/ui/ViewController.h"

namespace ui {

Window::Window() : Window(Screen::mainScreen().bounds()) {}

// The base class's setHidden is called directly: Window's own would look for a root controller and
// an owner, and neither exists during construction.
Window::Window(const gfx::Rect& frame) : View(frame) { View::setHidden(true); }

// A window that goes leaves the screen with it.
Window::~Window() { Renderer::setNeedsFrame(); }

void Window::setUsesFixedCoordinateSpace(bool on)
{
    fixedSpace_ = on;
    setNeedsDisplay();
}

gfx::AffineTransform Window::placementTransform() const
{
    if (!fixedSpace_) return gfx::AffineTransform::identity();
    return Screen::fixedToInterfaceTransform(Application::shared().statusBarOrientation());
}

void Window::makeKeyAndVisible()
{
    setHidden(false);
    makeKeyWindow();
}

void Window::makeKeyWindow()
{
    // Registers here too, since a window can become key without being shown first. Without a
    // shared_ptr owner the lock gives null and registration is skipped.
    if (auto self = weak_from_this().lock()) Application::shared().registerWindow(std::static_pointer_cast<Window>(self));
    Application::shared().setKeyWindow(this);
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

void Window::becomeKeyWindow() {}
void Window::resignKeyWindow() {}

void Window::setHidden(bool hidden)
{
    // Repeated calls stop here, so the root controller gets one pair of appearance calls for each
    // real change.
    if (hidden == isHidden()) return;
    if (root_) root_->beginAppearanceTransition(!hidden, false);
    View::setHidden(hidden);
    if (auto self = weak_from_this().lock(); self && !hidden) {
        Application::shared().registerWindow(std::static_pointer_cast<Window>(self));
    }
    if (root_) root_->endAppearanceTransition();
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller)
{
    if (controller == root_) return;
    const bool visible = !isHidden();
    if (root_) {
        if (visible) root_->beginAppearanceTransition(false, false);
        // isViewLoaded comes first so that an outgoing controller's view is not asked for merely
        // to be removed. The superview check leaves alone a view that has since moved to another
        // parent.
        if (root_->isViewLoaded() && root_->view()->superview() == this) root_->view()->removeFromSuperview();
        if (visible) root_->endAppearanceTransition();
    }
    // The outgoing controller has finished its disappearance before it is replaced. A null
    // controller leaves the window without a root.
    root_ = std::move(controller);
    if (root_) {
        if (visible) root_->beginAppearanceTransition(true, false);
        const auto& view = root_->view();
        view->setFrame(bounds());
        view->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        addSubview(view);
        if (visible) root_->endAppearanceTransition();
    }
}

// Whether the hit view is to get this phase of `touch` now.
static bool viewTakes(const Touch& touch) { return !touch.isCancelledForView() && !touch.isHeld(); }

void Window::releaseTouch(const std::shared_ptr<Touch>& touch)
{
    // dropHold runs before the other tests, so a hold is dropped even when the touch is cancelled
    // for its view. The loop in sendTouch relies on this to end.
    if (!touch || !touch->dropHold() || touch->isCancelledForView() || touch->beganDelivered()) return;
    // Marked before the call, so a handler that comes back here cannot cause a second began.
    touch->setBeganDelivered();
    if (auto view = touch->view()) {
        Event event(touch->timestamp(), {touch});
        view->touchesBegan({touch}, &event);
    }
}

void Window::sendTouch(const std::shared_ptr<Touch>& touch, const Event& event)
{
    auto self = weak_from_this().lock();  // a handler may drop the last reference to the window
    auto view = touch->view();
    switch (touch->phase()) {
    case TouchPhase::Began: {
        // The recognizers of the hit view and its ancestors, deepest first.
        std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
        for (View* v = view.get(); v; v = v->superview()) {
            for (const auto& r : v->gestureRecognizers()) {
                if (r->shouldReceive(*touch)) recognizers.push_back(r);
            }
        }
        touch->setGestureRecognizers(recognizers);
        for (const auto& r : recognizers) r->handleTouchBegan(touch, &event);
        // Tested only after the recognizers ran, as any of them may just have held or cancelled
        // the touch.
        if (view && viewTakes(*touch)) {
            touch->setBeganDelivered();
            view->touchesBegan({touch}, &event);
        }
        break;
    }
    case TouchPhase::Moved:
    case TouchPhase::Stationary:
        for (const auto& r : touch->gestureRecognizers()) r->handleTouchMoved(touch, &event);
        // Moves made while the touch is held are not kept for the view; after a release it gets
        // its began and then only later moves.
        if (view && viewTakes(*touch) && touch->beganDelivered()) view->touchesMoved({touch}, &event);
        break;
    case TouchPhase::Ended:
    case TouchPhase::Cancelled: {
        const bool cancelled = touch->phase() == TouchPhase::Cancelled;
        for (const auto& r : touch->gestureRecognizers()) r->handleTouchEnded(touch, &event, cancelled);
        // A touch still held as it lifts goes to its view whole: a quick tap is a tap.
        while (touch->isHeld()) releaseTouch(touch);
        // A view that never got the began gets no end or cancel either. For a tap held once, the
        // loop above delivers touchesBegan, and touchesEnded follows at once.
        if (!view || !viewTakes(*touch) || !touch->beganDelivered()) break;
        if (cancelled) {
            view->touchesCancelled({touch}, &event);
        } else {
            view->touchesEnded({touch}, &event);
        }
        break;
    }
    }
}

Responder* Window::nextResponder() const
{
    if (owningViewController()) return owningViewController();
    return &Application::shared();
}

}  // namespace ui
