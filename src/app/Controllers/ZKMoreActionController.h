#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/ViewController.h"

class ZKMoreActionController;

// What the more-actions list tells the object that showed it: the number of the button picked.
class ZKMoreActionControllerDelegate {
public:
    virtual ~ZKMoreActionControllerDelegate() = default;
    virtual void controlleractionDidPickedWithIndex(ZKMoreActionController& controller, int index) = 0;
};

// One button of the list: the kind of list it belongs to, the string-table key of its title,
// the number reported when it is picked, and whether it stands only when a camera is there.
struct ZKMoreAction {
    int type;
    const char* titleKey;
    int number;
    bool needsCamera;
};

// The kinds of list.
inline constexpr int kZKMoreActionPicture = 1;  // take a photo, choose from the library
inline constexpr int kZKMoreActionResend = 2;   // send again

// Every button of every list, in the order they stack from the top.
inline constexpr ZKMoreAction kZKMoreActions[] = {
    {kZKMoreActionPicture, "STR_Suc_Camera", 1, true},
    {kZKMoreActionPicture, "STR_PUBLIC_SelectFromLocal", 2, false},
    {kZKMoreActionResend, "STR_PUBLIC_SendRetry", 1, false},
};

// The size of one button; the list stacks them with no gap.
inline constexpr gfx::Size kZKMoreActionButtonSize{180, 45};

// The small list of action buttons the conversation screens show in a popover: the input bar's
// picture actions and a bubble's resend. It only shows the buttons and reports the number of the
// one picked to its delegate; the presenter owns the popover, dismisses it and acts.
//
// The delegate is held weakly and may be any object: it is told only when it implements
// ZKMoreActionControllerDelegate (an object that does not is not called). Main thread only.
class ZKMoreActionController : public ui::ViewController {
public:
    // A list of `type` (kZKMoreActionPicture unless given); types without buttons show none.
    explicit ZKMoreActionController(int type = kZKMoreActionPicture);
    const char* className() const override { return "ZKMoreActionController"; }

    int type() const { return type_; }
    // Takes effect when the view loads.
    void setType(int type) { type_ = type; }
    std::shared_ptr<ns::Object> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ns::Object> delegate) { delegate_ = std::move(delegate); }

    // The buttons a list of `type` shows now, top to bottom (the camera button only while the
    // image picker has a camera).
    static std::vector<ZKMoreAction> actionsForType(int type);
    // The size of such a list: one button wide, as high as its buttons.
    static gfx::Size contentSizeForType(int type);

    // Makes the buttons of actionsForType(type()).
    void viewDidLoad() override;

    // Tells the delegate the button's number (its tag), when the delegate answers.
    void buttonPressed(const ui::View& button);

private:
    int type_;
    std::weak_ptr<ns::Object> delegate_;
};
