/*
 * Builds navigation bar items around a custom button sized to its title. The general builder
 * measures, styles and wires the button; the back item reuses it with an action that pops the
 * screen.
 */
#include "app/Helpers/UIBarButtonItem+Helpers.h"

#include <algorithm>

#include "platform/graphics/Font.h"
#include "platform/graphics/Text.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

namespace UIBarButtonItemHelpers {

std::shared_ptr<ui::BarButtonItem> itemWithTargetselectortitleimage(const void* target, std::string actionName,
                                                                    std::function<void()> action,
                                                                    const std::optional<std::string>& title,
                                                                    const gfx::Image& image)
{
    const gfx::Font font = gfx::Font::systemFont(kTitleFontSize);
    // The title's bounding box within an unbounded width and 20 points of height.
    const double measured = title ? gfx::Text::sizeOf(*title, font, {0, 20}, gfx::LineBreakMode::WordWrap).width : 0;
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    // A measured width above the minimum implies a title, so the dereference is reached only when
    // there is one. The bounded measure only makes the choice; the width itself comes from the
    // unbounded measure.
    const double width = measured <= kMinimumWidth ? kMinimumWidth : gfx::Text::sizeOf(*title, font).width;
    button->setFrame({0, 0, width, kHeight});
    button->titleLabel()->setFont(font);
    button->setTitle(title, ui::ControlStateNormal);
    button->setTitleColor(gfx::Color::rgb(0, 122 / 255.0, 251 / 255.0), ui::ControlStateNormal);
    button->setTitleColor(gfx::Color::grayColor(), ui::ControlStateHighlighted);
    // The emulated system is 7 or later: an image moves 8 points left, the title stays.
    if (!image.isNull()) button->setImageEdgeInsets({0, -8, 0, 8});
    button->setImage(image, ui::ControlStateNormal);
    button->addTarget(target, std::move(actionName), ui::ControlEventTouchUpInside,
                      [action = std::move(action)](ui::Control&, const ui::Event*) {
                          // An empty std::function would throw when called, so an item built
                          // without an action ignores the tap.
                          if (action) action();
                      });
    return std::make_shared<ui::BarButtonItem>(button);
}

std::shared_ptr<ui::BarButtonItem> backItemPopping(ui::ViewController& screen, const std::string& title)
{
    // shared_from_this needs a screen already owned by a shared_ptr, so this cannot be called from
    // the screen's constructor.
    const std::weak_ptr<ui::ViewController> weak = std::static_pointer_cast<ui::ViewController>(screen.shared_from_this());
    return itemWithTargetselectortitleimage(
        &screen, "back",
        [weak] {
            // The locked pointer keeps the screen alive until the pop call returns, even if the
            // navigation controller lets go of it meanwhile.
            const auto self = weak.lock();
            if (self && self->navigationController()) self->navigationController()->popViewControllerAnimated(true);
        },
        title, gfx::Image());
}

}  // namespace UIBarButtonItemHelpers
