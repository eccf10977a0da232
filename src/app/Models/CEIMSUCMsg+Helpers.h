#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace gfx {
class Image;
}
class CEIMContact;
class CEIMSUCMsg;

// The peer of a single-chat message: the receiver of a sent message, the sender of a received
// one (made in the directory when not known yet); null for a message without a direction.
std::shared_ptr<CEIMContact> contact(const CEIMSUCMsg& msg);

// The list answers of a single-chat message (dispatched from CEIMMsgBase+ZKHelpers.h).
namespace CEIMSUCMsgHelpers {

// The peer's name, or the text of "STR_PUBLIC_Stranger" for a stranger.
std::optional<std::string> text(const CEIMSUCMsg& msg);
// The peer's avatar, never greyed.
gfx::Image imageInMsgList(const CEIMSUCMsg& msg);
// The peer's message-row badge.
gfx::Image stateImage(const CEIMSUCMsg& msg);
// The unread messages of the peer in the user database (one count).
std::int32_t UnReadMsgCount(const CEIMSUCMsg& msg);

}  // namespace CEIMSUCMsgHelpers
