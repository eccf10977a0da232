// The single-chat message store: every sent and received one-to-one message is stored and
// keeps its peer's recent row in step; the server's acknowledgement of a sent message is
// recorded; a message is deleted with its received file; the history is served page by page.
//
// How a failure is contained: database results are not reported further (the database front
// reports failed statements); a message and its peer's row are stored together or not at all,
// and a message keeps a row id only from an insert that was committed. A received file is
// deleted only when its path lies inside the account's home folder, whatever the stored task
// says. A history page asked for one account is not delivered once that account has been reset.
//
// Threads: storing, acknowledging and deleting run on the caller's thread (the engine
// notifications' global queue, the main thread for the screens); a new row joins messageList
// under that list's lock. Asynchronous pages run on the global queue.

#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"

#include <filesystem>
#include <system_error>

#include "CommonKits/Additions/NSStringAdditions.h"
#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBJoinedTransaction.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFile.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSUC.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/CoreData/JidParts.h"
#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenter.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMRecentMsgActions.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/SystemLog.h"

namespace {

constexpr double kPageInterval = 30.0;  // the display-time interval the page query takes

// A message without an attachment: its row takes the status the caller stores.
bool withoutAttachment(std::int32_t face)
{
    return face == kFaceText || face == kFaceEmoticon || face == kFaceLocation;
}

}  // namespace

bool CoreData::isWhitespaceAndNewlines(std::string_view text) { return NSStringAdditions::isWhitespaceAndNewlines(text); }

bool CoreData::isCurrentSUCView(const std::string& peerJid)
{
    CoreDataDelegate* target = delegate();
    return target != nullptr && target->coreDataisCurrentSUCView(*this, peerJid);
}

bool CoreData::isCurrentMUCView(const std::string& roomId)
{
    CoreDataDelegate* target = delegate();
    return target != nullptr && target->coreDataisCurrentMUCView(*this, roomId);
}

bool CoreData::isCurrentGroupView(const std::string& groupId)
{
    CoreDataDelegate* target = delegate();
    return target != nullptr && target->coreDataisCurrentGroupView(*this, groupId);
}

std::shared_ptr<CEIMRecentMsg> CoreData::sucRowForPeer(const std::string& peerJid)
{
    const auto findIn = [&](CEIMList& list) {
        return ns::synchronized(list, [&] { return list.searchAs<CEIMRecentMsg>(peerJid); });
    };
    if (auto row = findIn(*RecentMsgCenter::sharedRecentMsgCenter()->recentMsgList())) return row;
    if (auto row = findIn(*messageList_)) return row;
    const auto company = locCorp();
    auto row = db().MU_RecentMsg_QueryDataWithMsgTypemsgRecordIDwithLocCompanyID(
        kMsgTypeSUC, peerJid, company ? std::optional<std::string>(company->ObjID()) : std::nullopt);
    if (row) reprocessingRecentMsg(row);
    return row;
}

void CoreData::saveSucMsgstatusupdateRecentMsg(const std::shared_ptr<CEIMSUCMsg>& msg, int status, bool updateRecentMsg)
{
    if (!msg) return;
    CMobileDB& database = db();
    const std::string& peer = msg->FromJID();

    // The peer's row, brought up to date in memory first: the one held or stored, else a new one.
    std::shared_ptr<CEIMRecentMsg> row;
    bool newRow = false;
    if (updateRecentMsg) {
        const std::int32_t rowStatus = withoutAttachment(msg->Face()) ? status : msg->Status();
        row = sucRowForPeer(peer);
        if (row) {
            row->setMsgSubType(msg->MsgSubType());
            row->setMsgStamp(msg->Stamp());
            row->setStatus(rowStatus);
            if (msg->Status() == kMsgStatusUnread) row->setUnReadMsgCount(row->UnReadMsgCount() + 1);
            row->setMsg(msg->Msg());
        } else {
            row = initWithMessage(msg);
            row->setStatus(rowStatus);
            newRow = true;
        }
        auto suc = std::dynamic_pointer_cast<CEIMSUC>(row->MsgObj());
        if (!suc) {
            suc = std::make_shared<CEIMSUC>();
            row->setMsgObj(suc);
        }
        suc->setSUCMsg(msg);
        suc->setToContact(contactnamecreateStrangerIfNotExist(
            peer, msg->FromName().empty() ? std::nullopt : std::optional<std::string>(msg->FromName()), true));
    }

    // The message and its row are written in one transaction: one commit per message, and never
    // a message stored without its row. A message stored before keeps its row: it is not
    // written a second time.
    std::int64_t recordId = 0, rowId = 0;
    const bool stored = inJoinedTransaction(database, DBFile::User, [&] {
        if (msg->RecordID() == 0) recordId = database.MU_SUCMsg_InsertDatawithStatus(msg.get(), status);
        if (!row) return;
        if (newRow) {
            rowId = database.MU_RecentMsg_InsertData(row.get());
        } else {
            (void)database.MU_RecentMsg_UpdateData(row.get());
            (void)database.MU_RecentMsg_UpdateFlagWithRecordIDflag(row->RecordID(), 1);
        }
    });
    if (stored && recordId > 0) msg->setRecordID(static_cast<std::int32_t>(recordId));
    if (stored && rowId > 0) row->setRecordID(static_cast<std::int32_t>(rowId));

    if (msg->MsgSubType() != kMsgSubTypeSent) {
        if (CoreDataDelegate* target = delegate()) target->coreDatadidReceiveSUCMsg(*this, msg);
    }
    if (!row) return;
    if (newRow) ns::synchronized(*messageList_, [&] { (void)messageList_->appendaKey(row, row->MsgRecordID()); });
    RecentMsgCenter::sharedRecentMsgCenter()->insertMessage(row);
}

void CoreData::sucMsgfromJIDsentStatus(const std::shared_ptr<CEIMSUCMsg>& msg, const std::string& peerJid, bool sent)
{
    if (!msg) return;
    CMobileDB& database = db();
    if (!sent) {
        (void)database.MU_SUCMsg_UpdateStatusstatus(msg->RecordID(), kMsgStatusFailed);
        (void)database.MU_RecentMsg_UpdateDataIfSendSucMsgFailed(peerJid);
        RecentMsgCenter::sharedRecentMsgCenter()->updateRecentMsgmsgTypestatus(peerJid, kMsgTypeSUC, kMsgStatusFailed);
        return;
    }
    // A message without attachment was stored as sending until this answer; one with an
    // attachment keeps what its transfer stored.
    if (withoutAttachment(msg->Face())) (void)database.MU_SUCMsg_UpdateStatusstatus(msg->RecordID(), kMsgStatusSent);
    RecentMsgCenter::sharedRecentMsgCenter()->updateRecentMsgmsgTypestatus(peerJid, kMsgTypeSUC, kMsgStatusSent);
}

void CoreData::deleteSucMsg(const std::shared_ptr<CEIMSUCMsg>& msg)
{
    if (!msg) return;
    CMobileDB& database = db();
    const std::string& peer = msg->FromJID();
    const auto company = locCorp();
    const std::optional<std::string> companyId =
        company ? std::optional<std::string>(company->ObjID()) : std::nullopt;
    const auto row = loadRecentMsgWithJID(peer);
    (void)database.MU_SUCMsg_DeleteWithRecordID(msg->RecordID());

    // The row's latest message is the one deleted when it is this object or the same stored
    // message loaded again (a history page holds its own objects).
    const auto suc = row ? std::dynamic_pointer_cast<CEIMSUC>(row->MsgObj()) : nullptr;
    const auto latest = suc ? suc->SUCMsg() : nullptr;
    if (latest && (latest == msg || (msg->RecordID() != 0 && latest->RecordID() == msg->RecordID()))) {
        if (auto newest = database.MU_SUCMsg_QueryLatestWithJID(peer)) {
            suc->setSUCMsg(newest);
            row->setMsgSubType(newest->MsgSubType());
            row->setStatus(newest->Status());
            row->setMsgStamp(newest->Stamp());
            row->setMsg(newest->Msg());
            if (msg->Status() == kMsgStatusUnread && row->UnReadMsgCount() > 0)
                row->setUnReadMsgCount(row->UnReadMsgCount() - 1);
            // Rewritten in place: the table has no unique key on kind and key, so a replace would
            // add a second row for the peer beside the stale one.
            if (row->RecordID() != 0) {
                (void)database.MU_RecentMsg_UpdateData(row.get());
            } else if (const std::int64_t recordId = database.MU_RecentMsg_InsertData(row.get()); recordId > 0) {
                row->setRecordID(static_cast<std::int32_t>(recordId));
            }
        } else {
            deleteMessage(row);
        }
    }

    removeTransferOfDeletedMessage(*msg);
}

void CoreData::removeIMessage(const std::shared_ptr<CEIMUserMsg>& msg)
{
    if (!msg) return;
    CMobileDB& database = db();
    switch (msg->MsgType()) {
    case kMsgTypeSUC: (void)database.MU_SUCMsg_DeleteWithRecordID(msg->RecordID()); break;
    case kMsgTypeMUC: (void)database.MU_MUCMsg_DeleteWithRecordID(msg->RecordID()); break;
    case kMsgTypeKVGroup: (void)database.MU_KVGroupMsg_DeleteWithRecordID(msg->RecordID()); break;
    default: break;
    }
}

void CoreData::loadSUCMsgWithJIDoffsetmsgList(const std::string& peerJid, int offset,
                                              std::vector<std::shared_ptr<CEIMSUCMsg>>& msgList)
{
    const std::size_t first = msgList.size();
    (void)db().MU_SUCMsg_QueryDatawithJIDcountLimitoffsetinterval(&msgList, peerJid, RecentMsgCenter::kPageSize,
                                                                 offset, kPageInterval);
    for (std::size_t i = first; i < msgList.size(); ++i) reprocessingUserMsgstartFTTask(msgList[i], true);
}

void CoreData::loadSUCMessageHistroymsgList(const std::string& peerJid, std::vector<std::shared_ptr<CEIMSUCMsg>>& msgList)
{
    loadSUCMsgWithJIDoffsetmsgList(peerJid, 0, msgList);
}

void CoreData::loadNextPageSucMessagesoffset(const std::string& peerJid, int offset)
{
    auto request = std::make_shared<CDIMdata>();
    request->setimid(peerJid);
    request->setoffset(offset);
    const std::weak_ptr<CoreData> weak = std::static_pointer_cast<CoreData>(shared_from_this());
    const std::uint64_t generation = accountGeneration_.load();
    dispatch::globalQueue().async([weak, request, generation] {
        if (auto self = weak.lock()) self->loadNextPageSucMsg(request, generation);
    });
}

void CoreData::loadNextPageSucMsg(const std::shared_ptr<CDIMdata>& request, std::uint64_t generation)
{
    if (accountGeneration_.load() != generation) return;
    std::vector<std::shared_ptr<CEIMSUCMsg>> page;
    loadSUCMsgWithJIDoffsetmsgList(request->imid().value_or(""), request->offset(), page);
    if (accountGeneration_.load() != generation) return;
    if (CoreDataDelegate* target = delegate())
        target->coreDatadidLoadSUCMsgListisAllLoaded(*this, page, page.size() < RecentMsgCenter::kPageSize);
}
