#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EIMObject/CEIMBase.h"
#include "EIMObject/CEIMList.h"
#include "platform/foundation/Date.h"

// State of a room for the user (CEIMMUCRoom::Status).
enum CEIMRoomStatus : std::int32_t {
    kRoomStatusNone = 0,
    kRoomStatusEntering = 1,      // create or join under way
    kRoomStatusIn = 2,            // StartTime set, EndTime cleared
    kRoomStatusFailed = 3,        // create or join failed
    kRoomStatusLeft = 4,          // EndTime recorded from here on
    kRoomStatusClosed = 5,        // closed by the user
    kRoomStatusClosedByOther = 6,
    kRoomStatusEnded = 100,
};

// A multi-user chat room; owns its member list and message-id array.
class CEIMMUCRoom : public CEIMBase {
public:
#define CEIMMUCRoom_FIELDS(F)                                                                                            \
    F(std::string, RoomID, {}, ns::Copy)                                                                                 \
    F(std::int32_t, Status, kRoomStatusNone, ns::Copy | ns::Observed) /* CEIMRoomStatus */                               \
    F(bool, EnterPrompt, true, ns::Copy) /* announce members entering and leaving */                                     \
    F(std::string, AdminJID, {}, ns::Copy)                                                                               \
    F(std::string, AdminName, {}, ns::Copy)                                                                              \
    F(std::string, MembersJID, {}, ns::Copy) /* members joined by , */                                                   \
    F(std::string, MembersName, {}, ns::Copy | ns::Observed) /* names joined by , */                                     \
    F(std::shared_ptr<CEIMList>, MembersList, std::make_shared<CEIMList>(), ns::Copy) /* CEIMMUCContact by JID; owned */ \
    F(std::optional<ns::Date>, StartTime, {}, ns::Copy)                                                                  \
    F(std::optional<ns::Date>, EndTime, {}, ns::Copy)                                                                    \
    F(std::string, Subject, {}, ns::Copy)                                                                                \
    F(std::vector<std::string>, MsgIDList, {}, ns::Copy)                                                                 \
    F(std::int32_t, NeedQueryMsg, 0, ns::Copy)                                                                           \
    F(std::string, MsgID, {}, ns::Copy) /* latest message id known */

    NS_FIELDS(CEIMMUCRoom, CEIMBase, CEIMMUCRoom_FIELDS)

    // Appends, for each member of MembersList with a Contact, in index order, the contact's ObjID
    // and "," to *ids and its Name and "," to *names, then drops the last "," it appended. Either
    // pointer may be null and is then left alone; text already in a string is kept as it is.
    void getMembersInfomembersName(std::string* ids, std::string* names) const;
};
