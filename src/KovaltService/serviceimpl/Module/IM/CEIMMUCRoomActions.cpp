/*
 * Turns a screen's or the service's request on a chat room into calls on the IM module, the
 * account store, the transfer centre and the database. Closing, leaving and inviting pass
 * checkEnvironment first and then only hand the request on, so their true result means asked, not
 * done. Opening a room compares its presence, status and stored message ids to decide whether to
 * join again. The reading functions take messages, counts and times from the database and fall
 * back step by step when a value is absent. Removal deletes the stored rows first and then the
 * entries in the in-memory lists.
 */
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomActions.h"

#include <algorithm>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFile.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "KovaltService/KSError.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenter.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMessageActions.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomMembers.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMRecentMsgActions.h"
#include "KovaltService/serviceimpl/Module/IM/IM.h"
#include "PubArith/KArith.h"
#include "platform/net/Reachability.h"

namespace {

// Why a room is joined when it is opened.
constexpr unsigned kJoinRunningRoom = 4;
// Kept apart from the running-room trigger because this join is sent with the room-ended flag set.
constexpr unsigned kRoomActionsJoinClosedRoom = 5;
// Characters of a room id that give its creation time ("yyyyMMddHHmmss").
constexpr std::size_t kRoomActionsRoomTimeLength = 14;


// Gives nullopt rather than an empty string when no company is loaded, so the task query in
// lastMessage can tell "no company" from an id.
std::optional<std::string> ownCompanyID(CoreData& core)
{
    const auto company = core.locCorp();
    return company ? std::optional<std::string>(company->ObjID()) : std::nullopt;
}

// Asks the IM module to join the room as this user from its latest stored message on.
void join(CEIMMUCRoom& room, unsigned trigger, bool roomEnded, const std::string& latestMsgID)
{
    // Without a current contact both the JID and the nickname go out as empty strings; the request
    // is still made.
    const auto me = CoreData::sharedCoreData()->curContact();
    const std::string myJID = me ? me->JID() : std::string();
    // The trigger is stored on the room before the request goes out, so code that the request sets
    // off already finds it there.
    setIJoinTrigger(room, trigger);
    IM::sharedIM()->iJoinMUCRoomnickpswdtriggerisCreatorrecordTimeisLocalCreateisMUCRoomEnd(
        room.RoomID(), me ? me->ObjID() : std::string(), std::string(), trigger, room.AdminJID() == myJID,
        IM::recordTimeOfMsgID(latestMsgID), false, roomEnded);
}

// Accepts a list that was never created and then does nothing. The removal runs under the list's
// own lock, which is released before returning, so two calls in a row never hold two list locks
// together.
void removeByKey(const std::shared_ptr<CEIMList>& list, const std::string& key)
{
    if (list) ns::synchronized(*list, [&] { list->removeObjectByKey(key); });
}

}  // namespace

bool checkEnvironment(KSError* error)
{
    // Returns false itself so that each failed check can report and leave in one statement.
    // Callers that pass a null error still get the answer, just without the reason.
    auto fail = [&](int code, const char* description) {
        if (error) *error = KSError{kKSMUCRoomErrorDomain, code, description};
        return false;
    };
    // The network is tested before the room list, so with both conditions failing the caller sees
    // code 0, not code 1.
    if (net::Reachability::reachabilityForInternetConnection()->currentReachabilityStatus() == net::NotReachable)
        return fail(kRoomErrorNoNetwork, "network is not reachable...");
    if (!CoreData::sharedCoreData()->roomIsOpen()) return fail(kRoomErrorRoomListNotReady, "roomlist update is not finished...");
    return true;
}

// Unlike close, exit and inviteContactserror, this makes no environment check; a caller that needs
// one runs checkEnvironment beforehand.
void create(const std::shared_ptr<CEIMMUCRoom>& room) { IM::sharedIM()->createMUCRoom(room); }

bool close(const std::shared_ptr<CEIMMUCRoom>& room, KSError* error)
{
    if (!checkEnvironment(error)) return false;
    IM::sharedIM()->closeMUCRoom(room);
    return true;
}

bool exit(const std::shared_ptr<CEIMMUCRoom>& room, KSError* error)
{
    if (!checkEnvironment(error)) return false;
    IM::sharedIM()->quitMUCRoom(room);
    return true;
}

bool inviteContactserror(const std::shared_ptr<CEIMMUCRoom>& room,
                         const std::vector<std::shared_ptr<CEIMContact>>& contacts, KSError* error)
{
    if (!checkEnvironment(error)) return false;
    IM::sharedIM()->addContactstoRoom(contacts, room);
    return true;
}

int queryRoomMsgAndMembers(CEIMMUCRoom& room)
{
    auto core = CoreData::sharedCoreData();
    const auto me = core->curContact();
    const std::string myJID = me ? me->JID() : std::string();
    CMobileDB& db = sharedUserDB();
    // isContactInTheRoom also answers "out" for a user who is not among the listed members, so
    // such a user joins here too.
    if (room.Status() == kRoomStatusIn && isContactInTheRoom(room, myJID) == kRoomPresenceOut && core->roomIsOpen()) {
        const std::string latest = db.MU_MUCMsg_QueryLatestDataForRoom(room.RoomID()).value_or(std::string());
        // Marked as joining before the request, so that opening the room again meanwhile does not
        // find the user "out" and ask a second time. The mark only lands when the user is a listed
        // member.
        setContactinRoomStatus(room, myJID, kRoomPresenceJoining);
        join(room, kJoinRunningRoom, false, latest);
        return 1;
    }
    if (room.Status() == kRoomStatusClosedByOther) {
        // With kept "m7" and latest "m7", or with kept empty and latest "m7", nothing is asked and
        // the result is 0. With kept "m9" and latest "m7" the join asks for what follows "m7".
        // With no stored message at all, latest is empty and the join is always asked.
        const std::string kept = db.MU_MUCRoom_QueryMsgIDWithRoomID(room.RoomID()).value_or(std::string());
        const std::string latest = db.MU_MUCMsg_QueryLatestDataForRoom(room.RoomID()).value_or(std::string());
        // The history is complete when the newest stored message is the newest the room knows.
        if (!latest.empty() && (kept.empty() || kept == latest)) return 0;
        join(room, kRoomActionsJoinClosedRoom, true, latest);
        return 1;
    }
    return 0;
}

int enterMUCRoom(CEIMMUCRoom& room) { return queryRoomMsgAndMembers(room); }

void setMessagesStatusRead(const CEIMMUCRoom& room)
{
    auto core = CoreData::sharedCoreData();
    core->updateRecentmsgStatusReadWithMsgRecordID(room.RoomID());
    // A failed write is reported by the database itself.
    (void)sharedUserDB().MU_MUCMsg_UpdateStatusToReaded(room.RoomID());
    // The null message tells the delegate that no single message changed; the change concerns the
    // whole conversation.
    if (CoreDataDelegate* delegate = core->delegate()) delegate->coreDatamessageStatusChanged(*core, nullptr);
}

void setRoomMsgRead(const CEIMMUCRoom& room)
{
    // The entry overload runs only when a recent entry exists; the room's message rows are updated
    // below in both cases.
    if (const auto entry = CoreData::sharedCoreData()->queryMUCRoomRecentMsg(room.RoomID())) setMessagesStatusRead(entry);
    (void)sharedUserDB().MU_MUCMsg_UpdateStatusToReadedWithRoomID(room.RoomID());
}

void loadMUCMessageHistroyoffset(const CEIMMUCRoom& room, std::vector<std::shared_ptr<CEIMMUCMsg>>& msgList, int offset)
{
    CoreData::sharedCoreData()->loadMucMsgWithRoomIDoffsetmsgList(room.RoomID(), offset, msgList);
}

void loadMUCMessageHistroy(const CEIMMUCRoom& room, std::vector<std::shared_ptr<CEIMMUCMsg>>& msgList)
{
    // Offset 0 is the first page; further pages need loadMUCMessageHistroyoffset.
    loadMUCMessageHistroyoffset(room, msgList, 0);
}

std::uint32_t unReadMessageCount(const CEIMMUCRoom& room)
{
    // Clamped before the cast: a negative count such as -1 would otherwise turn into 4294967295
    // unread messages.
    return static_cast<std::uint32_t>(std::max(0, sharedUserDB().MU_MucMsg_SumUnReadCount(room.RoomID())));
}

std::shared_ptr<CEIMMUCMsg> lastMessage(const CEIMMUCRoom& room)
{
    CMobileDB& db = sharedUserDB();
    const auto msg = db.MU_MUCMsg_QueryLastMsgWithRoomID(room.RoomID());
    if (!msg) return nullptr;
    // The message text serves as the task's key, both in the transfer centre and in the database.
    // The centre is asked first because a task it holds carries the running state; the stored row
    // is only the fallback.
    auto task = FileTransferCenter::sharedFTCenter()->queryFTTask(msg->Msg());
    if (!task) {
        auto core = CoreData::sharedCoreData();
        task = db.MU_FTTask_QueryDatawithLocalCompanyIDwithFileType(msg->Msg(), ownCompanyID(*core),
                                                                    fileTypeOfFace(msg->Face()));
        // Only a task read from the database has its path filled in here, and only if it has file
        // info and a path can be derived; otherwise its path stays as loaded.
        if (task && task->FileInfo()) {
            if (auto path = extraFilePathName(*task)) task->FileInfo()->setFilePathName(*path);
        }
    }
    // Set even when no task was found, so a plain text message ends up with a null task.
    msg->setFTTask(task);
    return msg;
}

std::optional<ns::Date> lastMsgStamp(const CEIMMUCRoom& room)
{
    // The cheapest source comes first: the stored stamp needs one query, while lastMessage also
    // looks up a transfer task. A last message without a stamp falls through to the room id.
    if (auto stamp = sharedUserDB().MU_MUCRoom_QueryMsgStamp(room.RoomID())) return stamp;
    if (const auto last = lastMessage(room); last && last->Stamp()) return last->Stamp();
    // A 13-character id gives no time; from 14 characters on, only the first 14 are parsed and the
    // rest is ignored.
    if (room.RoomID().size() < kRoomActionsRoomTimeLength) return std::nullopt;
    // The id's time is read as a wall time of this device's zone and shifted twice: once to
    // the instant it names, once more to the in-memory local form.
    const ns::Date read = CoreData::sharedCoreData()->dateFromString(room.RoomID().substr(0, kRoomActionsRoomTimeLength));
    return KArith::UTCToLocalData(read).dateByAddingTimeInterval(KArith::timeInterval());
}

std::shared_ptr<CEIMContact> queryMUCContact(const CEIMMUCRoom& room, const std::string& jid)
{
    // Looks the member up by its key in the list, not by comparing the JID of each contact.
    const auto member = mucContact(room, jid);
    return member ? member->Contact() : nullptr;
}

void cancelReceiveMUCRoomFTTasks(const CEIMMUCRoom& room)
{
    FileTransferCenter::sharedFTCenter()->cancelReceiveFTTaskWithJRID(room.RoomID());
}

void preemptExecuteFTTask(const CEIMMUCRoom& room) { FileTransferCenter::sharedFTCenter()->preemptExecute(room.RoomID()); }

std::map<std::string, std::vector<std::string>> loadMUCRoomQueryCache()
{
    std::map<std::string, std::vector<std::string>> cache;
    // The own JID is passed as the filter that leaves this user out of the names; with nobody
    // signed in there is no filter.
    const auto me = CoreData::sharedCoreData()->curContact();
    (void)sharedUserDB().MU_MUCRoom_QueryCacheDatafilterJID(cache, me ? std::optional<std::string>(me->JID()) : std::nullopt);
    return cache;
}

std::shared_ptr<CEIMMUCRoom> queryMUCRoom(const std::string& roomId)
{
    return CoreData::sharedCoreData()->fetchMUCRoomcheckDB(roomId, true);
}

void removeMUCRoom(const std::string& roomId)
{
    CMobileDB& db = sharedUserDB();
    // Failed writes are reported by the database itself; the lists follow either way.
    (void)db.MU_RecentMsg_DeleteDatamsgRecordID(kMsgTypeMUC, roomId);
    (void)db.MU_MUCRoom_DeleteData(roomId);
    (void)db.MU_MUCMsg_DeleteData(roomId);
    // The query cache and both lists are keyed by the room id, so the same id clears all three. A
    // list without that entry or not yet created needs no special handling by the caller.
    auto core = CoreData::sharedCoreData();
    core->removeMucRoomQueryCache(roomId);
    removeByKey(RecentMsgCenter::sharedRecentMsgCenter()->recentMsgList(), roomId);
    removeByKey(core->messageList(), roomId);
}
