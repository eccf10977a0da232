/*
 * Gives the screens their shared texts, skin pictures, paths and new-message sound. A text goes
 * from its key through the string table of GlobalCore's language and, when it has placeholders,
 * through a filler that works on plain strings. The sound is process-wide state: an id made once
 * under a lock, and a playing flag that playSound sets and the completion routine clears. File
 * icons come from a table that maps extensions to kinds.
 */
#include "app/Helpers/AppHelpers.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "MediaCodec/MediaCodec.h"
#include "app/GlobalCore/GlobalCore.h"
#include "platform/audio/SystemSound.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringTable.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImagePickerController.h"

std::string stringWithKey(std::string_view key)
{
    if (key.empty()) return {};
    return ns::StringTable::stringWithKeyTable(key, GlobalCore::sharedInstance().lanType() == 2 ? "29" : "31");
}

namespace {

// The length of the conversion at the start of `rest` ("%@", "%d", "%i", "%u", "%ld", "%lu"),
// 0 when it is none of them.
std::size_t conversionLength(std::string_view rest)
{
    // substr stops at the end of the text, so a format ending in a lone "%" matches nothing. Forms
    // with a width or precision, such as "%5d", are not listed and give 0.
    for (std::string_view c : {"%@", "%d", "%i", "%u", "%ld", "%lu"})
        if (rest.substr(0, c.size()) == c) return c.size();
    return 0;
}

}  // namespace

std::string stringWithFormat(std::string_view format, const std::vector<std::string>& values)
{
    std::string out;
    out.reserve(format.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const std::size_t conversion = conversionLength(format.substr(i));
        // Both signs are consumed here, so the second cannot pair with what follows: "%%d" gives
        // "%d" and uses up no value.
        if (format.substr(i, 2) == "%%") {
            out += '%';
            ++i;
        } else if (conversion > 0 && next < values.size()) {
            // The value goes straight to the output and is not scanned again. The loop's own ++i
            // covers the last character, hence conversion - 1: in "%ld new" i moves from 0 to 2
            // and the next turn reads the space.
            out += values[next++];
            i += conversion - 1;
        } else {
            // A placeholder with no value left also lands here: its "%" is copied now and its
            // letters on the following turns.
            out += format[i];
        }
    }
    return out;
}

std::string stringWithKeyFormat(std::string_view key, const std::vector<std::string>& values)
{
    return stringWithFormat(stringWithKey(key), values);
}

std::string stringWithFormatNumber(std::string_view format, std::size_t n)
{
    return stringWithFormat(format, {std::to_string(n)});
}

gfx::Image skinImage(std::string_view name)
{
    return gfx::Image::named("Resource/Skins/" + std::string(name));
}

namespace {

std::atomic<audio::SystemSound::Id> gSound{0};
std::atomic<bool> gPlaying{false};
std::mutex gSoundMaking;

}  // namespace

bool createSystemSoundID()
{
    if (gSound.load() != 0) return true;
    std::lock_guard lock(gSoundMaking);
    // Checked again under the lock, since another thread may have made the sound after the first
    // check; a second one would overwrite the first id without disposing it.
    if (gSound.load() != 0) return true;
    const auto path = ns::Bundle::mainBundle()->pathForResource("msg_coming", "wav", "Resource/Sound");
    if (!path) return false;
    const audio::SystemSound::Id id = audio::SystemSound::create(*path);
    if (id == 0) return false;
    // Set before the id is stored, so a thread that sees a non-zero id plays a sound whose end
    // clears gPlaying. Without the completion the flag would stay set and later sounds would be
    // held back.
    audio::SystemSound::setCompletion(id, inCompletionRoutine);
    gSound.store(id);
    return true;
}

void inCompletionRoutine() { gPlaying.store(false); }

bool isSoundPlaying() { return gPlaying.load(); }

void resetSoundForTesting()
{
    std::lock_guard lock(gSoundMaking);
    if (const auto id = gSound.exchange(0)) audio::SystemSound::dispose(id);
    gPlaying.store(false);
}

void playSound()
{
    // This call neither sounds nor vibrates. If making the sound fails, the id stays 0 and the
    // next call tries again.
    if (gSound.load() == 0) {
        createSystemSoundID();
        return;
    }
    GlobalCore& core = GlobalCore::sharedInstance();
    if (core.voice()) {
        const auto codec = MediaCodec::sharedInstance();
        const bool busy = codec && (codec->isRecording() || codec->isPlaying());
        // The flag is taken with one atomic step, so two threads never both start the sound.
        bool idle = false;
        if (!busy && gPlaying.compare_exchange_strong(idle, true)) audio::SystemSound::play(gSound.load());
    }
    // Vibration depends on its own switch alone: a busy codec or a sound still playing does not
    // hold it back.
    if (core.vibra()) audio::SystemSound::play(audio::SystemSound::kVibrate);
}

std::string roomID()
{
    static const ns::DateFormatter formatter("yyyyMMddHHmmss_SSS", ns::TimeZone::gmt());
    const auto core = CoreData::sharedCoreData();
    const auto me = core->curContact();
    const auto company = core->locCorp();
    // A missing contact or company leaves its part empty, but "_" and "@cf." are still written.
    return formatter.stringFromDate(ns::Date::now()) + "_" + (me ? me->ObjID() : std::string()) + "@cf." +
           (company ? company->ObjID() : std::string());
}

gfx::Image getImageFromImage(const gfx::Image& image, double width, double height)
{
    const auto context = gfx::Context::makeBitmap({width, height}, 1);
    if (!context) return {};
    if (image) {
        const gfx::Size size = image.size();
        if (size.width == width && size.height == height) {
            context->drawImage(image, {0, 0, width, height});
        } else if (size.width > 0 && size.height > 0) {
            const double rw = width / size.width;
            const double rh = height / size.height;
            // The larger ratio makes the picture cover both sides. For 200 x 100 drawn into 100 x
            // 100, rw is 0.5 and rh is 1, so it stays 200 wide and x is (100 - 200) * 0.4 = -40:
            // 40 points are cut on the left and 60 on the right. Equal ratios leave both offsets
            // 0.
            const double r = std::max(rw, rh);
            const double w = size.width * r;
            const double h = size.height * r;
            double x = 0;
            double y = 0;
            if (rw > rh) y = (height - h) * 0.4;
            if (rh > rw) x = (width - w) * 0.4;
            context->drawImage(image, {x, y, w, h});
        }
    }
    // A null or zero-sized source draws nothing, so the result is the untouched bitmap.
    return context->makeImage();
}

std::filesystem::path PathForBundleResource(std::string_view name)
{
    return ns::Bundle::mainBundle()->resourcePath() / std::string(name);
}

std::filesystem::path PathForDocumentsResource(std::string_view name)
{
    return ns::FileManager::defaultManager().documentsDirectory() / std::string(name);
}

bool fileExistsAtPath(const std::filesystem::path& path)
{
    // The error_code overload reports a failed lookup as false instead of throwing.
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

bool hasCamera()
{
    return ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerControllerSourceType::Camera);
}

std::string transformExtension(std::string_view extension)
{
    std::string lower(extension);
    // tolower is undefined for negative values, so each character passes through unsigned char.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    struct Kind {
        const char* kind;
        std::initializer_list<const char*> extensions;
    };
    static const Kind kinds[] = {
        {"jpg", {"jpg", "jpeg", "png", "gif", "psd", "bmp", "ai", "tif", "tiff", "wbmp"}},
        {"doc", {"doc", "docx", "docm"}},
        {"ppt", {"ppt", "pptx", "pps"}},
        {"music", {"amr", "mp3", "wav"}},
        {"mov", {"mp4", "mov", "avi"}},
        {"rar", {"7z", "rar", "zip"}},
        {"html", {"html", "htm", "mhtml"}},
        {"txt", {"txt", "rtf"}},
        {"xls", {"xls", "xlsx"}},
        {"pdf", {"pdf"}},
    };
    // The comparison is with the whole string, so an extension passed with its dot, such as
    // ".pdf", is "unknown".
    for (const Kind& k : kinds) {
        for (const char* e : k.extensions) {
            if (lower == e) return k.kind;
        }
    }
    return "unknown";
}

gfx::Image thumbnail(std::string_view extension)
{
    const std::string kind = transformExtension(extension);
    // The fallback picture's name does not follow the "my_file_" + kind pattern, so it is spelled
    // out; "docx" becomes "doc" and gives "my_file_doc".
    return skinImage(kind == "unknown" ? std::string("my_file_unknow") : "my_file_" + kind);
}
