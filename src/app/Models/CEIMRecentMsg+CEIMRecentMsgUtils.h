#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace gfx {
class Image;
}
class CEIMFTTask;
class CEIMMUC;
class CEIMRecentMsg;
class CEIMSUC;
class CEIMUserMsg;

// What the recent-conversation list shows of an entry. A single-chat entry holds a CEIMSUC
// pair and a room entry a CEIMMUC pair as MsgObj; a broadcast or system entry holds the
// message itself.

// The preview of one chat or room message by its content kind (the emoticon, picture,
// location and file texts, the voice icon, else its first 150 UTF-16 units as markup).
std::string detailTextWithMsg(const CEIMUserMsg& msg);
// The unread count as text, none for 0.
std::optional<std::string> badgeValue(const CEIMRecentMsg& entry);
// The delivery state the row shows: statusByMUC for a room, statusBySUC for a single chat,
// the entry's own Status otherwise.
std::int32_t recentMsgStatus(const CEIMRecentMsg& entry);
// A single chat: without a transfer task the entry's Status when the entry was sent, else 2;
// with one, by the task's state (statusOfTask).
// The state a transfer task gives its message (`direction`: its MsgSubType): waiting, paused,
// finished and 5 show as delivered (2); moving shows as sending (4) and failed as failed (5)
// for what the user sent, as delivered otherwise; any other state as none (0).
std::int32_t statusOfTask(const CEIMFTTask& task, std::int32_t direction);
std::int32_t statusBySUC(const CEIMRecentMsg& entry, const CEIMSUC& pair);
// A room: 2 unless the room is open (2); then the message's Status, or its task's state.
std::int32_t statusByMUC(const CEIMRecentMsg& entry, const CEIMMUC& pair);

// The list answers of a recent entry (dispatched from CEIMMsgBase+ZKHelpers.h).
namespace CEIMRecentMsgUtils {

// By MsgType: 1 the peer's name, 2 the room's membersNameDescription, 3 "STR_Broadcast_Title",
// 5 "STR_PUBLIC_SysMessage"; none for any other.
std::optional<std::string> text(const CEIMRecentMsg& entry);
// By MsgType: 1 the peer's avatar (greyed offline), 2 the room's image, 3 "msg_ext_readed",
// 5 "msg_system"; null for any other.
gfx::Image image(const CEIMRecentMsg& entry);
// The preview of the conversation's latest message; "" when there is none.
std::optional<std::string> detailText(const CEIMRecentMsg& entry);
// A closed or left room's state text, else the entry's time by dateForList ("" without one).
std::optional<std::string> stamp(const CEIMRecentMsg& entry);
// A single chat: the peer's message-row badge.
gfx::Image stateImage(const CEIMRecentMsg& entry);
// The entry's own count.
std::int32_t UnReadMsgCount(const CEIMRecentMsg& entry);

}  // namespace CEIMRecentMsgUtils
