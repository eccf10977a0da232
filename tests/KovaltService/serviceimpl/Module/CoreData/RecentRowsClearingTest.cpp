#include "tests/KovaltService/serviceimpl/Module/CoreData/AccountStoreFixture.h"

#include <fstream>
#include <set>

#include <fmt/format.h>

#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMKVGroupNotificationMsg.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"

using storetest::AccountStoreTest;

namespace {

namespace fs = std::filesystem;

// A transfer centre whose waiting and running transfers use the given file names, and which
// records how it was asked to cancel its queued transfers.
class RunningTransfers : public kvfake::FakeFileTransferCenter {
public:
    std::vector<std::string> running;
    // One entry for each call, holding the rooms whose transfers were to be spared.
    std::vector<std::set<std::string>> cancelled;

    std::vector<std::string> removeOffStatusFTTask() override { return running; }
    void removeFTTaskWithoutRooms(const std::set<std::string>& keep) override { cancelled.push_back(keep); }
};

class RecentRowsTest : public AccountStoreTest {
public:
    void SetUp() override
    {
        AccountStoreTest::SetUp();
        // The base class's scope has to end first. A plain assignment would build the new scope
        // before destroying the old one, whose destructor would then run with the new centre
        // already in place.
        transfersScope_.reset();
        transfersScope_ = std::make_unique<ScopedSeam<FileTransferCenter>>(running_);
    }

    // The quits the net center has filed so far, by room id.
    static std::vector<std::string> quits()
    {
        std::vector<std::string> rooms;
        // The net center is shared and its commands pile up, so the result covers everything filed
        // so far. A caller that wants the new ones must remember the earlier size.
        NetCenter::sharedNetCenter()->fetchCMDList([&](const auto& list) {
            for (const auto& cmd : list) {
                if (const auto quit = std::dynamic_pointer_cast<NetCmd_QuitRoom>(cmd); quit && quit->quitmsg())
                    rooms.push_back(quit->quitmsg()->RoomID());
            }
        });
        return rooms;
    }

    static void writeFile(const fs::path& path, std::size_t bytes)
    {
        fs::create_directories(path.parent_path());
        // The stream is a temporary, closed at the end of this statement, so the file has its full
        // size when the function returns.
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
    }

    std::shared_ptr<RunningTransfers> running_ = std::make_shared<RunningTransfers>();
};

// Keeps the order of the rows, since the order within a page is part of what is tested.
std::vector<std::string> keysOf(const std::vector<std::shared_ptr<CEIMRecentMsg>>& rows)
{
    std::vector<std::string> keys;
    for (const auto& row : rows) keys.push_back(row->MsgRecordID());
    return keys;
}

}  // namespace

// A row asked for by kind and key comes from the recent list when it is there, else from the
// database with the count of its box recomputed and stored; it joins no list.
TEST_F(RecentRowsTest, ARowLookedUpByKindAndKeyCarriesItsBoxCount)
{
    CMobileDB& database = db();
    // The boxes are filled with different numbers of unread items, two broadcasts, one system
    // message, three notices and five group messages, so a count taken from the wrong box would
    // show.
    for (const char* mid : {"b1", "b2"}) ASSERT_GT(database.MU_ExtMsg_InsertData(receivedBroadcast(mid, 1700000000).get()), 0);
    auto sys = std::make_shared<CEIMSysMsg>();
    sys->setStatus(kMsgStatusUnread);
    sys->setStamp(ns::Date(1700000000));
    ASSERT_GT(database.MU_SysMsg_InsertData(sys.get()), 0);
    for (int i = 0; i < 3; ++i) {
        auto notice = std::make_shared<CEIMKVGroupNotificationMsg>();
        notice->setmid("n" + std::to_string(i));
        notice->setMsgType(kMsgTypeKVGroupNotice);
        notice->setMsgSubType(kKVNoticeInvitation);
        notice->setStatus(kMsgStatusUnread);
        ASSERT_GT(database.MU_KVGroup_Notification_Msg_InsertData(notice), 0);
    }
    for (int i = 0; i < 5; ++i) {
        auto msg = std::make_shared<CEIMKVGroupMsg>();
        msg->setgroupID("g1");
        msg->setmsgID("gm" + std::to_string(i));
        msg->setMsgSubType(kMsgSubTypeReceived);
        msg->setStatus(kMsgStatusUnread);
        ASSERT_GT(database.MU_KVGroupMsg_InsertData(msg), 0);
    }
    struct Case { std::int32_t kind; std::string key; std::int32_t storedCount; std::int32_t shown; };
    // The broadcast row is stored with 9 although its box holds 2. The answer has to show 2, which
    // proves that the count is worked out anew and not taken from the row.
    const Case cases[] = {
        {kMsgTypeBrt, kExtMsgRecordID, 9, 2},
        {kMsgTypeSys, kSystemRecordID, 0, 1},
        {kMsgTypeKVGroupNotice, kGroupNotifyRecordID, 0, 3},
        {kMsgTypeKVGroup, "g1", 0, 1},  // five unread group messages show as one
        {kMsgTypeSUC, "peer@c1", 4, 4},  // a chat keeps its stored count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const auto stored = storeRow(c.kind, c.key, c.storedCount);
        const auto row = store_->messageFromListmessageID(c.kind, c.key);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->UnReadMsgCount(), c.shown);
        // The query goes by the id of the row stored above, so it shows that the corrected count
        // was written back to that same row.
        EXPECT_EQ(countOf("MU_RecentMsg", "RecordID = " + std::to_string(stored->RecordID()) +
                                              " and UnReadMsgCount = " + std::to_string(c.shown)),
                  1);
    }
    EXPECT_EQ(store_->messageList()->count(), 0);
    EXPECT_EQ(recent_->recentMsgList()->count(), 0);
    EXPECT_EQ(store_->messageFromListmessageID(kMsgTypeSUC, "nobody@c1"), nullptr);

    // A row listed already is the one answered.
    const auto listed = std::make_shared<CEIMRecentMsg>();
    listed->setMsgType(kMsgTypeSUC);
    listed->setMsgRecordID("peer@c1");
    recent_->insertMessage(listed);
    // The database also has a row for this key, but the listed object has to win: a second object
    // for one conversation would let the two drift apart.
    EXPECT_EQ(store_->messageFromListmessageID(kMsgTypeSUC, "peer@c1"), listed);
}

// Pages follow the list they extend: the recent list counts its rows and skips hidden ones,
// the broadcast and room lists read their own kind, an unknown kind reads everything from the
// start. Rows without a usable key are deleted when met.
TEST_F(RecentRowsTest, PagesAreReadByListKind)
{
    // Stamps rise by ten seconds from row to row, so p22 is the newest of the 23 and p00 the
    // oldest.
    for (int i = 0; i < 23; ++i) storeRow(kMsgTypeSUC, fmt::format("p{:02}@c1", i), 0, 1700001000 + i * 10);
    const auto hidden = storeRow(kMsgTypeSUC, "hidden@c1", 0, 1700009999);
    // The hidden row has the latest stamp of all. If it were not skipped, it would stand at the
    // head of the first page.
    ASSERT_TRUE(db().MU_RecentMsg_UpdateFlagWithRecordIDflag(hidden->RecordID(), 0));
    storeRow(kMsgTypeBrt, kExtMsgRecordID, 0, 1700000900);
    storeRoom("room-left@muc.c1", kRoomStatusLeft, "me@c1");
    storeRow(kMsgTypeMUC, "room-left@muc.c1", 0, 1700000800);
    storeRow(kMsgTypeSUC, "-1", 0, 1700000100);

    // The first page takes p22 down to p03; the second goes on from there because 20 rows are now
    // listed.
    const auto first = store_->loadNextMessage(0);
    EXPECT_EQ(first.size(), 20u);
    EXPECT_EQ(first.front()->MsgRecordID(), "p22@c1");
    const auto second = store_->loadNextMessage(0);
    // The row with key "-1" is still in the answered page, though it is deleted from the database
    // and joins neither list.
    EXPECT_EQ(keysOf(second), (std::vector<std::string>{"p02@c1", "p01@c1", "p00@c1", kExtMsgRecordID,
                                                         "room-left@muc.c1", "-1"}));
    EXPECT_EQ(countOf("MU_RecentMsg", "MsgRecordID = '-1'"), 0) << "an unusable row is deleted";
    // 23 chats, the broadcast row and the room row make 25. The hidden row and the unusable one
    // are not among them.
    EXPECT_EQ(recent_->recentMsgList()->count(), 25);
    EXPECT_EQ(store_->messageList()->count(), 25);

    EXPECT_EQ(keysOf(store_->loadNextMessage(2)), std::vector<std::string>{kExtMsgRecordID});
    EXPECT_EQ(recent_->brtMsgList()->count(), 1);
    EXPECT_EQ(keysOf(store_->loadNextMessage(1)), std::vector<std::string>{"room-left@muc.c1"});

    const auto unknown = store_->loadNextMessage(3);
    ASSERT_EQ(unknown.size(), 20u);
    EXPECT_EQ(unknown.front()->MsgRecordID(), "hidden@c1") << "any visibility, any kind, from the start";
    // One report for each call. The second page was answered with six rows but reports 5, since
    // the unusable one does not count.
    EXPECT_EQ(events_.lines(), (std::vector<std::string>{"didUpdateMessageList 0 20 NO", "didUpdateMessageList 0 5 YES",
                                                         "didUpdateMessageList 2 1 YES", "didUpdateMessageList 1 1 YES",
                                                         "didUpdateMessageList 3 20 NO"}));
}

// Clearing one kind removes its rows and messages; rooms still running are left on the server
// first; clearing everything keeps the running rooms themselves and the account's files go.
TEST_F(RecentRowsTest, ClearingRemovesTheRowsAndMessagesOfItsKind)
{
    const std::string running = "running@muc.c1";
    const std::string entering = "entering@muc.c1";
    const std::string left = "left@muc.c1";
    // Runs before each case and empties the tables and both lists first, so what one kind cleared
    // cannot influence the next.
    const auto seed = [&] {
        for (const char* table : {"MU_RecentMsg", "MU_SUCMsg", "MU_MUCMsg", "MU_MUCRoom", "MU_ExtMsg", "MU_SysMsg"})
            exec(std::string("delete from ") + table);
        store_->messageList()->removeAllObjects();
        recent_->reset();
        storeRow(kMsgTypeSUC, "peer@c1", 1);
        storeSucMsg("peer@c1", "s1");
        // Three room states are needed because clearing treats them differently: a room that is in
        // or being entered has to be quit on the server, a room already left does not.
        for (const auto& [room, status] : {std::pair{running, kRoomStatusIn}, std::pair{entering, kRoomStatusEntering},
                                           std::pair{left, kRoomStatusLeft}}) {
            storeRoom(room, status, room == running ? "me@c1" : "bob@c1");
            storeMucMsg(room, "m-" + room);
            storeRow(kMsgTypeMUC, room, 1);
        }
        ASSERT_GT(db().MU_ExtMsg_InsertData(receivedBroadcast("b1", 1700000000).get()), 0);
        storeRow(kMsgTypeBrt, kExtMsgRecordID, 1);
        auto sys = std::make_shared<CEIMSysMsg>();
        sys->setStatus(kMsgStatusUnread);
        ASSERT_GT(db().MU_SysMsg_InsertData(sys.get()), 0);
        storeRow(kMsgTypeSys, kSystemRecordID, 1);
        (void)store_->loadNextMessage(0);
        // The room list is cut down to the running room alone. Clearing everything keeps that
        // room's record and drops the other two.
        recent_->fetchMucList([&](CEIMList& rooms) {
            rooms.removeAllObjects();
            auto room = std::make_shared<CEIMMUCRoom>();
            room->setRoomID(running);
            rooms.appendaKey(room, running);
        });
        // Loading the page above has already reported events; dropping them makes the later counts
        // belong to the clearing alone.
        events_.clear();
    };
    // The numbers are the rows that should remain in each table after clearing.
    struct Case {
        int kind;
        std::vector<std::string> rowsLeft;  // recent rows in the database, by key
        std::vector<std::string> quits;
        std::int64_t sucMsgs, mucMsgs, rooms, broadcasts, sysMsgs;
    };
    // Kind 2 quits both live rooms and removes every room with its messages. Kind 16 quits none,
    // since it keeps the running room's record while removing that room's messages and row. Kind 3
    // matches no kind, so everything seeded is still there.
    const Case cases[] = {
        {1, {running, entering, left, kExtMsgRecordID, kSystemRecordID}, {}, 0, 3, 3, 1, 1},
        {2, {"peer@c1", kExtMsgRecordID, kSystemRecordID}, {entering, running}, 1, 0, 0, 1, 1},
        {4, {"peer@c1", running, entering, left, kSystemRecordID}, {}, 1, 3, 3, 0, 1},
        {8, {"peer@c1", running, entering, left, kExtMsgRecordID}, {}, 1, 3, 3, 1, 0},
        {3, {"peer@c1", running, entering, left, kExtMsgRecordID, kSystemRecordID}, {}, 1, 3, 3, 1, 1},
        {16, {}, {}, 0, 0, 1, 0, 0},
    };
    const fs::path files = KSImageDirectory(kMe) / "peer" / "a.png";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        seed();
        writeFile(files, 10);
        // Remembers how many quits earlier cases filed, so they can be cut off before the
        // comparison below.
        const std::size_t quitsBefore = quits().size();
        store_->clearMessage(c.kind);

        std::vector<std::string> rowsLeft;
        std::vector<std::shared_ptr<CEIMRecentMsg>> stored;
        ASSERT_TRUE(db().MU_RecentMsg_QueryDatacountLimitoffsetwithVisibleFlagmsgTypewithLocCompanyID(&stored, 100, 0, -1, 0,
                                                                                                      "c1"));
        // Keys are compared as sets, because this test is about which rows survive and not about
        // their order.
        std::set<std::string> storedKeys;
        for (const auto& row : stored) storedKeys.insert(row->MsgRecordID());
        EXPECT_EQ(storedKeys, std::set<std::string>(c.rowsLeft.begin(), c.rowsLeft.end()));
        std::set<std::string> listed;
        store_->fetchMessageList([&](const auto& rows) {
            for (const auto& row : rows) listed.insert(row->MsgRecordID());
        });
        EXPECT_EQ(listed, storedKeys) << "messageList follows the database";
        auto sent = quits();
        sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(quitsBefore));
        // Compared as a list, so the order of the quits counts too.
        EXPECT_EQ(sent, c.quits);
        EXPECT_EQ(countOf("MU_SUCMsg"), c.sucMsgs);
        EXPECT_EQ(countOf("MU_MUCMsg"), c.mucMsgs);
        EXPECT_EQ(countOf("MU_MUCRoom"), c.rooms);
        EXPECT_EQ(countOf("MU_ExtMsg"), c.broadcasts);
        EXPECT_EQ(countOf("MU_SysMsg"), c.sysMsgs);
        // The account's files go when everything is cleared; clearing a single kind leaves them.
        EXPECT_EQ(fs::exists(files), c.kind != 16);
        if (c.kind == 16) {
            EXPECT_EQ(countOf("MU_MUCRoom", "RoomID = '" + running + "'"), 1);
            // The set of rooms to spare is empty, so not even the running room's transfers are
            // kept.
            EXPECT_EQ(running_->cancelled.back(), std::set<std::string>{});
        }
        // The event that resets the room query belongs to the two kinds that remove rooms, and
        // comes once.
        const bool roomsCleared = c.kind == 2 || c.kind == 16;
        EXPECT_EQ(events_.count("didRemoveMucRoomQueryCache nil"), roomsCleared ? 1u : 0u);
        // The final event gives the new size of the recent list and is expected for each kind,
        // even for one that cleared nothing.
        EXPECT_EQ(events_.lines().back(),
                  "didUpdateRecentMsgList " + std::to_string(recent_->recentMsgList()->count()));
    }
}

// After clearing everything the file itself, read by the sqlcipher shell with the key, holds no
// message and no recent row, and still the running room.
TEST_F(RecentRowsTest, TheClearedFileHoldsNoMessagesButTheRunningRooms)
{
    storeRoom("running@muc.c1", kRoomStatusIn, "me@c1");
    // This room is closed and is not put into the room list below, so it serves as the counterpart
    // that must disappear.
    storeRoom("ended@muc.c1", kRoomStatusClosed, "me@c1");
    storeMucMsg("running@muc.c1", "m1");
    storeSucMsg("peer@c1", "s1");
    storeRow(kMsgTypeSUC, "peer@c1", 1);
    storeRow(kMsgTypeMUC, "running@muc.c1", 1);
    ASSERT_GT(db().MU_ExtMsg_InsertData(receivedBroadcast("b1", 1700000000).get()), 0);
    recent_->fetchMucList([](CEIMList& rooms) {
        auto room = std::make_shared<CEIMMUCRoom>();
        room->setRoomID("running@muc.c1");
        rooms.appendaKey(room, "running@muc.c1");
    });
    store_->clearMessage(16);
    store_->resetUserData();
    // The file is read by another program afterwards, so the store must have let go of it first.
    advance(1.5);  // the account's database is closed

    // The first query adds up the counts of five tables. Counts cannot be negative, so a sum of 0
    // means that each table is empty. The shell joins columns with a bar, hence "rows|0".
    const auto [rc, out] = dbtest::shell(
        userDBPath(kMe), "PRAGMA key='" + std::string(DBKey::databaseKey()) +
                             "'; select 'rows', (select count(*) from MU_SUCMsg) + (select count(*) from MU_MUCMsg) + "
                             "(select count(*) from MU_ExtMsg) + (select count(*) from MU_SysMsg) + "
                             "(select count(*) from MU_RecentMsg); select 'room', RoomID from MU_MUCRoom;");
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("rows|0"), std::string::npos) << out;
    EXPECT_NE(out.find("room|running@muc.c1"), std::string::npos) << out;
    EXPECT_EQ(out.find("ended@muc.c1"), std::string::npos) << out;
}

// Deleting a conversation deletes its row and, for a room or the broadcast box, what it holds;
// closing one only hides it.
TEST_F(RecentRowsTest, DeletingAndClosingAConversation)
{
    storeRoom("r1@muc.c1", kRoomStatusLeft, "me@c1");
    storeMucMsg("r1@muc.c1", "m1");
    storeRow(kMsgTypeMUC, "r1@muc.c1");
    const auto brt = receivedBroadcast("b1", 1700000000);
    // The insert returns the id of the new record. It is put on the message, which then becomes
    // the content of the box row.
    brt->setRecordID(static_cast<std::int32_t>(db().MU_ExtMsg_InsertData(brt.get())));
    const auto box = storeRow(kMsgTypeBrt, kExtMsgRecordID);
    box->setMsgObj(brt);
    const auto chat = storeRow(kMsgTypeSUC, "peer@c1");
    (void)store_->loadNextMessage(0);
    ASSERT_EQ(recent_->recentMsgList()->count(), 3);
    events_.clear();

    store_->closeRecentMessage(chat);
    // The row is still in the database with its visible flag at 0; it has merely left the recent
    // list.
    EXPECT_EQ(db().MU_RecentMsg_QueryVisibleFlagWithTypemsgRecordID(kMsgTypeSUC, "peer@c1"), 0);
    EXPECT_EQ(recent_->recentMsgList()->search("peer@c1"), nullptr);

    const auto roomRow = store_->messageList()->searchAs<CEIMRecentMsg>("r1@muc.c1");
    ASSERT_NE(roomRow, nullptr);
    // Here the row comes from the store's list, while the box below is the test's own object.
    // Deleting has to work by kind and key for both.
    store_->deleteMessage(roomRow);
    store_->deleteMessage(box);
    EXPECT_EQ(countOf("MU_MUCRoom"), 0);
    EXPECT_EQ(countOf("MU_MUCMsg"), 0);
    EXPECT_EQ(countOf("MU_ExtMsg"), 0);
    // The one row left is the closed chat, which was hidden and not deleted.
    EXPECT_EQ(countOf("MU_RecentMsg"), 1);
    EXPECT_EQ(store_->messageList()->search("r1@muc.c1"), nullptr);
    EXPECT_EQ(recent_->recentMsgList()->count(), 0);
    EXPECT_EQ(events_.count("messageStatusChanged r1@muc.c1"), 1u);
    EXPECT_EQ(events_.lines().back(), "messageStatusChanged kExtMsgRecordID");
}

// Received files: the walk keeps a file that a running transfer names (with or without its
// extension), removes the rest, the emptied peer folders and loose entries; it never works
// outside the account's home. Sizes count each file whole, also past 4 GiB.
TEST_F(RecentRowsTest, ReceivedFilesKeepOnlyWhatRunningTransfersUse)
{
    // The sizes are all different and add up to 100 + 50 + 30 + 20 + 5 = 205, so a file left out
    // of the total can be told from the difference.
    const fs::path recv = KSRecvFilesDirectory(kMe);
    writeFile(recv / "bob@c1" / "report.pdf", 100);
    writeFile(recv / "bob@c1" / "notes.txt", 50);
    writeFile(recv / "carl@c1" / "photo.png", 30);
    writeFile(recv / "room@muc.c1" / "plan", 20);
    writeFile(recv / "loose.bin", 5);
    fs::create_directories(recv / "empty");
    const fs::path outside = root_.path() / "outside";
    writeFile(outside / "peer" / "keep.txt", 7);
    ASSERT_EQ(store_->folderSizeAtPath(recv), 205u);
    EXPECT_EQ(store_->folderSizeAtPath(recv / "missing"), 0u);

    // Matching goes by plain file name: "report" protects report.pdf, "plan.zip" does not protect
    // a file called plan, and an entry containing a path protects nothing.
    running_->running = {"report", "plan.zip", "../carl@c1/photo.png"};
    store_->clearDownloadFiles();
    EXPECT_TRUE(fs::exists(recv / "bob@c1" / "report.pdf")) << "kept by its name without extension";
    EXPECT_FALSE(fs::exists(recv / "bob@c1" / "notes.txt"));
    EXPECT_FALSE(fs::exists(recv / "carl@c1")) << "a path is no name: the folder emptied goes";
    EXPECT_FALSE(fs::exists(recv / "room@muc.c1")) << "'plan' is not 'plan.zip'";
    EXPECT_FALSE(fs::exists(recv / "loose.bin"));
    EXPECT_FALSE(fs::exists(recv / "empty"));
    // Only report.pdf is left, with its 100 bytes.
    EXPECT_EQ(store_->folderSizeAtPath(recv), 100u);

    // No running names are passed, so nothing but the limit to the account's home can save this
    // file.
    store_->removeFilesForPathrunningFileNameList(outside, {});
    EXPECT_TRUE(fs::exists(outside / "peer" / "keep.txt")) << "nothing outside the account's home";

    // A sparse file larger than 4 GiB counts whole.
    const fs::path big = recv / "bob@c1" / "big.iso";
    { std::ofstream(big, std::ios::binary); }
    std::error_code ec;
    // Extending the file needs no real data. The overload with an error code is used so that a
    // file system which refuses such a size skips the checks instead of failing the test.
    fs::resize_file(big, (std::uintmax_t{5} << 30), ec);
    if (!ec) {
        // 5 GiB plus the 100 bytes of report.pdf. A size held in 32 bits would wrap at 4 GiB and
        // give 1 GiB plus 100.
        EXPECT_EQ(store_->folderSizeAtPath(recv), (std::uintmax_t{5} << 30) + 100);
        EXPECT_EQ(store_->fileSizeAtPath(big), std::int64_t{5} << 30);
    }
    // A path without a file has size 0, not an error value.
    EXPECT_EQ(store_->fileSizeAtPath(recv / "none"), 0);
}
