/*
 * Checks how a view maps points and rects through frames, bounds origins and transforms, how it
 * shares out a parent's growth, when it lays out, and how it keeps its subviews in order. The
 * conversion and autoresizing tests loop over tables of rows and build new views for each row, so
 * no state passes from one row to the next. The later tests drive one small tree through a
 * sequence of calls, where each expected value depends on the calls before it. A counting subclass
 * of the view records layouts and window changes for them.
 */
#include <cmath>
#include <numbers>

#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

using gfx::AffineTransform;
using gfx::Point;
using gfx::Rect;
using uitest::UiTest;

// A quarter turn built from a floating-point pi leaves a cosine near 6e-17 instead of zero, so
// results after a rotation miss whole numbers by a tiny amount. This tolerance absorbs that error
// and is still far below any real difference in the tables.
constexpr double kEps = 1e-9;

void expectPoint(Point actual, Point expected)
{
    EXPECT_NEAR(actual.x, expected.x, kEps);
    EXPECT_NEAR(actual.y, expected.y, kEps);
}

void expectRect(const Rect& actual, const Rect& expected)
{
    EXPECT_NEAR(actual.origin.x, expected.origin.x, kEps);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, kEps);
    EXPECT_NEAR(actual.size.width, expected.size.width, kEps);
    EXPECT_NEAR(actual.size.height, expected.size.height, kEps);
}

// A parent at (100, 50) 400 x 300 holding a child at (10, 20) 100 x 80; each row changes the
// parent's bounds origin or a transform and converts one point of the child to the window.
struct ConversionCase {
    const char* name;
    Point parentBoundsOrigin;
    AffineTransform parentTransform;
    AffineTransform childTransform;
    Point inChild;
    Point inWindow;
};

// With plain frames the origins add: (5, 5) + (10, 20) + (100, 50) = (115, 75). A parent bounds
// origin is subtracted on the way out, so 30 in y gives 75 - 30 = 45, and -20 in x moves the child
// right by 20. In the last row the translation adds to the child's place: 10 + 7 + 100 = 117 and
// 20 - 3 + 50 = 67.
const ConversionCase kConversions[] = {
    {"plain frames add up", {0, 0}, {}, {}, {5, 5}, {115, 75}},
    {"scrolled parent moves the child up", {0, 30}, {}, {}, {5, 5}, {115, 45}},
    {"scrolled both ways", {-20, 30}, {}, {}, {0, 0}, {130, 40}},
    // The child (centre 60, 60) doubled about its middle: its (0, 0), (-50, -40) from the
    // middle, lands at (60 - 100, 60 - 80) in the parent.
    {"scaled child about its centre", {0, 0}, {}, AffineTransform::makeScale(2, 2), {0, 0}, {60, 30}},
    // The parent (centre 300, 200 in the window) turned a quarter clockwise: the child's
    // origin, (-190, -130) from the parent's middle, turns to (130, -190).
    {"quarter-turned parent", {0, 0}, AffineTransform::makeRotation(std::numbers::pi / 2), {}, {0, 0}, {430, 10}},
    {"translated child", {0, 0}, {}, AffineTransform::makeTranslation(7, -3), {0, 0}, {117, 67}},
};

TEST_F(UiTest, ConversionsFollowFramesBoundsAndTransforms)
{
    for (const auto& c : kConversions) {
        SCOPED_TRACE(c.name);
        auto window = std::make_shared<ui::Window>();
        auto parent = std::make_shared<ui::View>(Rect{100, 50, 400, 300});
        auto child = std::make_shared<ui::View>(Rect{10, 20, 100, 80});
        window->addSubview(parent);
        parent->addSubview(child);
        // The present size is passed back so that only the bounds origin changes. A new size would
        // also move the middle about which the parent's transform turns.
        parent->setBounds({c.parentBoundsOrigin, parent->bounds().size});
        parent->setTransform(c.parentTransform);
        child->setTransform(c.childTransform);

        // A null view stands for the window the child is in, so the result can be compared with
        // the row's window point.
        const Point w = child->convertPointTo(c.inChild, nullptr);
        expectPoint(w, c.inWindow);
        // The way back has to undo every step of the way out, so this checks the inverse of each
        // transform. The next line asks the same of the window, naming the child as the target.
        expectPoint(child->convertPointFrom(w, nullptr), c.inChild);
        expectPoint(window->convertPointTo(w, child.get()), c.inChild);
        // A rect converts as the bounding box of its corners; a point-sized rect is a point.
        expectRect(child->convertRectTo({c.inChild, {0, 0}}, window.get()), {c.inWindow, {0, 0}});
    }
}

TEST_F(UiTest, ConversionBetweenWindowsGoesThroughTheScreen)
{
    auto lower = std::make_shared<ui::Window>(Rect{0, 0, 1024, 768});
    auto upper = std::make_shared<ui::Window>(Rect{700, 660, 49, 49});
    auto inLower = std::make_shared<ui::View>(Rect{600, 600, 200, 100});
    lower->addSubview(inLower);
    // The point is at (600 + 110, 600 + 70) = (710, 670) on the screen, and taking away the upper
    // window's origin (700, 660) leaves (10, 10). The next line runs the same sum backwards.
    expectPoint(inLower->convertPointTo({110, 70}, upper.get()), {10, 10});
    expectPoint(upper->convertPointTo({10, 10}, inLower.get()), {110, 70});
    expectPoint(upper->convertPointToScreen({0, 0}), {700, 660});
}

TEST_F(UiTest, FrameIsTheBoundingBoxOfTheTransformedBounds)
{
    ui::View view(Rect{100, 100, 200, 100});
    // The turn is about the centre (200, 150). The 200 x 100 bounds then cover 100 x 200, so the
    // frame's origin is (200 - 50, 150 - 100) = (150, 50), while centre and bounds stay as they
    // were.
    view.setTransform(AffineTransform::makeRotation(std::numbers::pi / 2));
    expectRect(view.frame(), {150, 50, 100, 200});
    EXPECT_EQ(view.center(), (Point{200, 150}));
    expectRect(view.bounds(), {0, 0, 200, 100});
    // With a transform, setting the frame moves the centre and keeps the bounds.
    view.setFrame({0, 0, 10, 10});
    EXPECT_EQ(view.center(), (Point{5, 5}));
    expectRect(view.bounds(), {0, 0, 200, 100});
}

// A 100 x 100 child at (10, 20) in a 200 x 200 parent that grows to 300 x 260.
struct AutoresizeCase {
    const char* name;
    unsigned mask;
    Rect expected;
};

// The parent grows by 100 across and 60 down, and the parts named in the mask share that growth by
// their old lengths. With all three horizontal parts, 10 + 100 + 90 = 200 share 100, so the left
// margin gains 5 and the width 50. For height and top, 20 + 100 = 120 share 60, which adds 10 and
// 50 and leaves the bottom margin at 80.
const AutoresizeCase kAutoresize[] = {
    {"none keeps the frame", ui::AutoresizingNone, {10, 20, 100, 100}},
    {"flexible width takes all", ui::AutoresizingFlexibleWidth, {10, 20, 200, 100}},
    {"flexible left margin keeps the right margin", ui::AutoresizingFlexibleLeftMargin, {110, 20, 100, 100}},
    {"flexible height and top", ui::AutoresizingFlexibleHeight | ui::AutoresizingFlexibleTopMargin,
     // top 20 and height 100 share 60 as 20 : 100.
     {10, 30, 100, 150}},
    // Left 10, width 100, right 90 share 100 in proportion.
    {"all three horizontal parts",
     ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleRightMargin,
     {15, 20, 150, 100}},
    {"both margins centre it", ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin,
     {10 + 100 * 10.0 / 100, 20, 100, 100}},
};

TEST_F(UiTest, AutoresizingSharesTheSuperviewsGrowth)
{
    for (const auto& c : kAutoresize) {
        SCOPED_TRACE(c.name);
        auto parent = std::make_shared<ui::View>(Rect{0, 0, 200, 200});
        auto child = std::make_shared<ui::View>(Rect{10, 20, 100, 100});
        child->setAutoresizingMask(c.mask);
        // The child has to be in the tree before the parent's frame changes, because it is that
        // change which gets shared out.
        parent->addSubview(child);
        parent->setFrame({0, 0, 300, 260});
        expectRect(child->frame(), c.expected);
    }
}

TEST_F(UiTest, AutoresizingCanBeTurnedOffAndShrinksToZeroAtMost)
{
    auto parent = std::make_shared<ui::View>(Rect{0, 0, 200, 200});
    auto child = std::make_shared<ui::View>(Rect{0, 0, 200, 200});
    child->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    parent->addSubview(child);
    parent->setAutoresizesSubviews(false);
    // With autoresizing off the child keeps its width of 200 and now overhangs the parent by 100.
    // Turning it on again does not make up for this: the next resize applies just its own change
    // of -100, giving 200 - 100 = 100.
    parent->setFrame({0, 0, 100, 100});
    EXPECT_EQ(child->frame().size.width, 200);
    parent->setAutoresizesSubviews(true);
    parent->setFrame({0, 0, 0, 0});  // shrinks by 100 more
    EXPECT_EQ(child->frame().size.width, 100);
}

// A view whose overrides leave a trace a test can read. Its fitting size is fixed at 42 x 17
// whatever size is offered, so a test can tell it from any frame it sets.
class CountingView : public ui::View {
public:
    using View::View;
    void layoutSubviews() override { ++layouts; }
    gfx::Size sizeThatFits(gfx::Size) const override { return {42, 17}; }
    // Reads the window during the callback, so the record also shows that the view already belongs
    // to its new window when it is told.
    void didMoveToWindow() override { windowsSeen.push_back(window()); }
    int layouts = 0;
    // One entry for each callback, null when the view has left its window. The pointers are
    // compared and not followed.
    std::vector<ui::Window*> windowsSeen;
};

// New views start out needing a layout, so the first pass reaches both. Two requests before a pass
// count as one, and laying out the parent again does not lay out a child that asked for nothing.
// The child's own request, made by its new size, is still found when the pass starts at the
// parent.
TEST_F(UiTest, LayoutRunsOncePerRequestDownTheTree)
{
    auto parent = std::make_shared<CountingView>(Rect{0, 0, 100, 100});
    auto child = std::make_shared<CountingView>(Rect{0, 0, 10, 10});
    parent->addSubview(child);
    parent->layoutIfNeeded();
    EXPECT_EQ(parent->layouts, 1);
    EXPECT_EQ(child->layouts, 1);
    parent->layoutIfNeeded();
    EXPECT_EQ(parent->layouts, 1);
    parent->setNeedsLayout();
    parent->setNeedsLayout();
    parent->layoutIfNeeded();
    EXPECT_EQ(parent->layouts, 2);
    EXPECT_EQ(child->layouts, 1);
    child->setFrame({0, 0, 20, 20});  // a new size asks for a layout
    parent->layoutIfNeeded();
    EXPECT_EQ(child->layouts, 2);
}

TEST_F(UiTest, SizeToFitKeepsTheOrigin)
{
    CountingView view(Rect{30, 40, 1, 1});
    // The size comes from sizeThatFits above. Keeping the origin at (30, 40) while the view grows
    // from 1 x 1 to 42 x 17 means that its centre moves to (51, 48.5).
    view.sizeToFit();
    expectRect(view.frame(), {30, 40, 42, 17});
}

TEST_F(UiTest, SubviewOrderOperations)
{
    auto parent = std::make_shared<ui::View>();
    auto a = std::make_shared<ui::View>(), b = std::make_shared<ui::View>(), c = std::make_shared<ui::View>();
    a->setTag(1);
    b->setTag(2);
    c->setTag(3);
    // Spells the subviews from back to front as their tags, read anew at each call. Every step
    // below starts from the order the step before it left.
    auto order = [&] {
        std::string s;
        for (const auto& v : parent->subviews()) s += std::to_string(v->tag());
        return s;
    };
    parent->addSubview(a);
    parent->addSubview(b);
    parent->addSubview(c);
    EXPECT_EQ(order(), "123");
    parent->bringSubviewToFront(a.get());
    EXPECT_EQ(order(), "231");
    parent->sendSubviewToBack(c.get());
    EXPECT_EQ(order(), "321");
    // The moved view is taken out before its new place is found: "321" without 3 is "21", and 3
    // then goes straight after 2, giving "231". The next step takes out 1 and puts it before 2 in
    // the same way.
    parent->insertSubviewAbove(c, b.get());
    EXPECT_EQ(order(), "231");
    parent->insertSubviewBelow(a, b.get());
    EXPECT_EQ(order(), "123");
    parent->addSubview(a);  // re-adding moves it to the top
    EXPECT_EQ(order(), "231");
    // The arguments are positions in the list, not tags: the ends of "231" change places and the
    // middle stays.
    parent->exchangeSubviews(0, 2);
    EXPECT_EQ(order(), "132");
    EXPECT_EQ(parent->viewWithTag(3), c);
    c->removeFromSuperview();
    EXPECT_EQ(order(), "12");
    EXPECT_EQ(c->superview(), nullptr);
    // A view cannot become its own ancestor.
    a->addSubview(parent);
    EXPECT_TRUE(a->subviews().empty());
}

TEST_F(UiTest, MovingBetweenWindowsTellsEveryViewOfTheSubtree)
{
    auto w1 = std::make_shared<ui::Window>();
    auto w2 = std::make_shared<ui::Window>();
    auto parent = std::make_shared<ui::View>();
    auto child = std::make_shared<CountingView>();
    // There is no window yet, so this adds nothing to the child's record. Later moves are made on
    // the parent alone and reach the child through it.
    parent->addSubview(child);
    w1->addSubview(parent);
    w2->addSubview(parent);
    parent->removeFromSuperview();
    // Going straight from one window to the other gives one entry, with no null in between, so
    // there are three in all. The assertion stops the test before the indexing below if the count
    // differs.
    ASSERT_EQ(child->windowsSeen.size(), 3u);
    EXPECT_EQ(child->windowsSeen[0], w1.get());
    EXPECT_EQ(child->windowsSeen[1], w2.get());
    EXPECT_EQ(child->windowsSeen[2], nullptr);
}

TEST_F(UiTest, BadGeometryIsIgnored)
{
    ui::View view(Rect{1, 2, 3, 4});
    // One value that is not finite rejects the whole frame, including its usable 10 x 10 size. The
    // same holds for the centre on the next line, so the view keeps its first frame.
    view.setFrame({NAN, 0, 10, 10});
    view.setCenter({INFINITY, 0});
    expectRect(view.frame(), {1, 2, 3, 4});
    // Negative sizes are turned round instead of refused: x runs from 10 back to 10 - 4 = 6 and y
    // back to 10 - 6 = 4, leaving 4 x 6.
    view.setFrame({10, 10, -4, -6});  // standardized
    expectRect(view.frame(), {6, 4, 4, 6});
    // Alpha above the range is brought down to 1 instead of being ignored.
    view.setAlpha(7);
    EXPECT_EQ(view.alpha(), 1);
}

}  // namespace
