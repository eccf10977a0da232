// The screens' extensions of the platform's images, buttons, bar buttons and views.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/Helpers/UIBarButtonItem+Helpers.h"
#include "app/Helpers/UIButton+UIButtonHelpers.h"
#include "app/Helpers/UIImage+UIImageUtils.h"
#include "app/Helpers/UIView+ZKHelpers.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Text.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

class PlatformExtensions : public uitest::UiTest {};

// Pictures taller than 4:3 are fitted to a height of 1024, the others to a width of 768; a
// picture that fits already, or none, comes back as it was.
TEST_F(PlatformExtensions, AutoScaleFitsTheScreen)
{
    struct Case {
        double w, h;
        gfx::Size fitted;
    };
    const Case cases[] = {
        {1000, 2000, {512, 1024}},
        {2000, 1000, {768, 384}},
        {700, 1000, {700, 1000}},
        {600, 1024, {600, 1024}},   // tall, not higher than the screen
        {768, 700, {768, 700}},     // wide, not wider than the screen
        {1000, 1333, {768, 1023.744}},  // just under 4:3 counts as wide
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const gfx::Image image = gfx::Image::filled(int(c.w), int(c.h), gfx::Color::redColor());
        const gfx::Image fitted = UIImageUtils::autoScale(image);
        // A bitmap has whole pixels.
        EXPECT_NEAR(fitted.pixelWidth(), c.fitted.width, 0.5);
        EXPECT_NEAR(fitted.pixelHeight(), c.fitted.height, 0.5);
        if (c.fitted == image.size()) {
            EXPECT_EQ(fitted.surface(), image.surface());
        }
    }
    EXPECT_TRUE(UIImageUtils::autoScale({}).isNull());
}

// The room avatar by the number of member avatars: each avatar's middle shows its colour, the
// gaps and corners the background; none or five avatars leave the plain background.
TEST_F(PlatformExtensions, RoomAvatarPlacesUpToFourMembers)
{
    const std::vector<gfx::Color> colours = {gfx::Color::rgb(1, 0, 0), gfx::Color::rgb(0, 1, 0), gfx::Color::rgb(0, 0, 1),
                                             gfx::Color::rgb(1, 1, 0), gfx::Color::rgb(0, 1, 1)};
    struct Probe {
        double x, y;
        int colour;  // index into colours, -1 for the background
    };
    struct Case {
        std::size_t count;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {0, {{24.5, 24.5, -1}, {5, 5, -1}, {44, 44, -1}}},
        {1, {{24.5, 24.5, 0}, {5, 44, 0}, {48, 24.5, 0}}},
        {2, {{12.5, 24.5, 0}, {36.5, 24.5, 1}, {24.5, 24.5, -1}, {12.5, 5, -1}, {36.5, 44, -1}}},
        {3, {{24.5, 12.5, 0}, {12.5, 36.5, 1}, {36.5, 36.5, 2}, {5, 5, -1}, {44, 5, -1}}},
        {4, {{12.5, 12.5, 0}, {36.5, 12.5, 1}, {12.5, 36.5, 2}, {36.5, 36.5, 3}, {24.5, 24.5, -1}, {24.5, 5, -1}}},
        {5, {{12.5, 12.5, -1}, {36.5, 36.5, -1}, {24.5, 24.5, -1}}},
    };
    const gfx::Color background = gfx::Color::fromHex(UIImageUtils::kMucAvatarBackground);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<gfx::Image> avatars;
        for (std::size_t i = 0; i < c.count; ++i) avatars.push_back(gfx::Image::filled(40, 40, colours[i]));
        const gfx::Image avatar = UIImageUtils::imageforMucWithArray(avatars);
        ASSERT_EQ(avatar.size(), (gfx::Size{49, 49}));
        for (const Probe& p : c.probes) {
            SCOPED_TRACE(testing::Message() << "(" << p.x << ", " << p.y << ")");
            const gfx::Color want = p.colour < 0 ? background : colours[std::size_t(p.colour)];
            const gfx::Color got = avatar.pixel(int(p.x), int(p.y));
            EXPECT_NEAR(got.red(), want.red(), 0.01);
            EXPECT_NEAR(got.green(), want.green(), 0.01);
            EXPECT_NEAR(got.blue(), want.blue(), 0.01);
            EXPECT_NEAR(got.alpha(), 1, 0.01);
        }
    }
}

// A tinted picture is kept per picture, tint and scale: asked again it is the bitmap made the first
// time, and a different picture, tint, picture scale or screen scale is tinted anew (the same
// pixels as made afresh). A picture freed and another made in its place gets its own tint, and
// the kept pictures are bounded: after many others the first is made again.
TEST_F(PlatformExtensions, TintedPicturesAreKeptPerPictureTintAndScale)
{
    const double screen = gfx::Image::screenScale();
    const gfx::Color blue = gfx::Color::rgb(0, 0, 1);
    const gfx::Color red = gfx::Color::rgb(1, 0, 0);
    const gfx::Image grey = gfx::Image::filled(8, 8, gfx::Color::rgb(0.5, 0.5, 0.5));
    const gfx::Image first = UIImageUtils::imageWithGradientTintColor(grey, blue);
    const auto sameBitmap = [](const gfx::Image& a, const gfx::Image& b) {
        if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight() || a.scale() != b.scale())
            return false;
        for (int y = 0; y < a.pixelHeight(); ++y)
            for (int x = 0; x < a.pixelWidth(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y)) return false;
        return true;
    };
    struct Case {
        const char* name;
        gfx::Image picture;
        gfx::Color tint;
        double screen;
        bool kept;  // the first bitmap comes back
    };
    const Case cases[] = {
        {"same picture and tint", grey, blue, screen, true},
        {"same pixels, another image", gfx::Image::fromSurface(grey.surface(), 1), blue, screen, true},
        {"another picture", gfx::Image::filled(8, 8, gfx::Color::rgb(0.2, 0.9, 0.2)), blue, screen, false},
        {"another tint", grey, red, screen, false},
        {"another picture scale", gfx::Image::fromSurface(grey.surface(), 2), blue, screen, false},
        {"another screen scale", grey, blue, screen * 2, false},
        {"stretchable", grey.resizable({2, 2, 2, 2}), blue, screen, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gfx::Image::setScreenScale(c.screen);
        const gfx::Image got = UIImageUtils::imageWithGradientTintColor(c.picture, c.tint);
        const gfx::Image fresh = UIImageUtils::tintedPicture(c.picture, c.tint);
        gfx::Image::setScreenScale(screen);
        EXPECT_EQ(got.surface() == first.surface(), c.kept);
        EXPECT_TRUE(sameBitmap(got, fresh));
    }

    // Pictures made and freed one after another, each of its own colour, mostly at the address
    // the one before had.
    for (int i = 0; i < 64; ++i) {
        SCOPED_TRACE(i);
        const gfx::Image picture = gfx::Image::filled(8, 8, gfx::Color::rgb(i / 64.0, 1 - i / 64.0, 0.5));
        const gfx::Color tint = i % 2 ? blue : red;
        EXPECT_TRUE(sameBitmap(UIImageUtils::imageWithGradientTintColor(picture, tint),
                               UIImageUtils::tintedPicture(picture, tint)));
    }

    for (int i = 0; i < 2000; ++i)
        UIImageUtils::imageWithGradientTintColor(gfx::Image::filled(1, 1, gfx::Color::rgb(0, 0, 0)), blue);
    EXPECT_NE(UIImageUtils::imageWithGradientTintColor(grey, blue).surface(), first.surface());
}

// A button answers touches in its enlarged rectangle only when all four enlargements are set:
// three set keep its own bounds. A hidden button takes none.
TEST_F(PlatformExtensions, EnlargedButtonsTakeTouchesAroundThem)
{
    UIButtonHelpers::install();
    struct Case {
        const char* name;
        std::vector<const char*> keys;  // the enlargements set, each 10 points
        bool hidden;
        bool takesLeft;    // a touch 5 points left of the bounds
        bool takesBelow;   // 5 points below
        bool takesFarOff;  // 15 points right, outside any enlargement
    };
    using namespace UIButtonHelpers;
    const Case cases[] = {
        {"none", {}, false, false, false, false},
        {"all four", {kEnlargeTopKey, kEnlargeRightKey, kEnlargeBottomKey, kEnlargeLeftKey}, false, true, true, false},
        {"all but the left", {kEnlargeTopKey, kEnlargeRightKey, kEnlargeBottomKey}, false, false, false, false},
        {"all four, hidden", {kEnlargeTopKey, kEnlargeRightKey, kEnlargeBottomKey, kEnlargeLeftKey}, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto container = std::make_shared<ui::View>(gfx::Rect{0, 0, 300, 300});
        auto button = std::make_shared<ui::Button>(gfx::Rect{100, 100, 40, 20});
        container->addSubview(button);
        for (const char* key : c.keys) button->setAssociatedValue(key, 10.0);
        button->setHidden(c.hidden);
        const auto hits = [&](gfx::Point p) { return container->hitTest(p, nullptr) == button; };
        EXPECT_EQ(hits({95, 110}), c.takesLeft);
        EXPECT_EQ(hits({120, 125}), c.takesBelow);
        EXPECT_EQ(hits({155, 110}), c.takesFarOff);
        EXPECT_EQ(hits({120, 110}), !c.hidden);
    }
    auto button = std::make_shared<ui::Button>(gfx::Rect{100, 100, 40, 20});
    UIButtonHelpers::setEnlargeEdgeWithToprightbottomleft(*button, 1, 2, 3, 4);
    EXPECT_EQ(UIButtonHelpers::enlargedRect(*button), (gfx::Rect{-4, -1, 46, 24}));
}

// A bar button is at least 40 points wide, else as wide as its title; a tap calls its action.
TEST_F(PlatformExtensions, BarButtonsFitTheirTitle)
{
    const gfx::Font font = gfx::Font::systemFont(18);
    const std::string longTitle = "Send to everyone";
    struct Case {
        std::optional<std::string> title;
        double width;
    };
    const Case cases[] = {
        {std::string("OK"), 40},
        {std::nullopt, 40},
        {longTitle, gfx::Text::sizeOf(longTitle, font).width},
    };
    ASSERT_GT(cases[2].width, 40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.value_or("(none)"));
        int taps = 0;
        const auto item = UIBarButtonItemHelpers::itemWithTargetselectortitleimage(
            nullptr, "send", [&] { ++taps; }, c.title, {});
        auto button = std::dynamic_pointer_cast<ui::Button>(item->customView());
        ASSERT_TRUE(button);
        EXPECT_EQ(button->frame(), (gfx::Rect{0, 0, c.width, 32}));
        EXPECT_EQ(button->titleForState(ui::ControlStateNormal), c.title);
        button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        EXPECT_EQ(taps, 1);
    }
}

// The nearest controller above a view: the controller's root view answers the controller of the
// view around it, not its own.
TEST_F(PlatformExtensions, ViewControllerIsTheOneAboveTheView)
{
    auto outer = std::make_shared<ui::ViewController>();
    auto inner = std::make_shared<ui::ViewController>();
    outer->addChildViewController(inner);
    outer->view()->addSubview(inner->view());
    auto label = std::make_shared<ui::View>();
    inner->view()->addSubview(label);
    auto loose = std::make_shared<ui::View>();
    EXPECT_EQ(UIViewZKHelpers::viewController(*inner->view()), outer);
    EXPECT_EQ(UIViewZKHelpers::viewController(*label), inner);
    EXPECT_EQ(UIViewZKHelpers::viewController(*outer->view()), nullptr);
    EXPECT_EQ(UIViewZKHelpers::viewController(*loose), nullptr);
}

}  // namespace
