#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gfx {
class Image;
}
class CEIMMUCContact;
class CEIMMUCRoom;

// What the room list and the conversation screens show of a room. Caller's thread; nothing
// is cached or changed.

// The members present, in member-list order: status 0, 1 (in the room) or 100 (invited at
// creation), and the signed-in user whatever its status. A new array.
std::vector<std::shared_ptr<CEIMMUCContact>> validMembers(const CEIMMUCRoom& room);
// The names of the present members' contacts joined by ",".
std::string validMembersName(const CEIMMUCRoom& room);
// The present names; without any, the text of "STR_Muc_Creating" for a room being created
// (status 1), else of "STR_Muc_Title2".
std::string membersNameDescription(const CEIMMUCRoom& room);
// The text of "STR_MessageList_AlreadyClose" for a closed room (status 5, 6), of
// "STR_MessageList_AlreadyLeave" for a room the user left (4, 100); none for any other.
std::optional<std::string> roomStateText(const CEIMMUCRoom& room);
// "STR_MessageList_AlreadyClose" for a closed room (5, 6), "STR_MessageList_AlreadyLeave" for a
// room left (4, 100), else the time of its newest message by dateForList ("" without one).
std::string stamp(const CEIMMUCRoom& room);
// The room's square picture made of the first four present members' avatars: the photo of the
// photo folder that PhotoName names when it loads, else "online" (own-company contact) or
// "corp_online"; "msg_muc_unread" when nobody is present.
gfx::Image image(const CEIMMUCRoom& room);
