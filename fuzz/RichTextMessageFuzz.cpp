// Makes a message from arbitrary bytes (its text, content kind, sub-type, transfer task with its
// kind, direction, state, sizes, file name and local path, and location), turns it into bubble
// and one-line markup as the conversation screens do, and checks that the markup always parses
// to its end: whatever a peer sends, a value written into the markup cannot cut or add
// elements. Each document is then laid out at several widths and drawn.
//
// Input: 12 bytes of fields, then the texts separated by NUL bytes: body, file name, path part,
// location address, task id.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFTTask_Image.h"
#include "EIMObject/CEIMFTTask_Voice.h"
#include "EIMObject/CEIMFile.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMUserLocation_Msg.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "app/Helpers/ZKHelpers/NSString+ZKHelpers.h"
#include "app/Views/CSLabel/CSRichTextHooks.h"
#include "app/Views/CSLabel/Text/CSText.h"
#include "app/Views/CSLabel/Text/TextParser/CSTextParser.h"
#include "fuzz/QuietLog.h"
#include "platform/graphics/Context.h"

namespace {

// Every task's file lies under a folder that does not exist, named by the input with its
// separators made harmless: the path reaches the markup as hostile as a peer could make it,
// but no picture is ever read from a real file.
std::string gPath;

class InputPathActions : public FTTaskActions {
public:
    std::optional<std::string> extraFilePathName(const CEIMFTTask&) override
    {
        if (gPath.empty()) return std::nullopt;
        return gPath;
    }
};

struct Reader {
    std::string_view rest;
    std::uint8_t byte()
    {
        if (rest.empty()) return 0;
        const auto b = static_cast<std::uint8_t>(rest.front());
        rest.remove_prefix(1);
        return b;
    }
    std::int32_t int32()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
        return static_cast<std::int32_t>(v);
    }
    // Up to the next NUL (or the end).
    std::string text()
    {
        const std::size_t end = rest.find('\0');
        std::string out(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        return out;
    }
};

void parseWhole(const std::string& markup)
{
    CSTextParser parser;
    parser.setParseURLs(true);
    if (!parser.parseXHTML(markup)) {
        // The translation let a value break the markup.
        std::abort();
    }
}

void layOutAndDraw(const std::string& markup)
{
    auto doc = CSText::textFromXHTML(markup);
    if (!doc) return;
    auto canvas = gfx::Context::makeBitmap({80, 60});
    for (const double width : {0.0, 30.0, 240.0}) {
        doc->setWidth(width);
        (void)doc->height();
        if (canvas) doc->drawAtPoint(*canvas, {0, 0});
        (void)doc->hitTest({10, 10});
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::silenceLogOnce();
    static ScopedSeam<FTTaskActions> actions(std::make_shared<InputPathActions>());
    CSRichTextHooks hooks;
    hooks.emoticons = std::make_shared<CSEmoticonTable>(
        std::vector<CSEmoticon>{{"1", "smile.png", "微笑", "微笑TW"}, {"2", "a\"&<b>.png", "大哭", "大哭TW"}});
    hooks.lanType = [] { return 1; };
    hooks.stringWithKey = [](std::string_view key) { return std::string(key); };
    installRichTextHooks(std::move(hooks));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader in{std::string_view(reinterpret_cast<const char*>(data), size)};
    const int face = in.byte() % 9;          // 0 to 7, and 8 for an unknown kind
    const int subType = in.byte() % 4;       // 2 received live, 3 from offline storage
    const int taskKind = in.byte() % 4;      // none, plain, picture, voice clip
    const int taskType = 1 + in.byte() % 2;  // sent, received
    const int status = in.byte() % 6;        // 5 is no state the task knows
    const std::uint8_t flags = in.byte();
    const std::int32_t fileSize = in.int32();
    const std::int32_t offset = in.int32() % 4096;
    const std::string body = in.text();
    const std::string fileName = in.text();
    std::string pathPart = in.text();
    const std::string address = in.text();
    const std::string taskId = in.text();

    for (char& c : pathPart) {
        if (c == '/') c = '_';
    }
    gPath = (flags & 1) != 0 ? "/nonexistent-kovalt-fuzz/" + pathPart : std::string();

    auto msg = std::make_shared<CEIMSUCMsg>();
    msg->setFace(face);
    msg->setMsgSubType(subType);
    if (taskKind != 0) {
        std::shared_ptr<CEIMFTTask> task;
        if (taskKind == 2) {
            task = std::make_shared<CEIMFTTask_Image>();
        } else if (taskKind == 3) {
            auto voice = std::make_shared<CEIMFTTask_Voice>();
            voice->setTotalTime(static_cast<std::int16_t>(fileSize));
            task = voice;
        } else {
            task = std::make_shared<CEIMFTTask>();
        }
        task->setTaskID(taskId);
        task->setTaskType(taskType);
        task->setStatus(status);
        task->setTransOffset(offset);
        task->FileInfo()->setFileName(fileName);
        task->FileInfo()->setFileSize((flags & 2) != 0 ? 0 : fileSize);
        msg->setFTTask(task);
    }
    if ((flags & 4) != 0) {
        auto place = std::make_shared<CEIMUserLocation_Msg>();
        double longitude = 0;
        double latitude = 0;
        std::memcpy(&longitude, data, std::min<std::size_t>(size, sizeof longitude));
        latitude = fileSize / 1000.0;
        place->setlongitude(longitude);
        place->setlatitude(latitude);
        place->settext(address);
        place->setlocationType(flags >> 4);
        msg->setlocation(place);
    }

    for (const bool oneLine : {false, true}) {
        if (const auto markup = translateWithMsgWithOneLine(body, *msg, oneLine)) {
            parseWhole(*markup);
            if (!oneLine) layOutAndDraw(*markup);
        }
    }
    // The bubble's road: typed phrases become codes first (which may make the body text).
    if (const auto markup = translateWithMsg(body, *msg)) {
        parseWhole(*markup);
        layOutAndDraw(*markup);
    }
    parseWhole(translateWithSysMsg(body, msg.get()));
    parseWhole(translateWithFlagWithOneLine(body, true, false));
    parseWhole(translateWithForMsgList(body));
    return 0;
}
