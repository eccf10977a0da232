/*
 * Exercises buttons, labels, image views and the activity indicator, with touches sent through the
 * shared application and time moved by the fixture's advance. The fixture places one button in a
 * key window and registers a named target for each touch event, so a test reads the sequence of
 * events from `named` and clears it between steps. Layout cases call layoutIfNeeded before reading
 * subview frames, because changed titles, images and insets have to be laid out first.
 */
#include <string>
#include <vector>

#include "platform/graphics/Text.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

using gfx::Point;
using gfx::Rect;
using ui::TouchPhase;

class ControlTest : public uitest::UiTest {
protected:
    ControlTest()
    {
        window->addSubview(button);
        window->makeKeyAndVisible();
        button->addTarget(ui::ControlEventAllEvents, [this](ui::Control& c, const ui::Event*) {
            // Which events arrive is read back from the highlighted flag and the order.
            events.push_back(c.isHighlighted() ? "hi" : "lo");
        });
        for (auto [event, label] : {std::pair{ui::ControlEventTouchDown, "down"},
                                    {ui::ControlEventTouchUpInside, "upInside"},
                                    {ui::ControlEventTouchUpOutside, "upOutside"},
                                    {ui::ControlEventTouchDragExit, "exit"},
                                    {ui::ControlEventTouchDragEnter, "enter"},
                                    {ui::ControlEventTouchCancel, "cancel"}}) {
            // The fixture is the target and the label the action name, a pair the removal test
            // uses to look up and drop single entries. The label is copied into `l` because C++17
            // does not let a lambda capture a structured binding directly.
            button->addTarget(this, label, event, [this, l = label](ui::Control&, const ui::Event*) { named.push_back(l); });
        }
    }

    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<ui::Button> button = std::make_shared<ui::Button>(Rect{100, 100, 80, 40});
    std::vector<std::string> events;
    std::vector<std::string> named;
};

struct TrackCase {
    const char* name;
    std::vector<Point> moves;  // after touch-down at (120, 120); lifts at the last point
    std::vector<std::string> named;
};

TEST_F(ControlTest, TouchUpInsideAllowsAMarginAroundTheBounds)
{
    // The button covers x 100 to 180 and y 100 to 140. With 70 points of margin the limits are 250
    // and 210, so (240, 200) still counts as inside, while (400, 400) leaves and gives an exit.
    const TrackCase cases[] = {
        {"tap", {}, {"down", "upInside"}},
        {"drag within 70 points still counts as inside", {{240, 200}}, {"down", "upInside"}},
        {"drag far away is outside", {{400, 400}}, {"down", "exit", "upOutside"}},
        {"out and back in", {{400, 400}, {150, 150}}, {"down", "exit", "enter", "upInside"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        named.clear();
        auto& app = ui::Application::shared();
        app.sendTouch(TouchPhase::Began, {120, 120});
        EXPECT_TRUE(button->isHighlighted());
        // Starts at the touch-down point, so a case without moves lifts where it began.
        Point last{120, 120};
        for (Point p : c.moves) {
            app.sendTouch(TouchPhase::Moved, p);
            last = p;
        }
        app.sendTouch(TouchPhase::Ended, last);
        EXPECT_EQ(named, c.named);
        EXPECT_FALSE(button->isHighlighted());
        advance(1);
    }
}

TEST_F(ControlTest, TapViewHitsTheMiddleOfAMovedView)
{
    // The window's frame and bounds have different origins, so window and screen coordinates
    // differ: the button's middle at y 120 shows at 120 - 50 + 100 = 170. tapView has to convert
    // the point or it would miss the middle.
    window->setFrame({0, 100, 1024, 668});
    window->setBounds({0, 50, 1024, 668});
    ui::Application::shared().tapView(*button);
    EXPECT_EQ(named, (std::vector<std::string>{"down", "upInside"}));
}

TEST_F(ControlTest, CancelledTouchAndDisabledControl)
{
    auto& app = ui::Application::shared();
    app.sendTouch(TouchPhase::Began, {120, 120});
    app.sendTouch(TouchPhase::Cancelled, {120, 120});
    // A cancelled touch ends with cancel alone, with neither of the two touch-up events, although
    // the point is inside the button.
    EXPECT_EQ(named, (std::vector<std::string>{"down", "cancel"}));
    named.clear();
    button->setEnabled(false);
    app.tap({120, 120});
    EXPECT_TRUE(named.empty());
    EXPECT_EQ(button->state(), ui::ControlStateDisabled);
}

TEST_F(ControlTest, TargetsCanBeRemovedByNameAndEvent)
{
    EXPECT_EQ(button->actionsForTarget(this, ui::ControlEventTouchUpInside), (std::vector<std::string>{"upInside"}));
    button->removeTarget(this, "upInside", ui::ControlEventTouchUpInside);
    // With an empty action name the removal goes by target and event, so "down" is dropped without
    // being named. A tap on the spot sends just these two of the named events, so nothing may be
    // recorded afterwards.
    button->removeTarget(this, {}, ui::ControlEventTouchDown);
    ui::Application::shared().tap({120, 120});
    EXPECT_TRUE(named.empty());
    int changes = 0;
    button->addTarget(ui::ControlEventValueChanged, [&](ui::Control&, const ui::Event*) { ++changes; });
    // Sends the event straight to its targets, with no touch involved.
    button->sendActionsForControlEvents(ui::ControlEventValueChanged);
    EXPECT_EQ(changes, 1);
}

// Highlighted is given a title but no colour, and selected a colour but no title, so each state
// takes one value of its own and one from normal.
TEST_F(ControlTest, PerStateValuesFallBackToNormal)
{
    button->setTitle("Send", ui::ControlStateNormal);
    button->setTitle("Sending", ui::ControlStateHighlighted);
    button->setTitleColor(gfx::Color::redColor(), ui::ControlStateNormal);
    button->setTitleColor(gfx::Color::blueColor(), ui::ControlStateSelected);
    EXPECT_EQ(button->currentTitle(), "Send");
    EXPECT_EQ(button->titleLabel()->text(), "Send");
    ui::Application::shared().sendTouch(TouchPhase::Began, {120, 120});
    EXPECT_EQ(button->currentTitle(), "Sending");
    EXPECT_EQ(button->titleLabel()->text(), "Sending");
    EXPECT_EQ(button->currentTitleColor(), gfx::Color::redColor());
    // The touch is lifted before selecting, so the button is in the selected state alone and not
    // highlighted as well.
    ui::Application::shared().sendTouch(TouchPhase::Ended, {120, 120});
    button->setSelected(true);
    EXPECT_EQ(button->currentTitle(), "Send");
    EXPECT_EQ(button->titleLabel()->textColor(), gfx::Color::blueColor());
    button->setTitle(std::nullopt, ui::ControlStateNormal);
    // With the normal title gone there is nothing to fall back to, and the result is an empty
    // string; the highlighted title is not borrowed.
    EXPECT_EQ(button->currentTitle(), "");
}

TEST_F(ControlTest, ImageAndTitleSitSideBySideInTheInsetContent)
{
    const gfx::Image image = gfx::Image::filled(20, 10, gfx::Color::redColor());
    button->setImage(image, ui::ControlStateNormal);
    button->setTitle("OK", ui::ControlStateNormal);
    button->setContentEdgeInsets({0, 10, 0, 0});
    button->layoutIfNeeded();
    const double titleWidth = gfx::Text::sizeOf("OK", button->titleLabel()->font()).width;
    const Rect img = button->imageView()->frame();
    const Rect title = button->titleLabel()->frame();
    // Content (10, 0, 70, 40); image and title centred together in it.
    EXPECT_NEAR(img.origin.x, 10 + (70 - 20 - titleWidth) / 2, 1e-9);
    // The image is 10 high in 40 points of content, so it starts at (40 - 10) / 2 = 15.
    EXPECT_EQ(img.origin.y, 15);
    EXPECT_NEAR(title.origin.x, img.maxX(), 1e-9);
    // Image insets shift the image only.
    button->setImageEdgeInsets({0, -8, 0, 8});
    button->layoutIfNeeded();
    // Left -8 with right 8 moves the image 8 points to the left; the title must stay where it was.
    EXPECT_NEAR(button->imageView()->frame().origin.x, img.origin.x - 8, 1e-9);
    EXPECT_NEAR(button->titleLabel()->frame().origin.x, title.origin.x, 1e-9);
    const gfx::Size fit = button->sizeThatFits({});
    // The fitting width is the left content inset, the image and the title; the opposite image
    // insets cancel out.
    EXPECT_NEAR(fit.width, 10 + 20 + titleWidth, 1e-9);
    button->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
    // The image insets are reset so that the left-aligned image starts exactly at the content's
    // edge, x = 10.
    button->setImageEdgeInsets({});
    button->layoutIfNeeded();
    EXPECT_EQ(button->imageView()->frame().origin.x, 10);
}

class FixedTitleButton : public ui::Button {
public:
    using Button::Button;
    // The content rectangle is ignored, so the title frame is fixed whatever the insets, image or
    // text; layout must go through this override for the test below to pass.
    Rect titleRectForContentRect(const Rect&) const override { return Rect{11, 0, 29, 49}; }
};

TEST_F(ControlTest, SubclassesPlaceTheTitleThemselves)
{
    auto b = std::make_shared<FixedTitleButton>(Rect{0, 0, 49, 49});
    b->setTitle("Chat", ui::ControlStateNormal);
    b->layoutIfNeeded();
    EXPECT_EQ(b->titleLabel()->frame(), (Rect{11, 0, 29, 49}));
}

TEST_F(ControlTest, LabelSizesToItsTextAndLineCount)
{
    ui::Label label(Rect{0, 0, 100, 20});
    label.setFont(gfx::Font::systemFont(14));
    label.setText("A fairly long text that has to wrap over several lines");
    // No line count has been set yet, and the label measures as one line: the width limit of 100
    // does not shorten the result.
    const gfx::Size one = label.sizeThatFits({100, 0});
    EXPECT_NEAR(one.width, gfx::Text::sizeOf(label.text(), label.font()).width, 1e-9);
    label.setNumberOfLines(2);
    const gfx::Size two = label.sizeThatFits({100, 0});
    EXPECT_LE(two.width, 100);
    // The descender is subtracted because it counts as negative below the baseline, so the
    // difference is the full height of a line.
    const double pitch = label.font().ascender() - label.font().descender();
    EXPECT_NEAR(two.height, 2 * pitch, 0.5);
    // Zero lifts the line limit, so the text needs more height than the two lines allowed before.
    label.setNumberOfLines(0);
    EXPECT_GT(label.sizeThatFits({100, 0}).height, two.height);
    label.setText("");
    EXPECT_EQ(label.sizeThatFits({100, 0}), (gfx::Size{0, 0}));
}

TEST_F(ControlTest, ImageViewPlacesItsImageByContentMode)
{
    const Rect b{0, 0, 100, 100};
    const gfx::Size wide{200, 100};
    // Fit takes the smaller scale, 100 / 200 = 0.5, giving 100 by 50 with 25 points above. Fill
    // takes the larger, 1, so the image stays 200 wide and overhangs by 50 on each side.
    // BottomRight does not scale: 100 - 10 = 90.
    EXPECT_EQ(ui::ImageView::placement(ui::ContentMode::ScaleAspectFit, wide, b), (Rect{0, 25, 100, 50}));
    EXPECT_EQ(ui::ImageView::placement(ui::ContentMode::ScaleAspectFill, wide, b), (Rect{-50, 0, 200, 100}));
    EXPECT_EQ(ui::ImageView::placement(ui::ContentMode::BottomRight, {10, 10}, b), (Rect{90, 90, 10, 10}));
    EXPECT_EQ(ui::ImageView::placement(ui::ContentMode::ScaleToFill, wide, b), b);
    ui::ImageView view(gfx::Image::filled(30, 20, gfx::Color::redColor()));
    EXPECT_EQ(view.frame(), (Rect{0, 0, 30, 20}));
}

TEST_F(ControlTest, ActivityIndicatorTurnsWithTheClockWhileAnimating)
{
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    EXPECT_EQ(spinner->bounds().size, (gfx::Size{37, 37}));
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    advance(ui::ActivityIndicatorView::kStepInterval * 3 + 0.001);
    // One step per timer firing; a manual-clock jump fires a late timer once.
    EXPECT_GE(spinner->step(), 1);
    // The step is kept at this moment, since the exact count depends on how the clock jump fired
    // the timer; after stopping, another second must leave it unchanged.
    const int step = spinner->step();
    spinner->stopAnimating();
    advance(1);
    EXPECT_EQ(spinner->step(), step);
    EXPECT_TRUE(spinner->isHidden());
    // With this off, stopping leaves the indicator on screen, where the earlier stop hid it.
    spinner->setHidesWhenStopped(false);
    spinner->startAnimating();
    spinner->stopAnimating();
    EXPECT_FALSE(spinner->isHidden());
}

}  // namespace
