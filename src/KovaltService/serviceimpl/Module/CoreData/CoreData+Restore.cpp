// Restoring what the user database gives back as plain records: a message gets its sender
// contact (a stranger when the sender is nowhere in the directory), the transfer task of its
// picture, voice clip or file with its progress, and its location; a recent row gets its peer,
// its room with the room's members, its latest message and its unread count.
//
// How a failure is contained: a task row missing from the database leaves the message without
// a task, a missing temporary file gives an offset of 0; a room row without its room is left as
// it is. Restoring never deletes anything; the only writes are a received file's task going
// back to "not started" when its file is gone, the unread counts of the shared boxes, and the
// members made for a room that has none stored.
//
// Threads: restoring runs on the caller's thread and takes the locks of what it reads (the
// directory lists, the running-room list, a room's member list); the messages and rows being
// restored are not locked.

#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"

#include <filesystem>
#include <limits>
#include <map>
#include <system_error>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFile.h"
#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMMUC.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSUC.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMUserLocation.h"
#include "EIMObject/CEIMUserLocation_Msg.h"
#include "KovaltService/serviceimpl/Module/CoreData/JidParts.h"
#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenter.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"
#include "KovaltService/serviceimpl/Module/GroupManager/CEIMKVGroupActions.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManager.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMessageActions.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomMembers.h"

namespace {

// The business kind under which a message's location is stored.
constexpr std::int32_t kLocationOfChat = 1;
constexpr std::int32_t kLocationOfOther = 2;

std::optional<std::string> nameOf(const std::string& name)
{
    return name.empty() ? std::nullopt : std::optional<std::string>(name);
}

// The size of a file, 0 when there is none; capped to what a task's offset holds.
std::int32_t sizeOfFile(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return 0;
    return static_cast<std::int32_t>(std::min<std::uintmax_t>(size, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::shared_ptr<CEIMContact> CoreData::senderOfMessage(const std::shared_ptr<CEIMUserMsg>& msg)
{
    const auto me = curContact();
    const bool sent = msg->MsgSubType() == kMsgSubTypeSent;
    if (std::dynamic_pointer_cast<CEIMSUCMsg>(msg)) {
        if (sent) return me;
        return contactnamecreateNewIfNotExist(msg->FromJID(), nameOf(msg->FromName()), true);
    }
    if (const auto muc = std::dynamic_pointer_cast<CEIMMUCMsg>(msg)) {
        muc->setIsMe(me && msg->FromUID() == me->ObjID());
        auto sender = sent ? std::shared_ptr<CEIMContact>(me) : contactWithUID(msg->FromUID());
        if (sender) {
            msg->setFromJID(sender->JID());
            msg->setFromName(sender->Name());
        }
        return sender;
    }
    if (const auto brt = std::dynamic_pointer_cast<CEIMBrtMsg>(msg)) {
        auto sender = contactnamecreateNewIfNotExist(msg->FromJID(), nameOf(msg->FromName()), true);
        for (const auto& reply : brt->RevertMsgList()) {
            if (reply)
                reply->setSenderContact(contactnamecreateNewIfNotExist(reply->FromJID(), nameOf(reply->FromName()), true));
        }
        processExtMsgToObjectList(brt);
        return sender;
    }
    if (const auto groupMsg = std::dynamic_pointer_cast<CEIMKVGroupMsg>(msg)) {
        if (sent) return me;
        const auto group = GroupManager::defaultManager()->searchGroupWithGroupID(groupMsg->groupID());
        return group ? fetchContactWithJIDname(*group, msg->FromJID(), nameOf(msg->FromName())) : nullptr;
    }
    return nullptr;
}

void CoreData::attachStoredTask(CEIMUserMsg& msg)
{
    const std::int32_t fileType = fileTypeOfFace(msg.Face());
    if (fileType < 0) return;
    // The message's text is its task's id.
    if (auto live = FileTransferCenter::sharedFTCenter()->queryFTTask(msg.Msg())) {
        msg.setFTTask(live);
        return;
    }
    const auto company = locCorp();
    auto task = db().MU_FTTask_QueryDatawithLocalCompanyIDwithFileType(
        msg.Msg(), company ? std::optional<std::string>(company->ObjID()) : std::nullopt, fileType);
    if (!task) return;
    msg.setFTTask(task);
    const std::string path = extraFilePathName(*task).value_or("");
    if (!task->FileInfo()) task->setFileInfo(std::make_shared<CEIMFile>());
    CEIMFile& file = *task->FileInfo();
    file.setFilePathName(path);
    if (task->Status() == kFTStatusFinished) {
        std::error_code ec;
        // A received file deleted since can be received again; a sent one stays sent.
        if (task->TaskType() == kFTTaskReceive && (path.empty() || !std::filesystem::exists(path, ec))) {
            task->setStatus(kFTStatusWaiting);
            updateStatusForFTTask(task);
        }
        return;
    }
    file.setTempFilePathName(path.empty() ? std::string() : path + ".tmp");
    task->setTransOffset(path.empty() ? 0 : sizeOfFile(file.TempFilePathName()));
}

void CoreData::reprocessingUserMsgstartFTTask(const std::shared_ptr<CEIMUserMsg>& msg, bool)
{
    if (!msg) return;
    auto sender = senderOfMessage(msg);
    if (msg->FromUID().empty() && !msg->FromJID().empty()) msg->setFromUID(msg->FromJID().substr(0, msg->FromJID().find('@')));
    if (!sender) {
        const auto parts = splitJid(msg->FromJID());
        sender = createStrangercidname(msg->FromUID(), parts ? std::optional<std::string>(parts->cid) : std::nullopt,
                                       nameOf(msg->FromName()));
    }
    msg->setSenderContact(sender);
    attachStoredTask(*msg);

    if (msg->Face() != kFaceLocation) return;
    const auto suc = std::dynamic_pointer_cast<CEIMSUCMsg>(msg);
    const auto stored = db().MU_UserLocation_QueryDatawithBusinessRecordID(suc ? kLocationOfChat : kLocationOfOther,
                                                                          std::to_string(msg->RecordID()));
    if (!stored) return;
    auto location = std::make_shared<CEIMUserLocation_Msg>();
    location->setlocationType(stored->locationType());
    location->setlongitude(stored->longitude());
    location->setlatitude(stored->latitude());
    location->settext(stored->text());
    if (suc)
        suc->setlocation(location);
    else if (const auto muc = std::dynamic_pointer_cast<CEIMMUCMsg>(msg))
        muc->setlocation(location);
}

std::shared_ptr<CEIMBrtMsg> CoreData::loadBrtMessageWithMid(const std::string& mid)
{
    const auto company = locCorp();
    auto msg = db().MU_ExtMsg_QueryDataWithMidcompanyid(mid, company ? std::optional<std::string>(company->ObjID())
                                                                     : std::nullopt);
    if (msg) reprocessingUserMsgstartFTTask(msg, true);
    return msg;
}

void CoreData::restoreRoomRow(CEIMRecentMsg& row, const std::shared_ptr<CEIMMUCRoom>& room)
{
    const auto muc = std::dynamic_pointer_cast<CEIMMUC>(row.MsgObj());
    if (room->Status() != kRoomStatusFailed) processMUCContactForRoom(room);
    if (!muc->MUCMsg()) row.setStatus(kMsgStatusRead);
    if (room->Status() == kRoomStatusIn) {
        RecentMsgCenter::sharedRecentMsgCenter()->fetchMucList([&](CEIMList& rooms) {
            if (!rooms.search(room->RoomID())) (void)rooms.appendaKey(room, room->RoomID());
        });
    }
    const auto members = room->MembersList();
    const auto noMembers = [&] { return !members || ns::synchronized(*members, [&] { return members->count() == 0; }); };
    if (members && noMembers()) {
        // Members kept by the older layout: user id -> member.
        std::map<std::string, std::shared_ptr<CEIMMUCContact>> stored;
        (void)db().MU_MUCMember_QueryForOldVersionWithRoomIDdataSource(room->RoomID(), stored);
        for (const auto& entry : stored) {
            const std::string& uid = entry.first;
            const std::shared_ptr<CEIMMUCContact>& member = entry.second;
            if (!member) continue;
            member->setRoom(room);
            const auto contact = contactWithUID(uid);
            member->setContact(contact);
            const std::string key = !contact ? std::string() : contact->JID().empty() ? uid : contact->JID();
            if (key.empty()) continue;
            ns::synchronized(*members, [&] { (void)members->appendaKey(member, key); });
        }
        rebuildMembersNameAndJID(*room);
    }
    if (members && noMembers()) {
        // None stored at all: the administrator, and the user when someone else, as members.
        const auto admin = contactnamecreateNewIfNotExist(room->AdminJID(), room->AdminJID(), true);
        if (admin) addStoredMember(db(), room, admin, true, kRoomMemberEntered);
        const auto me = curContact();
        if (me && me->JID() != room->AdminJID()) addStoredMember(db(), room, me, false, kRoomMemberEntered);
        rebuildMembersNameAndJID(*room);
    }
    if (const auto latest = muc->MUCMsg()) reprocessingUserMsgstartFTTask(latest, true);
}

void CoreData::reprocessingRecentMsg(const std::shared_ptr<CEIMRecentMsg>& row)
{
    if (!row) return;
    CMobileDB& database = db();
    switch (row->MsgType()) {
    case kMsgTypeSUC: {
        const auto suc = std::dynamic_pointer_cast<CEIMSUC>(row->MsgObj());
        const auto latest = suc ? suc->SUCMsg() : nullptr;
        if (!latest) return;
        suc->setToContact(contactnamecreateStrangerIfNotExist(latest->FromJID(), nameOf(latest->FromName()), true));
        reprocessingUserMsgstartFTTask(latest, true);
        return;  // the unread count stays as stored
    }
    case kMsgTypeMUC: {
        const auto muc = std::dynamic_pointer_cast<CEIMMUC>(row->MsgObj());
        if (const auto room = muc ? muc->MUCRoom() : nullptr) restoreRoomRow(*row, room);
        return;
    }
    case kMsgTypeBrt:
        row->setUnReadMsgCount(static_cast<std::int32_t>(database.MU_ExtMsg_SumUnReadCount()));
        break;
    case kMsgTypeSys:
        row->setUnReadMsgCount(static_cast<std::int32_t>(database.MU_SysMsg_SumUnReadCount()));
        break;
    case kMsgTypeKVGroup:
        if (const auto latest = std::dynamic_pointer_cast<CEIMKVGroupMsg>(row->MsgObj())) {
            const auto group = GroupManager::defaultManager()->searchGroupWithGroupID(latest->groupID());
            if (group) latest->setSenderContact(fetchContactWithJIDname(*group, latest->FromJID(), nameOf(latest->FromName())));
        }
        // The row shows whether something is unread, not how much.
        row->setUnReadMsgCount(database.MU_KVGroupMsg_SumUnReadCount(row->MsgRecordID()) != 0 ? 1 : 0);
        break;
    default: return;
    }
    (void)database.MU_RecentMsg_UpdateUnReadMsgCountwithRecordID(row->UnReadMsgCount(), row->RecordID());
}
