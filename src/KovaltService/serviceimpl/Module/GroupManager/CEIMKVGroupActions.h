#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Range.h"

class CEIMContact;
class CEIMFTTask;
class CEIMKVGroup;
class CEIMKVGroupMsg;
class CEIMKVGroupNotificationMsg;

// What a user-defined chat group, a group message and a group notice do when the screens or
// the service act on them: open and read a group, page its messages and files, name a sender,
// set the group's notifications, send and resend a message, read and delete a notice. Thin
// fronts over the group manager, the account data store, the transfer centre and the
// database. They run on the caller's thread and take only the locks of what they call;
// every callback runs on the caller's thread before the action returns. A null argument does
// nothing (and answers null, 0 or an empty list).

// ---- groups ----
// Fetches the group's newest messages from its server unless they are in step already.
void openGroup(const std::shared_ptr<CEIMKVGroup>& group);
// Marks every unread message of the group read, in the database and on the group's recent row.
void setAllMsgStatusRead(const CEIMKVGroup& group);
// The page of the group's stored messages that skips `location` newer ones and holds at most
// `length`, oldest first, each with its sender and transfer task again (no transfer started).
void loadGroupMessageWithRangemsgList(const CEIMKVGroup& group, ns::Range range,
                                      const std::function<void(const std::vector<std::shared_ptr<CEIMKVGroupMsg>>&)>& block);
// The group's shared files as transfer tasks, newest first, each the transfer centre's live
// task when it has one.
void loadGroupShareFileList(const CEIMKVGroup& group,
                            const std::function<void(const std::vector<std::shared_ptr<CEIMFTTask>>&)>& block);
// Walks the transfer tasks of the group's message files the same way until `stop` is set.
void enumerateShareFilesUsingBlock(
    const CEIMKVGroup& group,
    const std::function<void(const std::shared_ptr<CEIMFTTask>& task, std::size_t index, bool& stop)>& block);
// Asks the group's server for its shared-file list.
void updatGroupShareFileList(const std::shared_ptr<CEIMKVGroup>& group);
// The sender contact of a group message: the person with that JID (user id "@" company id)
// in the own company or in the partner company of that id; else a new contact held by no
// list (a stopped colleague for the own company, a stranger otherwise) with the given name,
// offline. A JID without "@" is a user id of no known company. Null for an empty JID.
std::shared_ptr<CEIMContact> fetchContactWithJIDname(const CEIMKVGroup& group, const std::string& jid,
                                                     const std::optional<std::string>& name);
// Puts the group's transfers at the head of the transfer centre's queues.
void preemptExecuteFTTask(const CEIMKVGroup& group);

// The group's message notification as the user sees it: 1 on, 2 off (read from the bits of
// msgNotifyStatus: 2 on, 4 off, 1 a change not yet confirmed by the server).
inline constexpr int kKVGroupNotifyOn = 1;
inline constexpr int kKVGroupNotifyOff = 2;
int extraMsgNotifyStatus(const CEIMKVGroup& group);
// Sets the notification on (1) or off (2) as a change the server has still to confirm, stores
// it and asks the IM server for the group's push status; another value changes nothing but is
// stored and sent as off.
void setExtraMsgNotifyStatus(CEIMKVGroup& group, int status);

// ---- group messages ----
// The message's group in the manager's list; null when the list does not hold it.
std::shared_ptr<CEIMKVGroup> fetchKVGroup(const CEIMKVGroupMsg& msg);
// Sends the message through the group manager, which stores it: its RecordID.
long send(const std::shared_ptr<CEIMKVGroupMsg>& msg);
// Sends the message again as a new one: its stored row goes, it is stamped now with the
// status "sending" and sent; the new RecordID.
long reSend(const std::shared_ptr<CEIMKVGroupMsg>& msg);

// ---- group notices ----
// Marks the notice read; an invitation is then acknowledged to the IM server.
void setRead(const std::shared_ptr<CEIMKVGroupNotificationMsg>& notice);
// Deletes the notice; the shared group-notice row of the recent list is recounted, or removed
// with the last notice.
void deleteFromDatabase(const CEIMKVGroupNotificationMsg& notice);
// The notice's group as stored in the user database, with its members; null when not stored.
std::shared_ptr<CEIMKVGroup> groupInfo(const CEIMKVGroupNotificationMsg& notice);
