#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"

class PortraitActionController;

// What the avatar-action column tells its owner: the title text of the button pressed. The owner
// compares it with the titles it gave.
class PortraitActionControllerDelegate {
public:
    virtual ~PortraitActionControllerDelegate() = default;
    virtual void controlleractionDidPickedWithTitle(PortraitActionController& controller, const std::string& title) = 0;
};

// A button whose title takes its whole content rectangle, so that the centred title lies over
// the button's picture.
class PAButton : public ui::Button {
public:
    const char* className() const override { return "PAButton"; }
    gfx::Rect titleRectForContentRect(const gfx::Rect& contentRect) const override { return contentRect; }
};

// The content of the own card's photo popover: a column of up to three 180 x 45 buttons, one per
// action given (take a photo, choose one from the album, delete the photo), 46 points apart from
// the top in that order. It knows nothing of the actions: a pressed button hands its title to
// the delegate (held weakly; none: nothing happens). Main thread only.
class PortraitActionController : public ui::ViewController {
public:
    static constexpr double kButtonWidth = 180;
    static constexpr double kButtonHeight = 45;
    static constexpr double kButtonPitch = 46;

    const char* className() const override { return "PortraitActionController"; }

    // Keeps the delegate and makes a button for each title given; a missing title makes none.
    void initWithinitWithCameralocaldeletedelegate(const std::optional<std::string>& camera,
                                                   const std::optional<std::string>& local,
                                                   const std::optional<std::string>& remove,
                                                   std::weak_ptr<PortraitActionControllerDelegate> delegate);

    // Places the buttons there are and adds them to the view.
    void viewDidLoad() override;
    // Hands the button's title to the delegate.
    void buttonPressed(ui::Button& button);

    std::shared_ptr<PortraitActionControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<PortraitActionControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<PAButton>& cameraButton() const { return cameraButton_; }
    void setCameraButton(std::shared_ptr<PAButton> button) { cameraButton_ = std::move(button); }
    const std::shared_ptr<PAButton>& localButton() const { return localButton_; }
    void setLocalButton(std::shared_ptr<PAButton> button) { localButton_ = std::move(button); }
    const std::shared_ptr<PAButton>& deleteButton() const { return deleteButton_; }
    void setDeleteButton(std::shared_ptr<PAButton> button) { deleteButton_ = std::move(button); }

private:
    std::shared_ptr<PAButton> makeButton(const std::optional<std::string>& title);

    std::weak_ptr<PortraitActionControllerDelegate> delegate_;
    std::shared_ptr<PAButton> cameraButton_;
    std::shared_ptr<PAButton> localButton_;
    std::shared_ptr<PAButton> deleteButton_;
};
