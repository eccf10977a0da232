/*
 * Gives the room tests a real store with a fallback contact lookup, a listener that turns room
 * callbacks into text lines, and a test base that joins the two. A test drives the store, the
 * store calls the listener, and the test compares the recorded lines with the in-memory lists and
 * with values read from the user database by SQL. The store is replaced before the account is
 * opened, so the account is opened on the replacement. Rooms and messages are built with fixed
 * times and states, so a test can write its expected strings out by hand.
 */
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "EIMObject/CEIMMUC.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMStranger.h"
#include "KovaltService/serviceimpl/Module/CoreData/MucHistroyMsgNotifier.h"
#include "tests/KovaltService/serviceimpl/Module/CoreData/StoreFixture.h"

namespace roomtest {

// User id before the at sign, company id after it; both parts must match the "alice" and "c1"
// given to smallCompany in SetUp.
inline constexpr const char* kMe = "alice@c1";

// The store with the directory lookups it relies on answering: the store's own answer when it
// has one, else the colleague of the open company tree, else a stranger made once per JID.
class RoomStore : public CoreData {
public:
    // Tries three sources in turn. "u-d1@c1" is split into "u-d1" and "c1", matches the open
    // company and is looked up there by "u-d1"; "x@c9" fails the company test and goes on to the
    // strangers.
    std::shared_ptr<CEIMContact> contactnamecreateStrangerIfNotExist(const std::string& jid,
                                                                      const std::optional<std::string>& name,
                                                                      bool create) override
    {
        if (auto found = CoreData::contactnamecreateStrangerIfNotExist(jid, name, create)) return found;
        const auto at = jid.find('@');
        // The npos test must come before the substr: npos + 1 wraps to 0, which would compare the
        // whole JID with the company id.
        if (const auto company = locCorp(); company && at != std::string::npos && jid.substr(at + 1) == company->ObjID()) {
            const auto colleague = ns::synchronized(
                *company, [&] { return company->ContactList()->searchAs<CEIMContact>(jid.substr(0, at)); });
            if (colleague) return colleague;
        }
        // Comes before the map is read, so a lookup with `create` false yields null even for a
        // stranger made by an earlier call.
        if (!create || jid.empty()) return nullptr;
        // Taken only after the company's lock is released, so this method never holds both. A
        // lookup may come from a worker thread, as one of the room tests saves an invitation
        // there.
        std::lock_guard lock(mutex_);
        // The subscript inserts a null entry for a new JID, which the block below fills. A later
        // call with another name gets the same object with its first name.
        auto& stranger = strangers_[jid];
        if (!stranger) {
            stranger = std::make_shared<CEIMStranger>();
            stranger->setJID(jid);
            // For a JID without an at sign `at` is npos, so the whole JID becomes the object id.
            stranger->setObjID(jid.substr(0, at));
            stranger->setName(name.value_or(""));
        }
        return stranger;
    }

private:
    std::mutex mutex_;
    // Keyed by full JID; the map keeps each stranger alive, so repeated lookups yield the same
    // object.
    std::map<std::string, std::shared_ptr<CEIMContact>> strangers_;
};

// Takes the facade's place for the room tests: records the row and room callbacks as lines
// "name arg ...".
class RoomDelegate : public CoreDataDelegate, public storetest::LineLog {
public:
    // The changed object need not be a recent row: a row is recorded by its key, another object as
    // "object" and null as "nil".
    void coreDatamessageStatusChanged(CoreData&, const std::shared_ptr<ns::Object>& changed) override
    {
        const auto row = std::dynamic_pointer_cast<CEIMRecentMsg>(changed);
        add("messageStatusChanged " + (row ? row->MsgRecordID() : std::string(changed ? "object" : "nil")));
    }
    void coreDatadidReceiveNewMessage(CoreData&, const std::shared_ptr<CEIMRecentMsg>& row) override
    {
        add("didReceiveNewMessage " + row->MsgRecordID());
    }
    void coreDataupdateFailToEnterRoomMembersList(CoreData&, const std::shared_ptr<CEIMMUCRoom>& room) override
    {
        add("failToEnter " + room->RoomID());
    }
    void coreDatacurrentContactJoinRoomstatus(CoreData&, const std::shared_ptr<CEIMMUCRoom>& room, int status) override
    {
        add("joinRoom " + room->RoomID() + " " + std::to_string(status));
    }
    void coreDataroomCreatedstatus(CoreData&, const std::shared_ptr<CEIMMUCRoom>& room, int status) override
    {
        add("roomCreated " + room->RoomID() + " " + std::to_string(status));
    }
    void coreDatacurrentContactInvitedToRoom(CoreData&, const std::shared_ptr<CEIMMUCRoom>& room) override
    {
        add("invitedToRoom " + room->RoomID());
    }
    // For a room R closed by this user with status 7 the line is "roomClosed R YES 7".
    void coreDataroomClosedbyCurrentContactstatus(CoreData&, const std::shared_ptr<CEIMMUCRoom>& room, bool byMe,
                                                  int status) override
    {
        add("roomClosed " + room->RoomID() + (byMe ? " YES " : " NO ") + std::to_string(status));
    }
    // Writes the code, then " id:status" for each room in the order the store passes them, so a
    // test can check the order by a prefix.
    void coreDataupdateMucRoomListmucRoomList(CoreData&, int code, const KSRoomList& rooms) override
    {
        std::string line = "roomList " + std::to_string(code);
        for (const auto& room : rooms) line += " " + room->RoomID() + ":" + std::to_string(room->Status());
        add(line);
    }
    void coreDatamucRoomMemberListDidUpdate(CoreData&, const std::shared_ptr<CEIMMUCRoom>& room) override
    {
        add("memberListDidUpdate " + room->RoomID());
    }
    void coreDataotherContactenterRoom(CoreData&, const std::shared_ptr<CEIMContact>& contact,
                                       const std::shared_ptr<CEIMMUCRoom>& room) override
    {
        add("enterRoom " + (contact ? contact->JID() : std::string("nil")) + " " + room->RoomID());
    }
    void coreDataotherContactquitRoom(CoreData&, const std::shared_ptr<CEIMContact>& contact,
                                      const std::shared_ptr<CEIMMUCRoom>& room) override
    {
        add("quitRoom " + (contact ? contact->JID() : std::string("nil")) + " " + room->RoomID());
    }
    // Records the text without the room, so tests tell messages apart by giving them different
    // texts.
    void coreDatadidReceiveMUCMsg(CoreData&, const std::shared_ptr<CEIMMUCMsg>& msg) override
    {
        add("didReceiveMUCMsg " + msg->Msg());
    }
    void coreDatadidLoadMUCMsgListisAllLoaded(CoreData&, const KSMUCMsgList& msgs, bool allLoaded) override
    {
        add("didLoadMUCMsgList " + std::to_string(msgs.size()) + (allLoaded ? " YES" : " NO"));
    }
    // A missing room id becomes "nil". Names may hold spaces themselves, so tests compare the line
    // as a whole and don't split it.
    void coreDatadidUpdateMucRoomQueryCacheForRoomIDwithMemberNames(CoreData&, const std::optional<std::string>& roomId,
                                                                   const std::vector<std::string>& names) override
    {
        std::string line = "queryCache " + roomId.value_or("nil");
        for (const auto& name : names) line += " " + name;
        add(line);
    }
};

// The store (a RoomStore) with the account kMe open: the company "c1" with the departments d1
// and d2, their people u-d1 and u-d2, and alice; the room callbacks go to `rooms_`.
class RoomStoreTest : public storetest::StoreTest {
public:
    void SetUp() override
    {
        StoreTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function; without this check
        // the lines below would go on with a half-made fixture.
        if (HasFatalFailure()) return;
        (void)replaceStore<RoomStore>(&rooms_);
        openStoredAccount(kMe, smallCompany("c1", {{"d1", ""}, {"d2", ""}}, "alice"));
    }

    // A room stored as running (status 2) with alice as its creator, listed as running.
    std::shared_ptr<CEIMMUCRoom> runningRoom(const std::string& roomId, const std::string& admin = kMe)
    {
        auto room = std::make_shared<CEIMMUCRoom>();
        room->setRoomID(roomId);
        room->setStatus(kRoomStatusIn);
        room->setAdminJID(admin);
        room->setStartTime(ns::Date(1000.0));
        (void)store_->saveRoomInfo(room);
        // The saved object itself is returned: tests read it later to see what the store changed
        // in memory after being given only the room id.
        return room;
    }
    // A room message from `fromUid` of company c1, received live (sub-type 2) and unread.
    static std::shared_ptr<CEIMMUCMsg> roomMessage(const std::string& roomId, const std::string& fromUid,
                                                   const std::string& text, double stamp)
    {
        auto msg = std::make_shared<CEIMMUCMsg>();
        msg->setRoomID(roomId);
        msg->setFromUID(fromUid);
        msg->setFromJID(fromUid + "@c1");
        msg->setMsg(text);
        msg->setMsgSubType(kMsgSubTypeReceived);
        msg->setStatus(kMsgStatusUnread);
        msg->setStamp(ns::Date(stamp));
        // Derived from the text, so two messages with the same text would share an id.
        msg->setMsgID("id-" + text);
        return msg;
    }
    // The keys of the recent list, in order.
    std::vector<std::string> recentKeys()
    {
        std::vector<std::string> keys;
        const auto list = recent_->recentMsgList();
        for (std::int32_t i = 0; i < list->count(); ++i)
            if (auto row = list->objectAtIndexAs<CEIMRecentMsg>(i)) keys.push_back(row->MsgRecordID());
        return keys;
    }
    std::vector<std::string> runningRoomIds()
    {
        // The ids are copied out inside the callback, so no reference to the store's list is kept
        // after fetchMucList returns.
        std::vector<std::string> ids;
        recent_->fetchMucList([&](CEIMList& rooms) {
            for (std::int32_t i = 0; i < rooms.count(); ++i)
                if (auto room = rooms.objectAtIndexAs<CEIMMUCRoom>(i)) ids.push_back(room->RoomID());
        });
        return ids;
    }
    // A query without a result gives "(none)", so a missing row can be compared like a stored
    // value.
    std::string sql(const std::string& statement) { return scalar(statement).value_or("(none)"); }

    // SetUp passes its address to the store. Tests clear it just before the step they check, so
    // lines from their own preparation don't count.
    RoomDelegate rooms_;
};

}  // namespace roomtest
