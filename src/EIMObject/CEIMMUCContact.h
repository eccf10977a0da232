#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "EIMObject/CEIMBase.h"
#include "platform/foundation/Date.h"

class CEIMContact;
class CEIMMUCRoom;

// A room member's state (CEIMMUCContact::Status).
enum CEIMRoomMemberStatus : std::int32_t {
    kRoomMemberEntered = 1,
    kRoomMemberLeft = 2,
    kRoomMemberInvited = 100,  // named when the user created the room, not yet entered
};

// A member's presence in the room (CEIMMUCContact::isIn).
enum CEIMRoomPresence : std::int32_t {
    kRoomPresenceOut = 0,
    kRoomPresenceJoining = 1,  // the user's own join or create under way
    kRoomPresenceIn = 2,
};

// One member of a room. Contact is shared; Room is a weak back-reference.
class CEIMMUCContact : public CEIMBase {
public:
#define CEIMMUCContact_FIELDS(F)                                                        \
    F(bool, isAdmin, false, ns::Copy)                                                   \
    F(std::int32_t, Status, 0, ns::Copy) /* CEIMRoomMemberStatus */                     \
    F(std::optional<ns::Date>, EnterTime, {}, ns::Copy) /* kept from the first entry */ \
    F(std::optional<ns::Date>, LeaveTime, {}, ns::Copy)                                 \
    F(bool, ChatToMUC, false, ns::Copy) /* invited to continue a single chat */         \
    F(std::int32_t, isIn, kRoomPresenceOut, ns::Copy) /* CEIMRoomPresence */            \
    F(std::shared_ptr<CEIMContact>, Contact, {}, ns::Share)                             \
    F(std::weak_ptr<CEIMMUCRoom>, Room, {}, ns::Share) /* back-reference */

    NS_FIELDS(CEIMMUCContact, CEIMBase, CEIMMUCContact_FIELDS)
};
