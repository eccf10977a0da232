/*
 * Checks CSPageControl's geometry, its response to taps and its drawing, using one control placed
 * in a visible window. Taps go through the shared application and reach the control by position,
 * so the window must be shown and the control added before a test body runs. The tests keep apart
 * the current page, the page whose dot is displayed and the count of value-changed events, because
 * setting a page from code, tapping, and deferring the display affect them differently.
 */
#include <memory>

#include "CSKits/CSPageControl.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "tests/app/CSKits/WidgetTestSupport.h"

namespace {

using gfx::Color;
using gfx::Rect;

// A page control 200 x 36 at the top left of a shown window, with 5 pages, counting its
// value-changed events.
class PageControlTest : public widgettest::WidgetTest {
protected:
    PageControlTest()
    {
        window_->makeKeyAndVisible();
        control_->setNumberOfPages(5);
        window_->addSubview(control_);
        control_->addTarget(ui::ControlEventValueChanged, [this](ui::Control&, const ui::Event*) { ++events_; });
    }

    std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>();
    // Its centre is (100, 18), which the tap positions and sampled pixels below rely on.
    std::shared_ptr<CSPageControl> control_ = std::make_shared<CSPageControl>(Rect{0, 0, 200, 36});
    int events_ = 0;
};

TEST_F(PageControlTest, SizesAndIndicatorPlaces)
{
    // Five dots of 6 and four gaps of 10 make 70. Centred in 200 the row starts at 65, so page 2
    // is at 65 + 2 * 16 = 97.
    EXPECT_EQ(control_->sizeForNumberOfPages(5), (gfx::Size{70, 6}));
    EXPECT_EQ(control_->rectForPageIndicator(2), (Rect{97, 0, 6, 6}));
    // Valid pages are 0 to 4; an index outside them gives an empty rectangle.
    EXPECT_EQ(control_->rectForPageIndicator(5), Rect{});
    EXPECT_EQ(control_->rectForPageIndicator(-1), Rect{});
    control_->setFrame({10, 20, 300, 4});
    // Fitting keeps the origin and takes the row's width, but the height becomes 36 rather than
    // the 6 of the dots.
    control_->sizeToFit();
    EXPECT_EQ(control_->frame(), (Rect{10, 20, 70, 36}));
    control_->setNumberOfPages(-3);
    EXPECT_EQ(control_->numberOfPages(), 0);

    ui::ScrollView scroll(Rect{0, 0, 500, 100});
    scroll.setContentSize({2500, 100});
    scroll.setContentOffset({1020, 0});
    // The count was just brought down to 0, so pages are needed again before a page can be chosen.
    // The offset 1020 over a width of 500 is 2.04, which gives page 2.
    control_->setNumberOfPages(5);
    control_->updatePageNumberForScrollView(scroll);
    EXPECT_EQ(control_->currentPage(), 2);
}

TEST_F(PageControlTest, CurrentPageFromCodeIsShownAtOnceWithoutEvent)
{
    // A page past the end is not pulled back to the last one, 4; the control stays on page 0.
    control_->setCurrentPage(7);
    EXPECT_EQ(control_->currentPage(), 0);
    // Deferral concerns taps only, so a page set from code moves the displayed dot at once even
    // with it on.
    control_->setDefersCurrentPageDisplay(true);
    control_->setCurrentPage(4);
    EXPECT_EQ(control_->currentPage(), 4);
    EXPECT_EQ(control_->displayedPage(), 4);
    EXPECT_EQ(events_, 0);
}

TEST_F(PageControlTest, TapsLeftOrRightOfTheCentreStepOnePage)
{
    struct Case {
        int page;
        double x;  // the row's centre is at 100
        int after;
        int events;
    };
    // At either end a tap outwards changes nothing and sends no event, as with page 0 at x 50 and
    // page 4 at x 150.
    const Case cases[] = {
        {0, 50, 0, 0}, {0, 150, 1, 1}, {2, 50, 1, 1}, {2, 150, 3, 1}, {4, 150, 4, 0}, {4, 50, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << " at " << c.x);
        control_->setCurrentPage(c.page);
        // Drops the event of the previous case's tap, so the count covers one tap.
        events_ = 0;
        ui::Application::shared().tap({c.x, 18});
        EXPECT_EQ(control_->currentPage(), c.after);
        EXPECT_EQ(control_->displayedPage(), c.after);
        EXPECT_EQ(events_, c.events);
    }
}

TEST_F(PageControlTest, DeferredDisplayKeepsTheOldDotUntilUpdated)
{
    control_->setDefersCurrentPageDisplay(true);
    ui::Application::shared().tap({150, 18});
    EXPECT_EQ(control_->currentPage(), 1);
    // The tap moves the page and sends its event, but the old dot stays until
    // updateCurrentPageDisplay() is called.
    EXPECT_EQ(control_->displayedPage(), 0);
    EXPECT_EQ(events_, 1);
    control_->updateCurrentPageDisplay();
    EXPECT_EQ(control_->displayedPage(), 1);
}

// The dots' colours along the row's middle line of a render on black.
TEST_F(PageControlTest, DrawsTheDotsAndNothingForAHiddenSinglePage)
{
    control_->setBackgroundColor(Color::blackColor());
    control_->setCurrentPage(1);
    const gfx::Image image = ui::Renderer::renderView(*control_);
    // Dots at x 65, 81, 97, ... (6 wide, 10 apart), y 15 to 21.
    EXPECT_TRUE(widgettest::near(image.pixel(84, 18), Color::whiteColor(), 0.05));
    EXPECT_TRUE(widgettest::near(image.pixel(68, 18), Color::white(0.3), 0.05));
    // Between the dots ending at 71 and starting at 81 only the background shows.
    EXPECT_TRUE(widgettest::near(image.pixel(76, 18), Color::blackColor()));
    widgettest::keepSnapshot(ui::Renderer::renderView(*control_, 2), "page_control");

    struct Case {
        bool hides;
        bool ink;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        control_->setNumberOfPages(1);
        control_->setHidesForSinglePage(c.hides);
        const gfx::Image single = ui::Renderer::renderView(*control_);
        // A single dot covers x 97 to 103, so 100 is its middle. The limit of 0.2 is passed by
        // both the dim and the white dot, and not by the black background.
        EXPECT_EQ(single.pixel(100, 18).red() > 0.2, c.ink) << c.hides;
    }
}

TEST_F(PageControlTest, ImagesSizeTheCellsAndPerPageImagesCanBeRemoved)
{
    gfx::Image eight = gfx::Image::filled(8, 8, Color::redColor());
    gfx::Image ten = gfx::Image::filled(10, 10, Color::blueColor());
    control_->setIndicatorDiameter(6);
    control_->setPageIndicatorImage(eight);
    // The image sets the cell size, not the diameter of 6. Below, the larger image of 10 wins over
    // the one of 8, and a diameter of 20 does not stretch the cell.
    EXPECT_EQ(control_->measuredIndicatorWidth(), 8);
    EXPECT_EQ(control_->measuredIndicatorHeight(), 8);
    control_->setBackgroundColor(Color::blackColor());
    const gfx::Image drawn = ui::Renderer::renderView(*control_);
    // Row 80 wide from 60, cells from y 14; the current page (0) is a white circle of the
    // cell's size, the others the image.
    EXPECT_TRUE(widgettest::near(drawn.pixel(64, 18), Color::whiteColor(), 0.05));
    // Close to the circle's left edge, where the pixel may be partly covered, hence the wider
    // tolerance.
    EXPECT_TRUE(widgettest::near(drawn.pixel(61, 18), Color::whiteColor(), 0.4));
    EXPECT_TRUE(widgettest::near(drawn.pixel(82, 18), Color::redColor(), 0.05));

    control_->setCurrentPageIndicatorImage(ten);
    control_->setIndicatorDiameter(20);
    EXPECT_EQ(control_->measuredIndicatorWidth(), 10);
    EXPECT_EQ(control_->measuredIndicatorHeight(), 10);

    control_->setImageforPage(ten, 3);
    // Page 9 does not exist among five pages, so the image is dropped rather than stored for
    // later.
    control_->setImageforPage(ten, 9);
    EXPECT_FALSE(control_->imageForPage(3).isNull());
    EXPECT_TRUE(control_->imageForPage(9).isNull());
    // A null image removes the page's own image.
    control_->setImageforPage(gfx::Image{}, 3);
    EXPECT_TRUE(control_->imageForPage(3).isNull());
}

}  // namespace
