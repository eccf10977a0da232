/*
 * Drives scroll views with simulated touches, wheel steps and a test clock, and checks where they
 * come to rest and what their delegates and content views hear. The fixture puts one scroll view
 * on a window and records delegate calls as words, so a whole gesture compares as one string. A
 * gesture is built from touches with time advanced between them; settle then lets the movement
 * finish before the final state is read. The zoom tests reuse the fixture with a picture as the
 * zooming view, and the last test nests scroll views under the wheel.
 */
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Event.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TapDetectingView.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "platform/ui/ZoomablePhotoView.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

using gfx::Point;
using gfx::Rect;
using gfx::Size;
using ui::TouchPhase;

// Writes each delegate call as a word; runs of did-scroll become one "scroll".
class DelegateLog : public ui::ScrollViewDelegate {
public:
    void scrollViewDidScroll(ui::ScrollView&) override { add("scroll"); }
    void scrollViewWillBeginDragging(ui::ScrollView&) override { add("begin-drag"); }
    // The flag tells whether movement goes on after the lift, so it becomes part of the word and
    // the expected strings can tell a stop from a fling or a bounce.
    void scrollViewDidEndDraggingwillDecelerate(ui::ScrollView&, bool d) override
    {
        add(d ? "end-drag(decelerate)" : "end-drag");
    }
    void scrollViewWillBeginDecelerating(ui::ScrollView&) override { add("begin-decelerate"); }
    void scrollViewDidEndDecelerating(ui::ScrollView&) override { add("end-decelerate"); }
    void scrollViewDidEndScrollingAnimation(ui::ScrollView&) override { add("end-animation"); }
    void scrollViewDidZoom(ui::ScrollView&) override { add("zoom"); }
    // Null unless a test sets zooming, which leaves the scroll view with nothing to zoom.
    std::shared_ptr<ui::View> viewForZoomingInScrollView(ui::ScrollView&) override { return zooming; }

    // Folds a scroll into the last word only when that is a scroll too, because the number of
    // steps in a movement is of no interest. A scroll after any other call starts a new word, so
    // the drag and the deceleration each show their own.
    void add(const std::string& word)
    {
        if (!calls.empty() && calls.back() == word && word == "scroll") return;
        calls.push_back(word);
    }
    std::string joined() const
    {
        std::string out;
        // The space goes before each word except the first, so an empty log gives an empty string.
        for (const auto& c : calls) out += (out.empty() ? "" : " ") + c;
        return out;
    }
    std::vector<std::string> calls;
    std::shared_ptr<ui::View> zooming;
};

// Logs its touches: b(egan), m(oved: a run counts once), e(nded), c(ancelled).
template <class Base>
class Logged : public Base {
public:
    using Base::Base;
    // The letter is written before the base class handles the touch, so the order in calls is the
    // order of arrival.
    void touchesBegan(const ui::TouchSet& t, const ui::Event* e) override { calls += "b"; Base::touchesBegan(t, e); }
    void touchesMoved(const ui::TouchSet& t, const ui::Event* e) override
    {
        // Only a run is folded: a move after any other letter is written again.
        if (calls.empty() || calls.back() != 'm') calls += "m";
        Base::touchesMoved(t, e);
    }
    void touchesEnded(const ui::TouchSet& t, const ui::Event* e) override { calls += "e"; Base::touchesEnded(t, e); }
    void touchesCancelled(const ui::TouchSet& t, const ui::Event* e) override { calls += "c"; Base::touchesCancelled(t, e); }
    std::string calls;
};

// A scroll view of 300 x 200 at (100, 100) on a full-screen window, with a logging delegate.
class ScrollTest : public uitest::UiTest {
protected:
    ScrollTest()
    {
        // Tests that swap the delegate or count from a later moment do so themselves; from here
        // on, calls made during the set-up are logged too.
        scroll->setDelegate(log);
        window->addSubview(scroll);
        window->makeKeyAndVisible();
    }
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<ui::ScrollView> scroll = std::make_shared<ui::ScrollView>(Rect{100, 100, 300, 200});
    std::shared_ptr<DelegateLog> log = std::make_shared<DelegateLog>();
};

TEST_F(ScrollTest, OffsetLimitsFollowContentSizeAndInsets)
{
    struct Case {
        const char* name;
        Size content;
        gfx::EdgeInsets inset;  // top, left, bottom, right
        Point min, max;
    };
    // The lower limit is minus the top or left inset; the upper one is content plus bottom or
    // right inset minus the view's size. For example 1000 + 20 - 200 = 820, and 900 + 30 - 300 =
    // 630. For the short content this gives 100 - 200 = -100, which is below the lower limit of
    // -50, so both limits are -50.
    const Case cases[] = {
        {"taller content", {300, 1000}, {0, 0, 0, 0}, {0, 0}, {0, 800}},
        {"insets widen both ends", {300, 1000}, {50, 0, 20, 0}, {0, -50}, {0, 820}},
        {"short content rests at the top inset", {300, 100}, {50, 0, 0, 0}, {0, -50}, {0, -50}},
        {"wide content with side insets", {900, 200}, {0, 10, 0, 30}, {-10, 0}, {630, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setContentSize(c.content);
        scroll->setContentInset(c.inset);
        EXPECT_EQ(scroll->minimumContentOffset(), c.min);
        EXPECT_EQ(scroll->maximumContentOffset(), c.max);
        // Points far outside on both axes at once must land exactly on the limits.
        EXPECT_EQ(scroll->clampedContentOffset({-1e6, -1e6}), c.min);
        EXPECT_EQ(scroll->clampedContentOffset({1e6, 1e6}), c.max);
    }
}

TEST_F(ScrollTest, PagingSnapsToThePageInTheDirectionOfTheFling)
{
    scroll->setContentSize({1500, 200});  // five pages of 300
    scroll->setPagingEnabled(true);
    struct Case {
        const char* name;
        double start;     // offset before the drag
        double distance;  // finger movement along x (negative: leftwards, towards later pages)
        double seconds;   // time of the movement
        bool pause;       // the finger rests before lifting (no fling)
        double page;      // expected offset
    };
    // Without a fling the nearer page wins: a drag of 100 stays short of the halfway mark at 150,
    // one of 200 passes it. With a fling the direction decides, and only to the neighbouring page:
    // 280 points still end at 300. The last page starts at 1500 - 300 = 1200, so a fling beyond it
    // returns there.
    const Case cases[] = {
        {"short slow drag falls back", 0, -100, 0.5, true, 0},
        {"long slow drag goes on", 0, -200, 0.5, true, 300},
        {"short fling goes on", 0, -60, 0.05, false, 300},
        {"fling back one page", 600, 60, 0.05, false, 300},
        {"a long fling moves at most one page", 0, -280, 0.05, false, 300},
        {"fling past the last page stays on it", 1200, -60, 0.05, false, 1200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets its own start, since the one before left the view on some other page.
        scroll->setContentOffset({c.start, 0});
        const Point from{350, 200};
        const Point to{350 + c.distance, 200};
        // The last argument keeps the finger down, so that the case can choose to rest before the
        // lift.
        drag(from, to, 4, c.seconds, false);
        if (c.pause) {
            advance(0.3);
            // A move to the same place after 0.3 seconds tells the view that the finger has
            // stopped; the lift that follows then carries no speed.
            ui::Application::shared().sendTouch(TouchPhase::Moved, to);
        }
        ui::Application::shared().sendTouch(TouchPhase::Ended, to);
        // The snap to a page runs after the lift and must end before the offset can be compared.
        settle();
        EXPECT_EQ(scroll->contentOffset(), (Point{c.page, 0}));
        EXPECT_FALSE(scroll->isDecelerating());
    }
}

TEST_F(ScrollTest, DelegateHearsDragsFlingsAndSnapsInTheToolkitsOrder)
{
    struct Case {
        const char* name;
        bool paging;
        double distance;
        double seconds;
        bool pause;
        const char* calls;
    };
    // The last case lifts a resting finger, yet still reports a deceleration: the offset is above
    // the top limit of 0, so the view has to move back by itself. Paging makes no difference to
    // the order of calls.
    const Case cases[] = {
        {"drag that stops", false, -100, 0.5, true, "begin-drag scroll end-drag"},
        {"fling", false, -100, 0.05, false, "begin-drag scroll end-drag(decelerate) begin-decelerate scroll end-decelerate"},
        {"paging swipe", true, -100, 0.05, false,
         "begin-drag scroll end-drag(decelerate) begin-decelerate scroll end-decelerate"},
        {"pull past the top bounces back", false, 120, 0.5, true,
         "begin-drag scroll end-drag(decelerate) begin-decelerate scroll end-decelerate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->setContentSize({300, 2000});
        scroll->setPagingEnabled(c.paging);
        scroll->setContentOffset({0, 0});
        // Cleared after the set-up, so that only calls caused by the gesture are compared.
        log->calls.clear();
        const Point from{250, 250};
        const Point to{250, 250 + c.distance};
        drag(from, to, 5, c.seconds, false);
        // Checked while the finger is still down; after the lift the flag must be off even if the
        // view goes on moving.
        EXPECT_TRUE(scroll->isDragging());
        if (c.pause) {
            advance(0.3);
            ui::Application::shared().sendTouch(TouchPhase::Moved, to);
        }
        ui::Application::shared().sendTouch(TouchPhase::Ended, to);
        EXPECT_FALSE(scroll->isDragging());
        settle();
        EXPECT_EQ(log->joined(), c.calls);
        EXPECT_FALSE(scroll->isDecelerating());
        // Clamping a point that is within the limits leaves it unchanged, so equality shows that
        // no overshoot remains.
        const Point rest = scroll->contentOffset();
        EXPECT_EQ(scroll->clampedContentOffset(rest), rest) << "comes to rest within the limits";
    }
}

TEST_F(ScrollTest, AnimatedOffsetAndScrollRectToVisibleEndWithTheAnimationCall)
{
    scroll->setContentSize({300, 1000});
    // The rectangle ends at y 550 and the view is 200 high, so 550 - 200 = 350 is the smallest
    // offset that shows it whole.
    scroll->scrollRectToVisible({0, 500, 50, 50}, true);
    // Read before settle: the offset already gives the target while the animation is still
    // running, and only the end call is outstanding.
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 350})) << "the least scroll that shows the rectangle";
    EXPECT_EQ(log->joined(), "scroll");
    settle();
    EXPECT_EQ(log->joined(), "scroll end-animation");
    log->calls.clear();
    // At offset 350 the view shows y 350 to 550, and this rectangle spans 400 to 450. Nothing
    // moves, so not even the end call comes.
    scroll->scrollRectToVisible({0, 400, 50, 50}, true);
    settle();
    EXPECT_EQ(log->joined(), "") << "already visible: no scroll";
}

// Touches on a content view: a quick tap arrives whole, a resting finger after the delay, a
// drag scrolls and the content loses the touch, except a control (the toolkit's rule) or when
// cancelling is off.
TEST_F(ScrollTest, ContentTouchesAreDelayedAndCancelledByADrag)
{
    struct Case {
        const char* name;
        bool delays;
        bool canCancel;
        bool control;
        char gesture;  // t(ap), h(old then lift), d(rag)
        const char* calls;
        bool scrolls;
    };
    // In the undelayed drag the log is "bc" with no m: the move that starts the scroll takes the
    // touch away before the content sees it. The two cases that end in "bme" are the ones where
    // the content keeps the touch, and there the offset must stay at 0.
    const Case cases[] = {
        {"quick tap arrives at the lift", true, true, false, 't', "be", false},
        {"resting finger arrives after the delay", true, true, false, 'h', "be", false},
        {"drag at once: content hears nothing", true, true, false, 'd', "", true},
        {"undelayed drag cancels the content", false, true, false, 'd', "bc", true},
        {"a control keeps its touch and nothing scrolls", false, true, true, 'd', "bme", false},
        {"without cancelling the content keeps it", false, false, false, 'd', "bme", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Walks a copy, because removing a view changes the list of subviews.
        for (const auto& sub : std::vector(scroll->subviews())) sub->removeFromSuperview();
        std::shared_ptr<ui::View> content;
        // Points into the content view made below, whose two possible types share no base with a
        // calls member. It stays valid as long as content holds the view, which is to the end of
        // the loop body.
        std::string* calls = nullptr;
        if (c.control) {
            auto v = std::make_shared<Logged<ui::Control>>(Rect{0, 0, 300, 1000});
            calls = &v->calls;
            content = v;
        } else {
            auto v = std::make_shared<Logged<ui::View>>(Rect{0, 0, 300, 1000});
            calls = &v->calls;
            content = v;
        }
        scroll->addSubview(content);
        scroll->setContentSize({300, 1000});
        scroll->setContentOffset({0, 0});
        scroll->setDelaysContentTouches(c.delays);
        scroll->setCanCancelContentTouches(c.canCancel);
        auto& app = ui::Application::shared();
        const Point at{250, 250};
        switch (c.gesture) {
        case 't':
            app.sendTouch(TouchPhase::Began, at);
            advance(0.05);
            // Still empty after 0.05 seconds; both letters come with the lift.
            EXPECT_EQ(*calls, "");
            app.sendTouch(TouchPhase::Ended, at);
            break;
        case 'h':
            app.sendTouch(TouchPhase::Began, at);
            // Two steps of 0.1 seconds bracket the delay: nothing at 0.1, the touch delivered by
            // 0.2.
            advance(0.1);
            EXPECT_EQ(*calls, "") << "held back";
            advance(0.1);
            EXPECT_EQ(*calls, "b") << "given after the delay";
            app.sendTouch(TouchPhase::Ended, at);
            break;
        // Moves 100 points up in five steps of 20 and lifts the finger, as no last argument is
        // given.
        default: drag(at, {250, 150}, 5, 0.5); break;
        }
        settle();
        EXPECT_EQ(*calls, c.calls);
        EXPECT_EQ(scroll->contentOffset().y > 0, c.scrolls);
    }
}

// A header that, like a pull-to-refresh header, keeps 100 points of room when the drag ends
// far enough past the top.
class KeepsRoomOnRelease : public DelegateLog {
public:
    void scrollViewDidEndDraggingwillDecelerate(ui::ScrollView& s, bool d) override
    {
        DelegateLog::scrollViewDidEndDraggingwillDecelerate(s, d);
        // Changes the limits in the middle of the release. The view must take its resting place
        // from the insets as they are after this call, or it would go back to 0.
        if (s.contentOffset().y <= -100) s.setContentInset({100, 0, 0, 0});
    }
};

TEST_F(ScrollTest, ABounceComesToRestWithinTheInsetsTheDelegateSetsOnRelease)
{
    auto header = std::make_shared<KeepsRoomOnRelease>();
    scroll->setDelegate(header);
    scroll->setContentSize({300, 1000});
    // Pulls down by 270 points. The offset follows only in part beyond the limit, so the pull is
    // long enough to pass the -100 that the header waits for.
    drag({250, 150}, {250, 420}, 10, 0.5, false);
    advance(0.3);
    ui::Application::shared().sendTouch(TouchPhase::Moved, {250, 420});
    EXPECT_LT(scroll->contentOffset().y, -100) << "pulled past the top, rubber-banded";
    ui::Application::shared().sendTouch(TouchPhase::Ended, {250, 420});
    settle();
    // With a top inset of 100 the lower limit is -100, so the bounce ends there and keeps the
    // header in view.
    EXPECT_EQ(scroll->contentOffset(), (Point{0, -100}));
}

// A zooming view of 800 x 600 in a 400 x 300 scroll view at the window's origin.
class ZoomTest : public ScrollTest {
protected:
    ZoomTest()
    {
        // At the origin of the window, so touch points are also points in the scroll view.
        scroll->setFrame({0, 0, 400, 300});
        scroll->addSubview(image);
        scroll->setContentSize({800, 600});
        scroll->setMinimumZoomScale(0.25);
        scroll->setMaximumZoomScale(4);
        // The scroll view asks its delegate which view to zoom; without this the answer is null.
        log->zooming = image;
    }
    std::shared_ptr<ui::TapDetectingImageView> image = std::make_shared<ui::TapDetectingImageView>(Rect{0, 0, 800, 600});
};

TEST_F(ZoomTest, ZoomToRectFillsTheViewWithinTheLimits)
{
    struct Case {
        const char* name;
        Rect rect;
        double scale;
        Point offset;
    };
    // The scale is the view's size over the rectangle's, 400 / 200 = 2, and the offset puts the
    // rectangle's centre in the middle: (200, 175) × 2 - (200, 150) = (200, 200). The third case
    // would need 6 or 8 and gets 4, so its offset is (725, 525) × 4 - (200, 150). In the last, 5 ×
    // 4 - 200 is negative and becomes 0.
    const Case cases[] = {
        {"twice, centred on the rectangle", {100, 100, 200, 150}, 2, {200, 200}},
        {"the whole picture", {0, 0, 800, 600}, 0.5, {0, 0}},
        {"capped at the maximum, near the far corner", {700, 500, 50, 50}, 4, {2700, 1950}},
        {"capped and kept within the content", {0, 0, 10, 10}, 4, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each rectangle is in the picture's own points, whatever scale the case before has left.
        scroll->zoomToRect(c.rect, false);
        EXPECT_DOUBLE_EQ(scroll->zoomScale(), c.scale);
        EXPECT_EQ(scroll->contentSize(), (Size{800 * c.scale, 600 * c.scale}));
        EXPECT_EQ(scroll->contentOffset(), c.offset);
        EXPECT_EQ(image->frame(), (Rect{0, 0, 800 * c.scale, 600 * c.scale}));
    }
}

// Stores the number of taps with the place in the tapped view's own coordinates, so zoom and
// offset have to be undone by the conversion.
class TapRecorder : public ui::TapDetectingViewDelegate {
public:
    void viewsingleTapDetected(ui::View& v, const ui::Touch& t) override { taps.push_back({1, t.locationInView(&v)}); }
    void viewdoubleTapDetected(ui::View& v, const ui::Touch& t) override { taps.push_back({2, t.locationInView(&v)}); }
    std::vector<std::pair<int, Point>> taps;
};

TEST_F(ZoomTest, ATapLandsOnTheContentPointUnderItAtAnyScale)
{
    auto taps = std::make_shared<TapRecorder>();
    image->setTapDelegate(taps);
    struct Case {
        const char* name;
        Rect zoomTo;
        Point tap;      // screen
        Point content;  // in the picture's own points
    };
    // Content point = (offset + tap) / scale. At scale 2 and offset (200, 200), the tap at (100,
    // 60) gives (150, 130); at scale 0.5 and offset 0 it gives (200, 120).
    const Case cases[] = {
        {"zoomed in and scrolled", {100, 100, 200, 150}, {100, 60}, {150, 130}},
        {"zoomed out", {0, 0, 800, 600}, {100, 60}, {200, 120}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->zoomToRect(c.zoomTo, false);
        taps->taps.clear();
        ui::Application::shared().tap(c.tap);
        // Short enough for the second tap to count as part of a double tap.
        advance(0.1);
        ui::Application::shared().tap(c.tap);
        settle();
        // The first tap is reported as a single one even though a second follows, so two entries
        // are expected.
        ASSERT_EQ(taps->taps.size(), 2u);
        EXPECT_EQ(taps->taps[0].first, 1);
        EXPECT_EQ(taps->taps[1].first, 2) << "the second quick tap is a double tap";
        EXPECT_NEAR(taps->taps[0].second.x, c.content.x, 1e-9);
        EXPECT_NEAR(taps->taps[0].second.y, c.content.y, 1e-9);
    }
}

TEST_F(ZoomTest, PinchZoomsAboutTheFingersWithinTheLimits)
{
    auto& app = ui::Application::shared();
    // Two fingers placed evenly about (200, 150), the middle of the view, change their distance in
    // five steps: 100 to 200 goes through 120, 140, 160 and 180. The numbers 1 and 2 keep the
    // touches apart.
    auto pinch = [&](double from, double to) {
        app.sendTouch(TouchPhase::Began, {200 - from / 2, 150}, 1);
        app.sendTouch(TouchPhase::Began, {200 + from / 2, 150}, 2);
        for (int i = 1; i <= 5; ++i) {
            advance(0.02);
            const double d = from + (to - from) * i / 5;
            app.sendTouch(TouchPhase::Moved, {200 - d / 2, 150}, 1);
            app.sendTouch(TouchPhase::Moved, {200 + d / 2, 150}, 2);
        }
        app.sendTouch(TouchPhase::Ended, {200 - to / 2, 150}, 1);
        app.sendTouch(TouchPhase::Ended, {200 + to / 2, 150}, 2);
        // A pinch may ask for more than the limits allow; the scale is judged once everything has
        // come to rest.
        settle();
    };
    pinch(100, 200);
    EXPECT_NEAR(scroll->zoomScale(), 2, 1e-9);
    EXPECT_EQ(scroll->contentSize(), (Size{1600, 1200}));
    EXPECT_NE(std::find(log->calls.begin(), log->calls.end(), "zoom"), log->calls.end());
    // Scales multiply from one pinch to the next: 2 × 300 / 50 would be 12.
    pinch(50, 300);  // six times more asked; four is the limit
    EXPECT_NEAR(scroll->zoomScale(), 4, 1e-9);
    // 4 × 10 / 300 is about 0.13, below the minimum of 0.25.
    pinch(300, 10);
    EXPECT_NEAR(scroll->zoomScale(), 0.25, 1e-9);
    EXPECT_EQ(scroll->clampedContentOffset(scroll->contentOffset()), scroll->contentOffset());
}

TEST_F(ScrollTest, WheelScrollsTheInnermostScrollViewThatCanMoveAndCtrlZooms)
{
    scroll->setContentSize({300, 1000});
    // Content of 150 in a height of 100 leaves the inner view 50 points to move.
    auto inner = std::make_shared<ui::ScrollView>(Rect{0, 0, 300, 100});
    inner->setContentSize({300, 150});
    scroll->addSubview(inner);
    auto& app = ui::Application::shared();
    const Point overInner{150, 150};
    EXPECT_TRUE(app.sendScrollWheel(overInner, 0, 40, false));
    EXPECT_EQ(inner->contentOffset(), (Point{0, 40}));
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
    // Only 10 of the 40 points are left. The other 30 are not handed on, or the outer offset
    // checked below would be 70 and not 40.
    EXPECT_TRUE(app.sendScrollWheel(overInner, 0, 40, false));
    EXPECT_EQ(inner->contentOffset(), (Point{0, 50})) << "stops at its end";
    EXPECT_TRUE(app.sendScrollWheel(overInner, 0, 40, false));
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 40})) << "then the outer view takes the wheel";
    // This point is below the inner view, over the outer one, whose delegate names no zooming
    // view.
    EXPECT_FALSE(app.sendScrollWheel({150, 250}, 0, 40, true)) << "nothing to zoom";

    auto photo = std::make_shared<ui::ZoomablePhotoView>(Rect{500, 100, 400, 300});
    photo->setMaximumZoomScale(2);
    photo->setImage(gfx::Image::filled(800, 600, gfx::Color::redColor()));
    window->addSubview(photo);
    // The 800 x 600 picture fits the 400 x 300 view at 0.5, and that becomes the smallest scale.
    EXPECT_DOUBLE_EQ(photo->minimumZoomScale(), 0.5);
    EXPECT_TRUE(app.sendScrollWheel({700, 250}, 0, 1, true));
    // The content size has to follow the scale: 800 × 1.1 = 880 and 600 × 1.1 = 660.
    EXPECT_NEAR(photo->zoomScale(), 1.1, 1e-9);
    EXPECT_NEAR(photo->contentSize().width, 880, 1e-9);
    EXPECT_NEAR(photo->contentSize().height, 660, 1e-9);
}

}  // namespace
