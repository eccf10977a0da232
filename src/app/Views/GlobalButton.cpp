#include "app/Views/GlobalButton.h"

#include <cmath>

#include "app/Controllers/ZKHomeViewController.h"
#include "app/Helpers/AppHelpers.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

// How the places hold together: the window's centre is in the fixed space (768 x 1024). In
// landscape right (3) the user sees fixed (x, y) at (y, 768 - x), in landscape left (4) at
// (1024 - y, x) (ui::Screen::fixedToInterfaceTransform). So the status bar along the top of
// what the user sees is fixed x above 748 in landscape right and below 20 in landscape left,
// and an item 53 points to the user's left of the button and one 53 points above it are, in
// the window's space, (0, -53) and (+53, 0) from the button in landscape right, (0, +53) and
// (-53, 0) in landscape left. The items are turned against the orientation's quarter turn so
// their titles read upright.

NS_FIELDS_IMPL(GlobalButtonItem, GlobalButtonItem_FIELDS)

std::shared_ptr<GlobalButtonItem> GlobalButtonItem::itemWithStyleclassNamemodal(std::uint32_t style,
                                                                               std::string screenClassName, bool modal)
{
    auto item = std::make_shared<GlobalButtonItem>();
    item->setstyle(style);
    item->setscreenClassName(std::move(screenClassName));
    item->setmodal(modal);
    return item;
}

gfx::Rect TitleButton::titleRectForContentRect(const gfx::Rect&) const { return gfx::Rect{11, 0, 29, 49}.integral(); }

namespace {

constexpr double kGlobalButtonHalf = GlobalButton::kSide / 2;
constexpr double kFixedWidth = ui::Screen::kHeight;   // 768
constexpr double kFixedHeight = ui::Screen::kWidth;   // 1024
constexpr double kStatusBar = ui::Screen::kStatusBarHeight;

// Where the window's centre may rest once a drag or an opening is over, per orientation and
// fan state: each coordinate is pulled inside [low, high] (x first, then y). The closed rows
// keep the button on the screen and out of the status bar; the open rows keep both items so.
struct GlobalButtonRestBounds {
    int orientation;
    bool open;
    double xLow, xHigh, yLow, yHigh;
};
constexpr GlobalButtonRestBounds kGlobalButtonRestBounds[] = {
    {4, false, kGlobalButtonHalf + kStatusBar, kFixedWidth - kGlobalButtonHalf, kGlobalButtonHalf,
     kFixedHeight - kGlobalButtonHalf},
    {4, true, kGlobalButtonHalf + kStatusBar + GlobalButton::kFanDistance, kFixedWidth - kGlobalButtonHalf,
     kGlobalButtonHalf, kFixedHeight - GlobalButton::kFanDistance - kGlobalButtonHalf},
    {3, false, kGlobalButtonHalf, kFixedWidth - kStatusBar - kGlobalButtonHalf, kGlobalButtonHalf,
     kFixedHeight - kGlobalButtonHalf},
    {3, true, kGlobalButtonHalf, kFixedWidth - kStatusBar - GlobalButton::kFanDistance - kGlobalButtonHalf,
     GlobalButton::kFanDistance + kGlobalButtonHalf, kFixedHeight - kGlobalButtonHalf},
};

// The interface orientation as the application's window's root controller has it.
int globalButtonOrientation()
{
    if (const auto delegate = ZKAppDelegate::sharedInstance()) {
        if (const auto root = delegate->rootViewController()) return root->interfaceOrientation();
    }
    return ui::Application::shared().statusBarOrientation();
}

bool isHomeScreenRoot()
{
    const auto delegate = ZKAppDelegate::sharedInstance();
    return delegate && delegate->isHomeRoot();
}

// A quarter turn written out, so that whole points stay whole.
gfx::AffineTransform quarterTurn(int orientation)
{
    if (orientation == 4) return {0, -1, 1, 0, 0, 0};  // -pi/2
    if (orientation == 3) return {0, 1, -1, 0, 0, 0};  // +pi/2
    return gfx::AffineTransform::identity();
}

void roundOriginUp(ui::View& view)
{
    gfx::Rect frame = view.frame();
    const gfx::Point up{std::ceil(frame.origin.x), std::ceil(frame.origin.y)};
    if (up == frame.origin) return;
    const gfx::Point c = view.center();
    view.setCenter({c.x + up.x - frame.origin.x, c.y + up.y - frame.origin.y});
}

}  // namespace

GlobalButton::GlobalButton(const gfx::Rect& frame) : Window(frame)
{
    setUsesFixedCoordinateSpace(true);
    setFrame(resizeWithFrame(frame));
    setBackgroundColor(gfx::Color::clearColor());
    setUserInteractionEnabled(true);
    setWindowLevel(ui::WindowLevelStatusBar);
    setClipsToBounds(false);
    brtButton();
    mucButton();
    centerButton();
    auto pan = std::make_shared<ui::PanGestureRecognizer>();
    pan->addTarget(this, [this](ui::GestureRecognizer& r) { locationChange(static_cast<ui::PanGestureRecognizer&>(r)); });
    addGestureRecognizer(pan);
}

GlobalButton::~GlobalButton() = default;

std::shared_ptr<GlobalButton> GlobalButton::withFrame(const gfx::Rect& frame)
{
    auto button = std::make_shared<GlobalButton>(frame);
    // Shown without taking the key window from the application's window: controllers that
    // present with no window of their own present over the key window.
    button->setHidden(false);
    return button;
}

gfx::Rect GlobalButton::resizeWithFrame(const gfx::Rect& frame) const
{
    switch (globalButtonOrientation()) {
    case 3: return gfx::Rect{20, 310, kSide, kSide}.integral();
    case 4: return gfx::Rect{700, 660, kSide, kSide}.integral();
    default: return frame;
    }
}

const std::shared_ptr<ui::Button>& GlobalButton::centerButton()
{
    if (!centerButton_) {
        centerButton_ = std::make_shared<ui::Button>(gfx::Rect{0, 0, kSide, kSide});
        centerButton_->setBackgroundImage(gfx::Image::named("Resource/Skins/globalButton_add"), ui::ControlStateNormal);
        centerButton_->addTarget(this, "click:", ui::ControlEventTouchUpInside,
                                 [this](ui::Control&, const ui::Event*) { click(nullptr); });
        addSubview(centerButton_);
    }
    return centerButton_;
}

std::shared_ptr<TitleButton> GlobalButton::makeItem(int tag, const char* titleKey)
{
    auto item = std::make_shared<TitleButton>(gfx::Rect{0, 0, kSide, kSide});
    item->setBackgroundImage(gfx::Image::named("Resource/Skins/globalButton_bg"), ui::ControlStateNormal);
    item->setTitle(stringWithKey(titleKey), ui::ControlStateNormal);
    const auto& label = item->titleLabel();
    label->setFont(gfx::Font::boldSystemFont(14));
    label->setLineBreakMode(gfx::LineBreakMode::CharacterWrap);
    label->setNumberOfLines(0);
    item->setTag(tag);
    item->setAlpha(0);
    item->addTarget(this, "buttonClick:", ui::ControlEventTouchUpInside,
                    [this](ui::Control& sender, const ui::Event*) { buttonClick(sender); });
    addSubview(item);
    return item;
}

const std::shared_ptr<TitleButton>& GlobalButton::brtButton()
{
    if (!brtButton_) brtButton_ = makeItem(kBroadcastItemTag, "STR_Broadcast_Title");
    return brtButton_;
}

const std::shared_ptr<TitleButton>& GlobalButton::mucButton()
{
    if (!mucButton_) mucButton_ = makeItem(kRoomItemTag, "STR_Muc_Title");
    return mucButton_;
}

bool GlobalButton::isFanOpen() { return brtButton()->alpha() != 0; }

void GlobalButton::setCenterImage(const char* name)
{
    centerButton()->setBackgroundImage(gfx::Image::named(std::string("Resource/Skins/") + name), ui::ControlStateNormal);
}

void GlobalButton::click(const ns::Object*)
{
    const auto brt = brtButton();
    const auto muc = mucButton();
    const gfx::Point c = centerButton()->center();
    std::weak_ptr<GlobalButton> weak = std::static_pointer_cast<GlobalButton>(sharedFromThis());
    if (!isFanOpen()) {
        const int orientation = globalButtonOrientation();
        setTransform(gfx::AffineTransform::identity());
        brt->setTransform(quarterTurn(orientation));
        muc->setTransform(quarterTurn(orientation));
        brt->setAlpha(1);
        muc->setAlpha(1);
        ui::View::animate(
            kAnimationDuration,
            [&] {
                setCenterImage("globalButton_add_press");
                animationEnd_ = 0;
                if (orientation == 4) {
                    brt->setCenter({c.x, c.y + kFanDistance});
                    muc->setCenter({c.x - kFanDistance, c.y});
                } else if (orientation == 3) {
                    brt->setCenter({c.x, c.y - kFanDistance});
                    muc->setCenter({c.x + kFanDistance, c.y});
                }
            },
            [weak](bool finished) {
                const auto self = weak.lock();
                if (!self || !finished) return;
                self->animationEnd_ = 1;
                self->handlePositionChange();
            });
        return;
    }
    ui::View::animate(
        kAnimationDuration,
        [&] {
            setCenterImage("globalButton_add");
            animationEnd_ = 0;
            brt->setCenter(c);
            muc->setCenter(c);
        },
        [weak](bool finished) {
            const auto self = weak.lock();
            if (!self) return;
            self->setTransform(gfx::AffineTransform::identity());
            self->brtButton()->setAlpha(0);
            self->mucButton()->setAlpha(0);
            if (finished) self->animationEnd_ = 1;
        });
}

void GlobalButton::buttonClick(const ui::View& item)
{
    const int tag = item.tag();
    click(nullptr);
    if (!isHomeScreenRoot() || !buttonHandler_) return;
    // A copy: the handler may replace itself or drop the button.
    const ButtonHandler handler = buttonHandler_;
    handler(GlobalButtonItem::itemWithStyleclassNamemodal(
        static_cast<std::uint32_t>(tag), tag == kRoomItemTag ? "ContactPickerViewController" : "NewBrtViewController",
        true));
}

void GlobalButton::locationChange(ui::PanGestureRecognizer& recognizer)
{
    // A window turned by a half turn (after the device turned with the fan open) reads the
    // drag backwards in its own space; the step is turned back into the space of its centre.
    const double facing = transform().a > 0 ? 1 : -1;
    const gfx::Point step = recognizer.translationInView(this);
    recognizer.setTranslation({0, 0}, this);
    const int orientation = globalButtonOrientation();
    if (orientation != 3 && orientation != 4) return;
    const auto state = recognizer.state();
    if (state == ui::GestureRecognizerState::Ended || state == ui::GestureRecognizerState::Cancelled) {
        const gfx::Point v = recognizer.velocityInView(this);
        const gfx::Point to{center().x + facing * v.x / 10, center().y + facing * v.y / 10};
        std::weak_ptr<GlobalButton> weak = std::static_pointer_cast<GlobalButton>(sharedFromThis());
        ui::View::animate(
            kAnimationDuration, 0, ui::AnimationOptionCurveEaseOut, [&] { setCenter(to); },
            [weak](bool) {
                dispatch::onMain([weak] {
                    if (const auto self = weak.lock()) self->handlePositionChange();
                });
            });
        return;
    }
    const double half = frame().width() / 2;
    const gfx::Point p{center().x + facing * step.x, center().y + facing * step.y};
    const double xLow = orientation == 4 ? half + kStatusBar : half;
    const double xHigh = orientation == 4 ? kFixedWidth - kGlobalButtonHalf : kFixedWidth - kStatusBar - kGlobalButtonHalf;
    // A step that would leave the screen or reach under the status bar is dropped whole; the
    // translation is reset all the same, so the button lags behind the finger by that step.
    if (p.x >= xLow && p.x <= xHigh && p.y >= half && p.y <= kFixedHeight - half) setCenter(p);
}

void GlobalButton::handlePositionChange()
{
    const int orientation = globalButtonOrientation();
    const bool open = isFanOpen();
    ui::View::animate(kAnimationDuration, 0, ui::AnimationOptionCurveEaseInOut | ui::AnimationOptionBeginFromCurrentState,
                      [&] {
                          for (const auto& b : kGlobalButtonRestBounds) {
                              if (b.orientation != orientation || b.open != open) continue;
                              gfx::Point c = center();
                              if (c.x < b.xLow) c.x = b.xLow;
                              if (c.x > b.xHigh) c.x = b.xHigh;
                              if (c.y < b.yLow) c.y = b.yLow;
                              if (c.y > b.yHigh) c.y = b.yHigh;
                              setCenter(c);
                          }
                      });
    roundOriginUp(*centerButton());
    roundOriginUp(*brtButton());
    roundOriginUp(*mucButton());
    roundOriginUp(*this);
}

std::shared_ptr<ui::View> GlobalButton::hitTest(gfx::Point point, const ui::Event* event)
{
    if (auto hit = Window::hitTest(point, event)) return hit;
    if (!isUserInteractionEnabled()) return nullptr;
    // Items that do not show take no touches (a touch on the window while it flings would
    // otherwise reach an item hidden under it).
    if (isFanOpen()) {
        if (brtButton()->frame().contains(point)) return brtButton();
        if (mucButton()->frame().contains(point)) return mucButton();
    }
    // A touch elsewhere closes a fan that finished opening, and goes on to the windows beneath.
    if (animationEnd_ > 0 && isFanOpen() && event) click(nullptr);
    return nullptr;
}
