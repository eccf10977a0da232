// The account data store's rooms: each room and its members, reconciled with the server's room
// and member lists after a login, the state changes the IM module reports, the invitation
// check, the facade's room query cache and the page of ended rooms; and the rooms' messages:
// storing, the room's coalesced recent row, the server's acknowledgement, deleting, history pages.
//
// Threads and locks: the IM module's handlers call in on the engine notifications' global
// queue, sending on the main thread; the row update comes from the coalescing notifier on the
// main queue; the invitation check runs on the main queue (scheduled with dispatch::after, so
// an invitation handled on a worker thread is checked as well); the asynchronous history page
// runs on a thread of its own. A room's member list changes while holding the room's object
// lock and then the list's own lock; the running-room list only through fetchMucList; the
// messageList lock is never taken while the room-list lock is held.
//
// How a failure is contained: a room, row or member that cannot be found leaves the operation
// without effect (a message for an unknown room is not stored and reports nothing); failed
// statements are reported by the database front, and the in-memory picture is kept whatever a
// write answered.

#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"

#include <map>
#include <set>
#include <thread>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMMUC.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMOperat/EIMStruct/RoomEventRecords.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/CoreData/MucHistroyMsgNotifier.h"
#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenter.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMContactActions.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomActions.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomMembers.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMRecentMsgActions.h"
#include "PubArith/KArith.h"
#include "platform/dispatch/Dispatch.h"

namespace {

// Seconds an invited member has to enter before it is marked as having failed to.
constexpr double kInviteCheckSeconds = 10.0;
// Member status of an invited member that did not enter in time.
constexpr std::int32_t kMemberFailedToEnter = 101;
// The rooms' messages per history page, and the gap after which a message shows its time.
constexpr int kHistoryPageSize = 20;
constexpr double kHistoryTimeGap = 30.0;
// The ended rooms sent with the reconciled room list.
constexpr std::int32_t kEndedRoomsSent = 20;
// Why the user joined: a received message (its history then shows the room's row).
constexpr unsigned kJoinFromMessage = 3;
// The room message's direction codes beyond the common ones: from offline storage, history.
constexpr std::int32_t kMucSubTypeOffline = 3;
constexpr std::int32_t kMucSubTypeHistory = 4;
// The recent row's database visibility flag.
constexpr std::int32_t kRowHidden = 0;
constexpr std::int32_t kRoomsRowShown = 1;
// Length of the creation time ("yyyyMMddHHmmss") that begins a room id.
constexpr std::size_t kRoomsRoomTimeLength = 14;

bool isRunning(std::int32_t status) { return status == kRoomStatusEntering || status == kRoomStatusIn; }

std::shared_ptr<CEIMMUC> mucOf(const CEIMRecentMsg& row) { return std::dynamic_pointer_cast<CEIMMUC>(row.MsgObj()); }

std::string roomsAfterAt(const std::string& jid)
{
    const auto at = jid.find('@');
    return at == std::string::npos ? std::string() : jid.substr(at + 1);
}

std::string contactJid(const CEIMMUCContact& member) { return member.Contact() ? member.Contact()->JID() : std::string(); }

// A stranger met in a room shows online, and its photo is looked for under its JID.
void presentStranger(CEIMContact& contact, bool withPhoto)
{
    if (contact.Type() != kObjTypeStranger) return;
    contact.setOnlineStatus(kPresenceOnline);
    if (withPhoto) contact.setPhotoName(contact.JID() + ".jpg");
}

// Lists the member under `key`: administrators in front, the others at the end. Under the
// list's lock.
void listMember(CEIMList& list, const std::shared_ptr<CEIMMUCContact>& member, const std::string& key)
{
    if (member->isAdmin()) {
        list.removeObjectByKey(key);
        (void)list.insertanObjectaKey(0, member, key);
    } else {
        (void)list.appendaKey(member, key);
    }
}

std::shared_ptr<CEIMMUCContact> newMember(const std::shared_ptr<CEIMMUCRoom>& room,
                                          const std::shared_ptr<CEIMContact>& contact, bool admin, std::int32_t status)
{
    auto member = std::make_shared<CEIMMUCContact>();
    member->setRoom(room);
    member->setContact(contact);
    member->setisAdmin(admin);
    member->setStatus(status);
    return member;
}

}  // namespace

// ---- helpers ----

std::string CoreData::myJid()
{
    if (auto me = curContact(); me && !me->JID().empty()) return me->JID();
    return jid().value_or("");
}

void CoreData::moveRoomToHead(const std::shared_ptr<CEIMMUCRoom>& room)
{
    RecentMsgCenter::sharedRecentMsgCenter()->fetchMucList([&](CEIMList& rooms) {
        rooms.removeObjectByKey(room->RoomID());
        (void)rooms.insertanObjectaKey(0, room, room->RoomID());
    });
}

void CoreData::removeRunningRoom(const std::string& roomId)
{
    RecentMsgCenter::sharedRecentMsgCenter()->fetchMucList([&](CEIMList& rooms) { rooms.removeObjectByKey(roomId); });
}

// ---- rooms ----

std::shared_ptr<CEIMRecentMsg> CoreData::saveRoomInfo(const std::shared_ptr<CEIMMUCRoom>& room)
{
    if (!room) return nullptr;
    CMobileDB& database = db();
    (void)database.MU_MUCRoom_InsertData(room);
    auto row = queryMUCRoomRecentMsg(room->RoomID());
    if (!row) {
        row = std::make_shared<CEIMRecentMsg>();
        initWithMUCMsg(*row, nullptr);
        row->setMsgRecordID(room->RoomID());
        row->setStatus(kMsgStatusNone);
        row->setMsgStamp(room->StartTime());
        if (auto muc = mucOf(*row)) muc->setMUCRoom(room);
        row->setRecordID(static_cast<std::int32_t>(database.MU_RecentMsg_InsertData(row.get())));
        ns::synchronized(*messageList_, [&] { (void)messageList_->appendaKey(row, row->MsgRecordID()); });
    }
    if (row->RecordID() <= 0) row->setRecordID(static_cast<std::int32_t>(database.MU_RecentMsg_InsertData(row.get())));
    if (isRunning(room->Status())) moveRoomToHead(room);
    return row;
}

void CoreData::saveInvitedContactstoRoom(const std::vector<std::shared_ptr<CEIMContact>>& contacts,
                                         const std::shared_ptr<CEIMMUCRoom>& room)
{
    if (!room) return;
    ns::synchronized(*room, [&] {
        const auto& list = room->MembersList();
        if (!list) return;
        ns::synchronized(*list, [&] {
            for (const auto& contact : contacts) {
                if (!contact) continue;
                if (auto member = list->searchAs<CEIMMUCContact>(contact->JID())) {
                    member->setStatus(kRoomMemberInvited);
                } else if (!contact->JID().empty()) {
                    (void)list->appendaKey(newMember(room, contact, false, kRoomMemberInvited), contact->JID());
                }
            }
        });
    });
    // The check runs on the main queue whatever thread invited; a later invitation to the same
    // room replaces (and cancels) the pending check, and a reset cancels them all.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    setInviteTimerForRoom(room->RoomID(), [cancelled] { cancelled->store(true); });
    const std::weak_ptr<CoreData> weak = std::static_pointer_cast<CoreData>(shared_from_this());
    dispatch::after(kInviteCheckSeconds, dispatch::mainQueue(), [weak, room, cancelled] {
        if (cancelled->load()) return;
        if (auto self = weak.lock()) self->processoInviteContact(room);
    });
}

void CoreData::processoInviteContact(const std::shared_ptr<CEIMMUCRoom>& room)
{
    if (!room || !room->MembersList()) return;
    bool changed = false;
    ns::synchronized(*room->MembersList(), [&] {
        for (std::int32_t i = 0; i < room->MembersList()->count(); ++i) {
            auto member = room->MembersList()->objectAtIndexAs<CEIMMUCContact>(i);
            if (!member || member->Status() != kRoomMemberInvited) continue;
            member->setStatus(kMemberFailedToEnter);
            changed = true;
        }
    });
    if (!changed) return;
    (void)db().MU_MUCMember_UpdateMemberStatus(room);
    if (CoreDataDelegate* target = delegate()) target->coreDataupdateFailToEnterRoomMembersList(*this, room);
}

void CoreData::iJoinRoomnetStatuscheckOtherContactsJoinStatus(const std::string& roomId, int netStatus, bool)
{
    const auto room = fetchMUCRoomcheckDB(roomId, true);
    if (!room) return;
    if (CoreDataDelegate* target = delegate()) target->coreDatacurrentContactJoinRoomstatus(*this, room, netStatus);
}

void CoreData::handleServerRoomMemberList(const std::shared_ptr<EIM_MUC_RoomMemberList>& memberList)
{
    if (!memberList) return;
    const auto room = fetchMUCRoomcheckDB(memberList->roomID(), true);
    if (!room || !room->MembersList()) return;
    const std::string me = myJid();
    CMobileDB& database = db();
    ns::synchronized(*room, [&] {
        CEIMList& list = *room->MembersList();
        ns::synchronized(list, [&] {
            for (const auto& record : memberList->memberList()) {
                if (!record) continue;
                const bool admin = record->jid() == room->AdminJID();
                auto member = list.searchAs<CEIMMUCContact>(record->jid());
                if (member) {
                    member->setStatus(record->status());
                    member->setisAdmin(admin);
                    if (admin) listMember(list, member, record->jid());
                } else {
                    member = newMember(room, contactnamecreateStrangerIfNotExist(record->jid(), record->name(), true),
                                       admin, record->status());
                    if (const std::string key = contactJid(*member); !key.empty()) listMember(list, member, key);
                }
                const auto& contact = member->Contact();
                if (contact && contact->JID() == me && room->Status() == kRoomStatusIn) {
                    member->setStatus(kRoomMemberEntered);
                    member->setisIn(kRoomPresenceIn);
                }
                if (contact) presentStranger(*contact, true);
                if (!room->RoomID().empty() && contact) {
                    (void)database.MU_MUCMember_InsertDataJIDnameMUCRoleStatusenterTime(
                        room->RoomID(), record->jid(), record->name(), admin ? 1 : 0, member->Status(), ns::Date::now());
                }
            }
        });
        rebuildMembersNameAndJID(*room);
        (void)database.MU_MUCMember_UpdateMemberStatus(room);
    });
    if (CoreDataDelegate* target = delegate()) target->coreDatamucRoomMemberListDidUpdate(*this, room);
    updateMucRoomQueryCache(room);
}

void CoreData::handleServerRoomList(const std::shared_ptr<EIM_MUC_QueryRoomListResult>& roomList)
{
    if (!roomList) return;
    auto center = RecentMsgCenter::sharedRecentMsgCenter();
    CMobileDB& database = db();
    // The rooms running here; those the server does not list any more have ended.
    std::map<std::string, std::shared_ptr<CEIMMUCRoom>> runningHere;
    center->fetchMucList([&](CEIMList& rooms) {
        for (std::int32_t i = 0; i < rooms.count(); ++i) {
            auto room = rooms.objectAtIndexAs<CEIMMUCRoom>(i);
            if (room && room->Status() == kRoomStatusIn) runningHere.emplace(room->RoomID(), room);
        }
    });
    for (const auto& record : roomList->roomList()) {
        if (!record) continue;
        const std::string& roomId = record->roomID();
        runningHere.erase(roomId);
        auto room = fetchMUCRoomcheckDB(roomId, true);
        if (room) {
            if (record->isFinish()) {
                room->setStatus(kRoomStatusClosedByOther);
                room->setEndTime(ns::Date::now());
                (void)database.MU_MUCRoom_UpdateEndTimevalue(roomId, room->EndTime());
                if (CoreDataDelegate* target = delegate())
                    target->coreDataroomClosedbyCurrentContactstatus(*this, room, false, 0);
                center->updateRecentMsgmsgTypesubType(roomId, kMsgTypeMUC, kRoomStatusClosedByOther);
                removeRunningRoom(roomId);
            } else {
                room->setStatus(kRoomStatusIn);
                moveRoomToHead(room);
            }
            if (room->AdminName().empty() && room->AdminJID().empty()) {
                room->setAdminJID(record->creatorJID());
                room->setAdminName(record->creatorName());
                if (const auto& list = room->MembersList()) {
                    ns::synchronized(*list, [&] {
                        auto admin = list->searchAs<CEIMMUCContact>(record->creatorJID());
                        if (!admin || contactJid(*admin).empty()) return;
                        list->removeObjectByKey(record->creatorJID());
                        (void)list->insertanObjectaKey(0, admin, record->creatorJID());
                    });
                }
            }
            (void)database.MU_MUCRoom_UpdateStatusstatus(roomId, room->Status());
            (void)database.MU_MUCRoom_UpdateMsgIDmsgID(roomId, record->recordid());
            continue;
        }
        if (record->isFinish()) continue;  // an ended room never seen here stays unknown

        room = std::make_shared<CEIMMUCRoom>();
        room->setRoomID(roomId);
        // The id begins with the creation time in the server's zone: read in the device's zone,
        // the two shifts make it the in-memory local form.
        const ns::Date created = dateFromString(roomId.substr(0, kRoomsRoomTimeLength));
        room->setStartTime(KArith::UTCToLocalData(created).dateByAddingTimeInterval(KArith::timeInterval()));
        room->setStatus(kRoomStatusIn);
        room->setAdminName(record->creatorName());
        room->setAdminJID(record->creatorJID());
        room->setEnterPrompt(userConfig()->mucNotifyEnabled());
        const auto creator = contactnamecreateStrangerIfNotExist(record->creatorJID(), record->creatorName(), true);
        auto member = newMember(room, creator, true, 0);
        (void)database.MU_MUCMember_InsertDataJIDnameMUCRoleStatusenterTime(
            roomId, record->creatorJID(), record->creatorName(), 1, member->Status(), ns::Date::now());
        room->setMembersName(record->creatorName());
        room->setMembersJID(record->creatorJID());
        if (creator) (void)checkVCardIsExistAndDownloadIfNot(*creator, true);
        if (!record->creatorJID().empty()) {
            ns::synchronized(*room->MembersList(),
                             [&] { (void)room->MembersList()->appendaKey(member, record->creatorJID()); });
        }
        const auto row = saveRoomInfo(room);
        (void)database.MU_MUCRoom_UpdateMsgIDmsgID(roomId, record->recordid());
        updateMucRoomStatusstatusnetStatus(roomId, kRoomStatusIn, 0);
        // A room learnt from the list shows in the recent list only once it has a message.
        if (row) (void)database.MU_RecentMsg_UpdateFlagWithRecordIDflag(row->RecordID(), kRowHidden);
        updateMucRoomQueryCache(room);
    }
    for (const auto& [roomId, room] : runningHere) {
        room->setStatus(kRoomStatusLeft);
        room->setEndTime(ns::Date::now());
        (void)database.MU_MUCRoom_UpdateEndTimevalue(roomId, room->EndTime());
        (void)database.MU_MUCRoom_UpdateStatusstatus(roomId, kRoomStatusLeft);
        removeRunningRoom(roomId);
    }
    roomIsOpen_.store(true);

    KSRoomList rooms;
    center->fetchMucList([&](CEIMList& running) {
        for (std::int32_t i = 0; i < running.count(); ++i) {
            if (auto room = running.objectAtIndexAs<CEIMMUCRoom>(i)) rooms.push_back(std::move(room));
        }
    });
    const auto ended = loadMUCRoomRecentMsg(Range{0, kEndedRoomsSent});
    rooms.insert(rooms.end(), ended.begin(), ended.end());
    if (CoreDataDelegate* target = delegate()) target->coreDataupdateMucRoomListmucRoomList(*this, 0, rooms);
}

void CoreData::updateMucRoomStatusstatusnetStatus(const std::string& roomId, int status, int netStatus)
{
    const auto room = fetchMUCRoomcheckDB(roomId, true);
    if (!room) return;
    std::shared_ptr<CEIMRecentMsg> row;
    if (const auto recentList = RecentMsgCenter::sharedRecentMsgCenter()->recentMsgList()) {
        row = ns::synchronized(*recentList, [&] { return recentList->searchAs<CEIMRecentMsg>(roomId); });
    }
    CMobileDB& database = db();
    CoreDataDelegate* target = delegate();
    room->setStatus(status);
    // An ended room records when it ended, is stored with its status and leaves the running list.
    const auto endRoom = [&] {
        room->setEndTime(KArith::localCurrentData());
        (void)database.MU_MUCRoom_UpdateEndTimevalue(roomId, room->EndTime());
        (void)database.MU_MUCRoom_UpdateStatusstatus(roomId, status);
    };
    switch (status) {
    case kRoomStatusIn:
        room->setStartTime(KArith::localCurrentData());
        room->setEndTime(std::nullopt);
        (void)database.MU_MUCRoom_UpdateStatusstatus(roomId, status);
        if (target != nullptr) {
            if (room->AdminJID() == myJid())
                target->coreDataroomCreatedstatus(*this, room, 0);
            else
                target->coreDatacurrentContactInvitedToRoom(*this, room);
        }
        break;
    case kRoomStatusFailed:
        if (target != nullptr) target->coreDataroomCreatedstatus(*this, room, netStatus);
        (void)database.MU_MUCRoom_UpdateStatusstatus(roomId, status);
        break;
    case kRoomStatusLeft:
        endRoom();
        removeRunningRoom(roomId);
        break;
    case kRoomStatusClosed:
    case kRoomStatusClosedByOther:
        endRoom();
        if (target != nullptr)
            target->coreDataroomClosedbyCurrentContactstatus(*this, room, status == kRoomStatusClosed, netStatus);
        removeRunningRoom(roomId);
        break;
    case kRoomStatusEnded: endRoom(); break;
    default: break;  // kept in memory only
    }
    if (row && target != nullptr) target->coreDatamessageStatusChanged(*this, row);
}

void CoreData::roomClosedbyMereasonnetStatus(const std::string& roomId, bool byMe, int, int netStatus)
{
    const auto room = fetchMUCRoomcheckDB(roomId, true);
    if (!room) return;
    const std::int32_t status = byMe ? kRoomStatusClosed : kRoomStatusClosedByOther;
    room->setEndTime(KArith::localCurrentData());
    room->setStatus(status);
    CMobileDB& database = db();
    (void)database.MU_MUCRoom_UpdateEndTimevalue(roomId, room->EndTime());
    (void)database.MU_MUCRoom_UpdateStatusstatus(roomId, status);
    removeRunningRoom(roomId);
    if (CoreDataDelegate* target = delegate()) target->coreDataroomClosedbyCurrentContactstatus(*this, room, byMe, netStatus);
    RecentMsgCenter::sharedRecentMsgCenter()->updateRecentMsgmsgTypesubType(roomId, kMsgTypeMUC, status);
}

void CoreData::otherContactQuitMucRoom(const std::shared_ptr<EIM_MUC_OtherUserStatus>& status)
{
    if (!status) return;
    const auto room = fetchMUCRoomcheckDB(status->RoomID(), true);
    if (!room) return;
    const auto member = mucContact(*room, status->UID() + "@" + status->CID());
    if (!member) return;
    contactLeaveMUCRoom(*room, *member);
    if (contactJid(*member) == myJid()) return;
    if (CoreDataDelegate* target = delegate()) target->coreDataotherContactquitRoom(*this, member->Contact(), room);
}

void CoreData::otherContactEnterMucRoom(const std::shared_ptr<EIM_MUC_OtherUserStatus>& status)
{
    if (!status) return;
    const std::string memberJid = status->UID() + "@" + status->CID();
    if (memberJid == myJid()) return;
    const auto room = fetchMUCRoomcheckDB(status->RoomID(), true);
    if (!room) return;
    CMobileDB& database = db();
    if (status->Owner() && room->AdminJID().empty()) {
        room->setAdminJID(memberJid);
        room->setAdminName(status->Name());
        (void)database.MU_MUCRoom_InsertData(room);
    }
    auto member = mucContact(*room, memberJid);
    if (!member) member = newMember(room, contactnamecreateStrangerIfNotExist(memberJid, status->Name(), true), false, 0);
    member->setisAdmin(status->Owner());
    contactEnterMUCRoom(*room, member);
    const auto& contact = member->Contact();
    if (contact) presentStranger(*contact, false);
    (void)database.MU_MUCMember_InsertDataJIDnameMUCRoleStatusenterTime(
        room->RoomID(), memberJid, status->Name(), status->Owner() ? 1 : 0, member->Status(), member->EnterTime());
    const auto me = curContact();
    if (contact && me && contact->ObjID() == me->ObjID()) return;
    if (CoreDataDelegate* target = delegate()) target->coreDataotherContactenterRoom(*this, contact, room);
}

bool CoreData::isRoomRunning(const std::string& roomId)
{
    const auto room = fetchMUCRoomcheckDB(roomId, true);
    return room && room->Status() == kRoomStatusIn;
}

void CoreData::processMUCContactForRoom(const std::shared_ptr<CEIMMUCRoom>& room)
{
    if (!room || !room->MembersList()) return;
    CMobileDB& database = db();
    const std::string& roomId = room->RoomID();
    CEIMList& list = *room->MembersList();
    ns::synchronized(list, [&] {
        std::map<std::string, std::shared_ptr<CEIMMUCContact>> stored;
        std::map<std::string, std::string> names;
        (void)database.MU_MUCMember_QueryDatanameDictroomID(stored, &names, roomId);
        for (const auto& [memberJid, member] : stored) {
            const auto name = names.find(memberJid);
            const auto contact = contactnamecreateStrangerIfNotExist(
                memberJid, name == names.end() ? std::nullopt : std::optional<std::string>(name->second), true);
            member->setRoom(room);
            member->setContact(contact);
            if (contact) presentStranger(*contact, true);
            if (const std::string key = contactJid(*member); !key.empty()) listMember(list, member, key);
        }
        if (list.count() == 0) {
            // Rows of the older layout name their members by user id.
            std::map<std::string, std::shared_ptr<CEIMMUCContact>> old;
            (void)database.MU_MUCMember_QueryForOldVersionWithRoomIDdataSource(roomId, old);
            for (const auto& [uid, member] : old) {
                const auto contact = contactWithUID(uid);
                member->setRoom(room);
                member->setContact(contact);
                const std::string key = contact && !contact->JID().empty() ? contact->JID() : uid;
                if (contact && !key.empty()) listMember(list, member, key);
            }
            rebuildMembersNameAndJID(*room);
        }
        if (list.count() == 0) {
            // Nothing stored: the creator, and this user when someone else created the room.
            const std::string& admin = room->AdminJID();
            const auto adminMember = newMember(room, contactnamecreateStrangerIfNotExist(admin, admin, true), true,
                                               kRoomMemberEntered);
            if (!admin.empty()) listMember(list, adminMember, admin);
            (void)database.MU_MUCMember_InsertDataJIDnameMUCRoleStatusenterTime(roomId, admin, admin, 1,
                                                                                 kRoomMemberEntered, ns::Date::now());
            const std::string me = myJid();
            if (admin != me) {
                const auto own = curContact();
                const auto ownMember = newMember(room, own, false, kRoomMemberEntered);
                if (!me.empty()) listMember(list, ownMember, me);
                (void)database.MU_MUCMember_InsertDataJIDnameMUCRoleStatusenterTime(
                    roomId, me, own ? own->Name() : std::string(), 0, kRoomMemberEntered, ns::Date::now());
            }
            rebuildMembersNameAndJID(*room);
        }
    });
    resortMemberList(*room);
}

void CoreData::updateMucRoomQueryCache(const std::shared_ptr<CEIMMUCRoom>& room)
{
    if (!room || !room->MembersList()) return;
    const std::string me = myJid();
    std::vector<std::string> names;
    ns::synchronized(*room->MembersList(), [&] {
        for (std::int32_t i = 0; i < room->MembersList()->count(); ++i) {
            const auto member = room->MembersList()->objectAtIndexAs<CEIMMUCContact>(i);
            if (!member || !member->Contact() || member->Contact()->JID() == me) continue;
            if (member->isAdmin())
                names.insert(names.begin(), member->Contact()->Name());
            else
                names.push_back(member->Contact()->Name());
        }
    });
    const std::weak_ptr<CoreData> weak = std::static_pointer_cast<CoreData>(shared_from_this());
    dispatch::globalQueue().async([weak, roomId = room->RoomID(), names = std::move(names)] {
        auto self = weak.lock();
        if (!self) return;
        if (CoreDataDelegate* target = self->delegate())
            target->coreDatadidUpdateMucRoomQueryCacheForRoomIDwithMemberNames(*self, roomId, names);
    });
}

void CoreData::removeMucRoomQueryCache(const std::string& roomId)
{
    if (CoreDataDelegate* target = delegate()) target->coreDatadidRemoveMucRoomQueryCacheWithRoomID(*this, roomId);
}

void CoreData::resetMucRoomQueryCache()
{
    CoreDataDelegate* target = delegate();
    if (target == nullptr) return;
    ns::Dictionary cache;
    for (const auto& [roomId, names] : loadMUCRoomQueryCache()) {
        ns::Array list;
        list.reserve(names.size());
        for (const auto& name : names) list.emplace_back(name);
        cache.set(roomId, ns::Value(std::move(list)));
    }
    target->coreDatadidUpdatemucRoomQueryCache(*this, ns::Value(std::move(cache)));
}

std::optional<std::vector<std::shared_ptr<CEIMMUCRoom>>> CoreData::tryLoadMUCRoomRecentMsg(Range range)
{
    std::vector<std::shared_ptr<CEIMMUCRoom>> rooms;
    if (db().MU_MUCRoom_QueryDatarange(rooms, range) != 1) return std::nullopt;
    for (const auto& room : rooms) processMUCContactForRoom(room);
    return rooms;
}

std::vector<std::shared_ptr<CEIMMUCRoom>> CoreData::loadMUCRoomRecentMsg(Range range)
{
    return tryLoadMUCRoomRecentMsg(range).value_or(std::vector<std::shared_ptr<CEIMMUCRoom>>{});
}

// ---- room messages ----

void CoreData::saveMucMsgisHistroy(const std::shared_ptr<CEIMMUCMsg>& msg, bool isHistory)
{
    if (!msg) return;
    const auto room = fetchMUCRoomcheckDB(msg->RoomID(), true);
    if (!room) return;
    ns::synchronized(*room, [&] {
        std::shared_ptr<CEIMContact> sender;
        if (const auto& list = room->MembersList()) {
            ns::synchronized(*list, [&] {
                for (std::int32_t i = 0; i < list->count() && !sender; ++i) {
                    const auto member = list->objectAtIndexAs<CEIMMUCContact>(i);
                    if (member && member->Contact() && member->Contact()->ObjID() == msg->FromUID())
                        sender = member->Contact();
                }
            });
        }
        if (sender) {
            msg->setFromJID(sender->JID());
            msg->setFromName(sender->Name());
        } else {
            sender = contactWithUID(msg->FromUID());
            // Nobody known by that user id: a stranger of the sender's company.
            if (!sender && !msg->FromUID().empty()) {
                sender = contactnamecreateStrangerIfNotExist(msg->FromUID() + "@" + roomsAfterAt(msg->FromJID()),
                                                             msg->FromName(), true);
            }
        }
        msg->setSenderContact(sender);
        if (sender && msg->FromJID().empty()) msg->setFromJID(sender->JID());
        if (sender && msg->FromName().empty()) msg->setFromName(sender->Name());
    });
    msg->setRecordID(db().MU_MUCMsg_InsertDatawithStatus(msg, msg->Status()));
    if (!msg->IsMe() || isHistory) {
        if (CoreDataDelegate* target = delegate()) target->coreDatadidReceiveMUCMsg(*this, msg);
    }
    if (msg->MsgSubType() != kMucSubTypeOffline && msg->MsgSubType() != kMucSubTypeHistory)
        mmNotifier_->addMucMsgisHistroy(msg, isHistory);
}

void CoreData::updateRecentMsgWithMucMsgisHistroy(const std::shared_ptr<CEIMMUCMsg>& msg, bool isHistory)
{
    if (!msg) return;
    const std::string& roomId = msg->RoomID();
    const auto room = fetchMUCRoomcheckDB(roomId, true);
    auto row = queryMUCRoomRecentMsg(roomId);
    CMobileDB& database = db();
    bool created = false;
    if (row) {
        row->setUnReadMsgCount(database.MU_MucMsg_SumUnReadCount(roomId));
        auto muc = mucOf(*row);
        if (!muc) {
            muc = std::make_shared<CEIMMUC>();
            row->setMsgObj(muc);
        }
        muc->setMUCRoom(room);
        const auto latest = muc->MUCMsg();
        const bool newer = !latest || !latest->Stamp() || !msg->Stamp() || *latest->Stamp() <= *msg->Stamp();
        if (newer) {
            muc->setMUCMsg(msg);
            row->setMsg(msg->Msg());
            row->setMsgStamp(msg->Stamp());
            row->setMsgSubType(msg->MsgSubType());
            row->setStatus(msg->Status());
        }
        (void)database.MU_RecentMsg_UpdateData(row.get());
    } else {
        row = initWithMessage(msg);
        row->setStatus(msg->Status());
        row->setUnReadMsgCount(database.MU_MucMsg_SumUnReadCount(roomId));
        row->setRecordID(static_cast<std::int32_t>(database.MU_RecentMsg_InsertData(row.get())));
        if (auto muc = mucOf(*row)) {
            muc->setMUCRoom(room);
            muc->setMUCMsg(msg);
        }
        if (!row->MsgRecordID().empty())
            ns::synchronized(*messageList_, [&] { (void)messageList_->appendaKey(row, row->MsgRecordID()); });
        created = true;
        updateMucRoomQueryCache(room);
    }
    if (room && !row->MsgRecordID().empty()) {
        if (isHistory && iJoinTrigger(*room) != kJoinFromMessage) {
            // History does not bring the room forward; a row it made waits hidden for a message.
            if (created) (void)database.MU_RecentMsg_UpdateFlagWithRecordIDflag(row->RecordID(), kRowHidden);
        } else {
            if (const auto recentList = RecentMsgCenter::sharedRecentMsgCenter()->recentMsgList()) {
                ns::synchronized(*recentList, [&] {
                    recentList->removeObjectByKey(row->MsgRecordID());
                    (void)recentList->insertanObjectaKey(0, row, row->MsgRecordID());
                });
            }
            (void)database.MU_RecentMsg_UpdateFlagWithRecordIDflag(row->RecordID(), kRoomsRowShown);
        }
        if (CoreDataDelegate* target = delegate()) {
            if (msg->MsgSubType() == kMsgSubTypeReceived) target->coreDatadidReceiveNewMessage(*this, row);
            target->coreDatamessageStatusChanged(*this, row);
        }
    }
    if (room && !room->RoomID().empty() && isRunning(room->Status())) moveRoomToHead(room);
}

void CoreData::mucMsgroomIDsentStatus(const std::shared_ptr<CEIMMUCMsg>& msg, const std::string& roomId, bool sent)
{
    if (!sent && msg) (void)db().MU_MUCMsg_UpdateStatusstatus(msg->RecordID(), kMsgStatusFailed);
    RecentMsgCenter::sharedRecentMsgCenter()->updateRecentMsgmsgTypestatus(roomId, kMsgTypeMUC,
                                                                           sent ? kMsgStatusSent : kMsgStatusFailed);
}

void CoreData::deleteMucMsg(const std::shared_ptr<CEIMMUCMsg>& msg)
{
    if (!msg) return;
    (void)db().MU_MUCMsg_DeleteWithRecordID(msg->RecordID());
    removeTransferOfDeletedMessage(*msg);
}

void CoreData::loadMucMsgWithRoomIDoffsetmsgList(const std::string& roomId, int offset,
                                                 std::vector<std::shared_ptr<CEIMMUCMsg>>& msgList)
{
    // The page goes in front of what the list holds, oldest first; only the page is restored.
    const std::size_t before = msgList.size();
    (void)db().MU_MUCMsg_QueryDataroomIDcountLimitoffsetinterval(msgList, roomId, kHistoryPageSize, offset,
                                                                  kHistoryTimeGap);
    const std::size_t added = msgList.size() - before;
    for (std::size_t i = 0; i < added; ++i) reprocessingUserMsgstartFTTask(msgList[i], true);
}

void CoreData::loadNextPageMucMessagesoffset(const std::string& roomId, int offset)
{
    auto self = std::static_pointer_cast<CoreData>(shared_from_this());
    std::thread([self, roomId, offset] { self->loadNextPageMucMsg(roomId, offset); }).detach();
}

void CoreData::loadNextPageMucMsg(const std::string& roomId, int offset)
{
    std::vector<std::shared_ptr<CEIMMUCMsg>> page;
    loadMucMsgWithRoomIDoffsetmsgList(roomId, offset, page);
    const bool allLoaded = page.size() < static_cast<std::size_t>(kHistoryPageSize);
    if (CoreDataDelegate* target = delegate()) target->coreDatadidLoadMUCMsgListisAllLoaded(*this, page, allLoaded);
}
