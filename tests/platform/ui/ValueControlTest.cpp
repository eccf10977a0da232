/*
 * Checks that the switch, the segmented control and the progress view keep valid values, and that
 * the first two report changes made by touch but not those made from code. Touches are sent
 * through the shared application to a visible window, so they take the normal route to the
 * control. A target on the control adds to a running count, which the tests compare after each
 * kind of action.
 */
#include <cmath>
#include <string>
#include <vector>

#include "platform/ui/ProgressView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Switch.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

using gfx::Point;
using gfx::Rect;

class ValueControlTest : public uitest::UiTest {
protected:
    ValueControlTest() { window->makeKeyAndVisible(); }

    // Counts value-changed events of `control`.
    void count(ui::Control& control)
    {
        // The total is never reset within a test, so later checks include the earlier changes.
        control.addTarget(ui::ControlEventValueChanged, [this](ui::Control&, const ui::Event*) { ++changes; });
    }
    // Touches are sent in screen points, so the centre of the view's own bounds has to be
    // converted.
    Point middle(const ui::View& v) const
    {
        const Rect b = v.bounds();
        return v.convertPointToScreen({b.midX(), b.midY()});
    }

    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    int changes = 0;
};

TEST_F(ValueControlTest, SwitchFlipsOnATapInsideOnly)
{
    auto sw = std::make_shared<ui::Switch>(Rect{100, 100, 200, 200});
    // The requested 200 x 200 is dropped in favour of the fixed size; the origin is kept.
    EXPECT_EQ(sw->frame(), (Rect{100, 100, ui::Switch::kWidth, ui::Switch::kHeight})) << "the toolkit's size";
    window->addSubview(sw);
    count(*sw);
    auto& app = ui::Application::shared();
    app.tapView(*sw);
    EXPECT_TRUE(sw->isOn());
    EXPECT_EQ(changes, 1);
    drag(middle(*sw), {600, 600});  // lifted far outside
    EXPECT_TRUE(sw->isOn());
    EXPECT_EQ(changes, 1);
    sw->setOnanimated(false, true);
    EXPECT_FALSE(sw->isOn());
    EXPECT_EQ(changes, 1) << "setting from code sends nothing";
    sw->setEnabled(false);
    app.tapView(*sw);
    EXPECT_FALSE(sw->isOn());
    app.sendTouch(ui::TouchPhase::Began, middle(*sw));
    app.sendTouch(ui::TouchPhase::Cancelled, middle(*sw));
    // Still the 1 from the first tap: the drag outside, the setter and the touches on the disabled
    // switch added nothing.
    EXPECT_EQ(changes, 1);
}

TEST_F(ValueControlTest, SegmentedControlSelectsTheTappedSegment)
{
    auto seg = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"Chats", "Apps"});
    // Made without a frame, the control sizes itself, and the frame set below builds on that width
    // and height.
    const Rect fitted = seg->frame();
    EXPECT_EQ(fitted.size.height, ui::SegmentedControl::kHeight);
    EXPECT_GT(fitted.size.width, 40);
    seg->setSegmentedControlStyle(ui::SegmentedControlStyle::Bar);
    seg->setSelectedSegmentIndex(0);
    seg->setFrame({100, 100, fitted.size.width + 40, fitted.size.height});
    window->addSubview(seg);
    count(*seg);
    auto& app = ui::Application::shared();
    const auto rects = seg->segmentRects();
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].size.width, rects[1].size.width) << "automatic segments share the width";
    // Segment rectangles are in the control's own coordinates, so the middle is converted before
    // tapping.
    auto tapSegment = [&](int i) { app.tap(seg->convertPointToScreen({rects[i].midX(), rects[i].midY()})); };
    tapSegment(1);
    EXPECT_EQ(seg->selectedSegmentIndex(), 1);
    EXPECT_EQ(changes, 1);
    tapSegment(1);
    EXPECT_EQ(changes, 1) << "the selected segment again sends nothing";
    // With two segments the valid indexes are 0 and 1; 5 neither clears the selection nor moves it
    // to the last one.
    seg->setSelectedSegmentIndex(5);
    EXPECT_EQ(seg->selectedSegmentIndex(), 1) << "an index that does not exist is ignored";
    // The width comes first, then the index. The segment still on automatic width takes what is
    // left.
    seg->setWidthforSegmentAtIndex(30, 0);
    EXPECT_EQ(seg->segmentRects()[0].size.width, 30);
    EXPECT_EQ(seg->segmentRects()[1].size.width, seg->bounds().size.width - 30);
    seg->setMomentary(true);
    tapSegment(0);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(seg->selectedSegmentIndex(), 1) << "a momentary control selects nothing";
    seg->removeSegmentAtIndexanimated(1, false);
    // Segment 1 was the selected one; removing it clears the selection instead of passing it to
    // the neighbour.
    EXPECT_EQ(seg->selectedSegmentIndex(), ui::SegmentedControl::kNoSegment);
}

TEST_F(ValueControlTest, ProgressIsPinnedToTheUnitRange)
{
    struct Case {
        float set;
        float expected;
    };
    // Comparisons with NaN are false, so a plain range check can let it through; it has to end up
    // as 0. Neighbouring expected values differ, so a call that was ignored would show.
    const Case cases[] = {{0.25f, 0.25f}, {-1, 0}, {2, 1}, {std::nanf(""), 0}};
    ui::ProgressView progress;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        progress.setProgressanimated(c.set, true);
        // The clock has not moved since the animated set, so the new value must be readable at
        // once.
        EXPECT_EQ(progress.progress(), c.expected);
    }
}

}  // namespace
