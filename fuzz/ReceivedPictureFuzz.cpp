// A received picture on the bubble's road: the input is the picture file a peer sent. A picture
// message (or a custom face) whose transfer task points at that file is turned into bubble
// markup, which is laid out and drawn at three widths, as the conversation screen does; the
// file is then made into an avatar, a thumbnail and a square crop, as the contact and picture
// screens do, within the pixel budget the bubbles keep to.
//
// Input: one byte (bit 0: a custom face instead of a picture; bit 1: sent instead of received;
// bits 2-3: the file's extension), then the file's bytes.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFTTask_Image.h"
#include "EIMObject/CEIMFile.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "app/Helpers/ZKHelpers/NSString+ZKHelpers.h"
#include "app/Views/CSLabel/CSRichTextHooks.h"
#include "app/Views/CSLabel/Text/CSText.h"
#include "app/Views/CSLabel/Text/Node/CSImageNode.h"
#include "fuzz/QuietLog.h"
#include "fuzz/ScratchFolder.h"
#include "platform/foundation/FileManager.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"

namespace {

std::filesystem::path gPicture;

class PicturePathActions : public FTTaskActions {
public:
    std::optional<std::string> extraFilePathName(const CEIMFTTask&) override { return gPicture.string(); }
};

const std::filesystem::path& scratch() { return fuzzsupport::scratchFolder("picture"); }

void layOutAndDraw(const std::string& markup)
{
    auto doc = CSText::textFromXHTML(markup);
    if (!doc) return;
    auto canvas = gfx::Context::makeBitmap({120, 90});
    for (const double width : {0.0, 60.0, 320.0}) {
        doc->setWidth(width);
        (void)doc->height();
        if (canvas) doc->drawAtPoint(*canvas, {0, 0});
    }
}

// The avatar, thumbnail and crop of the picture, each drawn once.
void helpers(const gfx::Image& image)
{
    if (image.pixelWidth() <= 0 || image.pixelHeight() <= 0) return;
    const gfx::Size size = image.size();
    const double side = std::min(size.width, size.height);
    const double fit = 120.0 / std::max(size.width, size.height);
    const gfx::Image avatar = image.scaledTo({70, 70});
    const gfx::Image thumbnail = image.scaledTo({std::max(1.0, size.width * fit), std::max(1.0, size.height * fit)});
    const gfx::Image crop = image.cropped({(size.width - side) / 2, (size.height - side) / 2, side, side});
    auto canvas = gfx::Context::makeBitmap({120, 120});
    if (!canvas) return;
    for (const gfx::Image* made : {&avatar, &thumbnail, &crop}) canvas->drawImage(*made, {0, 0, 60, 60});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::silenceLogOnce();
    // The picture cache writes below the data root: a throw-away one, never the user's.
    ns::FileManager::defaultManager().setDataRoot(scratch() / "data");
    static ScopedSeam<FTTaskActions> actions(std::make_shared<PicturePathActions>());
    CSRichTextHooks hooks;
    hooks.lanType = [] { return 1; };
    hooks.stringWithKey = [](std::string_view key) { return std::string(key); };
    installRichTextHooks(std::move(hooks));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    static constexpr const char* kExtensions[] = {".jpg", ".png", ".gif", ""};
    gPicture = scratch() / (std::string("picture") + kExtensions[(data[0] >> 2) & 3]);
    {
        std::ofstream out(gPicture, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    auto task = std::make_shared<CEIMFTTask_Image>();
    task->setTaskID("t1");
    // Received and finished, or sent and still going out: both show the file itself.
    const bool sent = (data[0] & 2) != 0;
    task->setTaskType(sent ? 1 : 2);
    task->setStatus(sent ? kFTStatusTransferring : kFTStatusFinished);
    task->FileInfo()->setFileName(gPicture.filename().string());
    task->FileInfo()->setFileSize(static_cast<std::int32_t>(size - 1));
    auto msg = std::make_shared<CEIMSUCMsg>();
    msg->setFace((data[0] & 1) != 0 ? kFaceCustomEmoticon : kFaceImage);
    msg->setMsgSubType(sent ? 1 : 2);
    msg->setFTTask(task);
    // The bubble of a picture carries a body text; the markup comes from the task.
    if (const auto markup = translateWithMsg("picture", *msg)) layOutAndDraw(*markup);

    const auto header = gfx::Image::headerOfFile(gPicture);
    if (header && header->pixelCount() <= CSImageNode::pixelBudget()) helpers(gfx::Image::fromFile(gPicture));
    std::error_code ec;
    std::filesystem::remove(gPicture, ec);
    return 0;
}
