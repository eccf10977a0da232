#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CEIMBrtMsg;
class CEIMContact;
class CEIMMUCMsg;
class CEIMObject;
class CEIMSUCMsg;
class CEIMSysMsg;
class CEIMUserLocation;
class CEIMUserMsg;

// What a message, a broadcast and a system message do when the screens or the service act on
// them: send and send again, name their parties, count, mark read, delete, and list a
// broadcast's receivers. They run on the caller's thread, over the IM and message modules, the
// account data store, the transfer centre and the database.

// After a message of a kind that shares one recent row (`key`: broadcasts, system messages,
// group notices) was deleted, with `remaining` messages of the kind left: the row is recounted
// while messages remain, and removed (from the recent lists and the database) with the last.
void afterSharedRowDelete(const std::string& key, std::int32_t remaining);

// ---- chat and room messages ----
// The transfer file type of a message's content kind (picture 2, voice clip 3, file 0); -1
// for content without a file. A message with a file carries its task's id as its text.
std::int32_t fileTypeOfFace(std::int32_t face);
// Sends the message (with the location, or none) through the IM module. A message with a
// transfer task then queues its upload; a message the engine did not accept (status 5) is
// first handed to the transfer centre, which sends it once the upload starts. The message's
// RecordID.
std::int64_t send(const std::shared_ptr<CEIMSUCMsg>& msg, const std::shared_ptr<CEIMUserLocation>& location);
std::int64_t send(const std::shared_ptr<CEIMMUCMsg>& msg, const std::shared_ptr<CEIMUserLocation>& location);
// Sends a chat or room message again. A picture, voice clip or video goes again through its
// transfer (a failed message re-sent by the IM module, a failed task re-sent) and answers -1;
// a file answers -1 and does nothing. Any other message leaves its stored row and is sent as
// a new one (status 4, stamped now; a location message keeps its stored location, re-pointed
// to the new row): the new RecordID. Any other kind of message: -1.
std::int64_t reSend(const std::shared_ptr<CEIMUserMsg>& msg);
// The parties of a single-chat message: a sent one is from this user to the peer, a received
// one (live or offline) from the peer to this user; the peer is made when not known yet.
// Null for a message without a direction.
std::shared_ptr<CEIMContact> fromContact(const CEIMSUCMsg& msg);
std::shared_ptr<CEIMContact> toContact(const CEIMSUCMsg& msg);
// The unread messages of the message's peer.
std::uint32_t unreadMsgCount(const CEIMSUCMsg& msg);
// Stores the play status of a voice clip's task; nothing for any other message.
void updateAudioMsgPlayStatus(const CEIMUserMsg& msg, int playStatus);

// ---- broadcasts ----
// Sends the broadcast or reply through the message module: its RecordID.
std::int64_t send(const std::shared_ptr<CEIMBrtMsg>& msg);
// Marks the replies read, then the broadcast itself when it was received.
void setRead(const std::shared_ptr<CEIMBrtMsg>& msg);
// Unread replies of a broadcast that asked for them; 0 for any other.
int unreadReplyBroadcastMessageCount(const CEIMBrtMsg& msg);
// Whether receivers are stored for the broadcast.
bool isExistReceiversInDatabase(const CEIMBrtMsg& msg);
// The broadcast's receivers as directory objects: the own company's kinds first (company,
// departments, titles, contacts), then the partner kinds, each once. Recipients not held by
// the broadcast are read from the database first. Within a part, the contacts named as
// strangers come after the objects of the recipient elements when the sender is of the own
// company, and before them otherwise. Contacts not in status 1 are left out; a partner
// company named whole stands for its contacts.
std::vector<std::shared_ptr<CEIMObject>> receiversList(CEIMBrtMsg& msg);
// The two halves of receiversList, appended to `list` (each object once).
void processToStrangersToReceiverList(const CEIMBrtMsg& msg, std::vector<std::shared_ptr<CEIMObject>>& list);
void processToElementsToReceiverList(const CEIMBrtMsg& msg, std::vector<std::shared_ptr<CEIMObject>>& list);
// Deletes the broadcast; the shared broadcast entry of the recent list is recounted, or
// removed with the last broadcast.
void deleteFromDatabase(const CEIMBrtMsg& msg);

// ---- system messages ----
void setRead(const std::shared_ptr<CEIMSysMsg>& msg);
// Deletes the system message; the shared system entry is recounted, or removed with the last.
void deleteFromDatabase(const CEIMSysMsg& msg);
