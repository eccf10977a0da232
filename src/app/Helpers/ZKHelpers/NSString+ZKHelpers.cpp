/*
 * Turns message text and file transfers into markup with img, audio, file and position elements,
 * and adds helpers for identifiers, sizes and trimming. Typed phrases in brackets first become
 * /fs:id/ codes in translate, which works on raw text; translateWithMsgWithOneLine then escapes
 * the text and puts pictures in place of the codes, so the inserted markup is not escaped itself.
 * The message's face picks the kind of body, and translate may change that face, so it has to run
 * before the face is read. Compiled emoticon patterns sit in one cache behind a mutex, tied to the
 * table in force.
 */
#include "app/Helpers/ZKHelpers/NSString+ZKHelpers.h"

#include <fmt/format.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "CommonKits/Additions/NSStringAdditions.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFTTask_Image.h"
#include "EIMObject/CEIMFTTask_Voice.h"
#include "EIMObject/CEIMFile.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMUserLocation_Msg.h"
#include "EIMObject/CEIMUserMsg.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "app/Views/CSLabel/CSRichTextHooks.h"

namespace {

// ---- patterns -------------------------------------------------------------------------------

// A literal inside an ICU pattern.
std::string literalPattern(std::string_view literal)
{
    // ASCII punctuation gets a backslash, so "/fs:1/" becomes "\/fs\:1\/". Letters and digits stay
    // bare because a backslash would give some of them a special meaning, as in \d. Bytes from
    // 0x80 up stay bare so that UTF-8 sequences are not split.
    std::string out;
    for (char c : literal) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              static_cast<unsigned char>(c) >= 0x80))
            out += '\\';
        out += c;
    }
    return out;
}

// The last value is the number of kinds and sizes the arrays of PatternCache; a new kind goes
// before it and needs its own case in pattern().
enum PatternKind { kCodePattern, kPhraseCNPattern, kPhraseTWPattern, kPatternKinds };

// The patterns of one emoticon table, each built on its first use from the table in table
// order; another table in force gives fresh patterns.
struct PatternCache {
    // Holding the table keeps its address from being reused, so comparing pointers is enough to
    // notice another table.
    std::shared_ptr<const CSEmoticonTable> table;
    std::unique_ptr<icu::RegexPattern> patterns[kPatternKinds];
    // Marks an attempt, not a success: a kind that gave no pattern stays null and is not tried
    // again for this table.
    bool built[kPatternKinds] = {};
};

// Gives the compiled alternation of all codes or phrases in the table, or null when the table is
// empty or the pattern does not compile. Callers take null to mean that there is nothing to
// replace.
const icu::RegexPattern* pattern(const std::shared_ptr<const CSEmoticonTable>& table, PatternKind kind)
{
    static std::mutex mutex;
    static PatternCache cache;
    std::lock_guard lock(mutex);
    // Replacing the whole cache also resets the built marks, so each kind is compiled afresh for
    // the new table.
    if (cache.table != table) cache = PatternCache{table, {}, {}};
    if (!cache.built[kind]) {
        cache.built[kind] = true;
        std::string alternatives;
        for (const CSEmoticon& e : table->entries()) {
            if (!alternatives.empty()) alternatives += '|';
            switch (kind) {
            case kCodePattern: alternatives += literalPattern("/fs:" + e.faceID + "/"); break;
            case kPhraseCNPattern: alternatives += literalPattern("[" + e.phrase_CN + "]"); break;
            default: alternatives += literalPattern("[" + e.phrase_TW + "]"); break;
            }
        }
        // An empty pattern would match the empty string at each position, so none is compiled.
        if (!alternatives.empty()) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError;
            std::unique_ptr<icu::RegexPattern> compiled(
                icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(alternatives), parseError, status));
            if (U_SUCCESS(status)) cache.patterns[kind] = std::move(compiled);
        }
    }
    return cache.patterns[kind].get();
}

// The positions count UTF-16 units, as ICU reports them, not bytes of UTF-8.
std::string utf8(const icu::UnicodeString& text, int32_t start, int32_t end)
{
    std::string out;
    text.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

// Copies the text, replacing each match of the pattern by what `replacement` gives for the
// matched text (nothing when it gives nothing).
template <typename Replace>
std::string scan(std::string_view text, const icu::RegexPattern& pattern, Replace replacement)
{
    // The round trip through UTF-16 turns malformed bytes into U+FFFD, so a text without a match
    // can still come back changed.
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(source, status));
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    int32_t position = 0;
    // With "a/fs:1/b" the loop appends "a", then the replacement for "/fs:1/", and leaves position
    // at "b" for the final append.
    while (matcher->find(status) && U_SUCCESS(status)) {
        int32_t start = matcher->start(status);
        int32_t end = matcher->end(status);
        out += utf8(source, position, start);
        out += replacement(utf8(source, start, end));
        position = end;
    }
    // Carries the text after the last match, or the whole text when there was none.
    out += utf8(source, position, source.length());
    return out;
}

// The first emoticon whose text in the given form equals the match.
template <typename Form>
const CSEmoticon* emoticonFor(const CSEmoticonTable& table, const std::string& match, Form form)
{
    for (const CSEmoticon& e : table.entries())
        if (form(e) == match) return &e;
    return nullptr;
}

// Has to spell a code just as kCodePattern does; otherwise a match finds no emoticon and is
// dropped from the text.
std::string codeOf(const CSEmoticon& e) { return "/fs:" + e.faceID + "/"; }

const std::string& phraseOf(const CSEmoticon& e)
{
    return richTextLanType() == 1 ? e.phrase_CN : e.phrase_TW;
}

// Escaped wire text with each emoticon code replaced by `picture` filled with the file name.
std::string codesToPictures(std::string_view escaped, const CSEmoticonTable& table, std::string_view picture)
{
    const icu::RegexPattern* codes = pattern(richTextEmoticons(), kCodePattern);
    // Every code begins "/fs:"; the escaped text is well-formed, so skipping the scan of a text
    // without one gives the same text.
    if (!codes || escaped.find("/fs:") == std::string_view::npos) return std::string(escaped);
    return scan(escaped, *codes, [&](const std::string& match) {
        const CSEmoticon* e = emoticonFor(table, match, codeOf);
        // The file name lands inside an attribute, so it is escaped here; the surrounding text was
        // escaped by the caller.
        return e ? fmt::format(fmt::runtime(picture), NSStringAdditions::escapeHTML(e->fileName)) : std::string();
    });
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to)
{
    // The search resumes behind the inserted text, so replacing "\" by "\\" ends instead of
    // finding its own output again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Characters are repaired before escaping, so what goes into the markup is well-formed UTF-8 that
// XML can carry.
std::string escapedText(std::string_view text) { return NSStringAdditions::escapeHTML(xmlSafeText(text)); }

// ---- message bodies ----------------------------------------------------------------------------

// Received live, from offline storage, or a received broadcast.
bool isReceived(const CEIMMsgBase& msg)
{
    if (msg.MsgSubType() == 2 || msg.MsgSubType() == 3) return true;
    auto* brt = dynamic_cast<const CEIMBrtMsg*>(&msg);
    return brt && brt->BrtType() == 2;
}

// Bytes moved as a fraction of the file; 0 for a file of no bytes.
float progressOf(const CEIMFTTask& task)
{
    // Missing file info counts as size 0, which also keeps the division below from running. With
    // 512 of 2048 bytes moved the result is 0.25.
    std::int32_t size = task.FileInfo() ? task.FileInfo()->FileSize() : 0;
    return size == 0 ? 0.0f : static_cast<float>(task.TransOffset()) / static_cast<float>(size);
}

std::int32_t fileSizeOf(const CEIMFTTask& task) { return task.FileInfo() ? task.FileInfo()->FileSize() : 0; }

// The values a transfer's markup is filled with, each escaped for an attribute.
struct TaskValues {
    std::string id;
    std::string path;
    float progress;
    std::int32_t size;
};

TaskValues taskValues(const CEIMFTTask& task)
{
    // A transfer without a path gives an empty path here, not a missing value.
    return {escapedText(task.TaskID()), escapedText(extraFilePathName(task).value_or(std::string())),
            progressOf(task), fileSizeOf(task)};
}

std::string pictureMarkup(const CEIMUserMsg& msg)
{
    // The cast gives null both for a message without a task and for a task of another kind; either
    // way the placeholder picture is shown.
    auto* task = dynamic_cast<const CEIMFTTask_Image*>(msg.FTTask().get());
    if (!task) return R"(<img src="bundle://Resource/Skins/chat_images_none.png" />)";
    const bool received = isReceived(msg);
    const TaskValues v = taskValues(*task);
    switch (task->Status()) {
    // A received picture that waits becomes a link that starts the load. A sent one falls through
    // and is drawn from its local path with its progress, like a running transfer.
    case kFTStatusWaiting:
        if (received)
            return fmt::format(R"(<a href="{},hitToLoad"><img src="bundle://Resource/Skins/chat_images_default.png" size = "{}" /></a>)",
                               v.id, v.size);
        [[fallthrough]];
    case kFTStatusTransferring:
        if (!received)
            return fmt::format(R"(<img src="{}" guid = "{}" progress = "{:f}" />)", v.path, v.id, v.progress);
        return fmt::format(R"(<img src="bundle://Resource/Skins/chat_images_default.png" guid = "{}" progress = "{:f}" />)",
                           v.id, v.progress);
    case kFTStatusFinished: {
        std::error_code error;
        std::optional<std::string> path = extraFilePathName(*task);
        // The check uses the raw path, while the markup uses the escaped one. The overload with an
        // error code does not throw; a path that cannot be examined counts as absent.
        if (path && !path->empty() && std::filesystem::exists(*path, error))
            return fmt::format(R"(<a href="{0}"><img src="{0}" /></a>)", v.path);
        return R"(<img src="bundle://Resource/Skins/chat_images_none.png" />)";
    }
    case kFTStatusFailed:
        // A received picture offers a reload by task id; a sent one still has its local file, so
        // that is shown with the progress it reached.
        if (received)
            return fmt::format(R"(<a href="{},reload"><img src="bundle://Resource/Skins/chat_images_failed.png" size = "{}" /></a>)",
                               v.id, v.size);
        return fmt::format(R"(<a href="{0}"><img src="{0}" progress = "{1:f}" /></a>)", v.path, v.progress);
    default: return {};
    }
}

std::string voiceMarkup(const CEIMUserMsg& msg)
{
    auto* task = dynamic_cast<const CEIMFTTask_Voice*>(msg.FTTask().get());
    // Unlike a picture, a voice message without its task has no placeholder and gives an empty
    // string.
    if (!task) return {};
    const bool received = isReceived(msg);
    const TaskValues v = taskValues(*task);
    const std::int16_t length = task->TotalTime();
    switch (task->Status()) {
    case kFTStatusWaiting:
        if (received)
            return fmt::format(R"(<a href="{},hitToLoad"><audio src="wait" size="{}"></audio></a>)", v.id, v.size);
        // A sent voice message that waits is drawn like one in transfer, from its local path.
        [[fallthrough]];
    case kFTStatusTransferring:
        if (!received)
            return fmt::format(R"(<audio src="{}" guid = "{}" width="25" height="25" recv="0" lenght = "{}" ></audio>)",
                               v.path, v.id, length);
        // Sent messages have returned above, so this is a received one: there is no playable path
        // yet, only the progress.
        return fmt::format(R"(<audio src="loading" guid = "{}" progress = "{:f}"></audio>)", v.id, v.progress);
    case kFTStatusFinished:
        // One markup serves both directions here, and recv tells them apart.
        return fmt::format(R"(<audio src="{}" guid="{}" width="25" height="25" recv="{}" lenght = "{}"></audio>)", v.path,
                           v.id, received ? 1 : 0, length);
    case kFTStatusFailed:
        if (received)
            return fmt::format(R"(<a href="{},reload"><audio src="wait" size="{}"></audio></a>)", v.id, v.size);
        return fmt::format(R"(<audio src="{}" guid="{}" width="25" height="25" recv="0" lenght = "{}"></audio>)", v.path,
                           v.id, length);
    default: return {};
    }
}

std::string fileMarkup(const CEIMUserMsg& msg)
{
    const CEIMFTTask* task = msg.FTTask().get();
    if (!task) return {};
    const TaskValues v = taskValues(*task);
    // Here the size is readable text such as "1.5 KB"; pictures and voice messages carry the plain
    // number of bytes.
    const std::string size = NSStringAdditions::escapeHTML(stringByFormattingBytes(v.size));
    const std::string name = escapedText(task->FileInfo() ? task->FileInfo()->FileName() : std::string());
    switch (task->Status()) {
    // The direction is not asked for files: sent and received ones get the same markup in each
    // state.
    case kFTStatusWaiting:
    case kFTStatusPaused:
        return fmt::format(R"(<a href="{0},hitToLoad"><file guid = "{0}" size = "{1}" progress = "{2:f}" fileName = "{3}" ></file></a>)",
                           v.id, size, v.progress, name);
    case kFTStatusTransferring:
        // A transfer that has moved nothing yet reports 0.001, so a running one is not written
        // with a progress of exactly zero.
        return fmt::format(R"(<a href="{0}"><file guid = "{0}" size = "{1}" progress = "{2:f}" fileName = "{3}" ></file></a>)", v.id,
                           size, v.progress == 0.0f ? 0.001f : v.progress, name);
    case kFTStatusFinished:
        // Once finished, the link leads to the file's path instead of the task id, and the
        // progress is fixed at 1.
        return fmt::format(R"(<a href="{0}"><file guid = "{1}" filePath = "{0}" size = "{2}" progress = "{3:f}" fileName = "{4}"></file></a>)",
                           v.path, v.id, size, 1.0, name);
    case kFTStatusFailed:
        return fmt::format(R"(<a href="{0},hitToLoad"><file guid = "{0}" size = "{1}" fileName = "{2}" ></file></a>)", v.id, size,
                           name);
    default: return {};
    }
}

std::optional<std::string> locationMarkup(const CEIMMsgBase& msg)
{
    std::shared_ptr<CEIMUserLocation_Msg> location;
    // Only these two message classes are asked for a location; other messages, broadcasts among
    // them, end with no value rather than an empty string.
    if (auto* suc = dynamic_cast<const CEIMSUCMsg*>(&msg)) location = suc->location();
    else if (auto* muc = dynamic_cast<const CEIMMUCMsg*>(&msg)) location = muc->location();
    if (!location) return std::nullopt;
    const std::string text = escapedText(location->text());
    // The numbered arguments repeat: longitude, latitude and text go into src and again into
    // attributes of their own. The f format writes six decimals.
    return fmt::format(
        R"(<position src = "Location,{0:f},{1:f},{2}" type = "{3}" formatedName = "{2}" longitude = "{0:f}"  latitude = "{1:f}"></position>)",
        location->longitude(), location->latitude(), text, location->locationType());
}

std::int32_t faceOf(const CEIMMsgBase& msg)
{
    // A message that is not a user message has no face and is treated as plain text.
    auto* user = dynamic_cast<const CEIMUserMsg*>(&msg);
    return user ? user->Face() : kFaceText;
}

bool isTextFace(std::int32_t face)
{
    // Faces are excluded by name, so kFaceEmoticon and unknown values count as text.
    return face != kFaceCustomEmoticon && face != kFaceImage && face != kFaceVoice && face != kFaceLocation &&
           face != kFaceFile;
}

std::string customEmoticonsToText(const std::string& escaped)
{
    // Compiled once, on the first call, and shared from then on. The id between "/fu:" and the
    // closing slash may be empty: "/fu:/" matches as well as "/fu:ab-1_/".
    static const std::unique_ptr<icu::RegexPattern> custom = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        return std::unique_ptr<icu::RegexPattern>(
            icu::RegexPattern::compile(icu::UnicodeString(u"(/fu:)[a-zA-Z0-9\\-_]{0,}(/)"), parseError, status));
    }();
    // Every code begins "/fu:": a text without one (the escaped text is well-formed) stays as
    // it is without a scan.
    if (escaped.find("/fu:") == std::string::npos) return escaped;
    // Looked up on each call, outside the static, and put in place of each match whatever its id.
    const std::string replacement = escapedText(richTextString("STR_MessageList_Emoticon"));
    return scan(escaped, *custom, [&](const std::string&) { return replacement; });
}

}  // namespace

// ---- text forms ----------------------------------------------------------------------------------

std::string xmlSafeText(std::string_view text)
{
    // The UTF-8 bytes of U+FFFD, the replacement character.
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            // Below 0x20, XML 1.0 allows tab, line feed and carriage return alone.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') out += kReplacement;
            else out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Lead bytes: C2-DF two bytes, E0-EF three, F0-F4 four; C0, C1 and F5-FF lead nothing.
        size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        // Keeps the payload bits of the lead byte: five, four or three for lengths two, three and
        // four. For length 0 the value is not used, as valid is false.
        char32_t cp = length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
        // A sequence cut off by the end of the text is malformed; testing this first keeps the
        // loop from reading past the end.
        bool valid = length != 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            // Each following byte adds six bits: E4 BD A0 starts with 0x4, becomes 0x13D and then
            // 0x4F60.
            cp = (cp << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and beyond U+10FFFF are malformed, one replacement per byte.
        if (valid && ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                      (cp >= 0xD800 && cp <= 0xDFFF)))
            valid = false;
        if (valid && (cp == 0xFFFE || cp == 0xFFFF)) {
            // Well formed, but not a character XML carries: one replacement for the whole.
            out += kReplacement;
            i += length;
        } else if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // Only one byte is skipped, so the next is judged afresh: E4 followed by "A" gives one
            // replacement and then "A".
            out += kReplacement;
            ++i;
        }
    }
    return out;
}

// Replaces typed phrases by emoticon codes. On the first phrase found it also marks the message as
// an emoticon message, which sends it to the branch that draws pictures. A null msg is allowed and
// skips the marking.
std::string translate(std::string_view text, CEIMMsgBase* msg)
{
    std::shared_ptr<const CSEmoticonTable> table = richTextEmoticons();
    if (table->entries().empty()) return std::string(text);
    const bool traditional = richTextLanType() == 2;
    const icu::RegexPattern* phrases = pattern(table, traditional ? kPhraseTWPattern : kPhraseCNPattern);
    if (!phrases) return std::string(text);
    std::string copy(text);
    {
        icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(copy.data(), static_cast<int32_t>(copy.size())));
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(phrases->matcher(source, status));
        // One find decides before anything changes, so a text without phrases gets neither a new
        // face nor backslashes.
        if (U_SUCCESS(status) && matcher->find(status)) {
            if (auto* user = dynamic_cast<CEIMUserMsg*>(msg)) user->setFace(kFaceEmoticon);
            // Slashes typed by the user become "\/" before codes are put in, so a typed "/fs:1/"
            // is not mistaken for a code. Backslashes are doubled first; done afterwards, this
            // would double those just added before slashes. The emoticon branch of
            // translateWithMsgWithOneLine undoes both.
            copy = replaceAll(replaceAll(std::move(copy), "\\", "\\\\"), "/", "\\/");
        } else if (U_SUCCESS(status)) {
            // No phrase: the scan below would find none either and give the text as read.
            return utf8(source, 0, source.length());
        }
    }
    if (copy.empty()) return {};
    return scan(copy, *phrases, [&](const std::string& match) {
        const CSEmoticon* e = emoticonFor(*table, match, [](const CSEmoticon& x) { return "[" + phraseOf(x) + "]"; });
        return e ? codeOf(*e) : std::string();
    });
}

std::optional<std::string> translateWithMsg(std::string_view text, CEIMMsgBase& msg)
{
    // Only text bodies can hold typed phrases; an address or a file's text stays as it is.
    if (isTextFace(faceOf(msg))) return translateWithMsgWithOneLine(translate(text, &msg), msg, false);
    return translateWithMsgWithOneLine(text, msg, false);
}

// Builds the body for the message's face from text that translate has already handled. No value
// comes back only for a location message without a location.
std::optional<std::string> translateWithMsgWithOneLine(std::string_view text, const CEIMMsgBase& msg, bool oneLine)
{
    // This comes before the face is looked at, so a picture, voice, file or location message also
    // gives an empty string when its text is empty.
    if (text.empty()) return std::string();
    const std::string escaped = escapedText(text);
    auto* user = dynamic_cast<const CEIMUserMsg*>(&msg);
    switch (faceOf(msg)) {
    case kFaceCustomEmoticon: return customEmoticonsToText(escaped);
    case kFaceEmoticon: {
        std::string body = customEmoticonsToText(escaped);
        std::shared_ptr<const CSEmoticonTable> table = richTextEmoticons();
        // With an empty table translate adds no backslashes, so there are none of its own to
        // remove.
        if (table->entries().empty()) return body;
        body = codesToPictures(body, *table,
                               oneLine ? R"(<img src="bundle://Resource/Face/{}" width="18" height="18" />)"
                                       : R"(<img src="bundle://Resource/Face/{}"/>)");
        // Takes back the escaping of translate once the codes have become pictures: "a/b" went in,
        // was carried as "a\/b" and is "a/b" again. Doing it earlier would let a typed "/fs:1/"
        // turn into a picture.
        return replaceAll(replaceAll(std::move(body), "\\\\", "\\"), "\\/", "/");
    }
    case kFaceImage: return user ? pictureMarkup(*user) : std::string();
    case kFaceVoice: return user ? voiceMarkup(*user) : std::string();
    case kFaceLocation: return locationMarkup(msg);
    case kFaceFile: return user ? fileMarkup(*user) : std::string();
    default: return escaped;
    }
}

// The message is ignored: system text is escaped, and codes in it stay as written.
std::string translateWithSysMsg(std::string_view text, const CEIMMsgBase*) { return escapedText(text); }

std::string translateWithFlag(std::string_view text, bool flag) { return translateWithFlagWithOneLine(text, flag, false); }

std::string translateWithFlagWithOneLine(std::string_view text, bool flag, bool oneLine)
{
    if (text.empty()) return {};
    const std::string escaped = escapedText(text);
    std::shared_ptr<const CSEmoticonTable> table = richTextEmoticons();
    if (table->entries().empty()) return escaped;
    // Without the flag, codes become readable phrases in brackets instead of pictures, in the form
    // translate recognises.
    if (!flag) {
        const icu::RegexPattern* codes = pattern(table, kCodePattern);
        if (!codes) return escaped;
        return scan(escaped, *codes, [&](const std::string& match) {
            const CSEmoticon* e = emoticonFor(*table, match, codeOf);
            return e ? "[" + phraseOf(*e) + "]" : std::string();
        });
    }
    return codesToPictures(escaped, *table,
                           oneLine ? R"(<img src="bundle://Resource/Face/{}" width="18" height="18" />)"
                                   : R"(<img src="bundle://Resource/Face/{}"/>)");
}

// For the message list: pictures are 20 x 20, and custom "/fu:" codes are left as they are.
std::string translateWithForMsgList(std::string_view text)
{
    if (text.empty()) return {};
    const std::string escaped = escapedText(text);
    std::shared_ptr<const CSEmoticonTable> table = richTextEmoticons();
    if (table->entries().empty()) return escaped;
    return codesToPictures(escaped, *table, R"(<img src="bundle://Resource/Face/{}" width="20" height="20" />)");
}

// ---- small helpers -------------------------------------------------------------------------------

bool isInt(std::string_view text)
{
    // A scanner skips leading white space, reads an optional sign and at least one digit.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // At least one digit is needed and nothing may follow: " +12" passes, "+" and "12 " do not.
    // The number of digits is not limited, so passing does not mean that the value fits an integer
    // type.
    return i > digits && i == text.size();
}

bool isJID(std::string_view text)
{
    const size_t at = text.find('@');
    // Exactly one "@" is accepted; a second one rejects the text.
    if (at == std::string_view::npos || text.find('@', at + 1) != std::string_view::npos) return false;
    // Both sides go through isInt, so "10@20" passes, and so does a side with leading white space
    // or a sign; an empty side fails.
    return isInt(text.substr(0, at)) && isInt(text.substr(at + 1));
}

std::optional<std::string> UIDFromJID(std::string_view jid)
{
    if (!isJID(jid)) return std::nullopt;
    // The part before the "@" is returned as written, without converting it: "10@20" gives "10",
    // and leading white space or a sign stays.
    return std::string(jid.substr(0, jid.find('@')));
}

std::optional<std::string> CIDFromJID(std::string_view jid)
{
    if (!isJID(jid)) return std::nullopt;
    return std::string(jid.substr(jid.find('@') + 1));
}

std::string guid()
{
    // Each thread has its own generator, seeded on its first call, so no lock is needed.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    unsigned char bytes[16];
    for (int i = 0; i < 16; i += 8) {
        // One 64-bit value fills eight bytes, lowest byte first; two rounds give all sixteen.
        std::uint64_t value = generator();
        for (int k = 0; k < 8; ++k) bytes[i + k] = static_cast<unsigned char>(value >> (8 * k));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 1
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the groups 8-4-4-4-12, 36 characters with
        // upper-case digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += fmt::format("{:02X}", bytes[i]);
    }
    return out;
}

std::string stringByFormattingBytes(std::int64_t bytes)
{
    // The count in tenths of each unit, truncated toward zero at every step. Tenths of a unit of
    // 1024^k bytes are worked out from the quotient and remainder of the count, so that no count
    // overflows when scaled by ten.
    static constexpr const char* kUnits[] = {"{:1.0f} Bytes", "{:1.1f} KB", "{:1.1f} MB", "{:1.1f} GB", "{:1.1f} TB"};
    constexpr size_t kLast = std::size(kUnits) - 1;
    // Negative counts end here as well and are written in bytes.
    if (bytes < 1000) return fmt::format(fmt::runtime(kUnits[0]), static_cast<double>(bytes));
    std::int64_t divisor = 1;
    for (size_t unit = 1; unit <= kLast; ++unit) {
        divisor *= 1024;
        // For 1536 bytes in KB this is 1 * 10 + 512 * 10 / 1024 = 15, written as 1.5 KB.
        const std::int64_t tenths = bytes / divisor * 10 + bytes % divisor * 10 / divisor;
        // A unit is taken while its value is below 1000, not 1024: 1023999 bytes give 999.9 KB,
        // while 1024000 move on and give 0.9 MB. TB takes whatever is left, so the loop always
        // returns by then.
        if (tenths < 10000 || unit == kLast)
            return fmt::format(fmt::runtime(kUnits[unit]), static_cast<double>(tenths) / 10);
    }
    return {};
}

namespace {

// The set is a plain list of characters; their order and repeats do not matter.
bool inSet(const icu::UnicodeString& set, UChar32 c) { return set.indexOf(c) >= 0; }

}  // namespace

std::string stringByTrimmingLeadingCharactersInSet(std::string_view text, std::string_view set)
{
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString chars = icu::UnicodeString::fromUTF8(icu::StringPiece(set.data(), static_cast<int32_t>(set.size())));
    // Steps by whole code points, so a character made of two UTF-16 units is tested and removed as
    // one. If all characters are in the set, the result is empty.
    int32_t start = 0;
    while (start < s.length() && inSet(chars, s.char32At(start))) start = s.moveIndex32(start, 1);
    return utf8(s, start, s.length());
}

std::string stringByTrimmingTrailingCharactersInSet(std::string_view text, std::string_view set)
{
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString chars = icu::UnicodeString::fromUTF8(icu::StringPiece(set.data(), static_cast<int32_t>(set.size())));
    int32_t end = s.length();
    while (end > 0) {
        // Steps back one code point, not one unit, so char32At reads the start of the character.
        // End moves only after the test, so the first character outside the set is kept.
        int32_t previous = s.moveIndex32(end, -1);
        if (!inSet(chars, s.char32At(previous))) break;
        end = previous;
    }
    return utf8(s, 0, end);
}
