#include "app/Controllers/ZKMoreActionController.h"

#include "app/Helpers/AppHelpers.h"
#include "app/Views/ZKButton.h"
#include "platform/graphics/Color.h"

ZKMoreActionController::ZKMoreActionController(int type) : type_(type) {}

std::vector<ZKMoreAction> ZKMoreActionController::actionsForType(int type)
{
    std::vector<ZKMoreAction> actions;
    const bool camera = hasCamera();
    for (const ZKMoreAction& action : kZKMoreActions) {
        if (action.type == type && (camera || !action.needsCamera)) actions.push_back(action);
    }
    return actions;
}

gfx::Size ZKMoreActionController::contentSizeForType(int type)
{
    return {kZKMoreActionButtonSize.width, kZKMoreActionButtonSize.height * double(actionsForType(type).size())};
}

void ZKMoreActionController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    const gfx::Image normal = skinImage("chat_more_nor");
    const gfx::Image pressed = skinImage("chat_more_pre");
    // The view may outlive the controller (a popover keeps its content's view): the buttons
    // reach the controller only while it lives.
    const std::weak_ptr<ns::Object> self = weak_from_this();
    double top = 0;
    for (const ZKMoreAction& action : actionsForType(type_)) {
        auto button = std::make_shared<ZKButton>(
            gfx::Rect{0, top, kZKMoreActionButtonSize.width, kZKMoreActionButtonSize.height});
        button->setImage(normal, ui::ControlStateNormal);
        button->setImage(pressed, ui::ControlStateHighlighted);
        button->setTitle(stringWithKey(action.titleKey), ui::ControlStateNormal);
        button->setTitleColor(gfx::Color::blackColor(), ui::ControlStateNormal);
        button->setTitleColor(gfx::Color::whiteColor(), ui::ControlStateHighlighted);
        button->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Center);
        button->setTag(action.number);
        button->addTarget(this, "buttonPressed:", ui::ControlEventTouchUpInside,
                          [self](ui::Control& sender, const ui::Event*) {
                              if (auto owner = std::static_pointer_cast<ZKMoreActionController>(self.lock())) {
                                  owner->buttonPressed(sender);
                              }
                          });
        view()->addSubview(button);
        top += kZKMoreActionButtonSize.height;
    }
}

void ZKMoreActionController::buttonPressed(const ui::View& button)
{
    if (auto listener = std::dynamic_pointer_cast<ZKMoreActionControllerDelegate>(delegate_.lock())) {
        listener->controlleractionDidPickedWithIndex(*this, button.tag());
    }
}
