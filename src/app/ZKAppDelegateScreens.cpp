// The screens the application delegate presents itself: the lock screen and the server-address
// form.
#include "app/ZKAppDelegate.h"

#include "app/Controllers/SecurityPswd/SecurityPswdViewController.h"
#include "app/Controllers/ZKConfigureViewController.h"
#include "app/Helpers/AppHelpers.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

// Presents the lock screen and the server-address form as form sheets over the current root
// controller, each on request by a notification. The observers hold the delegate weakly and move
// to the main thread before touching the interface; registering them needs a delegate already
// owned by a shared_ptr. The two differ in rank: the lock screen replaces another presented
// screen, while the address form gives way to one.
void ZKAppDelegate::observeScreenRequests()
{
    std::weak_ptr<ZKAppDelegate> weak = std::static_pointer_cast<ZKAppDelegate>(shared_from_this());
    auto& center = ns::NotificationCenter::defaultCenter();
    center.addObserver(this, [weak](const ns::Notification&) {
        dispatch::onMain([weak] {
            if (const auto self = weak.lock()) self->showSecurityPswdViewController();
        });
    }, "kPresentSecurityPswdNotification");
    center.addObserver(this, [weak](const ns::Notification&) {
        dispatch::onMain([weak] {
            if (const auto self = weak.lock()) self->presentServerAddressSettings();
        });
    }, "kPresentServerAddressSettings");
}

void ZKAppDelegate::showSecurityPswdViewController()
{
    const auto root = rootViewController();
    if (!root) return;
    if (const auto& presented = root->presentedViewController()) {
        // A second request leaves a lock screen that is already up alone, so a code being typed is
        // not lost.
        if (std::dynamic_pointer_cast<SecurityPswdViewController>(presented)) return;
        // Not animated, because the lock screen is presented on the same root just below.
        root->dismissViewControllerAnimatedcompletion(false);
    }
    auto lock = std::make_shared<SecurityPswdViewController>();
    lock->setMode(3);
    lock->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    lock->setPreferredContentSize({360, 520});

    const auto& rootView = root->view();
    if (!modalImageView_) {
        modalImageView_ = std::make_shared<ui::ImageView>(rootView->bounds());
        modalImageView_->setImage(skinImage("login_background"));
    }
    // The background hides the content behind the sheet. It is created once and reused; after a
    // change of root it sits in another view and has to be resized and moved to the new one.
    if (modalImageView_->superview() == rootView.get()) {
        rootView->bringSubviewToFront(modalImageView_.get());
    } else {
        modalImageView_->setFrame(rootView->bounds());
        rootView->addSubview(modalImageView_);
    }
    root->presentViewControlleranimatedcompletion(lock, true);
}

void ZKAppDelegate::presentServerAddressSettings()
{
    const auto root = rootViewController();
    if (!root || root->presentedViewController()) return;
    auto navigation = std::make_shared<ui::NavigationController>(std::make_shared<ZKConfigureViewController>());
    navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    root->presentViewControlleranimatedcompletion(navigation, true);
}
