/*
 * Checks the view, window, control and controller helpers by building small view trees and
 * comparing results with hand-computed values. The geometry tests need only frames, while the
 * keyboard and controller tests also call advance() to let a slide or a cleanup interval pass.
 * Several tests work through process-wide objects: the current device, the default notification
 * center, the standard user defaults and the set of common controllers. What a test registers or
 * stores there has to be taken out again before its locals go away.
 */
#include <string>
#include <vector>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "platform/ui/categories/UIControlBlock.h"
#include "platform/ui/categories/UIKitFunctions.h"
#include "platform/ui/categories/UIViewAdditions.h"
#include "platform/ui/categories/UIViewControllerAdditions.h"
#include "platform/ui/categories/UIWindowAdditions.h"
#include "tests/platform/ui/UiTestFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using gfx::Point;
using gfx::Rect;
namespace V = UIViewAdditions;

class CategoryTest : public uitest::UiTest {};

// Each setter on a 30 x 20 view at (10, 40), and the frame it leaves.
struct SetterCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing; one
    // with a capture would not convert.
    void (*apply)(ui::View&);
    Rect expected;
};

// Edge and center setters move the view and keep its size: right 100 gives x = 100 - 30 = 70,
// bottom 100 gives y = 100 - 20 = 80, and center x 0 gives x = 0 - 30 / 2 = -15.
const SetterCase kSetters[] = {
    {"setLeft", [](ui::View& v) { V::setLeft(v, 5); }, {5, 40, 30, 20}},
    {"setTop", [](ui::View& v) { V::setTop(v, 7); }, {10, 7, 30, 20}},
    {"setRight puts the right edge there", [](ui::View& v) { V::setRight(v, 100); }, {70, 40, 30, 20}},
    {"setBottom", [](ui::View& v) { V::setBottom(v, 100); }, {10, 80, 30, 20}},
    {"setWidth", [](ui::View& v) { V::setWidth(v, 50); }, {10, 40, 50, 20}},
    {"setHeight", [](ui::View& v) { V::setHeight(v, 5); }, {10, 40, 30, 5}},
    {"setCenterX", [](ui::View& v) { V::setCenterX(v, 0); }, {-15, 40, 30, 20}},
    {"setCenterY", [](ui::View& v) { V::setCenterY(v, 0); }, {10, -10, 30, 20}},
    {"setOrigin", [](ui::View& v) { V::setOrigin(v, {1, 2}); }, {1, 2, 30, 20}},
    {"setSize", [](ui::View& v) { V::setSize(v, {3, 4}); }, {10, 40, 3, 4}},
};

TEST_F(CategoryTest, FrameSettersChangeOnePartAndKeepTheRest)
{
    for (const auto& c : kSetters) {
        SCOPED_TRACE(c.name);
        // A new view for each case, so that one setter's change cannot reach the next expectation.
        ui::View view(Rect{10, 40, 30, 20});
        c.apply(view);
        EXPECT_EQ(view.frame(), c.expected);
    }
    ui::View view(Rect{10, 40, 30, 20});
    EXPECT_EQ(V::right(view), 40);
    EXPECT_EQ(V::bottom(view), 60);
    EXPECT_EQ(V::centerX(view), 25);
    EXPECT_EQ(V::centerY(view), 50);
}

TEST_F(CategoryTest, ScreenSumsSubtractScrollOffsets)
{
    auto root = std::make_shared<ui::View>(Rect{5, 6, 1024, 768});
    auto scroll = std::make_shared<ui::ScrollView>(Rect{10, 20, 300, 300});
    auto label = std::make_shared<ui::Label>(Rect{1, 100, 50, 20});
    root->addSubview(scroll);
    scroll->addSubview(label);
    scroll->setContentOffset({0, 50});
    // The plain sums add the origins up the tree and ignore scrolling: x = 1 + 10 + 5 = 16, y =
    // 100 + 20 + 6 = 126. The screenView variants below take off the content offset as well, so y
    // becomes 126 - 50 = 76.
    EXPECT_EQ(V::ttScreenX(*label), 16);
    EXPECT_EQ(V::ttScreenY(*label), 126);
    EXPECT_EQ(V::screenViewY(*label), V::ttScreenY(*label) - 50);
    EXPECT_EQ(V::screenFrame(*label), (Rect{16, 76, 50, 20}));
    // The sum stops before the given ancestor, so root's own origin (5, 6) is left out: 1 + 10 =
    // 11 and 100 + 20 = 120. With nullptr it runs to the top and includes it.
    EXPECT_EQ(V::offsetFromView(*label, root.get()), (Point{11, 120}));
    EXPECT_EQ(V::offsetFromView(*label, nullptr), (Point{16, 126}));
    // Landscape device (orientation 3): the orientation width is the height.
    EXPECT_EQ(V::orientationWidth(*label), 20);
    ui::Device::currentDevice().setOrientation(ui::DeviceOrientation::Portrait);
    EXPECT_EQ(V::orientationWidth(*label), 50);
}

TEST_F(CategoryTest, ClassSearchesAndRemovingAllSubviews)
{
    auto root = std::make_shared<ui::View>();
    auto a = std::make_shared<ui::View>();
    auto label1 = std::make_shared<ui::Label>();
    auto label2 = std::make_shared<ui::Label>();
    root->addSubview(a);
    a->addSubview(label1);
    root->addSubview(label2);
    // label1 sits one level deeper than label2 but wins, because the whole branch of `a`, which
    // was added first, is searched before label2.
    EXPECT_EQ(V::descendantOrSelfWithClass<ui::Label>(*root), label1);  // depth first
    EXPECT_EQ(V::descendantOrSelfWithClass<ui::Label>(*label2), label2);
    EXPECT_EQ(V::descendantOrSelfWithClass<ui::Button>(*root), nullptr);
    // The search begins with the view itself, and a label is also a View, so it returns label1
    // rather than its parent.
    EXPECT_EQ(V::ancestorOrSelfWithClass<ui::View>(*label1), label1);
    EXPECT_EQ(V::ancestorOrSelfWithClass<ui::ScrollView>(*label1), nullptr);
    V::removeAllSubviews(*root);
    EXPECT_TRUE(root->subviews().empty());
    EXPECT_EQ(a->superview(), nullptr);
}

TEST_F(CategoryTest, ScreenBoundsFollowTheDeviceOrientation)
{
    EXPECT_EQ(UIKitFunctions::screenBounds(), (Rect{0, 0, 1024, 768}));
    // An unknown orientation is read as 1, which swaps the landscape 1024 x 768 to 768 x 1024.
    ui::Device::currentDevice().setOrientation(ui::DeviceOrientation::Unknown);
    EXPECT_EQ(UIKitFunctions::deviceOrientation(), 1);
    EXPECT_EQ(UIKitFunctions::screenBounds(), (Rect{0, 0, 768, 1024}));
    EXPECT_FALSE(UIKitFunctions::isPhoneSupported());
    ui::Device::currentDevice().setModel("iPhone");
    EXPECT_TRUE(UIKitFunctions::isPhoneSupported());
}

TEST_F(CategoryTest, CurrentLocaleComesFromTheFirstPreferredLanguage)
{
    kvtest::TempDir dir;
    auto& fm = ns::FileManager::defaultManager();
    // The data root is shared by the process, so the old one is kept and put back at the end.
    // Writing under the default root would also make DataRootGuard::check() complain.
    const auto previous = fm.dataRoot();
    fm.setDataRoot(dir.path());
    ns::UserDefaults::resetStandardUserDefaults();
    // The fallback depends on the machine, so it is recorded here and compared later instead of
    // being written as a literal.
    const std::string systemDefault = UIKitFunctions::currentLocale();
    EXPECT_FALSE(systemDefault.empty());
    ASSERT_TRUE(ns::UserDefaults::standardUserDefaults()->setObjectForKey(ns::Value(ns::Array{"zh-Hans", "en"}),
                                                                         "AppleLanguages"));
    EXPECT_EQ(UIKitFunctions::currentLocale(), "zh_Hans");
    ASSERT_TRUE(ns::UserDefaults::standardUserDefaults()->setObjectForKey(ns::Value(ns::Array{}), "AppleLanguages"));
    EXPECT_EQ(UIKitFunctions::currentLocale(), systemDefault);
    ns::UserDefaults::resetStandardUserDefaults();
    fm.setDataRoot(previous);
}

TEST_F(CategoryTest, KeyboardPresentationPostsAroundItsSlide)
{
    auto container = std::make_shared<ui::View>(Rect{0, 0, 1024, 768});
    auto panel = std::make_shared<ui::View>(Rect{0, 0, 1024, 352});
    std::vector<std::string> posted;
    ns::Value lastInfo;
    auto& center = ns::NotificationCenter::defaultCenter();
    // Only the address matters: it is the token that removeObserver() takes at the end.
    const int observer = 0;
    for (auto name : {ui::Keyboard::kWillShowNotification, ui::Keyboard::kDidShowNotification,
                      ui::Keyboard::kWillHideNotification, ui::Keyboard::kDidHideNotification}) {
        // The handler holds references to locals of this test, so it must be removed before they
        // go out of scope. `name` is copied because it changes with each pass of the loop.
        center.addObserver(&observer, [&, name](const ns::Notification& n) {
            // Dropping the first 10 characters leaves the short form compared below, such as
            // "WillShowNotification".
            posted.push_back(std::string(name.substr(10)));
            lastInfo = n.userInfo;
            EXPECT_EQ(n.object, panel);
        }, std::string(name));
    }
    V::presentAsKeyboardInView(panel, *container);
    EXPECT_EQ(posted, (std::vector<std::string>{"WillShowNotification"}));
    EXPECT_EQ(panel->superview(), container.get());
    EXPECT_EQ(V::top(*panel), 768 - 352);
    EXPECT_EQ(panel->presentationFrame().origin.y, 768);  // the slide has not moved yet
    // Each notification overwrites lastInfo, so the values of the first one are read before
    // advance() brings the next.
    const auto& info = lastInfo.dictionary();
    EXPECT_EQ(ui::Keyboard::rectFromValue(info[ui::Keyboard::kBoundsUserInfoKey]), (Rect{0, 0, 1024, 352}));
    // The centers are half the panel's height, 352 / 2 = 176, above and below the container's
    // bottom edge: the slide runs from 944 to 592. Their x is 0, not the middle of the panel.
    EXPECT_EQ(ui::Keyboard::pointFromValue(info[ui::Keyboard::kCenterEndUserInfoKey]), (Point{0, 768 - 176}));
    EXPECT_EQ(ui::Keyboard::pointFromValue(info[ui::Keyboard::kCenterBeginUserInfoKey]), (Point{0, 768 + 176}));
    EXPECT_EQ(info[ui::Keyboard::kAnimationDurationUserInfoKey].doubleValue(), 0.25);
    EXPECT_FALSE(info["kKeyboard"].boolValue());
    advance(0.25);
    EXPECT_EQ(posted.back(), "DidShowNotification");

    // Without animation both hide notifications are posted and the panel is detached before the
    // call returns, so no advance() is needed.
    V::dismissAsKeyboard(panel, false);
    EXPECT_EQ(posted, (std::vector<std::string>{"WillShowNotification", "DidShowNotification",
                                                "WillHideNotification", "DidHideNotification"}));
    EXPECT_EQ(panel->superview(), nullptr);
    posted.clear();
    V::dismissAsKeyboard(panel, true);  // off the screen now: nothing happens
    EXPECT_TRUE(posted.empty());
    center.removeObserver(&observer);
}

// Accepts first responder status, so that the search has something to find.
class Responsive : public ui::View {
public:
    using View::View;
    bool canBecomeFirstResponder() const override { return true; }
};

TEST_F(CategoryTest, FindFirstResponderSearchesTheWindowsTree)
{
    auto window = std::make_shared<ui::Window>();
    auto outer = std::make_shared<ui::View>();
    auto deep = std::make_shared<Responsive>();
    window->addSubview(outer);
    outer->addSubview(deep);
    EXPECT_EQ(UIWindowAdditions::findFirstResponder(*window), nullptr);
    ASSERT_TRUE(deep->becomeFirstResponder());
    EXPECT_EQ(UIWindowAdditions::findFirstResponder(*window), deep.get());
}

TEST_F(CategoryTest, ControlBlocksRunForTheirEventAndCanBeRemoved)
{
    auto button = std::make_shared<ui::Button>(Rect{0, 0, 50, 50});
    int ups = 0, changes = 0;
    UIControlBlock::handleControlEvent(*button, ui::ControlEventTouchUpInside, [&](ui::Control&) { ++ups; });
    UIControlBlock::handleControlEvent(*button, ui::ControlEventValueChanged, [&](ui::Control&) { ++changes; });
    // The button is registered as its own target, with the event's name as the action.
    EXPECT_EQ(button->actionsForTarget(button.get(), ui::ControlEventTouchUpInside),
              (std::vector<std::string>{"UIControlEventTouchUpInside"}));
    button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    button->sendActionsForControlEvents(ui::ControlEventValueChanged);
    UIControlBlock::removeHandlerForEvent(*button, ui::ControlEventTouchUpInside);
    // The handler is gone by now, so this second touch must leave `ups` at 1.
    button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(button->actionsForTarget(button.get(), ui::ControlEventTouchUpInside).empty());
}

TEST(UIControlBlock, EventNamesAndValuesTranslate)
{
    EXPECT_EQ(UIControlBlock::eventName(64), "UIControlEventTouchUpInside");
    EXPECT_EQ(UIControlBlock::eventName(4026531840u), "UIControlEventSystemReserved");
    // 3 has two bits set and matches no single event, so the fallback text comes back.
    EXPECT_EQ(UIControlBlock::eventName(3), "description");
    EXPECT_EQ(UIControlBlock::eventWithName("UIControlEventEditingDidEnd"), 262144u);
    // An unknown name gives a value with all 32 bits set, not 0.
    EXPECT_EQ(UIControlBlock::eventWithName("nonsense"), 0xFFFFFFFFu);
}

class NamedController : public ui::ViewController {
public:
    // Keeps the pointer without copying the text, so the name must outlive the controller; the
    // string literals used here do.
    explicit NamedController(const char* name) : name_(name) {}
    const char* className() const override { return name_; }

private:
    const char* name_;
};

TEST_F(CategoryTest, CommonControllersSkipTheKitsOwnAndAreCleanedWhenUnused)
{
    // This is the shared set itself, so it is emptied before the test and again after it.
    auto& set = UIViewControllerAdditions::ttCommonControllers();
    set.clear();
    auto kept = std::make_shared<NamedController>("SomeController");
    UIViewControllerAdditions::ttAddCommonController(kept);
    UIViewControllerAdditions::ttAddCommonController(std::make_shared<NamedController>("CSViewController"));
    // The temporary pointer ends with this statement, leaving the set as the only owner. The
    // cleanup after the interval therefore drops this controller, while `kept` survives through
    // the local pointer.
    UIViewControllerAdditions::ttAddCommonController(std::make_shared<NamedController>("Transient"));
    EXPECT_EQ(set.size(), 2u);
    advance(UIViewControllerAdditions::kCleanupInterval);
    EXPECT_EQ(set.size(), 1u);
    EXPECT_EQ(set.count(kept), 1u);
    set.clear();
}

}  // namespace
