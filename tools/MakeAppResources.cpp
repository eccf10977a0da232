// Draws the application bundle's generated resources into the folder given as the only argument:
// the skin pictures of the table below (Resource/Skins/<name>.png), a picture for every emoticon
// the bundle's face.plist names (Resource/Face/<fileName>) and the new-message sound
// (Resource/Sound/msg_coming.wav, a short two-tone chime at 8 kHz). Nothing binary is kept in
// the source tree: every picture is drawn here from its line in the table.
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
#include "platform/graphics/Image.h"

namespace {

enum class Shape {
    Fill, Round, Circle, Portrait, Badge, FileIcon, SwitchOn, Arrow, DockIcon, Bubble, Delete, Plus, Disc, EditBand,
    SentBubble, ReceivedBubble
};

struct Skin {
    const char* name;
    Shape shape;
    double width;
    double height;
    std::uint32_t color;  // 0xRRGGBB
};

// Every skin picture the shell names, with its look.
const Skin kSkins[] = {
    {"CSNavigationBar_bg", Shape::Fill, 1024, 44, 0x1677e8},
    {"login_background", Shape::Fill, 1024, 768, 0x474747},
    {"portrait_default", Shape::Portrait, 80, 80, 0x8fa8c8},
    {"notReachable", Shape::Badge, 25, 25, 0xe8a317},
    {"tips_failed", Shape::Badge, 37, 37, 0xd9363e},
    {"black_tips_ok", Shape::Circle, 37, 37, 0x3cb371},
    // The dark banner's background (stretched around 15-point caps), the refresh header's
    // arrow and the page dots.
    {"alert_header_view_bg", Shape::Round, 40, 30, 0x2b2f33},
    {"refresh_arrow", Shape::Arrow, 23, 60, 0x8a8a8a},
    {"dot_nor", Shape::Circle, 8, 8, 0xb8b8b8},
    {"dot_hightlight", Shape::Circle, 8, 8, 0x4a90d9},
    {"button_on", Shape::SwitchOn, 49, 19, 0x3c9df0},
    {"button_off", Shape::Round, 49, 19, 0xb8bcc2},
    {"globalButton_add", Shape::Plus, 49, 49, 0x1677e8},
    {"globalButton_add_press", Shape::Plus, 49, 49, 0x0d4f9c},
    {"globalButton_bg", Shape::Disc, 49, 49, 0x2f8f5b},
    {"my_file_doc", Shape::FileIcon, 40, 48, 0x2b579a},
    {"my_file_html", Shape::FileIcon, 40, 48, 0xe44d26},
    {"my_file_jpg", Shape::FileIcon, 40, 48, 0x3cb371},
    {"my_file_ppt", Shape::FileIcon, 40, 48, 0xd24726},
    {"my_file_music", Shape::FileIcon, 40, 48, 0x9b59b6},
    {"my_file_mov", Shape::FileIcon, 40, 48, 0x34495e},
    {"my_file_rar", Shape::FileIcon, 40, 48, 0x8e6e3c},
    {"my_file_txt", Shape::FileIcon, 40, 48, 0x7f8c8d},
    {"my_file_xls", Shape::FileIcon, 40, 48, 0x217346},
    {"my_file_pdf", Shape::FileIcon, 40, 48, 0xc0392b},
    {"my_file_unknow", Shape::FileIcon, 40, 48, 0x95a5a6},
    {"my_file_apk", Shape::FileIcon, 40, 48, 0xa4c639},
    {"my_file_java", Shape::FileIcon, 40, 48, 0x5382a1},
    // The input bar: its background and field, its camera and emoticon buttons, and the
    // more-actions list's button (normal and pressed).
    {"brt_response_background", Shape::Fill, 21, 21, 0xf2f3f5},
    {"brt_response_field", Shape::Round, 27, 47, 0xffffff},
    {"chat_camera_nor", Shape::Round, 32, 32, 0x7f8c8d},
    {"chat_camera_pre", Shape::Round, 32, 32, 0x4a90d9},
    {"chat_emotion_nor", Shape::Circle, 32, 32, 0xf1b31c},
    {"chat_emotion_pre", Shape::Circle, 32, 32, 0xd9951a},
    {"chat_more_nor", Shape::Fill, 180, 45, 0xf7f7f7},
    {"chat_more_pre", Shape::Fill, 180, 45, 0x4a90d9},
    // Row pictures of the message and room lists, and the default avatars.
    {"online", Shape::Portrait, 49, 49, 0x4a90d9},
    {"corp_online", Shape::Portrait, 49, 49, 0x3cb39b},
    {"msg_sys", Shape::Round, 49, 49, 0xe8a317},
    {"msg_brt", Shape::Round, 49, 49, 0x9b59b6},
    {"msg_ext_readed", Shape::Round, 49, 49, 0x8e7cc3},
    {"msg_system", Shape::Round, 49, 49, 0xf0a830},
    {"msg_muc_unread", Shape::Round, 49, 49, 0x95a5a6},
    // The inline icons of list previews.
    {"recent_icon_voice", Shape::Badge, 18, 18, 0x2e86de},
    {"recent_icon_image", Shape::Round, 18, 18, 0x27ae60},
    // Presence badges over avatars.
    {"web", Shape::Circle, 14, 14, 0x1e90ff},
    {"iphone_online", Shape::Round, 14, 14, 0x2ecc71},
    {"busy", Shape::Circle, 14, 14, 0xd9363e},
    {"away", Shape::Circle, 14, 14, 0xf1c40f},
    {"corp", Shape::Round, 14, 14, 0x16a085},
    // The dock: the menu icons (normal grey, selected blue) on a 71-point square, the selection
    // background, the unread mark; the app-manager button of the detail area.
    {"tab_bar_msg_nor", Shape::DockIcon, 71, 71, 0xbababa},
    {"tab_bar_msg_pre", Shape::DockIcon, 71, 71, 0x007aff},
    {"tab_bar_org_nor", Shape::DockIcon, 71, 71, 0xbababa},
    {"tab_bar_org_pre", Shape::DockIcon, 71, 71, 0x007aff},
    {"tab_bar_unCorp_nor", Shape::DockIcon, 71, 71, 0xbababa},
    {"tab_bar_unCorp_pre", Shape::DockIcon, 71, 71, 0x007aff},
    {"tab_bar_muc_nor", Shape::DockIcon, 71, 71, 0xbababa},
    {"tab_bar_muc_pre", Shape::DockIcon, 71, 71, 0x007aff},
    {"tab_bar_setting_nor", Shape::DockIcon, 71, 71, 0xbababa},
    {"tabbar_separate_selected_bg", Shape::Fill, 24, 71, 0x3a3a3a},
    {"msg_cell_badge", Shape::Circle, 12, 12, 0xff3b30},
    {"app_default", Shape::Round, 23, 20, 0x8a8a8a},
    {"app_pressed", Shape::Round, 23, 20, 0x4a4a4a},
    // The emoticon preview bubble (its pointer at the bottom) and the panel's delete key.
    {"emoticonPreview_background", Shape::Bubble, 80, 120, 0xffffff},
    {"emotion_delete", Shape::Delete, 38, 28, 0x8a8a8a},
    // The settings rows' arrow and the about page's logo.
    {"cell_arrow", Shape::Fill, 10, 15, 0xc7c7cc},
    {"about_logo", Shape::Round, 120, 120, 0x1677e8},
    // The contact card: the default photos (own company, others) and the own photo's edit band.
    {"info_avatar", Shape::Portrait, 90, 90, 0x4a90d9},
    {"info_avatar1", Shape::Portrait, 90, 90, 0x3cb39b},
    {"info_avatar_edit", Shape::EditBand, 90, 90, 0x000000},
    // The app panel and the app manager: the default channel icons (list, shortcut), the
    // unread dot, the edit mode's close button, the product logo and the add/remove buttons.
    {"wapchannel_default_1", Shape::Round, 50, 50, 0x5b8def},
    {"wapchannel_default_2", Shape::Round, 62, 62, 0x5b8def},
    {"muc_unreadCount", Shape::Disc, 13, 13, 0xff3b30},
    {"close", Shape::Disc, 28, 28, 0x5a5a5a},
    {"kovalt_logo", Shape::Round, 82, 24, 0x1677e8},
    {"appList_add", Shape::Round, 70, 30, 0x3cb371},
    {"appList_add_undo", Shape::Round, 70, 30, 0xd5d5d5},
    // The message list rows: their backgrounds, the failed-send icon and the empty-list picture.
    {"msg_cell_background_nor", Shape::Fill, 8, 83, 0xffffff},
    {"msg_cell_background_pre", Shape::Fill, 8, 83, 0xd9e6f5},
    {"sendMsgFailed", Shape::Badge, 16, 16, 0xd9363e},
    {"msg_none", Shape::Round, 96, 96, 0xd5d5d5},
    // The organisation tree and the picker: department row backgrounds (stretched over the
    // row; an opened top-level department in blue), the open/closed arrows, the check boxes of
    // departments and people, the picker's expand button, the strip's closing placeholder, the
    // title button and arrow of the department list, the empty-list pictures and the mark of a
    // partner company not loaded yet.
    {"org_dept_bg", Shape::Fill, 8, 44, 0xf4f4f4},
    {"org_dept_bg_pre", Shape::Fill, 8, 44, 0xdde9f7},
    {"dept_open", Shape::Arrow, 14, 14, 0x6d6d6d},
    {"dept_open1", Shape::Arrow, 14, 14, 0x4a90d9},
    {"dept_close", Shape::Round, 14, 14, 0x9a9a9a},
    {"dept_checked", Shape::Circle, 24, 24, 0x1677e8},
    {"dept_unchecked", Shape::Disc, 24, 24, 0xd0d0d0},
    {"checkbox_selected", Shape::Circle, 24, 24, 0x1677e8},
    {"checkbox_nor", Shape::Disc, 24, 24, 0xd0d0d0},
    {"expand_normal", Shape::Round, 38, 38, 0x4a90d9},
    {"expand_press", Shape::Round, 38, 38, 0x1f5fa8},
    {"expand_gray", Shape::Round, 38, 38, 0xc8c8c8},
    {"last_Portrait", Shape::Round, 49, 49, 0xeeeeee},
    {"org_titleButton", Shape::Round, 180, 36, 0xeef3fa},
    {"Org_Arrow", Shape::Arrow, 12, 12, 0xffffff},
    {"Org_Arrow_pre", Shape::Arrow, 12, 12, 0xbcd6f5},
    {"corp_nonedata", Shape::Round, 96, 96, 0xd5d5d5},
    {"none", Shape::Disc, 14, 14, 0xb8b8b8},
    {"muc_nonedata", Shape::Round, 96, 96, 0xd5d5d5},
    // The member grid: the administrator's mark, a member's delete button and the add place.
    {"AdminFlag", Shape::Badge, 18, 18, 0xf39c12},
    {"contact_delete", Shape::Delete, 24, 24, 0xd9363e},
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
    {"webView_refresh", Shape::Round, 30, 30, 0x4a90d9},
    {"webView_refresh_pre", Shape::Round, 30, 30, 0x1f5fa8},
    {"webView_close", Shape::Delete, 30, 30, 0x4a90d9},
    {"webView_close_pre", Shape::Delete, 30, 30, 0x1f5fa8},
    {"web_close_nor", Shape::Delete, 30, 30, 0x8a8a8a},
    {"web_close_pre", Shape::Delete, 30, 30, 0x4a4a4a},
    // The chat bubbles (stretched around 30-point caps): the own messages at the right with
    // their pointer on the right, the peer's at the left; darker while pressed.
    {"chat_send_nor", Shape::SentBubble, 64, 64, 0x3d8fe0},
    {"chat_send_press", Shape::SentBubble, 64, 64, 0x2a6fb8},
    {"chat_recive_nor", Shape::ReceivedBubble, 64, 64, 0xffffff},
    {"chat_recive_press", Shape::ReceivedBubble, 64, 64, 0xdedede},
    // The pin of a shared location in a message.
    {"location", Shape::Disc, 40, 40, 0xe74c3c},
};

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
        // A dark translucent band along the bottom; the photo shows through the rest.
        context->setFillColor(gfx::Color::white(0, 0.5));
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
        context->addRoundedRect({(skin.width - 28) / 2, 10, 28, 28}, 6);
        context->fillPath();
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
        context->setFillColor(gfx::Color::white(0.96));
        context->addRoundedRect({2, 1, skin.width - 4, skin.height - 2}, 3);
        context->fillPath();
        context->setFillColor(color);
        context->fillRect({2, skin.height * 0.55, skin.width - 4, skin.height * 0.3});
        break;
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
    const auto skins = bundle / "Resource" / "Skins";
    const auto sound = bundle / "Resource" / "Sound";
    const auto faces = bundle / "Resource" / "Face";
    std::filesystem::create_directories(skins);
    std::filesystem::create_directories(faces);
    std::filesystem::create_directories(sound);
    for (const Skin& skin : kSkins) {
        const auto png = draw(skin).pngData();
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
