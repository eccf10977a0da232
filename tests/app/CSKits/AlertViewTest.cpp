/*
 * Drives CSAlertView through its public calls and simulated taps, then checks layout, timing,
 * delegate callbacks and which window is key. Most tests take an alert from plainAlert(), which
 * wires it to the fixture's recording delegate, then show it, tap it or move time with advance(),
 * and read the result from the alert and the delegate. The tests at the end work with an
 * application delegate's window instead, because hiding an alert must hand key status back to that
 * window. Hiding without animation takes effect at once, so those tests check straight after
 * hide(false).
 */
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CSKits/CSAlertView.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/ApplicationMain.h"
#include "platform/ui/Button.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/app/shell/AppShellFixture.h"

namespace {

using gfx::Rect;

// Keeps what the alert reports so a test can check it afterwards. The callback for hiding is
// counted rather than flagged, so a second report for the same alert would show up as 2.
struct RecordingAlertDelegate : CSAlertViewDelegate {
    void clickedButtonAtIndex(int index) override { clicked.push_back(index); }
    void alertViewWasHidden() override
    {
        ++hidden;
        // Sampled inside the callback, since only there can the reporting thread be seen; the task
        // in the grace time test runs on another thread.
        hiddenOnMain = dispatch::isMainThread();
    }
    std::vector<int> clicked;
    int hidden = 0;
    bool hiddenOnMain = false;
};

class AlertViewTest : public widgettest::WidgetTest {
protected:
    // An alert in its own window with no top element.
    std::shared_ptr<CSAlertView> plainAlert()
    {
        auto alert = CSAlertView::initWithWindow();
        alert->setMode(3);
        alert->setDelegate(&delegate_);
        return alert;
    }
    // Passed to the alert as a plain pointer, so it sits in the fixture, which outlives the local
    // alerts of a test body.
    RecordingAlertDelegate delegate_;
};

TEST_F(AlertViewTest, WidthFollowsTheTextsBetweenTheNarrowestAndTheWidest)
{
    auto alert = plainAlert();
    // For the 1024-point window the text limits are 492 and 799.2. The panel adds 20 to them, so
    // an alert without text is 512 wide.
    EXPECT_DOUBLE_EQ(alert->MinWidth(), 1024 * 0.5 - 20);
    EXPECT_DOUBLE_EQ(alert->MaxWidth(), 1024 * 0.8 - 20);
    EXPECT_DOUBLE_EQ(alert->contentView()->frame().width(), alert->MinWidth() + 20);
    alert->setLabelText(std::string(300, 'w'));
    const double wide = alert->contentView()->frame().width();
    EXPECT_GT(wide, alert->MinWidth() + 20);
    EXPECT_LE(wide, alert->MaxWidth() + 20);
    // The panel stays centred in the window.
    EXPECT_EQ(alert->contentView()->center(), (gfx::Point{512, 384}));
}

TEST_F(AlertViewTest, ButtonsAreLaidOutByCountAndOnlyTheFirstHides)
{
    // The width of a full button, 492. Two buttons share it as 246 each with the second at x 256;
    // any other count here is stacked in steps of 46, a height of 36 plus a gap of 10.
    const double w = 1024 * 0.5 - 20;
    struct Case {
        std::vector<std::string> titles;
        std::vector<Rect> frames;
    };
    const Case cases[] = {
        {{"OK"}, {{10, 0, w, 36}}},
        {{"OK", "More"}, {{10, 0, w / 2, 36}, {w / 2 + 10, 0, w / 2, 36}}},
        {{"a", "b", "c"}, {{10, 0, w, 36}, {10, 46, w, 36}, {10, 92, w, 36}}},
        {{"a", "b", "c", "d"}, {{10, 0, w, 36}, {10, 46, w, 36}, {10, 92, w, 36}, {10, 138, w, 36}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.titles.size());
        // The recorder is shared by the cases, so earlier clicks and hides must be cleared before
        // a new alert reports to it.
        delegate_ = {};
        auto alert = plainAlert();
        alert->setButtonTitleArray(c.titles);
        ASSERT_EQ(alert->buttonArray().size(), c.frames.size());
        for (std::size_t i = 0; i < c.frames.size(); ++i) EXPECT_EQ(alert->buttonArray()[i]->frame(), c.frames[i]);
        alert->show(false);
        // With a single title the last button is also the first, so this tap already hides the
        // alert and the tap on the front button below comes after the end. The hidden count must
        // still be 1.
        ui::Application::shared().tapView(*alert->buttonArray().back());
        if (c.titles.size() > 1) {
            // The last button reports its index, for example 2 for three titles, and leaves the
            // alert open.
            EXPECT_EQ(delegate_.clicked, (std::vector<int>{int(c.titles.size()) - 1}));
            EXPECT_FALSE(alert->isFinished());
        }
        ui::Application::shared().tapView(*alert->buttonArray().front());
        EXPECT_TRUE(alert->isFinished());
        EXPECT_EQ(delegate_.hidden, 1);
        // The first button hides without reporting a click, so the only click recorded is the one
        // from the last button, and none with a single title.
        EXPECT_EQ(delegate_.clicked.size(), c.titles.size() > 1 ? 1u : 0u);
    }
}

TEST_F(AlertViewTest, GraceTimeSkipsShowingForAQuickTaskOnItsOwnThread)
{
    auto alert = plainAlert();
    alert->setGraceTime(1);
    // Atomic because the task writes it on its own thread while the test reads it on the main one.
    std::atomic<bool> onOtherThread{false};
    const auto mainId = std::this_thread::get_id();
    alert->showWhileExecutinganimated([&] { onOtherThread = std::this_thread::get_id() != mainId; }, true);
    EXPECT_TRUE(alert->taskInProgress());
    // The end of the task is reported on the main thread, so the main queue has to be run here for
    // the alert to finish. The checks below mean nothing before that, hence ASSERT.
    ASSERT_TRUE(dispatch::runMainUntil([&] { return alert->isFinished(); }, 10));
    EXPECT_TRUE(onOtherThread);
    EXPECT_TRUE(delegate_.hiddenOnMain);
    EXPECT_FALSE(alert->taskInProgress());
    // Goes past the grace time of 1, when a show step still pending would have run.
    advance(1.5);
    EXPECT_EQ(alert->showStarted(), std::nullopt);  // the show step never ran
    EXPECT_EQ(alert->contentView()->superview(), nullptr);
}

TEST_F(AlertViewTest, MinimumShowTimeDelaysAnEarlyHide)
{
    auto alert = plainAlert();
    alert->setMinShowTime(2);
    alert->show(false);
    advance(0.5);
    alert->hide(false);
    // Brings the time since show to 1.99, just under the minimum of 2; the next 0.02 makes it 2.01
    // and lets the pending hide through.
    advance(1.49);
    EXPECT_FALSE(alert->isFinished());
    advance(0.02);
    EXPECT_TRUE(alert->isFinished());
}

TEST_F(AlertViewTest, ATapOutsideHidesOnlyATouchableAlert)
{
    struct Case {
        bool touchable;
        gfx::Point tap;
        bool hides;
    };
    // The panel is centred on (512, 384) and at most about 820 wide, so its left edge is beyond x
    // 100 and (20, 20) is outside it.
    const Case cases[] = {{true, {20, 20}, true}, {true, {512, 384}, false}, {false, {20, 20}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.touchable << " " << c.tap.x);
        auto alert = plainAlert();
        alert->setLabelText("Working");
        alert->setTouchable(c.touchable);
        alert->show(false);
        ui::Application::shared().tap(c.tap);
        EXPECT_EQ(alert->isFinished(), c.hides);
        // Closes the alerts that the tap left open before the next case puts up its own; for the
        // first case it is a repeated hide.
        alert->hide(false);
    }
}

TEST_F(AlertViewTest, RendersAPanelWithTwoButtons)
{
    auto alert = CSAlertView::initWithWindow();
    alert->setLabelText("Delete the conversation?");
    alert->setDetailsLabelText("Its messages leave this device.");
    alert->setButtonTitleArray(std::vector<std::string>{"Cancel", "Delete"});
    alert->show(false);
    const gfx::Image image = ui::Renderer::renderView(*alert->window(), 1);
    // The frame is in points and the image has one pixel per point, so frame coordinates index
    // pixels directly. The samples lie 3 pixels either side of the left edge, at half height.
    const Rect panel = alert->contentView()->frame();
    // The translucent black panel, and nothing around it.
    const gfx::Color inside = image.pixel(int(panel.minX()) + 3, int(panel.midY()));
    EXPECT_NEAR(inside.alpha(), 0.85, 0.01);
    EXPECT_LT(inside.red(), 0.01);
    EXPECT_EQ(image.pixel(int(panel.minX()) - 3, int(panel.midY())).alpha(), 0);
    widgettest::keepSnapshot(image, "alert_two_buttons");
}

class AlertViewAppTest : public widgettest::WidgetTest {};

TEST_F(AlertViewAppTest, TheMainWindowIsKeyAgainAfterTheAlertGoes)
{
    apptest::LaunchedApp app;
    ASSERT_NE(app->window(), nullptr);
    // The main window has to be key first, or its being key at the end would not show that the
    // alert gave the status back.
    app->window()->makeKeyAndVisible();
    auto alert = CSAlertView::initWithWindow();
    // The alert's window becomes key on creation, before show() is called.
    EXPECT_TRUE(alert->window()->isKeyWindow());
    alert->show(false);
    alert->hide(false);
    EXPECT_TRUE(app->window()->isKeyWindow());
    EXPECT_EQ(alert->window(), nullptr);
    // A done alert changed or shown again lays out and shows nothing.
    alert->setLabelText("late");
    alert->show(false);
    alert->hide(false);
    EXPECT_EQ(alert->contentView()->superview(), nullptr);
}

// The window made key again is the one the application's delegate names, whatever application
// the alert serves.
TEST_F(AlertViewAppTest, TheDelegatesWindowIsKeyAgainInAnyApplication)
{
    struct AlertHost : ui::ApplicationDelegate {
        std::shared_ptr<ui::Window> window() const override { return main; }
        std::shared_ptr<ui::Window> main = std::make_shared<ui::Window>(Rect{0, 0, 1024, 768});
    };
    // The application delegate is shared by the whole process, so the old one is kept and put back
    // at the end for later tests.
    const auto previous = ui::applicationDelegate();
    const auto host = std::make_shared<AlertHost>();
    ui::setApplicationDelegate(host);
    host->main->makeKeyAndVisible();
    auto alert = CSAlertView::initWithWindow();
    EXPECT_FALSE(host->main->isKeyWindow());
    alert->show(false);
    alert->hide(false);
    EXPECT_TRUE(host->main->isKeyWindow());
    // Takes the extra window off screen before its delegate is replaced.
    host->main->setHidden(true);
    ui::setApplicationDelegate(previous);
}

}  // namespace
