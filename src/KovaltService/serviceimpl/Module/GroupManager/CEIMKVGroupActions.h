#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KovaltService/ServiceSeam.h"
#include "platform/foundation/Range.h"

class CEIMContact;
class CEIMFTTask;
class CEIMKVGroup;
class CEIMKVGroupMsg;
class CEIMKVGroupNotificationMsg;

// The actions of a user-defined chat group that the data store calls. They run on the
// caller's thread.

// The sender contact of a group message: the person with that JID (user id "@" company id) as
// the group's environment knows it. The group actions are not part of this client: the seam's
// own answer is null, and the store then makes a stranger for the sender.
std::shared_ptr<CEIMContact> fetchContactWithJIDname(const CEIMKVGroup& group, const std::string& jid,
                                                     const std::optional<std::string>& name);

// ---- a group ----
// Fetches the group's history unless its messages are in step already.
void openGroup(const std::shared_ptr<CEIMKVGroup>& group);
// Every unread message of the group, and its recent row, marked read.
void setAllMsgStatusRead(const CEIMKVGroup& group);
// One page of the group's stored messages, restored without starting transfers; `block` runs
// once, before the call returns.
void loadGroupMessageWithRangemsgList(
    const CEIMKVGroup& group, ns::Range range,
    const std::function<void(const std::vector<std::shared_ptr<CEIMKVGroupMsg>>& messages)>& block);
// The group's shared-file tasks (live ones in place of stored ones); `block` runs once, before
// the call returns.
void loadGroupShareFileList(const CEIMKVGroup& group,
                            const std::function<void(const std::vector<std::shared_ptr<CEIMFTTask>>& tasks)>& block);
// The group's message-file tasks one by one, until the block sets `stop`.
void enumerateShareFilesUsingBlock(
    const CEIMKVGroup& group,
    const std::function<void(const std::shared_ptr<CEIMFTTask>& task, std::size_t index, bool& stop)>& block);
void updatGroupShareFileList(const std::shared_ptr<CEIMKVGroup>& group);
void preemptExecuteFTTask(const CEIMKVGroup& group);
// 1 notifications on, 2 off.
int extraMsgNotifyStatus(const CEIMKVGroup& group);
void setExtraMsgNotifyStatus(CEIMKVGroup& group, int status);

// ---- a group message ----
std::shared_ptr<CEIMKVGroup> fetchKVGroup(const CEIMKVGroupMsg& message);
// Sends the message; its record id, set by storing it.
long send(const std::shared_ptr<CEIMKVGroupMsg>& message);
// Stores the message again as a new row and sends it.
long reSend(const std::shared_ptr<CEIMKVGroupMsg>& message);

// ---- a group notice ----
void setRead(const std::shared_ptr<CEIMKVGroupNotificationMsg>& notice);
void deleteFromDatabase(const CEIMKVGroupNotificationMsg& notice);
// The notice's group as stored, with its members, or null.
std::shared_ptr<CEIMKVGroup> groupInfo(const CEIMKVGroupNotificationMsg& notice);

// The seam behind the group actions; installed by the group layer when one is built.
class KVGroupActions {
public:
    virtual ~KVGroupActions() = default;
    static std::shared_ptr<KVGroupActions> makeProvisional();

    virtual std::shared_ptr<CEIMContact> fetchContactWithJIDname(const CEIMKVGroup& group, const std::string& jid,
                                                                 const std::optional<std::string>& name);
};
