#pragma once

#include <memory>
#include <string>
#include <vector>

class CEIMBrtMsg;
class CEIMKVGroupMsg;
class CEIMKVGroupNotificationMsg;
class CEIMMUCMsg;
class CEIMMsgBase;
class CEIMRecentMsg;
class CEIMSUCMsg;
class CEIMSysMsg;

namespace ns {
class Object;
}

// The recent-conversation entry as the screens and the service act on it: built from any kind
// of message, closed, removed, marked read, and the messages behind it loaded. They run on the
// caller's thread, over the account data store.

// A new entry for the message, filled by the message's kind: single chat (keyed by the peer),
// room (by the room id), user-defined group (by the group id), and the one shared entry each
// of broadcasts, system messages and group notices. The unread count is 1 for an unread
// message, 0 otherwise (always 0 for a broadcast). A management-app notice, a message of any
// other kind or none gives an entry as freshly made.
std::shared_ptr<CEIMRecentMsg> initWithMessage(const std::shared_ptr<CEIMMsgBase>& msg);
// The fillers of initWithMessage, one per kind, for an entry already made. Without a message
// an entry only takes its kind (and, for a chat or a room, its empty conversation object).
void initWithSUCMsg(CEIMRecentMsg& entry, const std::shared_ptr<CEIMSUCMsg>& msg);
void initWithMUCMsg(CEIMRecentMsg& entry, const std::shared_ptr<CEIMMUCMsg>& msg);
void initWithExtMsg(CEIMRecentMsg& entry, const std::shared_ptr<CEIMBrtMsg>& msg);
void initWithSysMsg(CEIMRecentMsg& entry, const std::shared_ptr<CEIMSysMsg>& msg);
void initWithGroupMsg(CEIMRecentMsg& entry, const std::shared_ptr<CEIMKVGroupMsg>& msg);
void initWithGroupNotificationMsg(CEIMRecentMsg& entry, const std::shared_ptr<CEIMKVGroupNotificationMsg>& msg);

// Hides the entry (it stays stored).
void close(const std::shared_ptr<CEIMRecentMsg>& entry);
// Removes the entry, and for a broadcast or room entry the broadcast or the room behind it.
void remove(const std::shared_ptr<CEIMRecentMsg>& entry);
// Marks every message behind the entry read and recounts it.
void setMessagesStatusRead(const std::shared_ptr<CEIMRecentMsg>& entry);
// The messages behind the entry (system or user-defined group messages).
std::vector<std::shared_ptr<ns::Object>> loadDetailMessages(const std::shared_ptr<CEIMRecentMsg>& entry);
// The recent entry of a room, or null.
std::shared_ptr<CEIMRecentMsg> queryMUCRoomRecentMsg(const std::string& roomId);
