/*
 * Builds the buttons of a small action column, stacks them without gaps for the absent ones, and
 * reports a press by title. The init method must run before the view loads, because viewDidLoad
 * places just the buttons that exist by then. A press runs from the button's closure through
 * buttonPressed to the delegate, if that is still alive.
 */
#include "app/Controllers/PortraitActionController.h"

#include "app/Helpers/AppHelpers.h"
#include "platform/ui/Label.h"

std::shared_ptr<PAButton> PortraitActionController::makeButton(const std::optional<std::string>& title)
{
    // Null stands for "no such action" when the column is laid out. An empty string is still a
    // title and makes a button.
    if (!title) return nullptr;
    auto button = std::make_shared<PAButton>();
    button->setTitle(*title, ui::ControlStateNormal);
    button->setImage(skinImage("chat_more_nor"), ui::ControlStateNormal);
    button->setImage(skinImage("chat_more_pre"), ui::ControlStateHighlighted);
    button->setTitleColor(gfx::Color::blackColor(), ui::ControlStateNormal);
    button->setTitleColor(gfx::Color::whiteColor(), ui::ControlStateHighlighted);
    button->titleLabel()->setTextAlignment(gfx::TextAlignment::Center);
    // The column goes with its popover; a button outliving it calls nothing.
    const std::weak_ptr<ns::Object> self = weak_from_this();
    // The controller must already be owned by a shared_ptr here; otherwise the weak reference is
    // empty and presses go nowhere.
    button->addTarget(ui::ControlEventTouchUpInside, [self](ui::Control& control, const ui::Event*) {
        const auto column = std::static_pointer_cast<PortraitActionController>(self.lock());
        if (auto* pressed = dynamic_cast<ui::Button*>(&control); column && pressed) column->buttonPressed(*pressed);
    });
    return button;
}

void PortraitActionController::initWithinitWithCameralocaldeletedelegate(
    const std::optional<std::string>& camera, const std::optional<std::string>& local,
    const std::optional<std::string>& remove, std::weak_ptr<PortraitActionControllerDelegate> delegate)
{
    delegate_ = std::move(delegate);
    cameraButton_ = makeButton(camera);
    localButton_ = makeButton(local);
    deleteButton_ = makeButton(remove);
}

void PortraitActionController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    const auto place = [this](const std::shared_ptr<PAButton>& button, double y) {
        if (!button) return;
        button->setFrame({0, y, kButtonWidth, kButtonHeight});
        view()->addSubview(button);
    };
    place(cameraButton_, 0);
    place(localButton_, cameraButton_ ? kButtonPitch : 0);
    // Starts from the third slot and moves up one pitch per absent button: 92 with both others
    // present, 46 with one, 0 with none.
    double deleteY = 2 * kButtonPitch;
    if (!cameraButton_) deleteY -= kButtonPitch;
    if (!localButton_) deleteY -= kButtonPitch;
    place(deleteButton_, deleteY);
}

void PortraitActionController::buttonPressed(ui::Button& button)
{
    if (const auto d = delegate()) d->controlleractionDidPickedWithTitle(*this, button.titleLabel()->text());
}
