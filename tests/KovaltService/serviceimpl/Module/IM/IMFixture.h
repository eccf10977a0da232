#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "DatabaseMan/T_MU_Records.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreDataDelegate.h"
#include "KovaltService/serviceimpl/Module/IM/IM.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "tests/KovaltService/serviceimpl/Module/NetCenter/NetCenterFixture.h"
#include "tests/support/fakes/FakeCoreData.h"
#include "tests/support/fakes/FakeNeighbours.h"

namespace imtest {

// One message as the store was asked to save it, with what it held at that moment.
struct Saved {
    std::shared_ptr<CEIMUserMsg> msg;
    int status = 0;
    std::string text;
    bool history = false;      // the history flag passed with a room message
    bool msgHistory = false;   // the room message's own history flag at that moment
    int subType = 0;
};

// The data-store stand-in: records every call as FakeCoreData does; saving a message or a
// broadcast also gives it the next RecordID, as the store does, and keeps what was saved. The
// message index knows the ids given to setIndexedIds.
class StoreRecorder : public kvfake::FakeCoreData {
public:
    CoreDataSaveResult saveExtmsg(const std::shared_ptr<CEIMBrtMsg>& msg) override
    {
        if (msg && msg->RecordID() == 0) {
            std::lock_guard lock(mutex_);
            msg->setRecordID(++lastRecordID_);
        }
        return FakeCoreData::saveExtmsg(msg);
    }
    void queryMessageInDatabaseattr(const std::string& msgId, T_MU_MsgIndexAttr& attr) override
    {
        {
            std::lock_guard lock(mutex_);
            attr.exists = indexed_.count(msgId) != 0;
        }
        FakeCoreData::queryMessageInDatabaseattr(msgId, attr);
    }
    void setIndexedIds(std::set<std::string> ids)
    {
        std::lock_guard lock(mutex_);
        indexed_ = std::move(ids);
    }
    void saveSucMsgstatusupdateRecentMsg(const std::shared_ptr<CEIMSUCMsg>& msg, int status, bool update) override
    {
        keep(msg, status, false, false);
        FakeCoreData::saveSucMsgstatusupdateRecentMsg(msg, status, update);
    }
    void saveMucMsgisHistroy(const std::shared_ptr<CEIMMUCMsg>& msg, bool history) override
    {
        keep(msg, msg ? msg->Status() : 0, history, msg && msg->isHistroy());
        if (onSaveMucMsg) onSaveMucMsg(msg);
        FakeCoreData::saveMucMsgisHistroy(msg, history);
    }
    // Called with each room message as it is saved (on the saving thread), when set.
    std::function<void(const std::shared_ptr<CEIMMUCMsg>&)> onSaveMucMsg;
    std::shared_ptr<CEIMRecentMsg> saveRoomInfo(const std::shared_ptr<CEIMMUCRoom>& room) override
    {
        {
            std::lock_guard lock(mutex_);
            savedRooms_.push_back(room);
        }
        return FakeCoreData::saveRoomInfo(room);
    }
    // The rooms given to saveRoomInfo, in order.
    std::vector<std::shared_ptr<CEIMMUCRoom>> savedRooms() const
    {
        std::lock_guard lock(mutex_);
        return savedRooms_;
    }
    std::vector<Saved> saved() const
    {
        std::lock_guard lock(mutex_);
        return saved_;
    }

private:
    void keep(const std::shared_ptr<CEIMUserMsg>& msg, int status, bool history, bool msgHistory)
    {
        if (!msg) return;
        std::lock_guard lock(mutex_);
        if (msg->RecordID() == 0) msg->setRecordID(++lastRecordID_);
        saved_.push_back({msg, status, msg->Msg(), history, msgHistory, msg->MsgSubType()});
    }

    mutable std::mutex mutex_;
    std::vector<Saved> saved_;
    std::vector<std::shared_ptr<CEIMMUCRoom>> savedRooms_;
    std::set<std::string> indexed_;
    int lastRecordID_ = 40;
};

// The facade as the store's delegate: records the room callbacks the module makes.
class DelegateRecorder : public CoreDataDelegate, public kvfake::CallRecorder {
public:
    void coreDataupdateFailToEnterRoomMembersList(CoreData&, const std::shared_ptr<CEIMMUCRoom>& room) override
    {
        record("coreDataupdateFailToEnterRoomMembersList", {room ? room->RoomID() : "nil"});
    }
    void coreDataupdateMucRoomListmucRoomList(CoreData&, int code, const KSRoomList& rooms) override
    {
        record("coreDataupdateMucRoomListmucRoomList", {kvfake::describe(code), kvfake::describe(rooms)});
    }
    void coreDatamucRoomMemberListDidUpdate(CoreData&, const std::shared_ptr<CEIMMUCRoom>& room) override
    {
        record("coreDatamucRoomMemberListDidUpdate", {room ? room->RoomID() : "nil"});
    }
};

// The IM module observing the shared net center, which is logged in as alice@company1/pip on
// the loopback IM server; the data store, the transfer centre and the recent-conversation
// centre are recording stand-ins, the database front holds a real user database, and a manual
// clock (installed after the login) drives the module's delayed work.
class IMTest : public netcentertest::LoggedInNetCenterTest {
protected:
    void SetUp() override
    {
        LoggedInNetCenterTest::SetUp();
        if (HasFatalFailure()) return;
        clock_ = std::make_shared<dispatch::ManualClock>(1000.0);
        clockScope_ = std::make_unique<dispatch::ScopedClock>(clock_);
        core_ = std::make_shared<StoreRecorder>();
        auto me = std::make_shared<CEIMLocContact>();
        me->setJID("alice@company1");
        me->setObjID("alice");
        me->setName("Alice");
        core_->setCurContact(me);
        core_->setDelegate(&delegate_);
        db_ = std::make_shared<kvfake::FakeDatabase>();
        ASSERT_TRUE(db_->isOpen());
        transfers_ = std::make_shared<kvfake::FakeFileTransferCenter>();
        recent_ = std::make_shared<kvfake::FakeRecentMsgCenter>();
        coreScope_ = std::make_unique<ScopedSeam<CoreData>>(core_);
        dbScope_ = std::make_unique<ScopedSeam<Database>>(db_);
        transferScope_ = std::make_unique<ScopedSeam<FileTransferCenter>>(transfers_);
        recentScope_ = std::make_unique<ScopedSeam<RecentMsgCenter>>(recent_);
        heard_ = std::make_unique<netcentertest::Recorder>();
        im_ = IM::sharedIM();
        im_->reset();
        im_->initObservers();
    }
    void TearDown() override
    {
        if (im_) {
            im_->removeObservers();
            im_->reset();
        }
        EXPECT_TRUE(netcentertest::drainGlobalQueue());
        // Runs whatever delayed work is left while this test's stand-ins are installed.
        if (clock_) {
            clock_->advance(60);
            dispatch::drainMain();
        }
        heard_.reset();
        recentScope_.reset();
        transferScope_.reset();
        dbScope_.reset();
        coreScope_.reset();
        clockScope_.reset();
        LoggedInNetCenterTest::TearDown();
    }

    // Pushes `stanza` and returns once the module has handled the notification `name` it
    // causes (false when that notification did not come in time).
    bool deliver(const std::string& stanza, const std::string& name)
    {
        const std::size_t before = heard_->named(name).size();
        if (!server_->push(stanza)) return false;
        if (!heard_->waitFor(name, before + 1)) return false;
        return netcentertest::drainGlobalQueue();
    }
    // Waits until the notification `name` was heard `count` times in all and handled.
    bool handled(const std::string& name, std::size_t count = 1)
    {
        return heard_->waitFor(name, count) && netcentertest::drainGlobalQueue();
    }
    // Moves the manual clock and runs the main-queue work that became due.
    void advance(double seconds)
    {
        clock_->advance(seconds);
        dispatch::drainMain();
    }
    // The store's calls, each written as "name arg arg ...".
    static std::vector<std::string> lines(const std::vector<kvfake::Call>& calls)
    {
        std::vector<std::string> out;
        for (const auto& call : calls) {
            std::string line = call.name;
            for (const auto& arg : call.args) line += " " + arg;
            out.push_back(line);
        }
        return out;
    }

    std::shared_ptr<dispatch::ManualClock> clock_;
    std::unique_ptr<dispatch::ScopedClock> clockScope_;
    std::shared_ptr<StoreRecorder> core_;
    DelegateRecorder delegate_;
    std::shared_ptr<kvfake::FakeDatabase> db_;
    std::shared_ptr<kvfake::FakeFileTransferCenter> transfers_;
    std::shared_ptr<kvfake::FakeRecentMsgCenter> recent_;
    std::unique_ptr<ScopedSeam<CoreData>> coreScope_;
    std::unique_ptr<ScopedSeam<Database>> dbScope_;
    std::unique_ptr<ScopedSeam<FileTransferCenter>> transferScope_;
    std::unique_ptr<ScopedSeam<RecentMsgCenter>> recentScope_;
    std::unique_ptr<netcentertest::Recorder> heard_;
    std::shared_ptr<IM> im_;
};

}  // namespace imtest
