// Draws the application bundle's generated resources into the folder given as the only argument:
// the skin pictures of the table below (Resource/Skins/<name>.png), a picture for every emoticon
// the bundle's face.plist names (Resource/Face/<fileName>) and the new-message sound
// (Resource/Sound/msg_coming.wav, a short two-tone chime at 8 kHz). Nothing binary is kept in
// the source tree: every picture is drawn here from its line in the table. The pictures that
// show a thing (a speech bubble, a gear, a chevron, ...) take its glyph from the packaged icon
// font (tools/IconFont.h), drawn from the glyph's outline.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "platform/audio/WavFile.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Text.h"
#include "tools/IconFont.h"

namespace {

// The glyphs of the packaged icon font the skins use, by their names in that set.
enum Glyph : char32_t {
    kNoGlyph = 0,
    kGlyphAccountTree = 0xe97a,
    kGlyphAdd = 0xe145,
    kGlyphAndroid = 0xe859,
    kGlyphApps = 0xe5c3,
    kGlyphArrowDropDown = 0xe5c5,
    kGlyphArrowDropUp = 0xe5c7,
    kGlyphArticle = 0xef42,
    kGlyphBusiness = 0xe0af,
    kGlyphCampaign = 0xef49,
    kGlyphChat = 0xe0b7,
    kGlyphChatBubbleOutline = 0xe0cb,
    kGlyphChevronRight = 0xe5cc,
    kGlyphClose = 0xe5cd,
    kGlyphCode = 0xe86f,
    kGlyphDescription = 0xe873,
    kGlyphDrafts = 0xe151,
    kGlyphExpandLess = 0xe5ce,
    kGlyphExpandMore = 0xe5cf,
    kGlyphFolderZip = 0xeb2c,
    kGlyphForum = 0xe0bf,
    kGlyphGroups = 0xf233,
    kGlyphHtml = 0xeb7e,
    kGlyphImage = 0xe3f4,
    kGlyphInfo = 0xe88e,
    kGlyphInsertDriveFile = 0xe24d,
    kGlyphLocationOn = 0xe0c8,
    kGlyphMenuBook = 0xea19,
    kGlyphMic = 0xe029,
    kGlyphMood = 0xe7f2,
    kGlyphMovie = 0xe02c,
    kGlyphMusicNote = 0xe405,
    kGlyphNewspaper = 0xeb81,
    kGlyphNotifications = 0xe7f4,
    kGlyphPhotoCamera = 0xe412,
    kGlyphPictureAsPdf = 0xe415,
    kGlyphRadioButtonUnchecked = 0xe836,
    kGlyphRefresh = 0xe5d5,
    kGlyphRestaurant = 0xe56c,
    kGlyphSettings = 0xe8b8,
    kGlyphSimCard = 0xe32b,
    kGlyphSlideshow = 0xe41b,
    kGlyphSmartphone = 0xe32c,
    kGlyphStar = 0xe838,
    kGlyphTableChart = 0xe265,
    kGlyphWidgets = 0xe1bd,
};

enum class Shape {
    Fill, Round, Circle, Portrait, Badge, FileIcon, SwitchOn, Arrow, DockIcon, Bubble, Delete, Plus, Disc, EditBand,
    SentBubble, ReceivedBubble, Bar, RimmedRound,
    Glyph,         // the glyph in the colour, its design square centred on the picture
    GlyphFit,      // the glyph's ink fitted to the picture, for small marks (arrows, chevrons)
    GlyphOnRound,  // a white glyph on a rounded square of the colour (logos, list pictures)
    GlyphOnDisc,   // a white glyph on a disc of the colour (marks and small buttons)
    Wordmark,      // the glyph and the product's name beside it, in the colour
};

struct Skin {
    const char* name;
    Shape shape;
    double width;
    double height;
    std::uint32_t color;  // 0xRRGGBB
    Glyph glyph = kNoGlyph;
};

// Every skin picture the shell names, with its look.
const Skin kSkins[] = {
    // The navigation bars: a light bar with a hairline along its bottom edge, so that the blue
    // bar buttons and the black title read on it.
    {"CSNavigationBar_bg", Shape::Bar, 1024, 44, 0xf7f7f8},
    {"login_background", Shape::Fill, 1024, 768, 0x474747},
    {"portrait_default", Shape::Portrait, 80, 80, 0x8fa8c8},
    {"notReachable", Shape::Badge, 25, 25, 0xe8a317},
    {"tips_failed", Shape::Badge, 37, 37, 0xd9363e},
    {"black_tips_ok", Shape::Circle, 37, 37, 0x3cb371},
    // The dark banner's background (stretched around 15-point caps), the refresh header's
    // arrow and the page dots.
    {"alert_header_view_bg", Shape::Round, 40, 30, 0x2b2f33},
    {"refresh_arrow", Shape::Arrow, 23, 60, 0x8a8a8a},
    {"dot_nor", Shape::Disc, 8, 8, 0xb8b8b8},
    {"dot_hightlight", Shape::Disc, 8, 8, 0x4a90d9},
    {"button_on", Shape::SwitchOn, 49, 19, 0x3c9df0},
    {"button_off", Shape::Round, 49, 19, 0xb8bcc2},
    {"globalButton_add", Shape::Plus, 49, 49, 0x1677e8},
    {"globalButton_add_press", Shape::Plus, 49, 49, 0x0d4f9c},
    {"globalButton_bg", Shape::Disc, 49, 49, 0x2f8f5b},
    // File pictures: a page with the kind's glyph in the kind's colour.
    {"my_file_doc", Shape::FileIcon, 40, 48, 0x2b579a, kGlyphDescription},
    {"my_file_html", Shape::FileIcon, 40, 48, 0xe44d26, kGlyphHtml},
    {"my_file_jpg", Shape::FileIcon, 40, 48, 0x2e8b57, kGlyphImage},
    {"my_file_ppt", Shape::FileIcon, 40, 48, 0xd24726, kGlyphSlideshow},
    {"my_file_music", Shape::FileIcon, 40, 48, 0x9b59b6, kGlyphMusicNote},
    {"my_file_mov", Shape::FileIcon, 40, 48, 0x34495e, kGlyphMovie},
    {"my_file_rar", Shape::FileIcon, 40, 48, 0x8e6e3c, kGlyphFolderZip},
    {"my_file_txt", Shape::FileIcon, 40, 48, 0x66757f, kGlyphArticle},
    {"my_file_xls", Shape::FileIcon, 40, 48, 0x217346, kGlyphTableChart},
    {"my_file_pdf", Shape::FileIcon, 40, 48, 0xc0392b, kGlyphPictureAsPdf},
    {"my_file_unknow", Shape::FileIcon, 40, 48, 0x7f8c8d, kGlyphInsertDriveFile},
    {"my_file_apk", Shape::FileIcon, 40, 48, 0x6f9a1f, kGlyphAndroid},
    {"my_file_java", Shape::FileIcon, 40, 48, 0x5382a1, kGlyphCode},
    // The input bar: its background and field, its camera and emoticon buttons, and the
    // more-actions list's button (normal and pressed).
    {"brt_response_background", Shape::Fill, 21, 21, 0xf2f3f5},
    {"brt_response_field", Shape::Round, 27, 47, 0xffffff},
    {"chat_camera_nor", Shape::Glyph, 32, 32, 0x6d7a85, kGlyphPhotoCamera},
    {"chat_camera_pre", Shape::Glyph, 32, 32, 0x2b6fd6, kGlyphPhotoCamera},
    {"chat_emotion_nor", Shape::Glyph, 32, 32, 0x6d7a85, kGlyphMood},
    {"chat_emotion_pre", Shape::Glyph, 32, 32, 0x2b6fd6, kGlyphMood},
    {"chat_more_nor", Shape::Fill, 180, 45, 0xf7f7f7},
    {"chat_more_pre", Shape::Fill, 180, 45, 0x2b6fd6},
    // Row pictures of the message and room lists, and the default avatars.
    {"online", Shape::Portrait, 49, 49, 0x4a90d9},
    {"corp_online", Shape::Portrait, 49, 49, 0x3cb39b},
    {"msg_sys", Shape::GlyphOnRound, 49, 49, 0xe8a317, kGlyphNotifications},
    {"msg_brt", Shape::GlyphOnRound, 49, 49, 0x9b59b6, kGlyphCampaign},
    {"msg_ext_readed", Shape::GlyphOnRound, 49, 49, 0x8e7cc3, kGlyphDrafts},
    {"msg_system", Shape::GlyphOnRound, 49, 49, 0xf0a830, kGlyphInfo},
    {"msg_muc_unread", Shape::GlyphOnRound, 49, 49, 0x95a5a6, kGlyphGroups},
    // The inline icons of list previews.
    {"recent_icon_voice", Shape::Glyph, 18, 18, 0x2e86de, kGlyphMic},
    {"recent_icon_image", Shape::Glyph, 18, 18, 0x27ae60, kGlyphImage},
    // Presence badges over avatars: dots for the states, a phone and a building for the
    // mobile and company logins.
    {"web", Shape::Disc, 14, 14, 0x1e90ff},
    {"iphone_online", Shape::GlyphFit, 14, 14, 0x2ecc71, kGlyphSmartphone},
    {"busy", Shape::Disc, 14, 14, 0xd9363e},
    {"away", Shape::Disc, 14, 14, 0xf1c40f},
    {"corp", Shape::GlyphFit, 14, 14, 0x16a085, kGlyphBusiness},
    // The dock: the menu icons (normal grey, selected blue) on a 71-point square, the selection
    // background (dark, so that the selected blue reads on it), the count-free unread dot; the
    // app-manager button of the detail area.
    {"tab_bar_msg_nor", Shape::DockIcon, 71, 71, 0xbababa, kGlyphChat},
    {"tab_bar_msg_pre", Shape::DockIcon, 71, 71, 0x007aff, kGlyphChat},
    {"tab_bar_org_nor", Shape::DockIcon, 71, 71, 0xbababa, kGlyphAccountTree},
    {"tab_bar_org_pre", Shape::DockIcon, 71, 71, 0x007aff, kGlyphAccountTree},
    {"tab_bar_unCorp_nor", Shape::DockIcon, 71, 71, 0xbababa, kGlyphBusiness},
    {"tab_bar_unCorp_pre", Shape::DockIcon, 71, 71, 0x007aff, kGlyphBusiness},
    {"tab_bar_muc_nor", Shape::DockIcon, 71, 71, 0xbababa, kGlyphGroups},
    {"tab_bar_muc_pre", Shape::DockIcon, 71, 71, 0x007aff, kGlyphGroups},
    {"tab_bar_setting_nor", Shape::DockIcon, 71, 71, 0xbababa, kGlyphSettings},
    {"tabbar_separate_selected_bg", Shape::Fill, 24, 71, 0x262628},
    {"msg_cell_badge", Shape::Disc, 12, 12, 0xff3b30},
    {"app_default", Shape::GlyphFit, 23, 20, 0x8a8a8a, kGlyphApps},
    {"app_pressed", Shape::GlyphFit, 23, 20, 0x4a4a4a, kGlyphApps},
    // The emoticon preview bubble (its pointer at the bottom) and the panel's delete key.
    {"emoticonPreview_background", Shape::Bubble, 80, 120, 0xffffff},
    {"emotion_delete", Shape::Delete, 38, 28, 0x8a8a8a},
    // The settings rows' arrow and the about page's logo.
    {"cell_arrow", Shape::GlyphFit, 10, 15, 0xb4b4ba, kGlyphChevronRight},
    {"about_logo", Shape::GlyphOnRound, 120, 120, 0x1677e8, kGlyphForum},
    // The contact card: the default photos (own company, others) and the own photo's edit band.
    {"info_avatar", Shape::Portrait, 90, 90, 0x4a90d9},
    {"info_avatar1", Shape::Portrait, 90, 90, 0x3cb39b},
    {"info_avatar_edit", Shape::EditBand, 90, 90, 0x000000},
    // The app panel and the app manager: the default channel icons (list, shortcut), the
    // unread dot, the edit mode's close button, the product logo and the add/remove buttons.
    {"wapchannel_default_1", Shape::GlyphOnRound, 50, 50, 0x5b8def, kGlyphWidgets},
    {"wapchannel_default_2", Shape::GlyphOnRound, 62, 62, 0x5b8def, kGlyphWidgets},
    {"muc_unreadCount", Shape::Disc, 13, 13, 0xd9302a},
    {"close", Shape::GlyphOnDisc, 28, 28, 0x5a5a5a, kGlyphClose},
    {"kovalt_logo", Shape::Wordmark, 82, 24, 0x1677e8, kGlyphForum},
    {"appList_add", Shape::Round, 70, 30, 0x1e7e45},
    {"appList_add_undo", Shape::RimmedRound, 70, 30, 0xf2f2f2},
    // The message list rows: their backgrounds, the failed-send icon and the empty-list picture.
    {"msg_cell_background_nor", Shape::Fill, 8, 83, 0xffffff},
    {"msg_cell_background_pre", Shape::Fill, 8, 83, 0xd9e6f5},
    {"sendMsgFailed", Shape::Badge, 16, 16, 0xd9363e},
    {"msg_none", Shape::Glyph, 96, 96, 0xd5d5d5, kGlyphChatBubbleOutline},
    // The organisation tree and the picker: department row backgrounds (stretched over the
    // row; an opened top-level department in blue), the open/closed arrows, the check boxes of
    // departments and people, the picker's expand button, the strip's closing placeholder, the
    // title button and arrow of the department list, the empty-list pictures and the mark of a
    // partner company not loaded yet.
    {"org_dept_bg", Shape::Fill, 8, 44, 0xf4f4f4},
    {"org_dept_bg_pre", Shape::Fill, 8, 44, 0xdde9f7},
    {"dept_open", Shape::GlyphFit, 14, 14, 0x6d6d6d, kGlyphExpandMore},
    {"dept_open1", Shape::GlyphFit, 14, 14, 0x2b6fd6, kGlyphExpandMore},
    {"dept_close", Shape::GlyphFit, 14, 14, 0x8a8a8a, kGlyphChevronRight},
    {"dept_checked", Shape::Circle, 24, 24, 0x1677e8},
    {"dept_unchecked", Shape::Glyph, 24, 24, 0xb0b0b0, kGlyphRadioButtonUnchecked},
    {"checkbox_selected", Shape::Circle, 24, 24, 0x1677e8},
    {"checkbox_nor", Shape::Glyph, 24, 24, 0xb0b0b0, kGlyphRadioButtonUnchecked},
    {"expand_normal", Shape::GlyphOnRound, 38, 38, 0x2b6fd6, kGlyphExpandLess},
    {"expand_press", Shape::GlyphOnRound, 38, 38, 0x1d5bb0, kGlyphExpandLess},
    {"expand_gray", Shape::GlyphOnRound, 38, 38, 0xc8c8c8, kGlyphExpandLess},
    {"last_Portrait", Shape::Round, 49, 49, 0xeeeeee},
    {"org_titleButton", Shape::Round, 180, 36, 0xeef3fa},
    {"Org_Arrow", Shape::GlyphFit, 12, 12, 0x007aff, kGlyphArrowDropDown},
    {"Org_Arrow_pre", Shape::GlyphFit, 12, 12, 0x0064c8, kGlyphArrowDropUp},
    {"corp_nonedata", Shape::Glyph, 96, 96, 0xd5d5d5, kGlyphBusiness},
    {"none", Shape::Disc, 14, 14, 0xb8b8b8},
    {"muc_nonedata", Shape::Glyph, 96, 96, 0xd5d5d5, kGlyphGroups},
    // The member grid: the administrator's mark, a member's delete button and the add place.
    {"AdminFlag", Shape::GlyphOnDisc, 18, 18, 0xf39c12, kGlyphStar},
    {"contact_delete", Shape::GlyphOnDisc, 24, 24, 0xd9363e, kGlyphClose},
    {"membersList_add", Shape::Plus, 49, 49, 0xb8b8b8},
    // The conversation: the retry button of a failed send and a voice clip's unread mark; the
    // composer's add-receivers button.
    {"sendMsgFailedForButton", Shape::Badge, 22, 22, 0xd9363e},
    {"voice_unread", Shape::Disc, 8, 8, 0xff3b30},
    {"new_brt_add_nor", Shape::Plus, 30, 30, 0x1677e8},
    // The lock-code keypad's backgrounds.
    {"Keyboard_button", Shape::Fill, 8, 8, 0xe9ebee},
    {"Keyboard_label", Shape::Fill, 8, 8, 0xffffff},
    // The web page's bar buttons.
    {"webView_refresh", Shape::Glyph, 30, 30, 0x2b6fd6, kGlyphRefresh},
    {"webView_refresh_pre", Shape::Glyph, 30, 30, 0x1d5bb0, kGlyphRefresh},
    {"webView_close", Shape::Glyph, 30, 30, 0x2b6fd6, kGlyphClose},
    {"webView_close_pre", Shape::Glyph, 30, 30, 0x1d5bb0, kGlyphClose},
    {"web_close_nor", Shape::Glyph, 30, 30, 0x6d7a85, kGlyphClose},
    {"web_close_pre", Shape::Glyph, 30, 30, 0x4a4a4a, kGlyphClose},
    // The chat bubbles (stretched around 30-point caps): the own messages at the right with
    // their pointer on the right, the peer's at the left; darker while pressed. The own
    // bubble's blue is dark enough for its white text.
    {"chat_send_nor", Shape::SentBubble, 64, 64, 0x2b6fd6},
    {"chat_send_press", Shape::SentBubble, 64, 64, 0x1d5bb0},
    {"chat_recive_nor", Shape::ReceivedBubble, 64, 64, 0xffffff},
    {"chat_recive_press", Shape::ReceivedBubble, 64, 64, 0xdedede},
    // The pin of a shared location in a message.
    {"location", Shape::Glyph, 40, 40, 0xe74c3c, kGlyphLocationOn},
};

kvicons::IconFont* gIconFont = nullptr;

// Fills the glyph in the context's fill colour (see IconFont::fillGlyph); false, with a word on
// the standard error, when the font lacks it.
bool fillGlyph(gfx::Context& context, Glyph glyph, const gfx::Rect& box, bool fitInk)
{
    if (gIconFont && gIconFont->fillGlyph(context, glyph, box, fitInk)) return true;
    std::cerr << "the icon font has no glyph U+" << std::hex << std::uint32_t(glyph) << std::dec << "\n";
    return false;
}

// The square of `side` centred on the picture.
gfx::Rect centredSquare(const Skin& skin, double side)
{
    return {(skin.width - side) / 2, (skin.height - side) / 2, side, side};
}

gfx::Image draw(const Skin& skin)
{
    const auto context = gfx::Context::makeBitmap({skin.width, skin.height}, 1);
    if (!context) return {};
    const gfx::Color color = gfx::Color::fromHex(skin.color);
    const gfx::Rect all{0, 0, skin.width, skin.height};
    context->setFillColor(color);
    switch (skin.shape) {
    case Shape::Fill:
        context->fillRect(all);
        break;
    case Shape::Round:
        context->addRoundedRect(all, 6);
        context->fillPath();
        break;
    case Shape::Circle:
        context->fillEllipseInRect(all);
        context->setStrokeColor(gfx::Color::white(1));
        context->setLineWidth(skin.width / 10);
        context->moveTo({skin.width * 0.28, skin.height * 0.52});
        context->lineTo({skin.width * 0.45, skin.height * 0.68});
        context->lineTo({skin.width * 0.73, skin.height * 0.34});
        context->strokePath();
        break;
    case Shape::Disc:
        context->fillEllipseInRect(all);
        break;
    case Shape::EditBand:
        // A dark translucent band along the bottom, dark enough for its white caption over a
        // white photo; the photo shows through the rest.
        context->setFillColor(gfx::Color::white(0, 0.6));
        context->fillRect({0, skin.height * 0.72, skin.width, skin.height * 0.28});
        break;
    case Shape::Plus:
        context->fillEllipseInRect(all);
        context->setFillColor(gfx::Color::white(1));
        context->fillRect({skin.width * 0.25, skin.height * 0.45, skin.width * 0.5, skin.height * 0.1});
        context->fillRect({skin.width * 0.45, skin.height * 0.25, skin.width * 0.1, skin.height * 0.5});
        break;
    case Shape::Badge:
        context->fillEllipseInRect(all);
        context->setFillColor(gfx::Color::white(1));
        context->fillRect({skin.width * 0.44, skin.height * 0.2, skin.width * 0.12, skin.height * 0.4});
        context->fillRect({skin.width * 0.44, skin.height * 0.68, skin.width * 0.12, skin.height * 0.12});
        break;
    case Shape::Portrait:
        context->fillRect(all);
        context->setFillColor(gfx::Color::white(1, 0.9));
        context->fillEllipseInRect({skin.width * 0.3, skin.height * 0.14, skin.width * 0.4, skin.height * 0.4});
        context->fillEllipseInRect({skin.width * 0.12, skin.height * 0.58, skin.width * 0.76, skin.height * 0.7});
        break;
    case Shape::Arrow:
        // A downward arrow: a shaft and a head.
        context->fillRect({skin.width * 0.38, 0, skin.width * 0.24, skin.height * 0.7});
        context->moveTo({0, skin.height * 0.6});
        context->lineTo({skin.width, skin.height * 0.6});
        context->lineTo({skin.width / 2, skin.height});
        context->closePath();
        context->fillPath();
        break;
    case Shape::SwitchOn: {
        // The on half of the switch's track, its knob at the right end: the off picture lies 24
        // points further right beneath it, so a switch turned off shows this knob at its left.
        context->addRoundedRect(all, skin.height / 2);
        context->fillPath();
        const double knob = skin.height - 2;
        context->setFillColor(gfx::Color::white(1));
        context->fillEllipseInRect({skin.width - knob - 1, 1, knob, knob});
        break;
    }
    case Shape::DockIcon:
        // A 28-point glyph in the upper part of the square, above the title line.
        if (!fillGlyph(*context, skin.glyph, {(skin.width - 28) / 2, 10, 28, 28}, false)) return {};
        break;
    case Shape::Bubble:
        // A white card with a grey rim over a downward pointer.
        context->setFillColor(gfx::Color::white(0.55));
        context->addRoundedRect({0, 0, skin.width, skin.height * 0.72}, 8);
        context->fillPath();
        context->moveTo({skin.width * 0.36, skin.height * 0.72 - 1});
        context->lineTo({skin.width * 0.64, skin.height * 0.72 - 1});
        context->lineTo({skin.width / 2, skin.height * 0.84});
        context->closePath();
        context->fillPath();
        context->setFillColor(color);
        context->addRoundedRect({1, 1, skin.width - 2, skin.height * 0.72 - 2}, 7);
        context->fillPath();
        break;
    case Shape::SentBubble:
    case Shape::ReceivedBubble: {
        // A rounded body 6 points narrower than the picture and a pointer near the top on the
        // open side, both inside the 30-point caps so that stretching keeps them whole.
        const bool sent = skin.shape == Shape::SentBubble;
        const double tail = 6;
        context->addRoundedRect({sent ? 0 : tail, 0, skin.width - tail, skin.height}, 10);
        context->fillPath();
        const double edge = sent ? skin.width - tail : tail;
        const double tip = sent ? skin.width : 0;
        context->moveTo({edge, 14});
        context->lineTo({tip, 20});
        context->lineTo({edge, 26});
        context->closePath();
        context->fillPath();
        break;
    }
    case Shape::Delete:
        // A key pointing left with a cross in it.
        context->moveTo({0, skin.height / 2});
        context->lineTo({skin.height / 2, 0});
        context->lineTo({skin.width, 0});
        context->lineTo({skin.width, skin.height});
        context->lineTo({skin.height / 2, skin.height});
        context->closePath();
        context->fillPath();
        context->setStrokeColor(gfx::Color::white(1));
        context->setLineWidth(2);
        context->moveTo({skin.width * 0.45, skin.height * 0.3});
        context->lineTo({skin.width * 0.75, skin.height * 0.7});
        context->moveTo({skin.width * 0.75, skin.height * 0.3});
        context->lineTo({skin.width * 0.45, skin.height * 0.7});
        context->strokePath();
        break;
    case Shape::FileIcon:
        // A white page with a grey rim, the kind's glyph on its lower part.
        context->setFillColor(gfx::Color::white(0.8));
        context->addRoundedRect({2, 1, skin.width - 4, skin.height - 2}, 3);
        context->fillPath();
        context->setFillColor(gfx::Color::white(0.98));
        context->addRoundedRect({3, 2, skin.width - 6, skin.height - 4}, 2.5);
        context->fillPath();
        context->setFillColor(color);
        if (!fillGlyph(*context, skin.glyph, {6, skin.height * 0.3, skin.width - 12, skin.height * 0.6}, false))
            return {};
        break;
    case Shape::Bar:
        context->fillRect(all);
        context->setFillColor(gfx::Color::fromHex(0xb2b2b6));
        context->fillRect({0, skin.height - 1, skin.width, 1});
        break;
    case Shape::RimmedRound:
        context->setFillColor(gfx::Color::fromHex(0xc4c4c8));
        context->addRoundedRect(all, 6);
        context->fillPath();
        context->setFillColor(color);
        context->addRoundedRect({1, 1, skin.width - 2, skin.height - 2}, 5);
        context->fillPath();
        break;
    case Shape::Glyph:
        if (!fillGlyph(*context, skin.glyph, centredSquare(skin, std::min(skin.width, skin.height)), false)) return {};
        break;
    case Shape::GlyphFit:
        if (!fillGlyph(*context, skin.glyph, all, true)) return {};
        break;
    case Shape::GlyphOnRound:
        return gIconFont->glyphOnRound(skin.glyph, skin.color, {skin.width, skin.height});
    case Shape::GlyphOnDisc: {
        const double side = std::min(skin.width, skin.height);
        context->fillEllipseInRect(centredSquare(skin, side));
        context->setFillColor(gfx::Color::white(1));
        if (!fillGlyph(*context, skin.glyph, centredSquare(skin, side * 0.62), false)) return {};
        break;
    }
    case Shape::Wordmark: {
        const double side = skin.height;
        if (!fillGlyph(*context, skin.glyph, {0, 0, side, side}, false)) return {};
        context->setFillColor(color);
        const gfx::Font font = gfx::Font::boldSystemFont(side * 0.75);
        gfx::Text::drawAtPoint(*context, "Kovalt", {side + 3, (side - font.lineHeight()) / 2}, font);
        break;
    }
    }
    return context->makeImage();
}

// The face of the emoticon at `index` of the table, 48 points square: a round face whose
// colour, eyes and mouth follow the index, so neighbouring emoticons look different.
gfx::Image drawFace(std::size_t index)
{
    constexpr double kSide = 48;
    const auto context = gfx::Context::makeBitmap({kSide, kSide}, 1);
    if (!context) return {};
    static const std::uint32_t kFaceColors[] = {0xf7c948, 0xf5a623, 0xf28b82, 0x9ad0ec, 0xa8d5a2, 0xd7aefb};
    context->setFillColor(gfx::Color::fromHex(kFaceColors[index % std::size(kFaceColors)]));
    context->fillEllipseInRect({2, 2, kSide - 4, kSide - 4});
    context->setFillColor(gfx::Color::fromHex(0x3b2a1a));
    context->setStrokeColor(gfx::Color::fromHex(0x3b2a1a));
    context->setLineWidth(2.5);
    const double eye = 4 + double((index / 24) % 3);  // colour, mouth and eyes: 72 different faces
    context->fillEllipseInRect({15 - eye / 2, 17 - eye / 2, eye, eye});
    context->fillEllipseInRect({33 - eye / 2, 17 - eye / 2, eye, eye});
    switch ((index / 6) % 4) {
    case 0:  // smile
        context->addArc({24, 26}, 11, 0.2 * M_PI, 0.8 * M_PI, false);
        context->strokePath();
        break;
    case 1:  // frown
        context->addArc({24, 42}, 10, 1.2 * M_PI, 1.8 * M_PI, false);
        context->strokePath();
        break;
    case 2:  // open mouth
        context->fillEllipseInRect({18, 29, 12, 10});
        break;
    default:  // straight
        context->moveTo({16, 34});
        context->lineTo({32, 34});
        context->strokePath();
        break;
    }
    return context->makeImage();
}

// Draws the picture of every element of the bundle's face.plist into `folder`. A missing table
// draws nothing; a file name that is not one plain name is refused.
bool writeFaces(const std::filesystem::path& bundle, const std::filesystem::path& folder)
{
    ns::Value table;
    if (ns::PropertyList::readFromFile(bundle / "face.plist", table) != ns::PropertyList::Status::Ok) return true;
    const ns::Value* list = table.isDictionary() ? table.dictionary().find("faceList") : nullptr;
    if (!list || !list->isArray()) return true;
    std::size_t index = 0;
    for (const ns::Value& element : list->array()) {
        const ns::Value* name = element.isDictionary() ? element.dictionary().find("fileName") : nullptr;
        if (!name || !name->isString()) continue;
        const std::filesystem::path file(name->string());
        if (file.empty() || file != file.filename() || file == "." || file == "..") {
            std::cerr << "emoticon file name is not a plain name\n";
            return false;
        }
        const auto png = drawFace(index++).pngData();
        std::ofstream out(folder / file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        if (!out) return false;
    }
    return true;
}

bool writeChime(const std::filesystem::path& path)
{
    audio::WavWriter writer;
    if (!writer.open(path)) return false;
    constexpr double kRate = 8000;
    std::vector<std::int16_t> samples;
    const double tones[] = {880, 1318.5};
    for (const double tone : tones) {
        const int n = int(kRate * 0.15);
        for (int i = 0; i < n; ++i) {
            const double t = i / kRate;
            const double envelope = std::exp(-t * 18);
            samples.push_back(std::int16_t(9000 * envelope * std::sin(2 * M_PI * tone * t)));
        }
    }
    writer.write(samples.data(), samples.size());
    return writer.close();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: kv_make_app_resources BUNDLE_DIR\n";
        return 2;
    }
    const std::filesystem::path bundle = argv[1];
    kvicons::IconFont iconFont;
    if (!iconFont.open(kvicons::iconFontFile())) {
        std::cerr << "cannot read the icon font " << kvicons::iconFontFile() << "\n";
        return 1;
    }
    gIconFont = &iconFont;
    const auto skins = bundle / "Resource" / "Skins";
    const auto sound = bundle / "Resource" / "Sound";
    const auto faces = bundle / "Resource" / "Face";
    std::filesystem::create_directories(skins);
    std::filesystem::create_directories(faces);
    std::filesystem::create_directories(sound);
    for (const Skin& skin : kSkins) {
        const gfx::Image picture = draw(skin);
        if (picture.isNull()) {
            std::cerr << "cannot draw skin " << skin.name << "\n";
            return 1;
        }
        const auto png = picture.pngData();
        std::ofstream out(skins / (std::string(skin.name) + ".png"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        if (!out) {
            std::cerr << "cannot write skin " << skin.name << "\n";
            return 1;
        }
    }
    if (!writeFaces(bundle, faces)) {
        std::cerr << "cannot write the emoticon pictures\n";
        return 1;
    }
    if (!writeChime(sound / "msg_coming.wav")) {
        std::cerr << "cannot write the message sound\n";
        return 1;
    }
    return 0;
}
