/*
 * Drives the shared application with touches, taps and text and checks which views, windows and
 * controllers hear of them, and in what order. Recording subclasses keep a list of the calls they
 * get, and the tests compare whole lists, so a missing, repeated or misplaced call fails. Several
 * tests share one small view tree, built fresh wherever it is used. The fixture resets the
 * application and runs it on a manual clock, so the time between taps is what a test sets with
 * `advance`. The tests own their windows through shared pointers, because the application does not
 * keep them alive.
 */
#include <string>
#include <vector>

#include "platform/ui/Event.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

using gfx::Point;
using gfx::Rect;
using uitest::UiTest;

// Records the touch calls it gets (and passes them on like any view).
class RecordingView : public ui::View {
public:
    using View::View;
    // The call is logged before the base class passes it up the responder chain, so a view records
    // a touch ahead of its ancestors.
    void touchesBegan(const ui::TouchSet& t, const ui::Event* e) override { log("began", t); View::touchesBegan(t, e); }
    void touchesMoved(const ui::TouchSet& t, const ui::Event* e) override { log("moved", t); View::touchesMoved(t, e); }
    void touchesEnded(const ui::TouchSet& t, const ui::Event* e) override { log("ended", t); View::touchesEnded(t, e); }
    void touchesCancelled(const ui::TouchSet& t, const ui::Event* e) override { log("cancelled", t); View::touchesCancelled(t, e); }
    bool canBecomeFirstResponder() const override { return acceptsFirst; }
    void insertText(std::string_view text) override { typed += text; }

    // The location is converted to this view's own coordinates while the call runs, so it reflects
    // the touch at that phase. An empty set has no front element to read; the earlier location
    // then stays.
    void log(const char* what, const ui::TouchSet& t)
    {
        calls.push_back(what);
        if (!t.empty()) lastLocation = t.front()->locationInView(this);
    }
    std::vector<std::string> calls;
    // May lie outside the view's bounds, since a touch stays with the view it began in.
    Point lastLocation;
    bool acceptsFirst = false;
    std::string typed;
};

// A window with a 200 x 200 panel at (100, 100) holding a 50 x 50 button-like view at (10, 10)
// and a view that reaches outside the panel at (150, 150).
struct Scene {
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<RecordingView> panel = std::make_shared<RecordingView>(Rect{100, 100, 200, 200});
    std::shared_ptr<RecordingView> inner = std::make_shared<RecordingView>(Rect{10, 10, 50, 50});
    // In window points this covers 250 to 350 on both axes, while the panel ends at 300, so just
    // the part from 250 to 300 can be hit.
    std::shared_ptr<RecordingView> overhang = std::make_shared<RecordingView>(Rect{150, 150, 100, 100});
    Scene()
    {
        window->addSubview(panel);
        panel->addSubview(inner);
        // Added after `inner`, which puts it on top wherever the two overlap.
        panel->addSubview(overhang);
        // A new window starts hidden and must be shown before the application sends it touches.
        window->makeKeyAndVisible();
    }
};

struct HitCase {
    const char* name;
    // Adjusts the fresh scene before the hit test; left empty when the default layout is what is
    // tested.
    std::function<void(Scene&)> change;
    Point point;  // window point
    const char* expected;  // "window", "panel", "inner", "overhang" or "none"
};

// Points are turned into local ones level by level: (120, 120) less the panel's origin is (20,
// 20), less the inner view's (10, 10) is (10, 10), inside its 50 x 50. In the scrolled case the
// bounds start at y 50, so window y 105 becomes 5 + 50 = 55 in the panel and 45 in the inner view;
// unscrolled, 5 would miss it.
const HitCase kHits[] = {
    {"deepest view wins", {}, {120, 120}, "inner"},
    {"empty part of the panel", {}, {200, 120}, "panel"},
    {"outside the panel's bounds even where a subview reaches", {}, {320, 320}, "window"},
    {"overhang inside the panel", {}, {260, 260}, "overhang"},
    {"hidden view passes through", [](Scene& s) { s.inner->setHidden(true); }, {120, 120}, "panel"},
    {"nearly transparent view passes through", [](Scene& s) { s.inner->setAlpha(0.001); }, {120, 120}, "panel"},
    {"no user interaction passes through", [](Scene& s) { s.inner->setUserInteractionEnabled(false); }, {120, 120}, "panel"},
    {"a parent without interaction hides its subtree",
     [](Scene& s) { s.panel->setUserInteractionEnabled(false); }, {120, 120}, "window"},
    {"later sibling on top", [](Scene& s) { s.overhang->setFrame({0, 0, 100, 100}); }, {120, 120}, "overhang"},
    {"scrolled panel", [](Scene& s) { s.panel->setBounds({0, 50, 200, 200}); }, {120, 105}, "inner"},
};

TEST_F(UiTest, HitTestFindsTheDeepestVisibleInteractiveView)
{
    for (const auto& c : kHits) {
        SCOPED_TRACE(c.name);
        // A new scene for each case keeps one case's change from reaching the next.
        Scene s;
        // Calling an empty `std::function` would throw, so cases without a change skip this.
        if (c.change) c.change(s);
        auto hit = s.window->hitTest(c.point, nullptr);
        // Turning the pointer into a name makes a failure readable. "other" matches no expected
        // value, so an unexpected view fails the case.
        std::string name = !hit ? "none" : hit == s.window ? "window" : hit == s.panel ? "panel"
                         : hit == s.inner ? "inner" : hit == s.overhang ? "overhang" : "other";
        EXPECT_EQ(name, c.expected);
    }
}

TEST_F(UiTest, TouchesGoToTheHitViewAndUnhandledOnesUpTheResponderChain)
{
    Scene s;
    auto& app = ui::Application::shared();
    ASSERT_TRUE(app.sendTouch(ui::TouchPhase::Began, {120, 130}));
    app.sendTouch(ui::TouchPhase::Moved, {400, 500});  // leaves the view: it still gets the touch
    app.sendTouch(ui::TouchPhase::Ended, {400, 500});
    EXPECT_EQ(s.inner->calls, (std::vector<std::string>{"began", "moved", "ended"}));
    // RecordingView passes every call on, so the panel saw them too.
    EXPECT_EQ(s.panel->calls, (std::vector<std::string>{"began", "moved", "ended"}));
    // (400, 500) less the panel's (100, 100) and the inner view's (10, 10).
    EXPECT_EQ(s.inner->lastLocation, (Point{290, 390}));
    EXPECT_TRUE(s.overhang->calls.empty());
    // Unknown touches and touches nobody takes are refused.
    EXPECT_FALSE(app.sendTouch(ui::TouchPhase::Moved, {1, 1}, 7));
}

class HitAnywhereWindow : public ui::Window {
public:
    using Window::Window;
    // Like a floating button: takes points far outside its own frame.
    std::shared_ptr<ui::View> hitTest(Point p, const ui::Event* e) override
    {
        // The normal search goes first, so `extra` matters just for points it does not take.
        if (auto hit = Window::hitTest(p, e)) return hit;
        // `p` is in this window's coordinates and a frame is in its superview's, so the comparison
        // holds only while `extra` is a direct subview. Returning null afterwards lets the
        // application ask the next window down.
        if (extra && extra->frame().contains(p)) return extra;
        return nullptr;
    }
    std::shared_ptr<ui::View> extra;
};

TEST_F(UiTest, HigherWindowsAreAskedFirstAndMayLetTouchesThrough)
{
    Scene s;
    auto floating = std::make_shared<HitAnywhereWindow>(Rect{700, 600, 49, 49});
    floating->setWindowLevel(ui::WindowLevelStatusBar);
    // On screen it spans x 647 to 696 and y 600 to 649, because the window's origin is (700, 600).
    auto item = std::make_shared<RecordingView>(Rect{-53, 0, 49, 49});  // left of the window
    floating->addSubview(item);
    floating->extra = item;
    floating->makeKeyAndVisible();

    auto windows = ui::Application::shared().windows();
    ASSERT_EQ(windows.size(), 2u);
    // The list runs from the bottom window to the top one, so the higher level comes last.
    EXPECT_EQ(windows.back(), floating);
    EXPECT_TRUE(floating->isKeyWindow());

    ui::Application::shared().tap({660, 620});  // over the item, outside the floating window
    EXPECT_EQ(item->calls, (std::vector<std::string>{"began", "ended"}));
    ui::Application::shared().tap({120, 120});  // the floating window lets it pass
    EXPECT_EQ(s.inner->calls, (std::vector<std::string>{"began", "ended"}));
    floating->setHidden(true);
    // Drops the calls of the first tap, so that an empty list proves the hidden window got
    // nothing.
    item->calls.clear();
    ui::Application::shared().tap({660, 620});
    EXPECT_TRUE(item->calls.empty());
}

TEST_F(UiTest, WindowsStackByLevelThenByOrderShown)
{
    auto alert = std::make_shared<ui::Window>();
    alert->setWindowLevel(ui::WindowLevelAlert);
    auto main = std::make_shared<ui::Window>();
    auto second = std::make_shared<ui::Window>();
    // Shown first and still expected last: the level outranks the order of showing. The other two
    // share the default level, so there the order decides.
    alert->makeKeyAndVisible();
    main->makeKeyAndVisible();
    // Unhiding shows a window without making it key, so `main` keeps that role.
    second->setHidden(false);
    EXPECT_EQ(ui::Application::shared().windows(), (std::vector<std::shared_ptr<ui::Window>>{main, second, alert}));
    EXPECT_TRUE(main->isKeyWindow());
    // The vector returned by `windows()` above was a temporary and is gone by now, so this drops
    // the last owner.
    second.reset();  // the application does not keep windows alive
    EXPECT_EQ(ui::Application::shared().windows().size(), 2u);
}

TEST_F(UiTest, TapCountGrowsForQuickTapsInOnePlace)
{
    Scene s;
    // Keeps the tap count as it stands when each touch begins, and does not pass the touch on.
    struct Counter : ui::View {
        using View::View;
        void touchesBegan(const ui::TouchSet& t, const ui::Event*) override { counts.push_back(t.front()->tapCount()); }
        std::vector<int> counts;
    };
    auto view = std::make_shared<Counter>(Rect{0, 0, 50, 50});
    s.window->addSubview(view);
    auto& app = ui::Application::shared();
    app.tap({10, 10});
    advance(0.2);
    app.tap({12, 10});
    advance(0.2);
    app.tap({14, 10});
    // The earlier taps were 0.2 seconds and 2 points apart and counted as one series; a pause of a
    // second starts again at 1.
    advance(1);
    app.tap({14, 10});
    EXPECT_EQ(view->counts, (std::vector<int>{1, 2, 3, 1}));
}

TEST_F(UiTest, FirstResponderNeedsAWindowAndGetsTypedText)
{
    Scene s;
    auto loose = std::make_shared<RecordingView>();
    loose->acceptsFirst = true;
    // The view is willing, so the missing window is the one reason for the refusal.
    EXPECT_FALSE(loose->becomeFirstResponder());  // not in a window

    s.inner->acceptsFirst = true;
    s.overhang->acceptsFirst = true;
    EXPECT_FALSE(s.panel->becomeFirstResponder());  // does not accept
    ASSERT_TRUE(s.inner->becomeFirstResponder());
    EXPECT_TRUE(s.inner->isFirstResponder());
    ui::Application::shared().sendText("hé");
    EXPECT_EQ(s.inner->typed, "hé");
    ASSERT_TRUE(s.overhang->becomeFirstResponder());  // the first one resigns
    EXPECT_FALSE(s.inner->isFirstResponder());
    // The first responder is `overhang`, a child of the panel, so removing an ancestor is enough.
    s.panel->removeFromSuperview();  // leaving the window ends it
    EXPECT_EQ(ui::Application::shared().firstResponder(), nullptr);
}

// Logs the load and appearance calls in the order they come, for comparison as one list.
class RecordingController : public ui::ViewController {
public:
    void viewDidLoad() override { calls.push_back("load"); }
    void viewWillAppear(bool) override { calls.push_back("willAppear"); }
    void viewDidAppear(bool) override { calls.push_back("didAppear"); }
    void viewWillDisappear(bool) override { calls.push_back("willDisappear"); }
    void viewDidDisappear(bool) override { calls.push_back("didDisappear"); }
    std::vector<std::string> calls;
};

TEST_F(UiTest, RootControllerFillsTheWindowAndHearsAppearance)
{
    auto window = std::make_shared<ui::Window>();
    auto root = std::make_shared<RecordingController>();
    auto child = std::make_shared<RecordingController>();
    root->addChildViewController(child);
    window->setRootViewController(root);  // hidden window: loaded, not appeared
    EXPECT_EQ(root->calls, (std::vector<std::string>{"load"}));
    // The window was made without a frame and takes the screen's bounds, which its root view then
    // fills.
    EXPECT_EQ(root->view()->frame(), ui::Screen::mainScreen().bounds());
    window->makeKeyAndVisible();
    window->setHidden(true);
    EXPECT_EQ(root->calls, (std::vector<std::string>{"load", "willAppear", "didAppear", "willDisappear", "didDisappear"}));
    // No "load" here: the parent passes appearance calls on, but nothing made the child load a
    // view.
    EXPECT_EQ(child->calls, (std::vector<std::string>{"willAppear", "didAppear", "willDisappear", "didDisappear"}));
    // The controller sits in the responder chain between its view and the window.
    EXPECT_EQ(root->view()->nextResponder(), root.get());
    EXPECT_EQ(root->nextResponder(), window.get());
    EXPECT_EQ(window->nextResponder(), &ui::Application::shared());
    // Both directions of the link must be cleared, so the parent's list and the child's back
    // pointer are checked.
    child->removeFromParentViewController();
    EXPECT_TRUE(root->childViewControllers().empty());
    EXPECT_EQ(child->parentViewController(), nullptr);
}

}  // namespace
