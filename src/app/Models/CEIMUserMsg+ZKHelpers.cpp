#include "app/Models/CEIMUserMsg+ZKHelpers.h"

#include <fmt/format.h>

#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMUserMsg.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/NSDate+NSDateUtils.h"
#include "app/Helpers/ZKHelpers/NSString+ZKHelpers.h"
#include "platform/foundation/Utf16.h"
#include "platform/graphics/Image.h"

namespace CEIMUserMsgZKHelpers {

// The cut keeps whole characters: a cut inside a surrogate pair would hand the translation
// half an emoji, which is not text at all.
std::string previewOfText(std::string_view text, const CEIMMsgBase& msg)
{
    if (text.empty()) return {};
    const std::string cut = ns::utf16Truncate(text, kPreviewUnits);
    return translateWithMsgWithOneLine(cut, msg, true).value_or(std::string());
}

std::string previewByContentKind(const CEIMUserMsg& msg, bool roomPicture)
{
    switch (msg.Face()) {
    case kFaceCustomEmoticon:
        return stringWithKey("STR_MessageList_Emoticon");
    case kFaceImage:
        return roomPicture ? std::string(kPictureIcon) : stringWithKey("STR_MessageList_Image");
    case kFaceVoice:
        return std::string(kVoiceIcon);
    case kFaceLocation:
        return stringWithKey("STR_MessageList_Location");
    case kFaceFile:
        return stringWithKey("STR_MessageList_Document");
    default:
        return previewOfText(msg.Msg(), msg);
    }
}

std::optional<std::string> stampInMsgList(const CEIMUserMsg& msg)
{
    if (!msg.Stamp()) return std::nullopt;
    return dateForList(*msg.Stamp());
}

gfx::Image imageInMsgList(const CEIMUserMsg&) { return skinImage("online"); }

std::optional<std::string> detailText(const CEIMSUCMsg& msg) { return previewByContentKind(msg, false); }

std::optional<std::string> detailText(const CEIMMUCMsg& msg)
{
    return fmt::format("{}:{}", msg.FromName(), previewByContentKind(msg, true));
}

}  // namespace CEIMUserMsgZKHelpers
