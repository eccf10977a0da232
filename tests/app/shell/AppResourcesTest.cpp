// The built bundle holds a picture for every skin the application's code names as a literal: a
// name passed to skinImage or bubbleSkin (directly or as either side of a choice) or a path
// "Resource/Skins/<name>". A missing one draws nothing, and what should lie under it shows
// through (the organisation tree's sticky rows and every chat bubble did). Text drawn on a skin
// reads on it: the bundle's own pictures, not a test's, are measured against the colours the
// screens give that text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "tests/support/TestSupport.h"

namespace {

std::set<std::string> skinNamesInSources(const std::filesystem::path& root)
{
    static const std::regex direct(R"re((?:skinImage|bubbleSkin)\(\s*"([A-Za-z0-9_]+)"\s*\))re");
    static const std::regex choice(
        R"re((?:skinImage|bubbleSkin)\([^;"]*\?\s*"([A-Za-z0-9_]+)"\s*:\s*"([A-Za-z0-9_]+)"\s*\))re");
    static const std::regex path(R"re("Resource/Skins/([A-Za-z0-9_]+)")re");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".cpp") continue;
        std::ifstream in(entry.path());
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (const std::regex* pattern : {&direct, &choice, &path}) {
            for (std::sregex_iterator it(text.begin(), text.end(), *pattern), end; it != end; ++it) {
                for (std::size_t group = 1; group < it->size(); ++group) {
                    if ((*it)[group].matched) names.insert((*it)[group].str());
                }
            }
        }
    }
    return names;
}

std::filesystem::path builtSkins()
{
    return std::filesystem::path(KV_DB_TEMPLATE_DIR).parent_path() / "Resource" / "Skins";
}

TEST(AppResources, EverySkinTheCodeNamesIsDrawn)
{
    const auto names = skinNamesInSources(kvtest::sourceDir() / "src" / "app");
    // The scan finds the names it must (a broken pattern would pass an empty set).
    ASSERT_TRUE(names.count("org_dept_bg") && names.count("org_dept_bg_pre") && names.count("chat_send_nor") &&
                names.count("tips_failed"));
    const auto skins = builtSkins();
    for (const auto& name : names) {
        EXPECT_TRUE(std::filesystem::is_regular_file(skins / (name + ".png"))) << name;
    }
}

// WCAG's relative luminance of a colour (its sRGB channels made linear).
double skinTextLuminance(const gfx::Color& c)
{
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

double skinTextContrast(const gfx::Color& a, const gfx::Color& b)
{
    const double la = skinTextLuminance(a), lb = skinTextLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

gfx::Color rgb255(int r, int g, int b) { return gfx::Color::rgb(r / 255.0, g / 255.0, b / 255.0); }

// A text colour the screens put on a skin, over the part of the picture where that text lies
// (fractions of its width and height), and the least contrast it needs: WCAG's 4.5:1 for body
// text, 3:1 for large text (18 points, or 14 bold) and for text whose colour reaches no more
// (a mid grey reaches about 4:1 even on white).
struct SkinText {
    const char* skin;
    const char* text;
    gfx::Color color;
    double minimum;
    double left = 0.25, top = 0.25, right = 0.75, bottom = 0.75;
};

TEST(AppResources, TextReadsOnTheSkinsUnderIt)
{
    const gfx::Color barBlue = rgb255(0, 122, 251);
    const SkinText cases[] = {
        // The navigation bars: the bar buttons (18 points) and the bold 17-point title, along
        // the bar's whole width.
        {"CSNavigationBar_bg", "bar button title", barBlue, 3, 0, 0.2, 1, 0.8},
        {"CSNavigationBar_bg", "the platform's back button", gfx::Color::rgb(0, 0.48, 1), 3, 0, 0.2, 1, 0.8},
        {"CSNavigationBar_bg", "bar title", gfx::Color::blackColor(), 3, 0, 0.2, 1, 0.8},
        // The chat bubbles' 17-point message text.
        {"chat_send_nor", "own message", gfx::Color::whiteColor(), 4.5},
        {"chat_send_press", "own message, pressed", gfx::Color::whiteColor(), 4.5},
        {"chat_recive_nor", "peer's message", gfx::Color::blackColor(), 4.5},
        {"chat_recive_press", "peer's message, pressed", gfx::Color::blackColor(), 4.5},
        // The more-actions list's rows: black titles, white while pressed.
        {"chat_more_nor", "action title", gfx::Color::blackColor(), 4.5},
        {"chat_more_pre", "action title, pressed", gfx::Color::whiteColor(), 4.5},
        // The app manager's add button (bold 13 points): white on the add look, grey on the
        // remove look.
        {"appList_add", "add title", gfx::Color::whiteColor(), 4.5},
        {"appList_add_undo", "remove title (grey)", gfx::Color::grayColor(), 3},
        // The department list's title button (bold 17 points).
        {"org_titleButton", "department list title", rgb255(0, 122, 255), 3},
        // Department rows: the bold 16-point name and the 13-point grey member count.
        {"org_dept_bg", "department name", rgb255(0x4d, 0x4d, 0x4d), 4.5},
        {"org_dept_bg_pre", "opened department name", rgb255(0x4d, 0x4d, 0x4d), 4.5},
        {"org_dept_bg", "member count (grey)", rgb255(0x80, 0x80, 0x80), 3},
        // Message list rows: the name, the stamp and the grey preview.
        {"msg_cell_background_nor", "row name", rgb255(35, 35, 35), 4.5},
        {"msg_cell_background_pre", "row name, pressed", rgb255(35, 35, 35), 4.5},
        {"msg_cell_background_nor", "row stamp", rgb255(87, 87, 87), 4.5},
        {"msg_cell_background_nor", "row preview (grey)", rgb255(139, 139, 139), 3},
        // A room row's unread count (white, 12 points) on its mark.
        {"muc_unreadCount", "unread count", gfx::Color::whiteColor(), 4.5, 0.3, 0.3, 0.7, 0.7},
        // The dock: the selected item's blue 12-point title under its icon.
        {"tabbar_separate_selected_bg", "selected dock title", rgb255(0, 122, 255), 3},
        // The own photo's edit band: the white 12-point caption, over a white photo at worst.
        {"info_avatar_edit", "photo edit caption", gfx::Color::whiteColor(), 4.5, 0.1, 0.8, 0.9, 0.95},
    };
    for (const SkinText& c : cases) {
        SCOPED_TRACE(std::string(c.skin) + ": " + c.text);
        const gfx::Image picture = gfx::Image::fromFile(builtSkins() / (std::string(c.skin) + ".png"));
        ASSERT_FALSE(picture.isNull());
        double worst = 21;
        const int w = picture.pixelWidth(), h = picture.pixelHeight();
        // Every pixel of small pictures; a grid of about 64 x 64 samples over large ones.
        const int stepX = std::max(1, w / 64), stepY = std::max(1, h / 64);
        for (int y = int(c.top * h); y < std::max(int(c.top * h) + 1, int(c.bottom * h)); y += stepY) {
            for (int x = int(c.left * w); x < std::max(int(c.left * w) + 1, int(c.right * w)); x += stepX) {
                // The picture over a white backdrop (what a translucent skin lies on at worst
                // for light text; the screens under these skins are white).
                const gfx::Color p = picture.pixel(x, y);
                const double a = p.alpha();
                const gfx::Color shown =
                    gfx::Color::rgb(p.red() * a + (1 - a), p.green() * a + (1 - a), p.blue() * a + (1 - a));
                worst = std::min(worst, skinTextContrast(c.color, shown));
            }
        }
        EXPECT_GE(worst, c.minimum) << "contrast " << worst << ":1";
    }
}

}  // namespace
