/*
 * Checks how controllers are stacked, contained and presented, largely by comparing the exact
 * order of calls. Screens and the navigation delegate write into one log owned by the fixture; a
 * test starts from a cleared log, makes a change, moves the clock on when the change is animated,
 * and compares the whole log. Other tests check what the user would see: the bar's title and
 * buttons, the frames of form sheets with and without a bar or keyboard, and toolbar items. Form
 * sheet figures are worked out on a 1024 x 768 screen.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"
#include "platform/ui/categories/UIToolbarAdditions.h"
#include "platform/ui/categories/UIViewControllerAdditions.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

using Log = std::vector<std::string>;

// Writes its appearance and containment calls into a shared log, prefixed with its name.
class Screen : public ui::ViewController {
public:
    // Sets the title from the member, since the parameter has been moved from by then. The log is
    // held by reference and has to outlive the screen.
    Screen(std::string name, Log& log) : name_(std::move(name)), log_(log) { setTitle(name_); }
    void viewWillAppear(bool) override { log_.push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override { log_.push_back(name_ + ".willDisappear"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + ".didDisappear"); }
    void willMoveToParentViewController(ui::ViewController* p) override
    {
        log_.push_back(name_ + (p ? ".willMoveTo" : ".willMoveToNone"));
    }
    void didMoveToParentViewController(ui::ViewController* p) override
    {
        log_.push_back(name_ + (p ? ".didMoveTo" : ".didMoveToNone"));
    }

private:
    std::string name_;
    Log& log_;
};

class NavDelegate : public ui::NavigationControllerDelegate {
public:
    explicit NavDelegate(Log& log) : log_(log) {}
    void navigationControllerwillShowViewControlleranimated(ui::NavigationController&, ui::ViewController& c,
                                                            bool) override
    {
        log_.push_back("willShow:" + c.title());
    }
    void navigationControllerdidShowViewControlleranimated(ui::NavigationController&, ui::ViewController& c,
                                                           bool) override
    {
        log_.push_back("didShow:" + c.title());
    }

private:
    Log& log_;
};

class NavigationTest : public uitest::UiTest {
protected:
    std::shared_ptr<Screen> screen(const std::string& name) { return std::make_shared<Screen>(name, log_); }

    // A navigation controller with root "A" as the window's root, on screen.
    void showStack()
    {
        // Until this has run, nav_ is null, so titles() and the tests that use the stack need it
        // first.
        a_ = screen("A");
        nav_ = std::make_shared<ui::NavigationController>(a_);
        nav_->setDelegate(delegate_);
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        // Drops the calls made by showing the window, so a test sees only its own.
        log_.clear();
    }

    // The appearance bar is shared, so a background set in one test would otherwise show in the
    // next.
    ~NavigationTest() override { ui::NavigationBar::appearance().reset(); }

    std::vector<std::string> titles() const
    {
        std::vector<std::string> out;
        for (const auto& c : nav_->viewControllers()) out.push_back(c->title());
        return out;
    }

    // Declared first: the delegate takes a reference to it on construction, and members are
    // destroyed in reverse order, so the log outlives the screens and the delegate held below.
    Log log_;
    std::shared_ptr<NavDelegate> delegate_ = std::make_shared<NavDelegate>(log_);
    std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>();
    std::shared_ptr<Screen> a_;
    std::shared_ptr<ui::NavigationController> nav_;
};

TEST_F(NavigationTest, PushAndPopGiveTheToolkitsCallsInOrder)
{
    showStack();
    auto b = screen("B");
    nav_->pushViewControlleranimated(b, true);
    // An animated push splits in two. The will calls come at once; the did calls, and with them
    // the end of the move to the parent, wait until the clock has run the animation out.
    EXPECT_EQ(log_, (Log{"B.willMoveTo", "A.willDisappear", "B.willAppear", "willShow:B"}));
    log_.clear();
    advance(1);
    EXPECT_EQ(log_, (Log{"A.didDisappear", "B.didAppear", "didShow:B", "B.didMoveTo"}));
    EXPECT_EQ(nav_->topViewController(), b);
    EXPECT_EQ(b->navigationController(), nav_.get());
    EXPECT_EQ(b->view()->superview(), nav_->view().get());
    EXPECT_EQ(a_->view()->superview(), nullptr);

    log_.clear();
    EXPECT_EQ(nav_->popViewControllerAnimated(false), b);
    // Without animation the whole sequence runs inside the call, and the popped controller leaves
    // its parent only after the delegate has heard didShow.
    EXPECT_EQ(log_, (Log{"B.willDisappear", "A.willAppear", "willShow:A", "B.didDisappear", "A.didAppear", "didShow:A",
                         "B.willMoveToNone", "B.didMoveToNone"}));
    EXPECT_EQ(b->parentViewController(), nullptr);
    // The root stays.
    EXPECT_EQ(nav_->popViewControllerAnimated(false), nullptr);
    EXPECT_EQ(titles(), (std::vector<std::string>{"A"}));
}

TEST_F(NavigationTest, StackAfterSetPopToAndPopToRoot)
{
    showStack();
    auto b = screen("B"), c = screen("C"), d = screen("D");
    // The first place of a repeated controller counts, so D ends up on top, not C.
    nav_->setViewControllers({a_, b, c, d, c});  // a controller twice is kept once
    EXPECT_EQ(titles(), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_TRUE(d->isAppeared());
    EXPECT_FALSE(b->isAppeared());
    // Neighbours in the stack.
    EXPECT_EQ(UIViewControllerAdditions::ttPreviousViewController(*c), b.get());
    EXPECT_EQ(UIViewControllerAdditions::nextViewController(*c), d.get());
    EXPECT_EQ(UIViewControllerAdditions::ttPreviousViewController(*a_), nullptr);
    EXPECT_EQ(UIViewControllerAdditions::nextViewController(*d), nullptr);

    // Returns what was popped in stack order, the lowest first.
    const auto popped = nav_->popToViewControlleranimated(b.get(), false);
    ASSERT_EQ(popped.size(), 2u);
    EXPECT_EQ(popped[0], c);
    EXPECT_EQ(popped[1], d);
    EXPECT_EQ(titles(), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(b->isAppeared());
    EXPECT_FALSE(d->isAppeared());
    // A controller held by another container is refused.
    auto other = std::make_shared<ui::NavigationController>(c);
    // Its parent is now the other navigation controller, so the push changes nothing.
    nav_->pushViewControlleranimated(c, false);
    EXPECT_EQ(titles(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(nav_->popToRootViewControllerAnimated(false).size(), 1u);
    EXPECT_EQ(nav_->topViewController(), a_);
    // Off screen the stack changes without appearance calls.
    window_->setHidden(true);
    // Hiding the window logs the top controller's disappearance, so the log is cleared after it.
    log_.clear();
    nav_->pushViewControlleranimated(d, false);
    EXPECT_EQ(log_, (Log{"D.willMoveTo", "D.didMoveTo"}));
}

TEST_F(NavigationTest, BarShowsTheTopItemAndItsBackButtonPops)
{
    showStack();
    auto b = screen("B");
    b->navigationItem()->setTitle("Second");
    int tapped = 0;
    b->navigationItem()->setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(
        "Send", ui::BarButtonItemStyle::Done, nullptr, "send:", [&](ui::BarButtonItem&) { ++tapped; }));
    nav_->pushViewControlleranimated(b, false);
    const auto& bar = nav_->navigationBar();
    // Lays the bar out now, so that its label and buttons are up to date before they are read.
    bar->layoutIfNeeded();
    EXPECT_EQ(bar->titleLabel()->text(), "Second");
    auto send = b->navigationItem()->rightBarButtonItem();
    ui::Application::shared().tapView(*send->barView());
    EXPECT_EQ(tapped, 1);
    send->setEnabled(false);
    ui::Application::shared().tapView(*send->barView());
    EXPECT_EQ(tapped, 1);
    // The back button is titled after the item below and pops.
    auto back = bar->backButton();
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back->currentTitle().find("A"), std::string::npos);
    ui::Application::shared().tapView(*back);
    advance(1);
    EXPECT_EQ(nav_->topViewController(), a_);
    EXPECT_EQ(bar->backButton(), nullptr);
    // The content lies under a translucent bar unless the controller keeps clear of it.
    EXPECT_EQ(a_->view()->frame().minY(), 0);
    bar->setTranslucent(false);
    nav_->layoutContent();
    EXPECT_EQ(a_->view()->frame().minY(), ui::NavigationBar::kHeight);
    // Hiding the bar lays the content out by itself: its top is back at 0 with no layoutContent
    // call.
    nav_->setNavigationBarHidden(true);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(a_->view()->frame().minY(), 0);
    // The shared background applies where a bar has none of its own.
    auto image = gfx::Image::filled(4, 4, gfx::Color::redColor());
    ui::NavigationBar::appearance().setBackgroundImageforBarMetrics(image, ui::BarMetrics::Default);
    EXPECT_FALSE(bar->effectiveBackgroundImage().isNull());
    // Showing and hiding the bars.
    UIViewControllerAdditions::showBarsanimated(*a_, false, false);
    EXPECT_EQ(bar->alpha(), 0);
    EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());
    UIViewControllerAdditions::showBarsanimated(*a_, true, true);
    // The change is animated, yet alpha reads 1 before the clock moves: the property takes its
    // final value at once.
    EXPECT_EQ(bar->alpha(), 1);
}

TEST_F(NavigationTest, ContainmentPassesAppearanceToChildren)
{
    auto parent = screen("P");
    auto child = screen("C");
    // Containment calls come in pairs with the work split. Adding a child sends willMoveTo and
    // leaves didMoveTo to the caller; removing it sends didMoveToNone and leaves willMoveToNone to
    // the caller. Leaving out the caller's half would drop that entry from the log.
    parent->addChildViewController(child);
    parent->view()->addSubview(child->view());
    child->didMoveToParentViewController(parent.get());
    EXPECT_EQ(child->parentViewController(), parent.get());
    window_->setRootViewController(parent);
    window_->makeKeyAndVisible();
    window_->setHidden(true);
    EXPECT_EQ(log_, (Log{"C.willMoveTo", "C.didMoveTo", "P.willAppear", "C.willAppear", "P.didAppear", "C.didAppear",
                         "P.willDisappear", "C.willDisappear", "P.didDisappear", "C.didDisappear"}));
    log_.clear();
    child->willMoveToParentViewController(nullptr);
    child->removeFromParentViewController();
    EXPECT_EQ(log_, (Log{"C.willMoveToNone", "C.didMoveToNone"}));
    EXPECT_EQ(child->parentViewController(), nullptr);
}

TEST_F(NavigationTest, PresentAndDismissGiveTheCallsThenTheCompletion)
{
    showStack();
    struct Case {
        ui::ModalPresentationStyle style;
        Log present;
        Log dismiss;
    };
    // Full screen covers A, so A gets disappearance calls and its appearance calls again on
    // dismissal. A form sheet leaves A in view, so only M gets appearance calls; the notification
    // is then how others learn that it has gone. In both styles it comes before the completion.
    const Case cases[] = {
        {ui::ModalPresentationStyle::FullScreen,
         {"A.willDisappear", "M.willAppear", "M.didAppear", "A.didDisappear", "completion"},
         // The navigation controller coming back tells its delegate before its top controller.
         {"M.willDisappear", "willShow:A", "A.willAppear", "M.didDisappear", "didShow:A", "A.didAppear", "ended:M",
          "completion"}},
        {ui::ModalPresentationStyle::FormSheet,
         {"M.willAppear", "M.didAppear", "completion"},
         {"M.willDisappear", "M.didDisappear", "ended:M", "completion"}},
    };
    // The end of a presentation, told to whoever was not in its appearance calls.
    auto& centre = ns::NotificationCenter::defaultCenter();
    const auto ended = centre.addObserverForName(ui::ViewController::kDismissalDidEndNotification, nullptr,
                                                 [this](const ns::Notification& n) {
                                                     // Logs a question mark when the notification carries
                                                     // no controller, so the comparison fails rather than
                                                     // the test crashing.
                                                     const auto c = std::dynamic_pointer_cast<ui::ViewController>(n.object);
                                                     log_.push_back("ended:" + (c ? c->title() : std::string("?")));
                                                 });
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        auto modal = screen("M");
        modal->setModalPresentationStyle(c.style);
        log_.clear();
        a_->presentViewControlleranimatedcompletion(modal, true, [&] { log_.push_back("completion"); });
        EXPECT_EQ(nav_->presentedViewController(), modal);  // the outermost controller presents
        EXPECT_EQ(modal->presentingViewController(), nav_.get());
        EXPECT_EQ(nav_->visibleViewController(), a_);
        advance(1);
        EXPECT_EQ(log_, c.present);
        // A second presentation while one is up is refused.
        a_->presentViewControlleranimatedcompletion(screen("X"), false);
        EXPECT_EQ(nav_->presentedViewController(), modal);
        log_.clear();
        // Dismissing from inside the presented controller's own children works too.
        auto inner = screen("I");
        modal->addChildViewController(inner);
        inner->dismissViewControllerAnimatedcompletion(true, [&] { log_.push_back("completion"); });
        advance(1);
        log_.erase(std::remove_if(log_.begin(), log_.end(), [](const std::string& s) { return s[0] == 'I'; }),
                   log_.end());
        EXPECT_EQ(log_, c.dismiss);
        EXPECT_EQ(nav_->presentedViewController(), nullptr);
        EXPECT_EQ(modal->presentingViewController(), nullptr);
        EXPECT_EQ(modal->view()->superview(), nullptr);
    }
    // The callback captures the fixture, and the shared centre could go on calling it after the
    // fixture is gone.
    centre.removeObserver(ended);
}

TEST_F(NavigationTest, FormSheetIsCentredAtItsPreferredSize)
{
    showStack();
    auto sheet = std::make_shared<ui::NavigationController>(screen("S"));
    sheet->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    sheet->setNavigationBarHidden(true);
    sheet->setPreferredContentSize({660, 456});
    a_->presentViewControlleranimatedcompletion(sheet, false);
    const auto container = sheet->presentationContainerView();
    ASSERT_NE(container, nullptr);
    // Centred on the screen: (1024 - 660) / 2 = 182 and (768 - 456) / 2 = 156.
    EXPECT_EQ(container->frame(), (gfx::Rect{182, 156, 660, 456}));
    EXPECT_EQ(sheet->view()->bounds().size, (gfx::Size{660, 456}));
    // A new size takes effect while the sheet is up, with no clock step: 420 x 436 is centred at
    // 302,166.
    sheet->setPreferredContentSize({420, 436});
    EXPECT_EQ(container->frame(), (gfx::Rect{302, 166, 420, 436}));
    // Asked of a controller inside the sheet, the dismissal still takes the whole sheet down.
    UIViewControllerAdditions::dismissModalViewController(*sheet->topViewController());
    advance(1);
    EXPECT_EQ(a_->presentedViewController(), nullptr);
    EXPECT_EQ(nav_->presentedViewController(), nullptr);
}

// A navigation controller's set preferred size is what its top controller gets below the bar:
// the sheet grows by the bar while the bar shows. Unset, the sheet keeps the default size.
TEST_F(NavigationTest, ASheetsBarComesOnTopOfItsPreferredSize)
{
    showStack();
    struct Case {
        const char* name;
        bool navigation;
        bool barHidden;
        std::optional<gfx::Size> preferred;
        gfx::Rect sheet;
        double topHeight;
    };
    // The bar is 44 high. A set height of 456 with the bar shown gives a 500 high sheet, placed at
    // (768 - 500) / 2 = 134, and leaves the top controller its 456. With no size set the default
    // 540 x 620 includes the bar, leaving 620 - 44 = 576.
    const Case cases[] = {
        {"bar shown", true, false, gfx::Size{660, 456}, {182, 134, 660, 500}, 456},
        {"bar hidden", true, true, gfx::Size{660, 456}, {182, 156, 660, 456}, 456},
        {"no navigation", false, false, gfx::Size{660, 456}, {182, 156, 660, 456}, 456},
        {"size not set", true, false, std::nullopt, {242, 74, 540, 620}, 576},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto top = screen("T");
        // Keeps the top controller's view clear of the bar; otherwise it could run under it, and
        // its height would not show what the bar takes.
        top->setEdgesForExtendedLayout(ui::RectEdgeNone);
        std::shared_ptr<ui::ViewController> sheet = top;
        if (c.navigation) {
            auto navigation = std::make_shared<ui::NavigationController>(top);
            navigation->setNavigationBarHidden(c.barHidden);
            sheet = navigation;
        }
        sheet->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
        if (c.preferred) sheet->setPreferredContentSize(*c.preferred);
        a_->presentViewControlleranimatedcompletion(sheet, false);
        ASSERT_NE(sheet->presentationContainerView(), nullptr);
        EXPECT_EQ(sheet->presentationContainerView()->frame(), c.sheet);
        if (const auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(sheet)) navigation->layoutContent();
        EXPECT_EQ(top->view()->frame().height(), c.topHeight);
        // The sheet has to be gone before the next case, as a second presentation over it would be
        // refused.
        nav_->dismissViewControllerAnimatedcompletion(false);
        ASSERT_EQ(nav_->presentedViewController(), nullptr);
    }
}

// A form sheet moves up only for a keyboard that reaches into it: into the band above the
// keyboard when it fits there, else up to the status bar; never down.
TEST(FormSheetFrame, StandsAboveAKeyboardThatWouldCoverIt)
{
    const gfx::Rect screen{0, 0, 1024, 768};
    struct Case {
        const char* name;
        gfx::Size sheet;
        std::optional<gfx::Rect> keyboard;
        gfx::Rect expected;
    };
    // The keyboard's top at 416 and the status bar's 20 leave a band of 396. A sheet 300 high fits
    // and is centred in it: 20 + (396 - 300) / 2 = 68. One 456 or 620 high does not fit and starts
    // at 20. Centred at y 234, the 300 high sheet ends at 534, where the keyboard in the second
    // case starts; touching is not covering, so it stays put.
    const Case cases[] = {
        {"no keyboard", {660, 456}, std::nullopt, {182, 156, 660, 456}},
        {"keyboard below the sheet", {420, 300}, gfx::Rect{0, 534, 1024, 234}, {302, 234, 420, 300}},
        {"keyboard touching its bottom edge", {660, 456}, gfx::Rect{0, 612, 1024, 156}, {182, 156, 660, 456}},
        {"system keyboard over a tall sheet", {660, 456}, gfx::Rect{0, 416, 1024, 352}, {182, 20, 660, 456}},
        {"default sheet", {540, 620}, gfx::Rect{0, 416, 1024, 352}, {242, 20, 540, 620}},
        {"fits above the keyboard", {420, 300}, gfx::Rect{0, 416, 1024, 352}, {302, 68, 420, 300}},
        {"empty keyboard frame", {660, 456}, gfx::Rect{0, 768, 0, 0}, {182, 156, 660, 456}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::ViewController::formSheetFrame(screen, c.sheet, c.keyboard), c.expected);
    }
}

TEST(Toolbar, ItemsByTagAndReplacement)
{
    // This test has no fixture, so it resets the shared application itself.
    ui::Application::shared().reset();
    ui::Toolbar bar(gfx::Rect{0, 0, 600, 44});
    auto make = [](const char* title, int tag) {
        auto item = std::make_shared<ui::BarButtonItem>(title, ui::BarButtonItemStyle::Plain, nullptr, "", nullptr);
        item->setTag(tag);
        return item;
    };
    auto flexible = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::FlexibleSpace, nullptr, "", nullptr);
    // Two items carry tag 2 on purpose: lookup finds the first of them, and replacing changes that
    // one alone.
    auto first = make("One", 1), twin = make("Twin", 2), second = make("Two", 2);
    bar.setItems({first, flexible, twin, second});
    EXPECT_EQ(UIToolbarAdditions::itemWithTag(bar, 2), twin);
    EXPECT_EQ(UIToolbarAdditions::itemWithTag(bar, 9), nullptr);
    // The flexible space pushes the later items to the right edge.
    EXPECT_LT(first->barView()->frame().maxX(), 100);
    EXPECT_GT(second->barView()->frame().maxX(), 500);
    auto replacement = make("New", 7);
    UIToolbarAdditions::replaceItemWithTagwithItem(bar, 2, replacement);
    ASSERT_EQ(bar.items().size(), 4u);
    EXPECT_EQ(bar.items()[2], replacement);
    EXPECT_EQ(bar.items()[3], second);
    // A tag that no item has leaves the earlier replacement where it was.
    UIToolbarAdditions::replaceItemWithTagwithItem(bar, 42, make("None", 42));
    EXPECT_EQ(bar.items()[2], replacement);
}

}  // namespace
