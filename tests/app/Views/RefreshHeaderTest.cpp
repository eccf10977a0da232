/*
 * Drives the pull-to-refresh header through scroll offsets and checks its state, the table's top
 * inset and the texts and pictures it shows. The fixture passes each offset to the header by hand,
 * and a release adds the end-of-drag call that may start loading. The header then asks its owner
 * whether a load is running, reports the trigger, and takes a date from the owner once loading is
 * finished. Loading lasts until a test finishes it or resets the state.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Views/CSRefreshTableHeaderView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/app/shell/AppShellFixture.h"

namespace {

using gfx::Rect;
using State = CSRefreshTableHeaderView::State;

// Answers with whatever the test has set. A trigger is only counted and does not turn `loading`
// on, so a header that stays in Loading does so by its own state.
struct ListOwner : CSRefreshTableHeaderDelegate {
    void refreshTableHeaderDidTriggerRefresh(CSRefreshTableHeaderView&) override { ++triggered; }
    bool refreshTableHeaderDataSourceIsLoading(CSRefreshTableHeaderView&) override { return loading; }
    std::optional<ns::Date> refreshTableHeaderDataSourceLastUpdated(CSRefreshTableHeaderView&) override { return date; }
    int triggered = 0;
    bool loading = false;
    std::optional<ns::Date> date;
};

// A table 600 x 400 with the header above its content, as the contact card lays it out.
class RefreshHeaderTest : public widgettest::WidgetTest {
protected:
    RefreshHeaderTest()
    {
        widgettest::provideSkin("refresh_arrow", {23, 60}, gfx::Color::grayColor());
        table_->setContentSize({600, 1000});
        table_->addSubview(header_);
        // The header is given a plain address. The owner is declared before the table and the
        // header, so it is destroyed after both.
        header_->setDelegate(&owner_);
    }
    void scrollTo(double y)
    {
        // The offset is set first, so that the table and the header's call agree on the position.
        table_->setContentOffset({0, y});
        header_->refreshScrollViewDidScroll(*table_);
    }
    // A drag ends where it last scrolled to, so the header sees the scroll before the release, and
    // may already have changed state by then.
    void release(double y)
    {
        scrollTo(y);
        header_->refreshScrollViewDidEndDragging(*table_);
    }

    ListOwner owner_;
    std::shared_ptr<ui::ScrollView> table_ = std::make_shared<ui::ScrollView>(Rect{0, 0, 600, 400});
    std::shared_ptr<CSRefreshTableHeaderView> header_ =
        std::make_shared<CSRefreshTableHeaderView>(Rect{0, -400, 600, 400});
};

// The two thresholds differ at exactly 100 points: scrolling must go past -100 to reach Pulling,
// while a release at -100 already loads. While loading, the inset follows the pull between 0 and
// 100: offset 20 gives 0, -40 gives 40 and -180 gives 100.
TEST_F(RefreshHeaderTest, ScrollSequencesMoveTheStatesAndTheInset)
{
    struct Step {
        double y;
        bool release;
    };
    struct Case {
        const char* what;
        bool ownerLoading;
        std::vector<Step> steps;
        State state;
        double insetTop;
        int triggered;
    };
    const Case cases[] = {
        {"a short pull", false, {{-50, false}}, State::Normal, 0, 0},
        {"exactly the threshold", false, {{-100, false}}, State::Normal, 0, 0},
        {"released at the threshold", false, {{-100, true}}, State::Loading, 100, 1},
        {"past it", false, {{-101, false}}, State::Pulling, 0, 0},
        {"past it and back", false, {{-150, false}, {-50, false}}, State::Normal, 0, 0},
        {"released past it", false, {{-150, false}, {-150, true}}, State::Loading, 100, 1},
        {"released short", false, {{-150, false}, {-60, true}}, State::Normal, 0, 0},
        {"owner already loading", true, {{-150, false}, {-150, true}}, State::Normal, 0, 0},
        {"scrolled up while loading", false, {{-150, true}, {20, false}}, State::Loading, 0, 1},
        {"pulled far while loading", false, {{-150, true}, {-180, false}}, State::Loading, 100, 1},
        {"part way while loading", false, {{-150, true}, {-40, false}}, State::Loading, 40, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one header, so state and inset are reset too. Assigning to the owner
        // keeps its address, and the header's delegate stays valid.
        owner_ = {};
        owner_.loading = c.ownerLoading;
        header_->setState(State::Normal);
        table_->setContentInset({});
        for (const Step& s : c.steps) {
            if (s.release) {
                release(s.y);
            } else {
                scrollTo(s.y);
            }
        }
        EXPECT_EQ(header_->state(), c.state);
        EXPECT_EQ(table_->contentInset().top, c.insetTop);
        EXPECT_EQ(owner_.triggered, c.triggered);
        // The spinner and the arrow take turns: the spinner runs only while loading, and the arrow
        // is hidden for just that time.
        EXPECT_EQ(header_->activityView()->isAnimating(), c.state == State::Loading);
        EXPECT_EQ(header_->arrowImage()->isHidden(), c.state == State::Loading);
    }
}

TEST_F(RefreshHeaderTest, TheArrowTurnsWhenPulledPast)
{
    scrollTo(-150);
    EXPECT_EQ(header_->statusLabel()->text(), apptest::tableText("31", "STR_RefreshPulling"));
    advance(0.18);
    // A half turn has cos 180° = -1 as its first element. The presentation value is the one on
    // screen, so it is read once the animation has had its 0.18 seconds.
    EXPECT_NEAR(header_->arrowImage()->presentationTransform().a, -1, 1e-9);
    scrollTo(-50);
    EXPECT_EQ(header_->statusLabel()->text(), apptest::tableText("31", "STR_RefreshNormal"));
    // This reads the target transform, which is back to identity at once, without waiting for the
    // arrow to turn.
    EXPECT_EQ(header_->arrowImage()->transform(), gfx::AffineTransform());
}

TEST_F(RefreshHeaderTest, FinishingTakesTheOwnersDateAndTheLineFollowsTheClock)
{
    release(-150);
    header_->refreshScrollViewDataSourceDidFinishedLoading(*table_);
    EXPECT_EQ(header_->state(), State::Normal);
    EXPECT_EQ(table_->contentInset().top, 0);
    EXPECT_EQ(header_->lastUpdatedLabel()->text(), "");  // no date from the owner: unchanged

    const ns::Date date = ns::Date::now();
    owner_.date = date;
    // Finishing put the header back to Normal, so another release is needed to have a load to
    // finish.
    release(-150);
    header_->refreshScrollViewDataSourceDidFinishedLoading(*table_);
    EXPECT_EQ(header_->lastUpdatedDate(), date);
    const std::string line = header_->lastUpdatedLabel()->text();
    // Only the table's prefix and the presence of something after it are checked, which leaves the
    // date's format open.
    EXPECT_TRUE(line.starts_with(apptest::tableText("31", "STR_LastRefreshDate"))) << line;
    EXPECT_GT(line.size(), apptest::tableText("31", "STR_LastRefreshDate").size());

    owner_.date.reset();
    release(-150);
    header_->refreshScrollViewDataSourceDidFinishedLoading(*table_);
    // An owner without a date does not clear the line; the last known date stays.
    EXPECT_EQ(header_->lastUpdatedLabel()->text(), line);

    for (const char* name :
         {ui::Application::kSystemClockDidChangeNotification, ui::Application::kSignificantTimeChangeNotification}) {
        SCOPED_TRACE(name);
        // With the text spoiled first, the line can only come back if the notification makes the
        // header write it again from its stored date.
        header_->lastUpdatedLabel()->setText("stale");
        ns::NotificationCenter::defaultCenter().postNotificationName(name);
        EXPECT_EQ(header_->lastUpdatedLabel()->text(), line);
    }
}

// The contents sit in the lowest 100 points, the part a pull uncovers first. In a header 400 high
// that zone starts at 300, so the status line lies at 340 and the arrow at 320.
TEST_F(RefreshHeaderTest, ContentsAreLaidOutInTheBottomZoneOnly)
{
    header_->setLastUpdatedDate(ns::Date::now());
    header_->layoutIfNeeded();
    const Rect status = header_->statusLabel()->frame();
    EXPECT_EQ(status.minY(), 300 + 40);
    EXPECT_DOUBLE_EQ(status.midX(), 300);
    EXPECT_EQ(header_->lastUpdatedLabel()->frame().minY(), status.maxY());
    const Rect arrow = header_->arrowImage()->frame();
    EXPECT_EQ(arrow.size, (gfx::Size{23, 60}));
    EXPECT_EQ(arrow.minY(), 300 + 20);
    // The arrow starts 65 points left of the date line but never beyond 200: a line starting at
    // 220 puts it at 155, one at 280 would give 215 and is held at 200.
    EXPECT_DOUBLE_EQ(arrow.minX(), std::min(header_->lastUpdatedLabel()->frame().minX() - 60 - 5, 200.0));
    EXPECT_EQ(header_->activityView()->center(), header_->arrowImage()->center());

    // At 99 points the header is lower than the zone itself, so layout places nothing and the
    // frames stay empty.
    CSRefreshTableHeaderView low(Rect{0, 0, 600, 99});
    low.layoutIfNeeded();
    EXPECT_EQ(low.statusLabel()->frame(), Rect{});
    EXPECT_EQ(low.arrowImage()->frame(), Rect{});
}

}  // namespace
