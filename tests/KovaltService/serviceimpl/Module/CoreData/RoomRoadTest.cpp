// Rooms end to end: the loopback IM server sends the room list and room messages, which the
// real engine, net center and IM module hand to the store over a real encrypted user database.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "DatabaseMan/DBKey.h"
#include "DatabaseMan/DBWork.h"
#include "DatabaseMan/DBDriver/DBResultSet.h"
#include "EIMObject/CEIMLocCompany.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenter.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomMembers.h"
#include "KovaltService/serviceimpl/Module/IM/IM.h"
#include "KovaltService/serviceimpl/Module/Login/Login.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/KovaltService/serviceimpl/Module/CoreData/RoomStoreFixture.h"
#include "tests/KovaltService/serviceimpl/Module/NetCenter/NetCenterFixture.h"
#include "tests/support/DBTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/fakes/FakeNeighbours.h"

namespace {

// The JID also names the account's folder and database file, so the copy made in SetUp has to use
// it for the store to find its file.
const std::string kAliceJid = "alice@company1";
const std::string kHere = "20261201093000_here@cf.company1";   // running here, no longer on the server
const std::string kTalk = "20261201100000_talk@cf.company1";   // running here and on the server
const std::string kNew = "20261202080000_fresh@cf.company1";   // new from the server

// The net center logged in as alice on the loopback IM server; the store (with alice's account
// open from its encrypted file), the database front, the recent-message centre and the IM module
// are the real ones, the transfer centre a recording stand-in; a manual clock, installed after
// the login, drives the store's coalesced row updates.
class RoomRoadTest : public netcentertest::LoggedInNetCenterTest {
protected:
    void SetUp() override
    {
        LoggedInNetCenterTest::SetUp();
        // A fatal failure in the base class only leaves that function, so it is checked here
        // before anything builds on the login. TearDown still runs after this early return, hence
        // its tests for null members and an empty root.
        if (HasFatalFailure()) return;
        previousRoot_ = ns::FileManager::defaultManager().dataRoot();
        // Everything the store writes from here on lands in the temporary directory; the earlier
        // root is kept so that TearDown can put it back.
        ns::FileManager::defaultManager().setDataRoot(root_.path());
        ns::UserDefaults::resetStandardUserDefaults();
        Database::setTemplateDirectory(dbtest::templateDir());
        clock_ = std::make_shared<dispatch::ManualClock>(1000.0);
        clockScope_ = std::make_unique<dispatch::ScopedClock>(clock_);
        // The database front, the recent-message centre and the transfer centre are put in place
        // before the store is created and started, so it meets these instances from its first
        // call.
        front_ = std::make_shared<Database>();
        frontScope_ = std::make_unique<ScopedSeam<Database>>(front_);
        recent_ = std::make_shared<RecentMsgCenter>();
        recentScope_ = std::make_unique<ScopedSeam<RecentMsgCenter>>(recent_);
        transfers_ = std::make_shared<kvfake::FakeFileTransferCenter>();
        transfersScope_ = std::make_unique<ScopedSeam<FileTransferCenter>>(transfers_);
        login_ = std::make_shared<Login>();
        store_ = std::make_shared<roomtest::RoomStore>();
        store_->start();
        // The store is given the address of a member of this fixture, so the delegate has to
        // outlive the store's use of it.
        store_->setDelegate(&rooms_);
        store_->setLoginModule(login_);
        storeScope_ = std::make_unique<ScopedSeam<CoreData>>(store_);

        const auto path = KSMsgRecordsDirectory(kAliceJid) / (kAliceJid + ".db");
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::copy_file(dbtest::templateDir() / "KovaltUser.db", path);
        {
            // The block prepares the account's file and closes it again before the store opens the
            // same file below. The company data must be in it by then, as the current contact and
            // the name "Person u-d1" are looked up there.
            CMobileDB file;
            ASSERT_TRUE(file.MU_OpenDBwithKey(path, DBKey::databaseKey()));
            ASSERT_TRUE(file.MU_Company_InitializeData(
                storetest::StoreTest::smallCompany("company1", {{"d1", ""}}, "alice")));
            file.MU_CloseDB();
        }
        // Opens the prepared account. runningRoom depends on the current contact this sets, so a
        // failure to find it ends the setup.
        store_->loadDataFromDatabaseForiPadWithJID(kAliceJid);
        ASSERT_TRUE(store_->curContact());

        // The IM module is one shared instance for the whole process, so state left by an earlier
        // test is cleared before it starts observing. That comes last, when the store is ready to
        // take what arrives.
        im_ = IM::sharedIM();
        im_->reset();
        im_->initObservers();
    }
    void TearDown() override
    {
        // Observers go first, so that nothing from the connection is handed on while the rest is
        // taken down.
        if (im_) {
            im_->removeObservers();
            im_->reset();
        }
        EXPECT_TRUE(netcentertest::drainGlobalQueue());
        if (clock_) {
            // Lets the row updates still waiting on the manual clock run now, while the store and
            // its database exist.
            clock_->advance(60);
            dispatch::drainMain();
        }
        // Released in the reverse order of SetUp: the store before the centres it works with, and
        // the clock last of all.
        storeScope_.reset();
        store_.reset();
        login_.reset();
        transfersScope_.reset();
        recentScope_.reset();
        frontScope_.reset();
        front_.reset();
        clockScope_.reset();
        Database::setTemplateDirectory({});
        ns::UserDefaults::resetStandardUserDefaults();
        if (!previousRoot_.empty()) ns::FileManager::defaultManager().setDataRoot(previousRoot_);
        LoggedInNetCenterTest::TearDown();
    }

    // A room running here with alice in it.
    std::shared_ptr<CEIMMUCRoom> runningRoom(const std::string& roomId)
    {
        // Builds the room with alice as administrator and only member, then saves it through the
        // store, so the tables and the store's own list both know it.
        auto room = std::make_shared<CEIMMUCRoom>();
        room->setRoomID(roomId);
        room->setStatus(kRoomStatusIn);
        room->setAdminJID(kAliceJid);
        auto me = std::make_shared<CEIMMUCContact>();
        me->setContact(store_->curContact());
        me->setisIn(kRoomPresenceIn);
        me->setStatus(kRoomMemberEntered);
        room->MembersList()->appendaKey(me, kAliceJid);
        (void)store_->saveRoomInfo(room);
        return room;
    }
    std::string sql(const std::string& statement)
    {
        // Keeps two outcomes apart: "(none)" when no row matched and "(null)" when the row is
        // there but its value is null. Just the first column of the first row is returned, as
        // text, so numbers are compared as strings.
        std::string out = "(none)";
        (void)front_->database().inDatabase(DBFile::User, [&](DBWork& w) {
            DBResultSet rs = w.query(statement);
            if (rs.next()) out = rs.stringForColumnIndex(0).value_or("(null)");
        });
        return out;
    }
    // Pumps the main queue (the connection's reads arrive there) until `count` recorded lines
    // begin with `prefix`.
    bool heard(const std::string& prefix, std::size_t count = 1)
    {
        // Gives false when the time runs out. It is content with more lines than asked for, so a
        // test that needs an exact number has to count them afterwards.
        return enginetest::pumpUntil([&] { return rooms_.starting(prefix).size() >= count; }, netcentertest::kWait);
    }
    void advance(double seconds)
    {
        // Moving the clock makes the timers due; draining the main queue then runs the work they
        // put there, so results can be checked right after this call.
        clock_->advance(seconds);
        dispatch::drainMain();
    }

    kvtest::TempDir root_;
    std::filesystem::path previousRoot_;
    std::shared_ptr<dispatch::ManualClock> clock_;
    std::unique_ptr<dispatch::ScopedClock> clockScope_;
    std::shared_ptr<Database> front_;
    std::unique_ptr<ScopedSeam<Database>> frontScope_;
    std::shared_ptr<RecentMsgCenter> recent_;
    std::unique_ptr<ScopedSeam<RecentMsgCenter>> recentScope_;
    std::shared_ptr<kvfake::FakeFileTransferCenter> transfers_;
    std::unique_ptr<ScopedSeam<FileTransferCenter>> transfersScope_;
    std::shared_ptr<Login> login_;
    std::shared_ptr<CoreData> store_;
    std::unique_ptr<ScopedSeam<CoreData>> storeScope_;
    // Declared after the store, so it would be destroyed before it; the reset of the store in
    // TearDown keeps the delegate valid for as long as the fixture holds the store.
    roomtest::RoomDelegate rooms_;
    std::shared_ptr<IM> im_;
};

}  // namespace

TEST_F(RoomRoadTest, TheServerRoomListEndsMissingRoomsAndAddsNewOnesHidden)
{
    (void)runningRoom(kHere);
    (void)runningRoom(kTalk);
    // Only a request for the room list is answered; other stanzas get the default reply. The
    // answer repeats the request's id, by which an IQ result is matched to its query. It names
    // kTalk and kNew and leaves out kHere.
    server_->setScript([](const kvtest::ImStanza& s) {
        kvtest::ImServer::Reply reply;
        if (s.name != "iq" || !s.contains("room_list")) return reply;
        reply.action = kvtest::ImServer::Reply::Action::Answer;
        reply.text = "<iq type='result' id='" + s.attribute("id") +
                     "' from='es'><query xmlns='tavor:muc'><room_list>"
                     "<item><room id='1' jid='" + kTalk + "' status='1'/><creator name='Alice'>" + kAliceJid +
                     "</creator><record id='r-talk'/></item>"
                     "<item><room id='2' jid='" + kNew + "' status='1'/><creator name='Person u-d1'>u-d1@company1"
                     "</creator><record id='r-new'/></item>"
                     "</room_list></query></iq>";
        return reply;
    });
    // Drops the lines recorded while the two rooms were saved, so that exactly one "roomList" line
    // can be expected later.
    rooms_.clear();
    // A result of 0 does not mean the list is here yet. The test waits for the delegate's line and
    // then for the background queue before it reads the tables.
    ASSERT_EQ(center_->eimProcess().MUC_QueryRoomList(), 0);
    ASSERT_TRUE(heard("roomList"));
    ASSERT_TRUE(netcentertest::drainGlobalQueue());

    EXPECT_TRUE(store_->roomIsOpen());
    // kHere was saved as a running room and is missing from the answer, so its status must now be
    // 4. For the other two, MsgID has to be the record id the server sent.
    EXPECT_EQ(sql("select Status from MU_MUCRoom where RoomID = '" + kHere + "'"), "4");
    EXPECT_EQ(sql("select Status || ' ' || MsgID from MU_MUCRoom where RoomID = '" + kTalk + "'"), "2 r-talk");
    EXPECT_EQ(sql("select Status || ' ' || MsgID || ' ' || AdminJID from MU_MUCRoom where RoomID = '" + kNew + "'"),
              "2 r-new u-d1@company1");
    // A "0" means the row was created but is hidden; had no row been made, the helper would give
    // "(none)".
    EXPECT_EQ(sql("select VisibleFlag from MU_RecentMsg where MsgRecordID = '" + kNew + "'"), "0");
    const auto lists = rooms_.starting("roomList");
    ASSERT_EQ(lists.size(), 1u);
    // The ended room is still reported, with its new status. The ids come in descending order,
    // kNew before kTalk before kHere, whatever order they were saved or sent in.
    EXPECT_EQ(lists[0], "roomList 0 " + kNew + ":2 " + kTalk + ":2 " + kHere + ":4");
}

TEST_F(RoomRoadTest, RoomMessagesFromTheServerAreStoredWithTheirRowMovedOnce)
{
    (void)runningRoom(kTalk);
    rooms_.clear();
    // Five messages with ids m0 to m4, each from the room's JID with the sender's user id after
    // the slash. That id is all they say about who wrote them.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(server_->push("<message from='" + kTalk + "/u-d1' to='alice@company1/pip' type='groupchat' id='m" +
                                  std::to_string(i) + "'><body>hello " + std::to_string(i) + "</body></message>"));
    }
    ASSERT_TRUE(heard("didReceiveMUCMsg", 5));
    ASSERT_TRUE(netcentertest::drainGlobalQueue());
    // The messages are in, but the manual clock has not moved, so no row update may have been
    // announced yet. Advancing it by 0.6 seconds is enough to release the update.
    EXPECT_TRUE(rooms_.starting("messageStatusChanged").empty());
    advance(0.6);

    EXPECT_EQ(sql("select count(*) from MU_MUCMsg where RoomID = '" + kTalk + "'"), "5");
    // Five messages give one announcement, yet the row counts all five as unread and is visible,
    // so gathering the updates loses nothing.
    EXPECT_EQ(rooms_.count("messageStatusChanged " + kTalk), 1u);
    EXPECT_EQ(sql("select UnReadMsgCount || ' ' || VisibleFlag from MU_RecentMsg where MsgRecordID = '" + kTalk + "'"),
              "5 1");
    // The row in memory has to agree with the table, so the centre's own list is checked as well.
    const auto row = recent_->recentMsgList()->searchAs<CEIMRecentMsg>(kTalk);
    ASSERT_TRUE(row);
    // The sender, known by its user id from the directory.
    const auto muc = std::dynamic_pointer_cast<CEIMMUC>(row->MsgObj());
    ASSERT_TRUE(muc && muc->MUCMsg());
    // The server sent only "u-d1" after the room's JID, so the full JID and the name were filled
    // in from the company data written in SetUp.
    EXPECT_EQ(muc->MUCMsg()->FromJID(), "u-d1@company1");
    EXPECT_EQ(muc->MUCMsg()->FromName(), "Person u-d1");
}
