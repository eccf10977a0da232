/*
 * Exercises the popover, the progress HUD and the form sheet through a real window, with touches
 * sent by the shared application and time moved on by advance(). One fixture builds the window, an
 * anchor button, the content controller and the popover, and serves the HUD tests too. The
 * delegates record the calls they get, so a test can compare what was asked or told, and in what
 * order. Checks made before and after advance() separate what changes at once from what waits for
 * an animation or a delay.
 */
#include <atomic>
#include <thread>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/SoftKeyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

class PopoverDelegate : public ui::PopoverControllerDelegate {
public:
    // Logs the question even when the answer is no, so a refused dismissal still leaves an entry.
    bool popoverControllerShouldDismissPopover(ui::PopoverController&) override
    {
        log.push_back("shouldDismiss");
        return allow;
    }
    void popoverControllerDidDismissPopover(ui::PopoverController&) override { log.push_back("didDismiss"); }
    bool allow = true;
    std::vector<std::string> log;
};

class PopoverTest : public uitest::UiTest {
protected:
    // The content's preferred size of 180 by 90 is what the expected bubble frames in the tests
    // are worked out from.
    PopoverTest()
    {
        window_->makeKeyAndVisible();
        anchor_ = std::make_shared<ui::Button>(gfx::Rect{100, 100, 40, 40});
        window_->addSubview(anchor_);
        content_->setPreferredContentSize({180, 90});
        popover_->setDelegate(delegate_);
    }

    std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>();
    std::shared_ptr<ui::Button> anchor_;
    std::shared_ptr<ui::ViewController> content_ = std::make_shared<ui::ViewController>();
    // Built from content_, so it has to be declared after it: members are initialised in
    // declaration order.
    std::shared_ptr<ui::PopoverController> popover_ = std::make_shared<ui::PopoverController>(content_);
    std::shared_ptr<PopoverDelegate> delegate_ = std::make_shared<PopoverDelegate>();
};

// The arrow adds 13 to the side it sits on, so 180 by 90 becomes 180 by 103 with the arrow up or
// down, and 193 by 90 with it at a side. First case: the anchor's middle is x 120, less half of
// 180 gives 30, and its bottom edge gives y 140. Second: 700 less 103 gives 597. Last: centring on
// x 10 would give -80, and the bubble is moved to 10.
TEST_F(PopoverTest, PlacesTheBubbleByThePermittedArrowDirections)
{
    struct Case {
        unsigned directions;
        gfx::Rect anchor;
        unsigned arrow;
        gfx::Rect frame;
    };
    const Case cases[] = {
        // Below the anchor, centred on it, the arrow pointing up at it.
        {ui::PopoverArrowDirectionAny, {100, 100, 40, 40}, ui::PopoverArrowDirectionUp, {30, 140, 180, 103}},
        // No room below: above it.
        {ui::PopoverArrowDirectionAny, {100, 700, 40, 40}, ui::PopoverArrowDirectionDown, {30, 597, 180, 103}},
        // Only sideways allowed: to its right.
        {ui::PopoverArrowDirectionLeft | ui::PopoverArrowDirectionRight, {100, 100, 40, 40},
         ui::PopoverArrowDirectionLeft, {140, 75, 193, 90}},
        // Near the left edge the bubble is pulled onto the screen.
        {ui::PopoverArrowDirectionUp, {0, 100, 20, 20}, ui::PopoverArrowDirectionUp, {10, 120, 180, 103}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arrow);
        anchor_->setFrame(c.anchor);
        // The rectangle is given in the anchor's own coordinates, while the expected frame is
        // where the anchor stands in the window.
        popover_->presentPopoverFromRectinViewpermittedArrowDirectionsanimated(anchor_->bounds(), *anchor_,
                                                                              c.directions, false);
        EXPECT_EQ(popover_->popoverArrowDirection(), c.arrow);
        EXPECT_EQ(popover_->popoverFrame(), c.frame);
        // The content keeps its full preferred size; the arrow's 13 is added outside it.
        EXPECT_EQ(content_->view()->bounds().size, (gfx::Size{180, 90}));
        // Dismissed without animation, so the next case can present the same popover straight
        // away.
        popover_->dismissPopoverAnimated(false);
    }
}

TEST_F(PopoverTest, AnOutsideTapAsksAndTellsTheDelegateCodeDoesNot)
{
    popover_->presentPopoverFromRectinViewpermittedArrowDirectionsanimated(anchor_->bounds(), *anchor_,
                                                                          ui::PopoverArrowDirectionAny, true);
    advance(1);
    EXPECT_TRUE(content_->isAppeared());
    auto& app = ui::Application::shared();
    // A tap inside the bubble stays there.
    const gfx::Rect frame = popover_->popoverFrame();
    app.tap({frame.midX(), frame.midY()});
    EXPECT_TRUE(delegate_->log.empty());
    // The delegate may keep it up.
    delegate_->allow = false;
    // The bubble is at {30, 140, 180, 103}, so this point is well outside it.
    app.tap({800, 600});
    EXPECT_TRUE(popover_->isPopoverVisible());
    delegate_->allow = true;
    app.tap({800, 600});
    // Visibility ends with the tap itself; the log and the content's removal are looked at after
    // the animation has had time to end.
    EXPECT_FALSE(popover_->isPopoverVisible());
    advance(1);
    // One question for the refused tap, one for the accepted tap, and a single notice that it
    // went. The tap inside added nothing.
    EXPECT_EQ(delegate_->log, (std::vector<std::string>{"shouldDismiss", "shouldDismiss", "didDismiss"}));
    EXPECT_FALSE(content_->isAppeared());
    EXPECT_EQ(content_->view()->superview(), nullptr);

    // Emptied so that an entry found below could only come from the dismissal made by code.
    delegate_->log.clear();
    popover_->presentPopoverFromRectinViewpermittedArrowDirectionsanimated(anchor_->bounds(), *anchor_,
                                                                          ui::PopoverArrowDirectionAny, false);
    popover_->dismissPopoverAnimated(true);
    advance(1);
    EXPECT_TRUE(delegate_->log.empty());
    EXPECT_FALSE(popover_->isPopoverVisible());
}

TEST_F(PopoverTest, PassThroughViewsTakeTheirTouchesAndTheBubbleStays)
{
    int taps = 0;
    auto other = std::make_shared<ui::Button>(gfx::Rect{600, 600, 80, 40});
    other->addTarget(ui::ControlEventTouchUpInside, [&](ui::Control&, const ui::Event*) { ++taps; });
    window_->addSubview(other);
    popover_->setPassthroughViews({other});
    popover_->presentPopoverFromRectinViewpermittedArrowDirectionsanimated(anchor_->bounds(), *anchor_,
                                                                          ui::PopoverArrowDirectionAny, false);
    // The button lies outside the bubble, where a tap would otherwise ask the delegate. The empty
    // log shows that it was not even asked.
    ui::Application::shared().tapView(*other);
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(popover_->isPopoverVisible());
    EXPECT_TRUE(delegate_->log.empty());
    // The popover keeps itself alive while shown.
    std::weak_ptr<ui::PopoverController> weak = popover_;
    popover_.reset();
    ASSERT_FALSE(weak.expired());
    // The locked pointer lives until the end of this statement. The dismissal ends the popover's
    // hold on itself, so the object is gone by the next line.
    weak.lock()->dismissPopoverAnimated(false);
    EXPECT_TRUE(weak.expired());
}

class HudDelegate : public ui::ProgressHUDDelegate {
public:
    void hudWasHidden(ui::ProgressHUD& hud) override
    {
        ++hidden;
        inSuperview = hud.superview() != nullptr;
    }
    int hidden = 0;
    // Starts as true, so a later false shows that the callback ran and found the HUD already out
    // of its superview.
    bool inSuperview = true;
};

using HudTest = PopoverTest;

TEST_F(HudTest, ShowsForItsDelayThenFadesAndLeavesItsView)
{
    auto host = std::make_shared<ui::View>(gfx::Rect{0, 0, 600, 400});
    window_->addSubview(host);
    auto delegate = std::make_shared<HudDelegate>();
    auto hud = ui::ProgressHUD::showHUDAddedToanimated(*host, true);
    hud->setDelegate(delegate);
    hud->setMode(ui::ProgressHUDMode::CustomView);
    hud->setCustomView(std::make_shared<ui::ImageView>(gfx::Rect{0, 0, 37, 37}));
    hud->setLabelText("Saved");
    hud->setMargin(10);
    hud->setYOffset(-55);
    hud->setRemoveFromSuperViewOnHide(true);
    // The layout has to be done before the box and label frames are read.
    hud->layoutIfNeeded();
    // The box wraps the picture and the line of text by the margin, moved up by the offset.
    const gfx::Rect box = hud->boxFrame();
    EXPECT_NEAR(box.midX(), 300, 0.5);
    EXPECT_NEAR(box.midY(), 200 - 55, 0.5);
    // Margin, picture, a gap of 4, the label's own height, margin.
    EXPECT_NEAR(box.height(), 10 + 37 + 4 + hud->label()->frame().height() + 10, 0.5);
    EXPECT_TRUE(hud->indicator()->isHidden());
    EXPECT_EQ(ui::ProgressHUD::HUDForView(*host), hud);

    hud->hideafterDelay(true, 4);
    advance(3.9);
    EXPECT_TRUE(hud->isShowing());
    EXPECT_EQ(delegate->hidden, 0);
    advance(0.2);  // the fade begins
    // At 4.1 seconds the HUD no longer counts as showing, yet it stays in its host until the fade
    // is over.
    EXPECT_FALSE(hud->isShowing());
    EXPECT_EQ(hud->superview(), host.get());
    advance(ui::ProgressHUD::kAnimationDuration);
    EXPECT_EQ(hud->superview(), nullptr);
    EXPECT_EQ(delegate->hidden, 1);
    EXPECT_FALSE(delegate->inSuperview);
    // Showing again cancels a pending delayed hide.
    host->addSubview(hud);
    hud->show(false);
    hud->hideafterDelay(false, 1);
    // Without the cancelling, the hide set for 1 second would fall within the 2 seconds advanced
    // next.
    hud->show(false);
    advance(2);
    EXPECT_TRUE(hud->isShowing());
    EXPECT_TRUE(ui::ProgressHUD::hideHUDForViewanimated(*host, false));
    EXPECT_EQ(hud->superview(), nullptr);
    // The first call took the HUD out of the host, so there is none left to find.
    EXPECT_FALSE(ui::ProgressHUD::hideHUDForViewanimated(*host, false));
}

TEST_F(HudTest, StaysWhileItsBackgroundWorkRunsAndHidesWhenItEnds)
{
    auto hud = std::make_shared<ui::ProgressHUD>(*window_);
    window_->addSubview(hud);
    hud->setMode(ui::ProgressHUDMode::Text);
    hud->setLabelText("Working");
    hud->setRemoveFromSuperViewOnHide(true);
    std::atomic<bool> release{false};
    std::atomic<bool> ran{false};
    // The work spins until release is set further down, so it must run off this thread or the test
    // would never get there. Both flags are atomic because two threads use them.
    hud->showWhileExecuting(
        [&] {
            while (!release) std::this_thread::yield();
            ran = true;
        },
        false);
    std::weak_ptr<ui::ProgressHUD> weak = hud;
    // The test keeps only a weak pointer from here, so it does not itself prolong the HUD's life
    // and can see it go.
    hud.reset();
    dispatch::drainMain();
    ASSERT_FALSE(weak.expired());
    EXPECT_TRUE(weak.lock()->isShowing());
    EXPECT_TRUE(weak.lock()->indicator()->isHidden());  // text only
    release = true;
    // The hide is posted to the main queue once the work has returned.
    EXPECT_TRUE(dispatch::runMainUntil([&] {
        // The HUD may be destroyed as soon as it leaves the window, so an expired pointer counts
        // as hidden as well. Requiring ran keeps the wait going until the work has finished with
        // the captured locals.
        auto h = weak.lock();
        return ran && (!h || !h->superview());
    }, 30));
    EXPECT_TRUE(ran);
}

// Writes pictures for a person to look at, and checks on the way how the keyboard follows the
// field's focus.
TEST_F(PopoverTest, FormSheetAndPopoverRenderHeadlessForLooking)
{
    const auto dir = std::filesystem::current_path() / "snapshots";
    std::filesystem::create_directories(dir);
    auto root = std::make_shared<ui::ViewController>();
    window_->setRootViewController(root);
    root->view()->setBackgroundColor(gfx::Color::whiteColor());
    auto form = std::make_shared<ui::ViewController>();
    form->setTitle("Settings");
    auto field = std::make_shared<ui::TextField>(gfx::Rect{20, 20, 380, 40});
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    field->setPlaceholder("Type here");
    form->view()->setBackgroundColor(gfx::Color::white(0.97));
    form->view()->addSubview(field);
    auto sheet = std::make_shared<ui::NavigationController>(form);
    sheet->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    sheet->setPreferredContentSize({420, 436});
    root->presentViewControlleranimatedcompletion(sheet, false);
    // The sheet was presented without animation, so the field can take focus without advancing
    // time first.
    ASSERT_TRUE(field->becomeFirstResponder());
    ui::Application::shared().sendText("hello 你好");
    advance(1);
    ASSERT_TRUE(ui::Renderer::writeScreenPng(dir / "form-sheet.png"));
    // The keyboard band covers the bottom of the screen.
    const gfx::Image screen = ui::Renderer::renderScreen(1);
    EXPECT_NEAR(screen.pixel(512, 700).red(), 0.82, 0.03);
    // The field leaving the screen with its sheet takes the keyboard with it.
    sheet->dismissViewControllerAnimatedcompletion(false);
    // Focus and editing end with the dismissal itself, while the keyboard is given a second to go.
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(field->isEditing());
    advance(1);
    EXPECT_FALSE(ui::SoftKeyboard::shared().isVisible());

    auto label = std::make_shared<ui::Label>(gfx::Rect{10, 10, 160, 30});
    // At x 10 and 160 wide, the label leaves 10 on both sides of the 180 wide content.
    label->setText("Take a photo");
    content_->view()->addSubview(label);
    popover_->setBackgroundColor(gfx::Color::rgb(52 / 255.0, 52 / 255.0, 52 / 255.0));
    popover_->presentPopoverFromRectinViewpermittedArrowDirectionsanimated(anchor_->bounds(), *anchor_,
                                                                          ui::PopoverArrowDirectionAny, false);
    advance(1);
    ASSERT_TRUE(ui::Renderer::writeScreenPng(dir / "popover.png"));
    // Reading the file back shows that it holds a picture that can be decoded, not merely that
    // something was written.
    EXPECT_FALSE(gfx::Image::fromFile(dir / "popover.png").isNull());
    popover_->dismissPopoverAnimated(false);
}

}  // namespace
