// Windows placed in the screen's fixed, portrait coordinate space: where the orientation shows
// them, where their touches land and which way a drag over them reads.
#include "platform/graphics/Image.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

class FixedSpaceWindow : public uitest::UiTest {};

// (orientation, a fixed frame) -> where the user sees its middle and its own origin, the
// window's colour drawn there with the main window's beside it, and a tap there reaching it.
TEST_F(FixedSpaceWindow, ShowsAndTakesTouchesWhereTheOrientationPutsIt)
{
    struct Case {
        const char* name;
        int orientation;
        gfx::Rect frame;            // fixed space
        gfx::Point screenMiddle;    // where the user sees the frame's middle
        gfx::Point screenOfOrigin;  // where the window's own (0, 0) corner shows
    };
    const Case cases[] = {
        // Landscape right: fixed x up from the bottom, fixed y from the left.
        {"right", 3, {20, 310, 49, 49}, {334.5, 723.5}, {310, 748}},
        // Landscape left: fixed x down from the top, fixed y from the right.
        {"left", 4, {700, 660, 49, 49}, {339.5, 724.5}, {364, 700}},
        // Any other orientation lays the fixed space on the screen unturned.
        {"portrait", 1, {700, 660, 49, 49}, {724.5, 684.5}, {700, 660}},
    };
    auto main = std::make_shared<ui::Window>();
    main->setBackgroundColor(gfx::Color::whiteColor());
    main->makeKeyAndVisible();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Application::shared().setStatusBarOrientation(c.orientation);
        auto window = std::make_shared<ui::Window>(c.frame);
        window->setUsesFixedCoordinateSpace(true);
        window->setWindowLevel(ui::WindowLevelStatusBar);
        window->setBackgroundColor(gfx::Color::redColor());
        window->setHidden(false);
        EXPECT_EQ(window->frame(), c.frame);

        const gfx::Point middle = window->convertPointToScreen({24.5, 24.5});
        EXPECT_NEAR(middle.x, c.screenMiddle.x, 1e-9);
        EXPECT_NEAR(middle.y, c.screenMiddle.y, 1e-9);
        const gfx::Point origin = window->convertPointToScreen({0, 0});
        EXPECT_NEAR(origin.x, c.screenOfOrigin.x, 1e-9);
        EXPECT_NEAR(origin.y, c.screenOfOrigin.y, 1e-9);

        const gfx::Image screen = ui::Renderer::renderScreen(1);
        EXPECT_GT(screen.pixel(int(c.screenMiddle.x), int(c.screenMiddle.y)).red(), 0.9);
        EXPECT_LT(screen.pixel(int(c.screenMiddle.x), int(c.screenMiddle.y)).green(), 0.1);
        // 30 points off the middle, either way, is the main window again.
        EXPECT_GT(screen.pixel(int(c.screenMiddle.x) + 30, int(c.screenMiddle.y)).green(), 0.9);
        EXPECT_GT(screen.pixel(int(c.screenMiddle.x), int(c.screenMiddle.y) - 30).green(), 0.9);

        // The application's routing: a tap on the middle reaches the fixed window, one beside
        // it the main window.
        int fixedTaps = 0;
        int mainTaps = 0;
        window->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([&](ui::GestureRecognizer&) { ++fixedTaps; }));
        auto mainTap = std::make_shared<ui::TapGestureRecognizer>([&](ui::GestureRecognizer&) { ++mainTaps; });
        main->addGestureRecognizer(mainTap);
        ui::Application::shared().tap(c.screenMiddle);
        advance(1);
        ui::Application::shared().tap({c.screenMiddle.x + 30, c.screenMiddle.y});
        advance(1);
        EXPECT_EQ(fixedTaps, 1);
        EXPECT_EQ(mainTaps, 1);
        main->removeGestureRecognizer(mainTap.get());
        window->setHidden(true);
    }
}

// A drag over a fixed window reads in the window's space: to the right as the user sees it is
// fixed y up in landscape right and fixed y down in landscape left.
TEST_F(FixedSpaceWindow, DragsReadInTheFixedSpace)
{
    struct Case {
        int orientation;
        gfx::Point translation;  // after a drag of 40 points right and 20 down on the screen
    };
    const Case cases[] = {{3, {-20, 40}}, {4, {20, -40}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        ui::Application::shared().setStatusBarOrientation(c.orientation);
        auto window = std::make_shared<ui::Window>(gfx::Rect{300, 400, 200, 200});
        window->setUsesFixedCoordinateSpace(true);
        window->setHidden(false);
        gfx::Point seen;
        auto pan = std::make_shared<ui::PanGestureRecognizer>([&](ui::GestureRecognizer& r) {
            seen = static_cast<ui::PanGestureRecognizer&>(r).translationInView(window.get());
        });
        window->addGestureRecognizer(pan);
        const gfx::Point from = window->convertPointToScreen({100, 100});
        drag(from, {from.x + 40, from.y + 20});
        EXPECT_NEAR(seen.x, c.translation.x, 1e-9);
        EXPECT_NEAR(seen.y, c.translation.y, 1e-9);
        window->setHidden(true);
    }
}

}  // namespace
