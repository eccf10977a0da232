#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CEIMContact;
class CEIMMUCContact;
class CEIMMUCRoom;
class CMobileDB;

// A room's member list as members enter and leave, and the room's join trigger. They run on
// the caller's thread; only contactEnterMUCRoom and addStoredMember change the list, under the
// list's own lock.

// The member held under that JID, or null.
std::shared_ptr<CEIMMUCContact> mucContact(const CEIMMUCRoom& room, const std::string& jid);
// True when the member list holds this very member object.
bool isContactInRoom(const CEIMMUCRoom& room, const CEIMMUCContact& member);
// isIn (CEIMRoomPresence) of the first member whose contact has that JID; 0 when none.
std::int32_t isContactInTheRoom(const CEIMMUCRoom& room, const std::string& jid);
// Sets isIn, or Status, of the first member whose contact has that JID (none: no change).
void setContactinRoomStatus(const CEIMMUCRoom& room, const std::string& jid, std::int32_t isIn);
void setContactstatus(const CEIMMUCRoom& room, const std::string& jid, std::int32_t status);

// The member is in the room: isIn 2, Status 1, EnterTime now unless it has one; listed once
// under its contact's JID (a member without one is not listed); MembersName and MembersJID
// rebuilt from the list.
void contactEnterMUCRoom(CEIMMUCRoom& room, const std::shared_ptr<CEIMMUCContact>& member);
// MembersName and MembersJID: the listed members' contact names and JIDs, in list order, each
// joined with ","; members without a contact are left out.
void rebuildMembersNameAndJID(CEIMMUCRoom& room);
// The member left: isIn 0, Status 2, LeaveTime now, also stored in the user database; the
// member stays listed.
void contactLeaveMUCRoom(const CEIMMUCRoom& room, CEIMMUCContact& member);
// The member list keeps its arrival order: nothing to do.
void resortMemberList(CEIMMUCRoom& room);

// A new member of the room with that contact: listed under the contact's JID (a contact
// without one is not listed, under the list's lock) and stored in the user database's member
// table as entering now with that role and status.
void addStoredMember(CMobileDB& db, const std::shared_ptr<CEIMMUCRoom>& room, const std::shared_ptr<CEIMContact>& contact,
                     bool isAdmin, std::int32_t status);

// Why the room is being joined; a value attached to the room object, neither stored nor
// copied, 0 when never set. 0 to 3 come from the IM module, 4 (re-join of a running room when
// opened) and 5 (fetch the history of a room someone else closed) from the room actions.
unsigned iJoinTrigger(const CEIMMUCRoom& room);
void setIJoinTrigger(CEIMMUCRoom& room, unsigned trigger);
