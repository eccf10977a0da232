/*
 * Checks the banner that slides into a list, the prompt panel with its texts and spinner, and the
 * status strip. The banner tests show a panel in a window's list view, move the clock by hand and
 * then look at its frame, its parent view and the number of disappearance notices. As the hide
 * timer and the slide both run on that clock, each test has to advance it before looking. The
 * prompt and strip tests need no window and compare frames and visibility directly. One test
 * renders both banner styles and reads single pixels.
 */
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "app/Views/InfoPanel.h"
#include "app/Views/PromptPanel.h"
#include "app/Views/ZKLoadingView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Text.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/app/shell/AppShellFixture.h"

namespace {

using gfx::Color;
using gfx::Rect;

// A shown window with a 400-point wide list view at its top left, under the manual clock.
class BannerTest : public widgettest::WidgetTest {
protected:
    BannerTest()
    {
        // Provided before any banner is shown. The red part of 0.17 is what lets the render test
        // tell this picture by a value below 0.3 from the list's 0.9.
        widgettest::provideSkin("alert_header_view_bg", {40, 30}, Color::rgb(0.17, 0.18, 0.2));
        window_->makeKeyAndVisible();
        window_->addSubview(list_);
    }
    // Counts from the start of the test, so a loop over several banners has to compare with the
    // number it took beforehand.
    int disappeared() const { return recorder_.count(kInfoPanelDidDisappear); }

    std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>();
    std::shared_ptr<ui::View> list_ = std::make_shared<ui::View>(Rect{0, 0, 400, 300});
    apptest::Recorder recorder_;
};

TEST_F(BannerTest, FrameAndHidingFollowTypeButtonTitleAndTime)
{
    struct Case {
        const char* what;
        int type;
        std::optional<std::string> buttonTitle;
        std::optional<double> hideAfter;  // none: the form without a time
        Rect frame;
        // No value means that the banner stays until it is hidden by hand.
        std::optional<double> hidesAt;
    };
    // The dark style is inset by 2 points, so its width is 400 - 2 * 2 = 396, while the light one
    // fills the width. Without a given time a banner leaves after 3 s, unless it has a button
    // title. A time of zero or less keeps it in place.
    const Case cases[] = {
        {"dark, no button", 0, std::nullopt, std::nullopt, {2, 2, 396, 30}, 3},
        {"light, a button title", 1, "Retry", std::nullopt, {0, 0, 400, 33}, std::nullopt},
        {"light, 4 s", 1, std::nullopt, 4.0, {0, 0, 400, 33}, 4},
        {"zero", 1, std::nullopt, 0.0, {0, 0, 400, 33}, std::nullopt},
        {"negative", 0, std::nullopt, -1.0, {2, 2, 396, 30}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = disappeared();
        const auto panel =
            c.hideAfter
                ? InfoPanel::showPanelInViewtypetitlebuttonTitlehideAfter(*list_, c.type, "A member came",
                                                                          c.buttonTitle, *c.hideAfter)
                : InfoPanel::showPanelInViewtypetitlebuttonTitle(*list_, c.type, "A member came", c.buttonTitle);
        EXPECT_EQ(panel->frame(), c.frame);
        EXPECT_EQ(panel->superview(), list_.get());
        // Holds for the "Retry" row too: a button title changes the timing but creates no button.
        EXPECT_EQ(panel->button(), nullptr);
        // The title is centred and its top rounded down to a whole point. With a line height of
        // 17, a 30-point banner would give 15 - 8.5 = 6.5, hence 6.
        const double lineHeight = gfx::Font::systemFont(14).lineHeight();
        EXPECT_EQ(panel->titleLabel()->frame(),
                  (Rect{0, std::floor(c.frame.height() / 2 - lineHeight / 2), c.frame.width(), lineHeight}));
        EXPECT_EQ(panel->titleLabel()->attributedText()->colorAt(0),
                  c.type == 0 ? Color::whiteColor() : Color::blackColor());
        if (c.hidesAt) {
            // Stops 0.01 s before the time and then steps to 0.01 s after it, so a timer that is
            // off by more than that in either direction fails.
            advance(*c.hidesAt - 0.01);
            EXPECT_EQ(panel->superview(), list_.get());
            advance(0.02);  // the exit transition has begun: off the top, still in the view
            EXPECT_EQ(panel->frame().minY(), -c.frame.height());
            EXPECT_EQ(panel->superview(), list_.get());
            // The notice waits for the end of the exit transition, so the count must not have
            // moved yet.
            EXPECT_EQ(disappeared(), before);
            advance(0.25);
            EXPECT_EQ(panel->superview(), nullptr);
            EXPECT_EQ(disappeared(), before + 1);
        } else {
            advance(10);
            EXPECT_EQ(panel->superview(), list_.get());
            // Hides the banner by hand, so that both branches reach the final count with exactly
            // one disappearance.
            panel->hidePanel();
            advance(0.3);
        }
        // Runs on well after the exit to show that the notice isn't posted a second time.
        advance(5);
        EXPECT_EQ(disappeared(), before + 1);
    }
}

TEST_F(BannerTest, HidingCancelsTheScheduleAndAReleasedBannerNeverFires)
{
    const auto panel = InfoPanel::showPanelInViewtypetitlebuttonTitle(*list_, 1, "Creating", std::nullopt);
    EXPECT_TRUE(panel->hideScheduled());
    advance(1);
    panel->hidePanel();
    EXPECT_FALSE(panel->hideScheduled());
    // Reaches 6 s in all, past the 3 s at which the cancelled schedule would have fired, and the
    // count has to stay at one.
    advance(5);
    EXPECT_EQ(disappeared(), 1);
    EXPECT_EQ(recorder_.object(kInfoPanelDidDisappear), panel);

    // Only a weak pointer is kept, so once this statement ends the view tree holds the banner. If
    // the pending schedule owned it too, the check after the removal would find it alive.
    std::weak_ptr<InfoPanel> weak =
        InfoPanel::showPanelInViewtypetitlebuttonTitle(*list_, 1, "Gone before its time", std::nullopt);
    weak.lock()->removeFromSuperview();
    EXPECT_TRUE(weak.expired());
    advance(5);
    EXPECT_EQ(disappeared(), 1);
}

TEST_F(BannerTest, ATouchHidesOnlyWhenTheDelegateAsks)
{
    struct Catcher : InfoPanelDelegate {
        explicit Catcher(bool catches) : catches(catches) {}
        bool infoPanelShoudCatchTouchs() override { return catches; }
        bool catches;
    };
    // Overrides nothing and so tests the interface's default answer, which must leave the banner
    // in place.
    struct Silent : InfoPanelDelegate {};
    Catcher yes(true), no(false);
    Silent silent;
    struct Case {
        const char* what;
        InfoPanelDelegate* delegate;
        bool hides;
    };
    const Case cases[] = {
        {"none", nullptr, false}, {"not asking", &silent, false}, {"no", &no, false}, {"yes", &yes, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The negative time switches off the automatic hiding, so a banner that goes away here can
        // only have been hidden by the touch.
        const auto panel =
            InfoPanel::showPanelInViewtypetitlebuttonTitlehideAfter(*list_, 1, "Tap me", std::nullopt, -1);
        panel->setDelegate(c.delegate);
        advance(0.3);  // slid in
        // The list sits at the window's top left, so this point lies inside the 400 by 33 banner.
        ui::Application::shared().tap({200, 15});
        advance(0.3);
        EXPECT_EQ(panel->superview() == nullptr, c.hides);
        // Takes away a banner that stayed, so the next case's tap can't land on it.
        panel->removeFromSuperview();
    }
}

TEST_F(BannerTest, TitleLabelKeepsItsOwnCopy)
{
    InfoTitleLabel label(Rect{0, 0, 200, 20});
    auto text = std::make_shared<gfx::AttributedString>("Room created", Color::redColor());
    label.setAttributedText(text);
    const auto held = label.attributedText();
    // Compares pointers, not contents: the label must hold another object with the same string,
    // set in the label's own font.
    EXPECT_NE(held, text);
    EXPECT_EQ(held->string(), "Room created");
    EXPECT_EQ(held->font(), label.font());
    label.setAttributedText(held);  // its own text back: kept, not copied again
    EXPECT_EQ(label.attributedText(), held);
}

TEST_F(BannerTest, DarkAndLightBannersRender)
{
    list_->setBackgroundColor(Color::rgb(0.9, 0.9, 1));
    gfx::AttributedString failed("Loading the rooms failed", Color::whiteColor());
    // Colours the first seven characters, the word "Loading", so the snapshot shows a title with
    // two colours.
    failed.addColor(Color::rgb(1, 0.6, 0.6), 0, 7);
    InfoPanel::showPanelInViewtypeattributedTitlebuttonTitlehideAfter(*list_, 0, failed, std::nullopt, 0);
    advance(0.3);
    const gfx::Image dark = ui::Renderer::renderView(*list_, 1);
    EXPECT_LT(dark.pixel(5, 16).red(), 0.3);  // the dark picture behind the text
    widgettest::keepSnapshot(ui::Renderer::renderView(*list_, 2), "banner_dark");

    // This view is never put into a window, so the banner also has to work in a detached one.
    const auto list2 = std::make_shared<ui::View>(Rect{0, 0, 400, 100});
    list2->setBackgroundColor(Color::rgb(0.9, 0.9, 1));
    InfoPanel::showPanelInViewtypetitlebuttonTitlehideAfter(*list2, 1, "A member left", std::nullopt, 0);
    advance(0.3);
    const gfx::Image light = ui::Renderer::renderView(*list2, 1);
    EXPECT_EQ(light.pixel(5, 16), Color::whiteColor());
    // The light banner is 33 points high, so row 32 is its last.
    EXPECT_EQ(light.pixel(5, 32).hex(), 0xD1D1D1u);  // the hairline along the bottom
    bool ink = false;
    // Looks for any dark pixel across the middle, because where the strokes fall depends on the
    // font.
    for (int x = 150; x < 250 && !ink; ++x) ink = light.pixel(x, 16).red() < 0.5;
    EXPECT_TRUE(ink);  // the black title in the middle
    widgettest::keepSnapshot(ui::Renderer::renderView(*list2, 2), "banner_light");
}

class PromptPanelTest : public widgettest::WidgetTest {};

TEST_F(PromptPanelTest, LayoutCentresTheBlockWithAndWithoutTexts)
{
    const double mainLine = gfx::Font::systemFont(17).lineHeight();
    const double detailLine = gfx::Font::systemFont(13).lineHeight();
    const std::string longDetail = "Pull down to load the rooms again, or start a new room from the menu above";
    // Measured at the detail label's fixed width of 190, which also explains its left edge in a
    // 600-point panel: (600 - 190) / 2 = 205.
    const double detailWrapped =
        gfx::Text::sizeOf(longDetail, gfx::Font::systemFont(13), {190, 0}, gfx::LineBreakMode::WordWrap).height;
    struct Case {
        std::string text, detail;
        double content;  // the block's height
        double detailHeight;
    };
    // The picture part counts 100, a text adds its line and 14, and a detail adds its wrapped
    // height and 13. An empty detail adds nothing to the block, though its label keeps the height
    // of one line.
    const Case cases[] = {
        {"", "", 100, detailLine},
        {"No rooms", "", 100 + mainLine + 14, detailLine},
        {"No rooms", longDetail, 100 + mainLine + 14 + detailWrapped + 13, detailWrapped},
    };
    ui::View list(Rect{0, 0, 600, 500});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + "/" + c.detail);
        auto panel = PromptPanel::promptWithImagetextdetailinView(gfx::Image{}, c.text, c.detail, list);
        // The view passed in only supplies the width; adding the panel to it is left to the
        // caller.
        EXPECT_EQ(panel->superview(), nullptr);
        EXPECT_EQ(panel->frame(), (Rect{0, 0, 600, kPromptPanelHeight}));
        panel->forceToLayoutSubviews();
        // The forced layout places the subviews but leaves the panel marked as needing layout.
        EXPECT_TRUE(panel->needsLayout());
        // Without texts the block is 100 high, so the picture starts at (200 - 100) / 2 = 50 and
        // the text label at 50 + 80 + 14 = 144.
        EXPECT_EQ(panel->imageView()->frame(), (Rect{250, (200 - c.content) / 2, 100, 80}));
        EXPECT_EQ(panel->textLabel()->frame(), (Rect{0, (200 - c.content) / 2 + 94, 600, mainLine}));
        EXPECT_EQ(panel->detailLabel()->frame(),
                  (Rect{205, panel->textLabel()->frame().maxY() + 13, 190, c.detailHeight}));
        // Spinner and loading text form one centred line.
        const Rect spinner = panel->activityView()->frame();
        const Rect load = panel->loadLabel()->frame();
        EXPECT_EQ(panel->loadLabel()->text(), apptest::tableText("31", "STR_PUBLIC_LODING"));
        EXPECT_DOUBLE_EQ(load.minX(), spinner.maxX() + 6);
        EXPECT_NEAR(spinner.minX() - 0, 600 - load.maxX(), 1e-9);
    }
}

TEST_F(PromptPanelTest, OnlyLoadTypeOneShowsTheSpinner)
{
    auto panel = PromptPanel::promptWithImagetextdetail(gfx::Image{}, "No messages", "");
    // With no view to take a width from, the panel is 1024 wide.
    EXPECT_EQ(panel->frame().width(), 1024);
    // Going 1, 0, 1 shows that the switch works both ways. The later values, up to the largest a
    // byte can hold, all behave as "not loading".
    for (const int type : {1, 0, 1, 2, 3, 255}) {
        SCOPED_TRACE(type);
        panel->setLoadType(std::uint8_t(type));
        const bool loading = type == 1;
        EXPECT_EQ(panel->imageView()->isHidden(), loading);
        EXPECT_EQ(panel->textLabel()->isHidden(), loading);
        EXPECT_EQ(panel->detailLabel()->isHidden(), loading);
        EXPECT_EQ(panel->activityView()->isAnimating(), loading);
        EXPECT_EQ(panel->activityView()->isHidden(), !loading);
        EXPECT_EQ(panel->loadLabel()->isHidden(), !loading);
    }
    panel->doneLoadingData();
    // Follows a load type of 255, so the 2 can only have been set by doneLoadingData.
    EXPECT_EQ(panel->loadType(), 2);
}

TEST_F(PromptPanelTest, StatusStripKeepsItsFrameInEveryOrientation)
{
    ZKLoadingView strip(Rect{0, 44, 300, 20});
    strip.setText(apptest::tableText("31", "STR_PUBLIC_LoginIn"));
    for (const int orientation : {1, 2, 3, 4}) {
        strip.rotateToOrientation(orientation);
        // The frame from the constructor doesn't survive: whatever the orientation, the strip
        // moves to the origin and becomes 328 wide, and only its height of 20 stays.
        EXPECT_EQ(strip.frame(), (Rect{0, 0, 328, 20})) << orientation;
        EXPECT_EQ(strip.textLabel()->frame(), (Rect{0, 0, 328, 20}));
    }
    EXPECT_EQ(strip.text(), apptest::tableText("31", "STR_PUBLIC_LoginIn"));
    EXPECT_EQ(strip.textLabel()->font().pointSize(), 12);
}

}  // namespace
