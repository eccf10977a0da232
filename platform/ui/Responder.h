#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"

namespace ui {

class Event;
class Touch;

using TouchSet = std::vector<std::shared_ptr<Touch>>;

// Something that takes part in event handling: views, view controllers, windows and the
// application. Touches a responder does not handle go on to its next responder (a view's
// controller or superview, a controller's view's superview, a window's application).
//
// One responder of the application is the first responder: the one that gets typed text
// (insertText / deleteBackward). Main thread only, like everything in this layer.
class Responder : public ns::Object {
public:
    const char* className() const override { return "Responder"; }

    // The next responder in the chain; null at its end.
    virtual Responder* nextResponder() const { return nullptr; }

    // Touch handlers. The defaults pass the touches on to the next responder.
    virtual void touchesBegan(const TouchSet& touches, const Event* event);
    virtual void touchesMoved(const TouchSet& touches, const Event* event);
    virtual void touchesEnded(const TouchSet& touches, const Event* event);
    virtual void touchesCancelled(const TouchSet& touches, const Event* event);

    // First responder. canBecomeFirstResponder is false by default; becomeFirstResponder
    // asks the current first responder to resign first and fails when it refuses or when
    // this responder cannot become first (a view also needs to be in a window).
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;

    // Edit actions by the toolkit's selector names ("copy:", "paste:", ...), as the edit menu
    // sends them. canPerformActionwithSender says whether the responder offers `action` (the
    // default: no); performActionwithSender carries it out (the default does nothing).
    virtual bool canPerformActionwithSender(std::string_view action, ns::Object* sender);
    virtual void performActionwithSender(std::string_view action, ns::Object* sender);

    // Typed text, delivered to the first responder (the desktop window's key events). The
    // defaults pass it on to the next responder.
    virtual void insertText(std::string_view text);
    virtual void deleteBackward();

protected:
    // Whether the responder may become first apart from canBecomeFirstResponder (a view
    // must be in a window).
    virtual bool isReadyToBecomeFirstResponder() const { return true; }
    // Called right after the responder became (stopped being) first responder, before the
    // keyboard follows; the defaults do nothing.
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}
};

}  // namespace ui
