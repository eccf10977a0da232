/*
 * Hands touches and typed text along the nextResponder links until an override takes them or the
 * chain ends, where they are dropped. It also moves first-responder status, which the shared
 * Application holds: becomeFirstResponder has the current holder resign before it takes the place.
 */
#include "platform/ui/Responder.h"

#include "platform/ui/Application.h"

namespace ui {

void Responder::touchesBegan(const TouchSet& touches, const Event* event)
{
    if (Responder* next = nextResponder()) next->touchesBegan(touches, event);
}

void Responder::touchesMoved(const TouchSet& touches, const Event* event)
{
    if (Responder* next = nextResponder()) next->touchesMoved(touches, event);
}

void Responder::touchesEnded(const TouchSet& touches, const Event* event)
{
    if (Responder* next = nextResponder()) next->touchesEnded(touches, event);
}

void Responder::touchesCancelled(const TouchSet& touches, const Event* event)
{
    if (Responder* next = nextResponder()) next->touchesCancelled(touches, event);
}

bool Responder::becomeFirstResponder()
{
    Application& app = Application::shared();
    // Being first already counts as success, and the hooks do not run again.
    if (app.firstResponder() == this) return true;
    if (!canBecomeFirstResponder() || !isReadyToBecomeFirstResponder()) return false;
    auto self = weak_from_this().lock();  // a hook may drop the last other reference
    const Application::FirstResponderChange change;  // the keyboard follows once, at the end
    if (Responder* current = app.firstResponder()) {
        // A refusal ends the attempt with the old holder still in place, as nothing has been
        // changed yet.
        if (!current->resignFirstResponder()) return false;
    }
    // Set before the hook, so isFirstResponder is already true inside didBecomeFirstResponder.
    app.setFirstResponder(this);
    didBecomeFirstResponder();
    return true;
}

bool Responder::resignFirstResponder()
{
    Application& app = Application::shared();
    // Resigning without being first succeeds and calls no hook.
    if (app.firstResponder() != this) return true;
    if (!canResignFirstResponder()) return false;
    auto self = weak_from_this().lock();
    const Application::FirstResponderChange change;
    // Cleared before the hook, so didResignFirstResponder already sees the responder as no longer
    // first.
    app.setFirstResponder(nullptr);
    didResignFirstResponder();
    return true;
}

bool Responder::isFirstResponder() const
{
    return Application::shared().firstResponder() == this;
}

void Responder::insertText(std::string_view text)
{
    if (Responder* next = nextResponder()) next->insertText(text);
}

void Responder::deleteBackward()
{
    if (Responder* next = nextResponder()) next->deleteBackward();
}

bool Responder::canPerformActionwithSender(std::string_view, ns::Object*) { return false; }

void Responder::performActionwithSender(std::string_view, ns::Object*) {}

}  // namespace ui
