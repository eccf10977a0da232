/*
 * Builds the edit menu as a window of its own and takes it down again. Showing asks the first
 * responder which items it accepts, keeps them in `shown_` and lays out one button for each; a tap
 * comes back through performItem with the item's index. `visible_`, `shown_` and `window_`
 * describe one state, and hide clears all three together.
 */
#include "platform/ui/MenuController.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

const MenuItem kStandardItems[] = {
    {"Cut", std::string(kActionCut)},       {"Copy", std::string(kActionCopy)},
    {"Select", std::string(kActionSelect)}, {"Select All", std::string(kActionSelectAll)},
    {"Paste", std::string(kActionPaste)},   {"Delete", std::string(kActionDelete)},
};
constexpr double kItemPadding = 12;
constexpr double kGap = 6;  // between the target and the menu

void post(std::string_view name) { ns::NotificationCenter::defaultCenter().postNotificationName(std::string(name)); }

// The menu's window: it takes the touches on the menu; any other touch hides the menu and
// passes on to the windows below.
class MenuWindow : public Window {
public:
    using Window::Window;
    std::shared_ptr<View> menu;

    std::shared_ptr<View> hitTest(gfx::Point point, const Event* event) override
    {
        if (menu && menu->frame().contains(point)) return Window::hitTest(point, event);
        MenuController::sharedMenuController().setMenuVisibleanimated(false, true);
        return nullptr;
    }
};

}  // namespace

MenuController& MenuController::sharedMenuController()
{
    // Allocated once and not deleted, so no destructor runs for it at exit.
    static auto* menu = new MenuController();
    return *menu;
}

void MenuController::setTargetRectinView(const gfx::Rect& rect, View* view)
{
    targetRect_ = rect;
    targetView_ = view ? view->sharedFromThis() : nullptr;
}

std::vector<MenuItem> MenuController::offeredItems() const
{
    std::vector<MenuItem> items;
    Responder* first = Application::shared().firstResponder();
    if (!first) return items;
    for (const auto& item : kStandardItems) {
        if (first->canPerformActionwithSender(item.action, nullptr)) items.push_back(item);
    }
    for (const auto& item : customItems_) {
        if (first->canPerformActionwithSender(item.action, nullptr)) items.push_back(item);
    }
    return items;
}

void MenuController::setMenuVisibleanimated(bool visible, bool)
{
    // Asking for the state the menu is already in does nothing, so showing a visible menu does not
    // refresh its items; update does that.
    if (visible == visible_) return;
    if (!visible) {
        hide(true);
        return;
    }
    shown_ = offeredItems();
    auto target = targetView_.lock();
    // Checked before anything is posted, so observers hear of a show only when there are items and
    // the target view is still alive and in a window.
    if (shown_.empty() || !target || !target->window()) {
        shown_.clear();
        return;
    }
    // Observers of this notification still find the menu not visible and its frame empty, although
    // `shown_` is already filled.
    post(kWillShowMenuNotification);
    visible_ = true;
    build();
    post(kDidShowMenuNotification);
}

void MenuController::hide(bool notify)
{
    // A second hide returns here, so the hide notifications are not repeated.
    if (!visible_) return;
    if (notify) post(kWillHideMenuNotification);
    visible_ = false;
    shown_.clear();
    if (window_) window_->setHidden(true);
    window_.reset();
    if (notify) post(kDidHideMenuNotification);
}

// Lays the shown items out in a dark bar centred over the target (under it when the screen's
// top is too close), kept on the screen.
void MenuController::build()
{
    auto target = targetView_.lock();
    const gfx::Rect screen = Screen::mainScreen().bounds();
    auto window = std::make_shared<MenuWindow>(screen);
    window->setWindowLevel(WindowLevelAlert + 100);
    window->setBackgroundColor(std::nullopt);
    auto bar = std::make_shared<View>();
    bar->setBackgroundColor(gfx::Color::white(0.1, 0.9));
    bar->layer().setCornerRadius(6);
    const gfx::Font font = gfx::Font::systemFont(14);
    double x = 0;
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        // The text width is rounded up and padded on both sides: a title 30.2 wide gives 31 + 24 =
        // 55.
        const double w = std::ceil(gfx::Text::sizeOf(shown_[i].title, font).width) + 2 * kItemPadding;
        auto button = std::make_shared<Button>(gfx::Rect{x, 0, w, kItemHeight});
        button->setTitle(shown_[i].title, ControlStateNormal);
        button->setTitleColor(gfx::Color::whiteColor(), ControlStateNormal);
        // The button holds only an index into `shown_`, so the buttons must be rebuilt whenever
        // that list changes, as update does.
        button->addTarget(ControlEventTouchUpInside, [i](Control&, const Event*) {
            MenuController::sharedMenuController().performItem(i);
        });
        bar->addSubview(button);
        x += w;
    }
    const gfx::Rect t = target ? target->convertRectTo(targetRect_, nullptr) : gfx::Rect{};
    // A target whose top is at 100 puts the bar at 100 - 6 - 36 = 58, leaving the gap of 6 between
    // them.
    double y = t.minY() - kGap - kItemHeight;
    if (y < Screen::kStatusBarHeight) y = t.maxY() + kGap;
    // With a bar 200 wide and a target centred at 40, 40 - 100 = -60 is pulled in to 0. The inner
    // max keeps the upper limit from going below 0 when the bar is wider than the screen, as
    // std::clamp needs ordered limits.
    const double left = std::clamp(t.midX() - x / 2, 0.0, std::max(0.0, screen.size.width - x));
    bar->setFrame({left, std::clamp(y, 0.0, screen.size.height - kItemHeight), x, kItemHeight});
    window->addSubview(bar);
    window->menu = bar;
    window->setHidden(false);
    window_ = window;
}

void MenuController::update()
{
    if (!visible_) return;
    shown_ = offeredItems();
    if (shown_.empty()) {
        hide(true);
        return;
    }
    // The old window is hidden before build replaces it. No show notifications are posted, since
    // the menu stays visible throughout.
    if (window_) window_->setHidden(true);
    build();
}

gfx::Rect MenuController::menuFrame() const
{
    auto* window = dynamic_cast<MenuWindow*>(window_.get());
    return window && window->menu ? window->menu->frame() : gfx::Rect{};
}

void MenuController::performItem(std::size_t index)
{
    if (index >= shown_.size()) return;
    // Copied because hide clears `shown_`. The first responder is looked up only after hiding, so
    // a change made by a hide observer counts.
    const std::string action = shown_[index].action;
    hide(true);
    if (Responder* first = Application::shared().firstResponder()) first->performActionwithSender(action, nullptr);
}

void MenuController::reset()
{
    hide(false);
    targetView_.reset();
    targetRect_ = {};
    customItems_.clear();
}

}  // namespace ui
