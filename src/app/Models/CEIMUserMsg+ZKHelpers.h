#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gfx {
class Image;
}
class CEIMMsgBase;
class CEIMMUCMsg;
class CEIMSUCMsg;
class CEIMUserMsg;

// The list answers of messages with a sender (see CEIMMsgBase+ZKHelpers.h, which dispatches to
// them): the row time and the generic row image of every user message, and the previews of
// single-chat and room messages.
namespace CEIMUserMsgZKHelpers {

// How many UTF-16 units of a text a preview shows.
inline constexpr std::size_t kPreviewUnits = 150;
// The inline icons of the previews (rich-text markup).
inline constexpr std::string_view kVoiceIcon =
    "<img src=\"bundle://Resource/Skins/recent_icon_voice.png\" width=\"18\" height=\"18\" />";
inline constexpr std::string_view kPictureIcon =
    "<img src=\"bundle://Resource/Skins/recent_icon_image.png\" width=\"18\" height=\"18\" />";

// The first 150 UTF-16 units of `text` (never ending inside a surrogate pair) as one-line
// markup for `msg`; "" for an empty text.
std::string previewOfText(std::string_view text, const CEIMMsgBase& msg);
// The preview by content kind; a room's picture shows as the picture icon when `roomPicture`.
std::string previewByContentKind(const CEIMUserMsg& msg, bool roomPicture);

std::optional<std::string> stampInMsgList(const CEIMUserMsg& msg);
gfx::Image imageInMsgList(const CEIMUserMsg& msg);
// A single-chat message: the preview by content kind.
std::optional<std::string> detailText(const CEIMSUCMsg& msg);
// A room message: "<sender>:<preview>", a picture shown as the icon.
std::optional<std::string> detailText(const CEIMMUCMsg& msg);

}  // namespace CEIMUserMsgZKHelpers
