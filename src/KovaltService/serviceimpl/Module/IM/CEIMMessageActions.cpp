/*
 * Carries out the actions on chat, room, broadcast and system messages. Chat and room messages
 * share one resend path, which a ChatKind table points at the right IM calls; each send() passes
 * the message to the IM module and then queues the upload of its transfer task, if it has one. A
 * broadcast's receivers are gathered from its recipient elements and its strangers into one list
 * without duplicates, then grouped with the own company first. Both deletes end in
 * afterSharedRowDelete, which keeps the kind's shared recent entry in step. No state is kept here;
 * it lives in the module singletons and the user database.
 */
#include "KovaltService/serviceimpl/Module/IM/CEIMMessageActions.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMCompany.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFTTask_Voice.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "EIMObject/CEIMUserLocation.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenter.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"
#include "KovaltService/serviceimpl/Module/IM/IM.h"
#include "KovaltService/serviceimpl/Module/Message/Message.h"
#include "PubArith/KArith.h"

namespace {

// Business type of a stored location.
constexpr int kMessageActionsLocationSingleChat = 1;
constexpr int kMessageActionsLocationRoom = 2;


// After a send through the IM module: a message with a transfer task queues its upload, one
// the engine refused first waiting in the transfer centre to be sent when the upload starts.
void queueUpload(const std::shared_ptr<CEIMUserMsg>& msg)
{
    // A message without a transfer task, such as plain text, ends here: there is nothing to
    // upload, even when its send failed.
    const auto task = msg->FTTask();
    if (!task) return;
    auto center = FileTransferCenter::sharedFTCenter();
    // The status tested is the one the message has after the IM module's send, so callers send
    // first and queue second. A refused message is handed over before uploadFile, so that it is
    // already waiting when its upload starts.
    if (msg->Status() == kMsgStatusFailed) center->addErrorUserMessage(msg);
    center->uploadFile(task);
}

// The sends of one kind of chat message: the IM module's own and the message's action.
struct ChatKind {
    using Msg = std::shared_ptr<CEIMUserMsg>;
    using Location = std::shared_ptr<CEIMUserLocation>;
    int locationType;
    // moduleSend goes to the IM module alone, while actionSend is the send() below, which also
    // queues an upload. Each entry takes the base message type and casts it inside, so reSendAs
    // can handle both kinds without knowing which one it has.
    std::int64_t (*moduleSend)(const Msg&, const Location&);
    std::int64_t (*actionSend)(const Msg&, const Location&);
    std::int64_t (*resendForFTTask)(const Msg&);
};

// The cast is unchecked: it holds only because reSend picks the ChatKind after a dynamic cast has
// proved the message's type. Pairing a message with the other kind's table would be undefined
// behaviour. The result shares ownership with the pointer passed in.
template <class M>
std::shared_ptr<M> as(const ChatKind::Msg& msg)
{
    return std::static_pointer_cast<M>(msg);
}

// The lambdas capture nothing, so they convert to plain function pointers and the table can be
// constexpr. The cast inside each one also selects the matching send() overload.
constexpr ChatKind kSingleChat{
    kMessageActionsLocationSingleChat,
    [](const ChatKind::Msg& m, const ChatKind::Location& l) { return IM::sharedIM()->sendSucMsglocation(as<CEIMSUCMsg>(m), l); },
    [](const ChatKind::Msg& m, const ChatKind::Location& l) { return send(as<CEIMSUCMsg>(m), l); },
    [](const ChatKind::Msg& m) { return IM::sharedIM()->resendSucMsgForFTTask(as<CEIMSUCMsg>(m)); },
};
constexpr ChatKind kRoom{
    kMessageActionsLocationRoom,
    [](const ChatKind::Msg& m, const ChatKind::Location& l) { return IM::sharedIM()->sendMucMsglocation(as<CEIMMUCMsg>(m), l); },
    [](const ChatKind::Msg& m, const ChatKind::Location& l) { return send(as<CEIMMUCMsg>(m), l); },
    [](const ChatKind::Msg& m) { return IM::sharedIM()->resendMucMsgForFTTask(as<CEIMMUCMsg>(m)); },
};

// Splits by content. Media goes again through its existing message and transfer task and keeps its
// row, so -1 here means "no new row" and not a failure. Everything but media and files is turned
// into a new message under a new RecordID.
std::int64_t reSendAs(const ChatKind& kind, const std::shared_ptr<CEIMUserMsg>& msg)
{
    switch (msg->Face()) {
    case kFaceImage:
    case kFaceVoice:
    case kFaceVideo:
        // The message and its transfer task fail separately, so each is checked by itself and both
        // may be sent again in one call. If neither has failed, nothing happens.
        if (msg->Status() == kMsgStatusFailed) (void)kind.resendForFTTask(msg);
        // This overload of reSend takes the transfer task, not the message, so it does not lead
        // back into this function.
        if (const auto task = msg->FTTask(); task && task->Status() == kFTStatusFailed) (void)reSend(*task);
        return -1;
    case kFaceFile:
        return -1;
    default:
        break;
    }
    // Sent again as a new message: the old row goes, the message comes back at the end.
    auto core = CoreData::sharedCoreData();
    // Taken out while the message still carries its old RecordID, which is zeroed two lines
    // further down.
    core->removeIMessage(msg);
    // Kept because a stored location is filed under the message's RecordID, and setRecordID(0)
    // would lose the only link to it.
    const std::int64_t oldRecordID = msg->RecordID();
    msg->setRecordID(0);
    msg->setStamp(KArith::localCurrentData());
    msg->setStatus(kMsgStatusSending);
    // Content without a location takes the full action, with null for the location, so a transfer
    // task it may carry is queued as on a first send.
    if (msg->Face() != kFaceLocation) return kind.actionSend(msg, nullptr);
    // Example: a location message in row 41 is sent again and gets row 57. The location is looked
    // up under 41, sent along with the message, and then moved from 41 to 57. The move has to come
    // last because the new id is known only once the send returns.
    const auto location = core->queryLocationInDatabaserecordid(kind.locationType, oldRecordID);
    const std::int64_t newRecordID = kind.moduleSend(msg, location);
    core->updateLocationoldBusinessRecordidnewBusinessRecordid(kind.locationType, oldRecordID, newRecordID);
    return newRecordID;
}

// A receiver list holds each object once.
void addOnce(std::vector<std::shared_ptr<CEIMObject>>& list, const std::shared_ptr<CEIMObject>& object)
{
    // Compares pointers, not ids: two separate objects with the same id would both stay. The first
    // occurrence keeps its place, so the order in which callers add objects decides the order of
    // the list. Null is dropped here, which lets callers pass lookup results straight in.
    if (object && std::find(list.begin(), list.end(), object) == list.end()) list.push_back(object);
}

// Accepts null, so an unknown uid or a failed cast is skipped in the same way as an inactive
// contact.
void addActiveContact(std::vector<std::shared_ptr<CEIMObject>>& list, const std::shared_ptr<CEIMContact>& contact)
{
    if (contact && contact->Status() == kContactStatusActive) addOnce(list, contact);
}

// Calls `fn` with each piece of a comma-separated list of ids (empty pieces skipped).
template <class Fn>
void forEachId(std::string_view ids, Fn&& fn)
{
    // Example: "a,,b," calls fn with "a" and "b". The last piece has no comma, so substr takes the
    // whole rest and the loop breaks; after a trailing comma the rest is empty and the loop ends
    // by itself. Spaces are not trimmed. Each piece is copied into its own string, so fn may keep
    // it.
    while (!ids.empty()) {
        const std::size_t comma = ids.find(',');
        const std::string_view id = ids.substr(0, comma);
        if (!id.empty()) fn(std::string(id));
        if (comma == std::string_view::npos) break;
        ids.remove_prefix(comma + 1);
    }
}

// 0 for the own company's kinds, 1 for the partner kinds, -1 for kinds a receiver list drops.
int receiverPart(std::int32_t type)
{
    switch (type) {
    case kObjTypeLocCompany: case kObjTypeLocDept: case kObjTypeLocTitle: case kObjTypeLocContact: return 0;
    case kObjTypeUnCompany: case kObjTypeUnDept: case kObjTypeUnTitle: case kObjTypeUnContact: return 1;
    default: return -1;
    }
}

}  // namespace

// Call this after the delete, with the count taken after it; a count from before would keep the
// shared entry alive when its last message has gone.
void afterSharedRowDelete(const std::string& key, std::int32_t remaining)
{
    auto recent = RecentMsgCenter::sharedRecentMsgCenter();
    if (remaining != 0) {
        recent->updateRecentMsgTotalReadMsgCount(key);
        return;
    }
    // The recent centre goes first because it returns the row id that the database delete needs.
    // With -1 there is no row to delete, and the message list is left alone too.
    const std::int64_t rowID = recent->removeMessageWithRecordID(key);
    if (rowID == -1) return;
    if (const auto list = CoreData::sharedCoreData()->messageList())
        ns::synchronized(*list, [&] { list->removeObjectByKey(key); });
    // A failed delete is reported by the database itself.
    (void)sharedUserDB().MU_RecentMsg_DeleteData(rowID);
}

// ---------------------------------------------------------------------------------------------
// Chat and room messages

std::int32_t fileTypeOfFace(std::int32_t face)
{
    switch (face) {
    case kFaceImage: return kFTFileImage;
    case kFaceVoice: return kFTFileVoice;
    case kFaceFile: return kFTFileOrdinary;
    default: return -1;
    }
}

// Returns 0 for a null message. The RecordID comes from the IM module's send and does not depend
// on how the upload goes. A null location is passed on as it is.
std::int64_t send(const std::shared_ptr<CEIMSUCMsg>& msg, const std::shared_ptr<CEIMUserLocation>& location)
{
    if (!msg) return 0;
    const std::int64_t recordID = IM::sharedIM()->sendSucMsglocation(msg, location);
    queueUpload(msg);
    return recordID;
}

std::int64_t send(const std::shared_ptr<CEIMMUCMsg>& msg, const std::shared_ptr<CEIMUserLocation>& location)
{
    if (!msg) return 0;
    const std::int64_t recordID = IM::sharedIM()->sendMucMsglocation(msg, location);
    queueUpload(msg);
    return recordID;
}

// The dynamic casts choose the table and so guarantee the unchecked casts made through it. A null
// message fails both casts and gives -1.
std::int64_t reSend(const std::shared_ptr<CEIMUserMsg>& msg)
{
    if (std::dynamic_pointer_cast<CEIMSUCMsg>(msg)) return reSendAs(kSingleChat, msg);
    if (std::dynamic_pointer_cast<CEIMMUCMsg>(msg)) return reSendAs(kRoom, msg);
    return -1;
}

namespace {

// FromJID names the other party in both directions: toContact uses this for a message the user
// sent, fromContact for one received. It must therefore not be read as the sender's JID. The true
// argument goes with the create-if-missing lookup, so asking for a peer may add a contact.
std::shared_ptr<CEIMContact> peerOf(const CEIMSUCMsg& msg)
{
    return CoreData::sharedCoreData()->contactnamecreateNewIfNotExist(msg.FromJID(), msg.FromName(), true);
}

std::shared_ptr<CEIMContact> messageActionsMe() { return CoreData::sharedCoreData()->curContact(); }

// Live and offline messages count alike as received. Any sub type other than these two and "sent"
// has no direction, and both party lookups then give null.
bool isReceived(const CEIMSUCMsg& msg)
{
    return msg.MsgSubType() == kMsgSubTypeReceived || msg.MsgSubType() == kMsgSubTypeOffline;
}

}  // namespace

std::shared_ptr<CEIMContact> fromContact(const CEIMSUCMsg& msg)
{
    if (msg.MsgSubType() == kMsgSubTypeSent) return messageActionsMe();
    return isReceived(msg) ? peerOf(msg) : nullptr;
}

std::shared_ptr<CEIMContact> toContact(const CEIMSUCMsg& msg)
{
    if (msg.MsgSubType() == kMsgSubTypeSent) return peerOf(msg);
    return isReceived(msg) ? messageActionsMe() : nullptr;
}

std::uint32_t unreadMsgCount(const CEIMSUCMsg& msg) { return sharedUserDB().MU_SucMsg_SumUnReadCount(msg.FromJID()); }

void updateAudioMsgPlayStatus(const CEIMUserMsg& msg, int playStatus)
{
    if (msg.Face() != kFaceVoice) return;
    // The cast also covers a voice message without a task: null stays null and nothing is stored.
    if (const auto voice = std::dynamic_pointer_cast<CEIMFTTask_Voice>(msg.FTTask()))
        updateVoiceTaskPlayStatus(*voice, static_cast<std::int16_t>(playStatus));
}

// ---------------------------------------------------------------------------------------------
// Broadcasts

std::int64_t send(const std::shared_ptr<CEIMBrtMsg>& msg) { return Message::sharedMessage()->sendExtMessage(msg); }

// Calls itself for each reply before looking at the broadcast's own type, so the replies to a
// broadcast this user sent are still marked although the broadcast itself is left unchanged. Null
// replies are caught by the check at the top. The status is set on the object before the object is
// handed to the data store.
void setRead(const std::shared_ptr<CEIMBrtMsg>& msg)
{
    if (!msg) return;
    for (const auto& reply : msg->RevertMsgList()) setRead(reply);
    if (msg->BrtType() != kBrtReceived) return;
    msg->setStatus(kMsgStatusRead);
    CoreData::sharedCoreData()->updateExtMsgStatus(msg);
}

// Counts direct replies only, not replies to replies, and skips null entries. It reads the list
// held in memory, not the database.
int unreadReplyBroadcastMessageCount(const CEIMBrtMsg& msg)
{
    if (msg.NcType() != kNcTypeAsksReply) return 0;
    const auto& replies = msg.RevertMsgList();
    return static_cast<int>(std::count_if(replies.begin(), replies.end(), [](const auto& reply) {
        return reply && reply->Status() == kMsgStatusUnread;
    }));
}

bool isExistReceiversInDatabase(const CEIMBrtMsg& msg)
{
    return sharedUserDB().MU_MsgTosInfo_QuerySumCountWithRecordID(msg.RecordID()) != 0;
}

// Works in three steps: make sure the recipients are loaded, gather them in an order that depends
// on the sender's company, then group them by part. It can change the message, since recipients
// read from the database stay attached to it and a later call finds them there.
std::vector<std::shared_ptr<CEIMObject>> receiversList(CEIMBrtMsg& msg)
{
    auto core = CoreData::sharedCoreData();
    const auto ownCompany = core->locCorp();
    const std::optional<std::string> ownCompanyID =
        ownCompany ? std::optional<std::string>(ownCompany->ObjID()) : std::nullopt;
    // Recipients count as missing when there is no holder or when the holder has neither elements
    // nor strangers. In the second case the existing holder is filled in place. A broadcast with
    // no stored recipients is therefore queried again on each call.
    auto tos = msg.Tos();
    if (!tos || (tos->ToElementList().empty() && tos->ToStrangers().empty())) {
        if (!tos) {
            tos = std::make_shared<CEIMToInfo>();
            // The new holder is attached to the message because the two process functions read the
            // recipients through msg.Tos(), not through this local pointer.
            msg.setTos(tos);
        }
        sharedUserDB().MU_MsgTosInfo_QueryDatawithRecordIDOrMidwithLocalCompanyID(tos.get(), std::to_string(msg.RecordID()),
                                                                           ownCompanyID);
    }

    std::vector<std::shared_ptr<CEIMObject>> list;
    // The sender's company is whatever follows the first '@' of the JID, or empty without one.
    // When the own company is not known, the strangers are always taken first.
    const std::size_t at = msg.FromJID().find('@');
    const std::string senderCompany = at == std::string::npos ? std::string() : msg.FromJID().substr(at + 1);
    // The order matters twice: it sets the sequence within a part, and a contact named both ways
    // keeps the place where it was met first.
    if (ownCompanyID && senderCompany == *ownCompanyID) {
        processToElementsToReceiverList(msg, list);
        processToStrangersToReceiverList(msg, list);
    } else {
        processToStrangersToReceiverList(msg, list);
        processToElementsToReceiverList(msg, list);
    }

    // Two passes keep the gathered order within each part. Example: partner contact P, own
    // department D, own contact C come out as D, C, P. Kinds for which receiverPart gives -1 match
    // neither pass and drop out. Entries can be dereferenced because addOnce never stores null.
    std::vector<std::shared_ptr<CEIMObject>> ordered;
    for (int part : {0, 1}) {
        for (const auto& object : list)
            if (receiverPart(object->Type()) == part) ordered.push_back(object);
    }
    return ordered;
}

void processToStrangersToReceiverList(const CEIMBrtMsg& msg, std::vector<std::shared_ptr<CEIMObject>>& list)
{
    const auto& tos = msg.Tos();
    if (!tos) return;
    auto core = CoreData::sharedCoreData();
    forEachId(tos->ToStrangers(), [&](const std::string& uid) { addActiveContact(list, core->contactWithUID(uid)); });
}

void processToElementsToReceiverList(const CEIMBrtMsg& msg, std::vector<std::shared_ptr<CEIMObject>>& list)
{
    const auto& tos = msg.Tos();
    if (!tos) return;
    auto core = CoreData::sharedCoreData();
    for (const auto& element : tos->ToElementList()) {
        if (!element) continue;
        // An element that names a whole company ends at the continue below; any departments,
        // titles or users it also lists are not read.
        if (element->ToCompany()) {
            const auto company = core->companyWithCID(element->CompanyID());
            if (!company) continue;
            // The own company stays a single entry and is not expanded, unlike a partner company,
            // which is replaced by its active contacts.
            if (company->Type() == kObjTypeLocCompany) {
                addOnce(list, company);
            } else if (company->Type() == kObjTypeUnCompany) {
                // The partner's members as they stand, taken under its lock (presence reorders them).
                const auto members = ns::synchronized(*company, [&] {
                    const auto& contacts = company->ContactList();
                    const auto array = contacts ? contacts->ElementList_Array() : nullptr;
                    return array ? *array : CEIMList::Array();
                });
                // Works on the copy, so the company's lock is not held during the casts and the
                // duplicate search. Entries that are not contacts become null in the cast and are
                // skipped.
                for (const auto& entry : members) addActiveContact(list, std::dynamic_pointer_cast<CEIMContact>(entry));
            }
            continue;
        }
        // Departments and titles are looked up for the own company only; users are looked up for
        // own and partner companies. An element with any other company type adds nothing.
        if (element->CompanyType() == kToOwnCompany) {
            forEachId(element->ToDepts(), [&](const std::string& id) { addOnce(list, core->deptObj(id)); });
            forEachId(element->ToTitles(), [&](const std::string& id) { addOnce(list, core->titleObj(id)); });
        }
        if (element->CompanyType() == kToOwnCompany || element->CompanyType() == kToPartnerCompany)
            forEachId(element->ToUsers(), [&](const std::string& id) { addActiveContact(list, core->contactWithUID(id)); });
    }
}

void deleteFromDatabase(const CEIMBrtMsg& msg)
{
    CMobileDB& db = sharedUserDB();
    // A failed delete is reported by the database itself; the count says what is left.
    (void)db.MU_ExtMsg_DeleteData(&msg);
    // The count is queried after the delete, so it no longer includes a broadcast that was
    // removed. If the delete failed, the broadcast is still counted and the shared entry stays.
    afterSharedRowDelete(kExtMsgRecordID, db.MU_ExtMsg_TotalCount());
}

// ---------------------------------------------------------------------------------------------
// System messages

void setRead(const std::shared_ptr<CEIMSysMsg>& msg)
{
    if (msg) CoreData::sharedCoreData()->setSystemMsgRead(msg);
}

// Here the delete call itself returns how many system messages are left, so no separate count is
// needed.
void deleteFromDatabase(const CEIMSysMsg& msg)
{
    afterSharedRowDelete(kSystemRecordID, sharedUserDB().MU_SysMsg_DeleteMsg(msg.RecordID()));
}
