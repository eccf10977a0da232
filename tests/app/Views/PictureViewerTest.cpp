/*
 * Puts generated pictures into the full-screen viewer in a 1024 x 768 window and checks the zoom
 * scales, frames and taps that result. The fixture installs its own application delegate, whose
 * floating button the viewer hides and shows again, and puts the earlier delegate back at the end.
 * The sizing cases follow one path: create the view, add it to the window, set a picture, run
 * layout, then read the zoom view. Taps are sent through the shared application, so they reach the
 * viewer the way a finger's touch would.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

#include "app/Views/GlobalButton.h"
#include "app/Views/ZKImageView.h"
#include "app/Views/ZKZoomingScrollView.h"
#include "app/ZKAppDelegate.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationMain.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using gfx::Rect;

// A shown window of the screen's size; an application delegate (for the floating button) while
// the case runs.
class PictureViewerTest : public widgettest::WidgetTest {
protected:
    // The earlier delegate is read in the initialiser list, before the body replaces it. Read any
    // later, it would be the fixture's own, and the destructor would restore the wrong one.
    PictureViewerTest() : previous_(ui::applicationDelegate())
    {
        ui::setApplicationDelegate(app_);
        window_->makeKeyAndVisible();
    }
    ~PictureViewerTest() override { ui::setApplicationDelegate(previous_); }

    static gfx::Image picture(int width, int height) { return gfx::Image::filled(width, height, gfx::Color::redColor()); }

    std::shared_ptr<ui::ApplicationDelegate> previous_;
    std::shared_ptr<ZKAppDelegate> app_ = std::make_shared<ZKAppDelegate>();
    std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>(Rect{0, 0, 1024, 768});
};

// The starting scale is the smaller of the two ratios of view to picture, but at most 1. For 1280
// x 300 that is min(1024/1280, 768/300) = 0.8, so the picture shows as 1024 x 240 with (768 - 240)
// / 2 = 264 points above it. The 400 x 300 picture could grow to 2.56 but stays at 1, centred at
// (312, 234).
TEST_F(PictureViewerTest, PictureStartsWholeAndCentredAndZoomsToTheIdiomsMaximum)
{
    struct Case {
        const char* name;
        int width, height;
        double minimum;
        Rect shown;
    };
    const Case cases[] = {
        {"smaller both ways", 400, 300, 1, {312, 234, 400, 300}},
        {"larger both ways", 2048, 1536, 0.5, {0, 0, 1024, 768}},
        {"wide", 2048, 512, 0.5, {0, 256, 1024, 256}},
        {"tall", 512, 1536, 0.5, {384, 0, 256, 768}},
        {"wider only", 1280, 300, 0.8, {0, 264, 1024, 240}},
    };
    // The maximum follows the idiom alone, whatever the picture's size; an unspecified idiom
    // counts like a phone.
    const std::pair<ui::UserInterfaceIdiom, double> idioms[] = {
        {ui::UserInterfaceIdiom::Pad, 4}, {ui::UserInterfaceIdiom::Phone, 3}, {ui::UserInterfaceIdiom::Unspecified, 3}};
    for (const auto& [idiom, maximum] : idioms) {
        // The idiom belongs to the shared device, not to the viewer, so it is set before the
        // viewers of the inner loop are created.
        ui::Device::currentDevice().setUserInterfaceIdiom(idiom);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " idiom " << int(idiom));
            // Each case needs a new viewer, because one that already has a picture ignores the
            // next.
            const auto viewer = ZKImageView::initWithFrame(window_->bounds());
            window_->addSubview(viewer);
            viewer->setImagewithBackground(picture(c.width, c.height), gfx::Color::blackColor());
            window_->layoutIfNeeded();
            const auto& zoom = *viewer->scrollView();
            EXPECT_DOUBLE_EQ(zoom.minimumZoomScale(), c.minimum);
            EXPECT_DOUBLE_EQ(zoom.zoomScale(), c.minimum);
            EXPECT_DOUBLE_EQ(zoom.maximumZoomScale(), maximum);
            const Rect shown = zoom.photoImageView()->frame();
            EXPECT_NEAR(shown.origin.x, c.shown.origin.x, 0.01);
            EXPECT_NEAR(shown.origin.y, c.shown.origin.y, 0.01);
            EXPECT_NEAR(shown.size.width, c.shown.size.width, 0.01);
            EXPECT_NEAR(shown.size.height, c.shown.size.height, 0.01);
            // The content always exceeds the visible area, so the picture bounces both ways.
            EXPECT_GT(zoom.contentSize().width, 0);
            viewer->removeFromSuperview();
        }
    }
}

TEST_F(PictureViewerTest, DoubleTapGoesStraightToTheMaximumAroundThePlaceAndBackFromIt)
{
    const auto zoom = ZKZoomingScrollView::initWithFrame(window_->bounds());
    window_->addSubview(zoom);
    zoom->setImage(picture(2048, 1536));
    window_->layoutIfNeeded();
    // The taps below are placed for this scale: screen (256, 192) divided by 0.5 is picture (512,
    // 384).
    ASSERT_DOUBLE_EQ(zoom->zoomScale(), 0.5);
    auto& app = ui::Application::shared();
    // Below the maximum: a double tap on the picture at screen (256, 192), picture (512, 384).
    app.tap({256, 192});
    app.tap({256, 192});
    settle();
    // At scale 4 the view covers 256 x 192 picture points, here 384 to 640 across and 288 to 480
    // down. That lies well inside the picture, so no edge keeps the tapped place from reaching the
    // middle.
    EXPECT_DOUBLE_EQ(zoom->zoomScale(), 4);
    // The tapped place is in the middle of the view.
    const gfx::Point middle = zoom->photoImageView()->convertPointToScreen({512, 384});
    EXPECT_NEAR(middle.x, 512, 1);
    EXPECT_NEAR(middle.y, 384, 1);
    // At the maximum: back to the whole picture.
    advance(1);
    // The pause before this pair keeps its taps from being counted together with the first two.
    app.tap({600, 300});
    app.tap({600, 300});
    settle();
    EXPECT_DOUBLE_EQ(zoom->zoomScale(), 0.5);
}

TEST_F(PictureViewerTest, ASecondPictureChangesNothingShown)
{
    const auto viewer = ZKImageView::initWithFrame(window_->bounds());
    window_->addSubview(viewer);
    const gfx::Image first = picture(400, 300);
    viewer->setImagewithBackground(first, std::nullopt);
    window_->layoutIfNeeded();
    const auto& zoom = *viewer->scrollView();
    const Rect before = zoom.photoImageView()->frame();
    // Had this picture been taken, the width would read 2048, the minimum scale 0.5 and the frame
    // the whole window, so each check below would notice.
    viewer->setImagewithBackground(picture(2048, 1536), gfx::Color::blackColor());
    window_->layoutIfNeeded();
    EXPECT_EQ(zoom.photoImageView()->image().pixelWidth(), 400);
    EXPECT_EQ(zoom.photoImageView()->frame(), before);
    EXPECT_DOUBLE_EQ(zoom.minimumZoomScale(), 1);
}

// Records the viewer's taps, as the conversation screen that closes it would.
class ViewerTapCounter : public ZKImageViewDelegate {
public:
    void tapHandler(ZKImageView&) override { ++taps; }
    int taps = 0;
};

TEST_F(PictureViewerTest, EveryTapReachesTheOwnerAtOnceAndTheFloatingButtonHidesMeanwhile)
{
    const auto button = app_->globalButton();
    ASSERT_FALSE(button->isHidden());
    auto viewer = ZKImageView::initWithFrame(window_->bounds());
    // Creating the viewer is enough to hide the button; it is not in the window yet.
    EXPECT_TRUE(button->isHidden());
    const auto owner = std::make_shared<ViewerTapCounter>();
    viewer->setDelegate(owner);
    viewer->setImagewithBackground(picture(400, 300), gfx::Color::blackColor());
    window_->addSubview(viewer);
    window_->layoutIfNeeded();
    // The first tap of a double tap closes at once: no wait for a second tap.
    ui::Application::shared().tap({512, 384});
    EXPECT_EQ(owner->taps, 1);
    ui::Application::shared().tap({512, 384});
    EXPECT_EQ(owner->taps, 2);
    EXPECT_TRUE(button->isHidden());
    // Leaving the screen brings the button back, whoever still holds the viewer.
    viewer->removeFromSuperview();
    // The local pointer still holds the viewer here, so the button's return depends on leaving the
    // window and not on the viewer being destroyed.
    EXPECT_FALSE(button->isHidden());
}

TEST_F(PictureViewerTest, AnUnreadablePictureOpensNoViewer)
{
    kvtest::TempDir dir;
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // viewer opens the file.
    std::ofstream(dir / "broken.jpg") << "\xFF\xD8\xFF not a picture";
    EXPECT_EQ(ZKImageView::viewerWithContentsOfFile(dir / "broken.jpg", window_->bounds(), gfx::Color::blackColor()),
              nullptr);
    EXPECT_EQ(ZKImageView::viewerWithContentsOfFile(dir / "missing.png", window_->bounds(), gfx::Color::blackColor()),
              nullptr);
    // Creating a viewer hides the button, so a failed attempt must not leave it hidden with
    // nothing on screen to bring it back.
    EXPECT_FALSE(app_->globalButton()->isHidden());
    const auto png = picture(40, 30).pngData();
    // Binary mode keeps bytes that look like line ends from being translated, which would damage
    // the PNG.
    std::ofstream(dir / "fine.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    const auto viewer = ZKImageView::viewerWithContentsOfFile(dir / "fine.png", window_->bounds(), gfx::Color::blackColor());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->scrollView()->photoImageView()->image().pixelWidth(), 40);
}

}  // namespace
