#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"

class CEIMContact;
class CEIMMUCMsg;
class CEIMMUCRoom;
struct KSError;

// What a room does when the screens or the service act on it: create, close, leave, invite,
// join when opened, mark read, page its history, name its latest message and time, and the
// class-level lookups of rooms. They run on the caller's thread, over the IM module, the
// account data store, the transfer centre and the database. The join trigger they set is kept
// on the room (CEIMMUCRoomMembers.h).

// The room's error domain, and the codes of the environment check.
inline constexpr const char* kKSMUCRoomErrorDomain = "KSMUCRoomErrorDomain";
inline constexpr int kRoomErrorNoNetwork = 0;
inline constexpr int kRoomErrorRoomListNotReady = 1;

// Whether a room request may go to the server now: not without an internet connection (error
// code 0), nor before the server's room list was reconciled since the login (code 1). The
// error, in the domain above, is written to `error` when one is given.
bool checkEnvironment(KSError* error);

// Creates the room on the server.
void create(const std::shared_ptr<CEIMMUCRoom>& room);
// Closes, leaves, or invites the contacts to the room when the environment check passes;
// answers the check (false: nothing was asked, `error` says why).
bool close(const std::shared_ptr<CEIMMUCRoom>& room, KSError* error);
bool exit(const std::shared_ptr<CEIMMUCRoom>& room, KSError* error);
bool inviteContactserror(const std::shared_ptr<CEIMMUCRoom>& room,
                         const std::vector<std::shared_ptr<CEIMContact>>& contacts, KSError* error);

// Joining when the room is opened. A running room this user is not in (and the room list is
// reconciled) is joined again from its latest stored message on (trigger 4). A room someone
// else closed fetches its missing history (trigger 5), unless its latest stored message is
// the latest the room knows. 1 when a join was asked, else 0.
int queryRoomMsgAndMembers(CEIMMUCRoom& room);
int enterMUCRoom(CEIMMUCRoom& room);

// The room's conversation marked read (entry, messages, the facade told); setRoomMsgRead also
// goes through the room's recent entry when it has one.
void setMessagesStatusRead(const CEIMMUCRoom& room);
void setRoomMsgRead(const CEIMMUCRoom& room);
// One page of the room's history from `offset`, into msgList.
void loadMUCMessageHistroyoffset(const CEIMMUCRoom& room, std::vector<std::shared_ptr<CEIMMUCMsg>>& msgList, int offset);
void loadMUCMessageHistroy(const CEIMMUCRoom& room, std::vector<std::shared_ptr<CEIMMUCMsg>>& msgList);
// The room's unread messages.
std::uint32_t unReadMessageCount(const CEIMMUCRoom& room);
// The room's newest stored message with its transfer task (the live one, else the stored one
// with its local path), or null.
std::shared_ptr<CEIMMUCMsg> lastMessage(const CEIMMUCRoom& room);
// The room's latest time: its stored message time, else its latest message's stamp, else its
// creation time read from the first 14 characters of its id ("yyyyMMddHHmmss"); none for an
// id shorter than that.
std::optional<ns::Date> lastMsgStamp(const CEIMMUCRoom& room);
// The contact of the member listed under the JID, or null.
std::shared_ptr<CEIMContact> queryMUCContact(const CEIMMUCRoom& room, const std::string& jid);
// The room's incoming transfers cancelled, or its transfers run before the others.
void cancelReceiveMUCRoomFTTasks(const CEIMMUCRoom& room);
void preemptExecuteFTTask(const CEIMMUCRoom& room);

// ---- rooms by id ----
// Room id -> names of the other members, for the rooms with a recent entry.
std::map<std::string, std::vector<std::string>> loadMUCRoomQueryCache();
// The room from the store's lists or the database, or null.
std::shared_ptr<CEIMMUCRoom> queryMUCRoom(const std::string& roomId);
// Removes the room: its recent row, the room with its members, its messages, its query cache
// entry, and its entries in the recent lists.
void removeMUCRoom(const std::string& roomId);
