#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"

namespace ui {
class GestureRecognizer;
class PanGestureRecognizer;
}  // namespace ui

// What a tap on one of the quick-action button's items hands to its handler: the item (10 a
// new room, 11 a new broadcast), the class name of the screen that item opens and whether it
// opens modally (always, from the button). The class name is `screenClassName`, since every
// object already answers className() with its own class.
class GlobalButtonItem : public ns::Object {
public:
#define GlobalButtonItem_FIELDS(F)                                                             \
    F(std::uint32_t, style, 0, ns::Copy)                                                       \
    F(std::string, screenClassName, {}, ns::Copy)                                              \
    F(bool, modal, false, ns::Copy)
    NS_FIELDS(GlobalButtonItem, ns::Object, GlobalButtonItem_FIELDS)

    static std::shared_ptr<GlobalButtonItem> itemWithStyleclassNamemodal(std::uint32_t style,
                                                                        std::string screenClassName, bool modal);
};

// A button whose title always lies in the rectangle (11, 0, 29, 49) of its bounds: the item
// buttons' narrow, two-line titles.
class TitleButton : public ui::Button {
public:
    using Button::Button;
    const char* className() const override { return "TitleButton"; }
    gfx::Rect titleRectForContentRect(const gfx::Rect& contentRect) const override;
};

// The floating quick-action button: a 49-point window above every screen (status-bar level)
// whose frame and centre are in the screen's fixed, portrait space (768 x 1024), drawn where
// the interface orientation puts that place. The user drags it (snapping back inside the
// screen, below the status bar), taps it to fan out two items 53 points to its left and above
// it as the user sees them (a new room, a new broadcast), and taps an item to have the home
// screen open that composer through the handler.
//
// The items lie outside the window's bounds when fanned out; the window does not clip and its
// own hit test reaches them. A touch elsewhere closes an open fan and still goes on to the
// windows beneath. The numbers of its layout hold in landscape right (3) and left (4); in any
// other orientation the button neither drags nor snaps and the fan stays on the button.
// Main thread only.
class GlobalButton : public ui::Window {
public:
    static constexpr double kSide = 49;        // the button and each item, square
    static constexpr double kFanDistance = 53; // from the button's middle to each item's
    static constexpr double kAnimationDuration = 0.25;
    static constexpr int kRoomItemTag = 10;
    static constexpr int kBroadcastItemTag = 11;

    // The button, shown at once, its fan closed; `frame` goes through resizeWithFrame first.
    static std::shared_ptr<GlobalButton> withFrame(const gfx::Rect& frame);
    // The same, still hidden (a window can show only once a shared pointer holds it).
    explicit GlobalButton(const gfx::Rect& frame);
    ~GlobalButton() override;
    const char* className() const override { return "GlobalButton"; }

    // The window's frame for the current orientation: (20, 310, 49, 49) in landscape right,
    // (700, 660, 49, 49) in landscape left, `frame` itself otherwise.
    gfx::Rect resizeWithFrame(const gfx::Rect& frame) const;
    // Opens the fan when it is closed, closes it when open (`sender` is not read).
    void click(const ns::Object* sender);
    // An item was tapped: closes the fan, then, when the home screen is the root and a
    // handler is set, hands the handler the item.
    void buttonClick(const ui::View& item);
    // One callback of the drag: moves the window by the drag's step when the step keeps it on
    // the screen and out of the status bar; a release flings it on and snaps it back.
    void locationChange(ui::PanGestureRecognizer& recognizer);
    // Brings the window back inside the screen (further in while the fan is open).
    void handlePositionChange();
    std::shared_ptr<ui::View> hitTest(gfx::Point point, const ui::Event* event) override;

    const std::shared_ptr<ui::Button>& centerButton();
    const std::shared_ptr<TitleButton>& brtButton();
    const std::shared_ptr<TitleButton>& mucButton();
    void setCenterButton(std::shared_ptr<ui::Button> button) { centerButton_ = std::move(button); }
    void setBrtButton(std::shared_ptr<TitleButton> button) { brtButton_ = std::move(button); }
    void setMucButton(std::shared_ptr<TitleButton> button) { mucButton_ = std::move(button); }

    using ButtonHandler = std::function<void(const std::shared_ptr<GlobalButtonItem>& item)>;
    const ButtonHandler& buttonHandler() const { return buttonHandler_; }
    // An empty function removes the handler.
    void setButtonHandler(ButtonHandler handler) { buttonHandler_ = std::move(handler); }

    // -1 before the first opening or closing, 0 while one animates, 1 after one finished.
    std::int8_t animationEnd() const { return animationEnd_; }
    // The fan is open exactly while the items show.
    bool isFanOpen();

private:
    std::shared_ptr<TitleButton> makeItem(int tag, const char* titleKey);
    void setCenterImage(const char* name);

    std::shared_ptr<ui::Button> centerButton_;
    std::shared_ptr<TitleButton> brtButton_;
    std::shared_ptr<TitleButton> mucButton_;
    ButtonHandler buttonHandler_;
    std::int8_t animationEnd_ = -1;
};
