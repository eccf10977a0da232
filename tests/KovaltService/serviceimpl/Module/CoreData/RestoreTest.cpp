/*
 * Builds messages and recent-message rows, hands them to the store's restoring calls and checks
 * what these attach: a sender, a transfer task, a location, room members, an unread count or a
 * chat peer. Single messages go through reprocessingUserMsgstartFTTask, rows already in memory
 * through reprocessingRecentMsg, and room rows are fetched by id with queryMUCRoomRecentMsg.
 * Records the store has to look up are inserted through db() before the call. Results are then
 * read from the restored objects, and with scalar() from the tables where the restore must also
 * write back.
 */
#include "tests/KovaltService/serviceimpl/Module/CoreData/OpenAccountFixture.h"

#include <fstream>

#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFile.h"
#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMMUC.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMSUC.h"
#include "EIMObject/CEIMUserLocation.h"
#include "EIMObject/CEIMUserLocation_Msg.h"

using storetest::OpenAccountTest;

namespace {

// Either id may be left empty: with no JID the UID is the only clue to the sender, which is what
// the room cases by id rely on.
std::shared_ptr<CEIMMUCMsg> roomMsg(const std::string& uid, const std::string& jid, std::int32_t subType)
{
    auto msg = std::make_shared<CEIMMUCMsg>();
    msg->setRoomID("r1");
    msg->setFromUID(uid);
    msg->setFromJID(jid);
    msg->setMsgSubType(subType);
    return msg;
}

// Gives a JID and a name but no UID, the opposite of roomMsg, so the two message kinds reach the
// sender lookup with different clues.
std::shared_ptr<CEIMKVGroupMsg> groupMsg(const std::string& jid, std::int32_t subType)
{
    auto msg = std::make_shared<CEIMKVGroupMsg>();
    msg->setgroupID("g1");
    msg->setFromJID(jid);
    msg->setFromName("Gil");
    msg->setMsgSubType(subType);
    return msg;
}

// A stored transfer task of a single chat with bob@c1.
std::shared_ptr<CEIMFTTask> storedTask(const std::string& id, std::int32_t type, std::int32_t status,
                                       std::int32_t fileType)
{
    // The file name is the task id plus ".bin". The task test builds its paths by the same rule,
    // so both places have to change together.
    auto task = std::make_shared<CEIMFTTask>();
    task->setTaskID(id);
    task->setTaskType(type);
    task->setStatus(status);
    task->setFormType(kFTFormSingleChat);
    task->setFileType(fileType);
    task->setSenderJID("bob@c1");
    task->FileInfo()->setFileName(id + ".bin");
    return task;
}

}  // namespace

// Who a restored message is from, by its kind and direction: the user for its own messages,
// the directory's person when there is one (created for a JID the lookups may create), else a
// stranger made from the message's ids.
TEST_F(OpenAccountTest, EveryKindOfRestoredMessageGetsItsSender)
{
    // The reply is never passed to the store itself. It hangs in the broadcast's revert list, so a
    // sender on it at the end shows that the restore also goes through that list.
    auto broadcast = std::make_shared<CEIMBrtMsg>();
    broadcast->setFromJID("pat@p1");
    broadcast->setMsgSubType(kMsgSubTypeReceived);
    auto reply = std::make_shared<CEIMBrtMsg>();
    reply->setFromJID("u-d1@c1");
    broadcast->setRevertMsgList({reply});

    struct Case {
        const char* name;
        std::shared_ptr<CEIMUserMsg> msg;
        const char* senderJid;
        const char* senderKind;
    };
    // Entries 4, 5 and 6 are used again by index after the loop, so new cases belong at the end.
    // Direction decides before the JID does: "chat sent" carries bob@c1, yet its sender must be
    // the user. A JID with no company, such as "ghost", must come back as "ghost@*".
    const Case cases[] = {
        {"chat sent", chat("bob@c1", kMsgSubTypeSent, kMsgStatusSent), kMe, "CEIMLocContact"},
        {"chat from a colleague", chat("u-d1@c1", kMsgSubTypeReceived, kMsgStatusRead), "u-d1@c1", "CEIMLocContact"},
        {"chat from offline storage", chat("pat@p1", kMsgSubTypeOffline, kMsgStatusRead), "pat@p1", "CEIMunContact"},
        {"chat from outside the union", chat("fay@x9", kMsgSubTypeReceived, kMsgStatusRead), "fay@x9", "CEIMunContact"},
        {"chat from a JID without company", chat("ghost", kMsgSubTypeReceived, kMsgStatusRead), "ghost@*",
         "CEIMStranger"},
        {"room message by id", roomMsg("u-d2", "", kMsgSubTypeReceived), "u-d2@c1", "CEIMLocContact"},
        {"room message sent", roomMsg("alice", "", kMsgSubTypeSent), kMe, "CEIMLocContact"},
        {"room message of an unknown id", roomMsg("ufo", "ufo@z1", kMsgSubTypeReceived), "ufo@z1", "CEIMStranger"},
        {"broadcast", broadcast, "pat@p1", "CEIMunContact"},
        {"group message, group not listed", groupMsg("gil@c1", kMsgSubTypeReceived), "gil@c1", "CEIMStranger"},
        {"group message sent", groupMsg("alice@c1", kMsgSubTypeSent), kMe, "CEIMLocContact"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_->reprocessingUserMsgstartFTTask(c.msg, true);
        const auto sender = c.msg->SenderContact();
        // A missing sender ends the whole test here, since the next lines dereference it and the
        // checks after the loop need every case restored.
        ASSERT_TRUE(sender);
        EXPECT_EQ(sender->JID(), c.senderJid);
        EXPECT_STREQ(sender->className(), c.senderKind);
        // Holds for all kinds, including the chats and group messages whose helpers are given no
        // separate UID.
        EXPECT_FALSE(c.msg->FromUID().empty());
    }
    // A room message takes its sender's JID and name, and knows whether it is the user's.
    const auto& byId = std::static_pointer_cast<CEIMMUCMsg>(cases[5].msg);
    // This message was built with the UID u-d2 and an empty JID, so both the JID and the name must
    // come from the person found in the directory.
    EXPECT_EQ(byId->FromJID(), "u-d2@c1");
    EXPECT_EQ(byId->FromName(), "Person u-d2");
    EXPECT_FALSE(byId->IsMe());
    EXPECT_TRUE(std::static_pointer_cast<CEIMMUCMsg>(cases[6].msg)->IsMe());
    // Checks the nested reply, which was restored along with its broadcast in the loop.
    ASSERT_TRUE(reply->SenderContact());
    EXPECT_EQ(reply->SenderContact()->JID(), "u-d1@c1");

    // A second message of the same unknown sender finds the stranger made for the first.
    const auto again = chat("ghost", kMsgSubTypeReceived, kMsgStatusRead);
    store_->reprocessingUserMsgstartFTTask(again, true);
    // Compares the pointers, not the JIDs: an equal but separate stranger would fail. It relies on
    // the loop having restored the first "ghost" message already.
    EXPECT_EQ(again->SenderContact(), cases[4].msg->SenderContact());
}

// A stored task comes back as its file allows: a received file deleted since can be received
// again, a sent one stays sent; an unfinished one resumes from the size of its partial file.
TEST_F(OpenAccountTest, ARestoredMessageGetsItsTaskWithTheStateItsFilesAllow)
{
    using Folder = std::filesystem::path (*)(std::string_view jid, std::string_view peer);
    // Builds the path a task's file should have for this account and peer. The task "recv-gone"
    // with the image folder gives recv-gone.bin in the folder for images exchanged with bob@c1.
    const auto localPath = [](Folder folder, const std::string& id) { return (folder(kMe, "bob@c1") / (id + ".bin")).string(); };
    struct Case {
        const char* id;
        std::int32_t face;
        std::int32_t taskType;
        std::int32_t status;
        std::int32_t fileType;
        Folder folder;
        int fileBytes;       // -1: no file at the task's path
        int partialBytes;    // -1: no partial file
        std::int32_t restoredStatus;
        std::int32_t offset;
    };
    // The first three entries differ in one thing at a time. A finished receive without its file
    // goes back to waiting; with a 10-byte file it stays finished; a finished send without its
    // file stays finished too. The last two are unfinished: a 1234-byte partial file gives offset
    // 1234, no partial file gives 0, and neither changes its status.
    const Case cases[] = {
        {"recv-gone", kFaceImage, kFTTaskReceive, kFTStatusFinished, kFTFileImage, KSImageUserDirectory, -1, -1, kFTStatusWaiting, 0},
        {"recv-kept", kFaceImage, kFTTaskReceive, kFTStatusFinished, kFTFileImage, KSImageUserDirectory, 10, -1, kFTStatusFinished, 0},
        {"sent-gone", kFaceImage, kFTTaskSend, kFTStatusFinished, kFTFileImage, KSImageUserDirectory, -1, -1, kFTStatusFinished, 0},
        {"voice-part", kFaceVoice, kFTTaskReceive, kFTStatusTransferring, kFTFileVoice, KSAudioUserDirectory, -1, 1234,
         kFTStatusTransferring, 1234},
        {"file-paused", kFaceFile, kFTTaskReceive, kFTStatusPaused, kFTFileOrdinary, KSRecvFilesUserDirectory, -1, -1,
         kFTStatusPaused, 0},
    };
    // All rows and files are in place before the first restore, so each lookup has to pick its own
    // task by id from among five.
    for (const Case& c : cases) {
        ASSERT_TRUE(db().MU_FTTask_InsertData(storedTask(c.id, c.taskType, c.status, c.fileType).get()));
        const std::string path = localPath(c.folder, c.id);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The test for -1 has to come before the cast, which would turn a negative count into a
        // huge string length. The unnamed stream closes at the end of the statement, so the bytes
        // are on disk when the restore looks at the file.
        if (c.fileBytes >= 0) std::ofstream(path) << std::string(static_cast<std::size_t>(c.fileBytes), 'x');
        // The partial file sits beside the final one with ".tmp" added, the same name that is
        // expected of TempFilePathName further down.
        if (c.partialBytes >= 0) std::ofstream(path + ".tmp") << std::string(static_cast<std::size_t>(c.partialBytes), 'x');
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The message's direction follows the task's, and its last argument is the task id, the
        // link by which the restore finds the stored row.
        const auto msg = chat("bob@c1", c.taskType == kFTTaskSend ? kMsgSubTypeSent : kMsgSubTypeReceived,
                              kMsgStatusRead, c.face, c.id);
        store_->reprocessingUserMsgstartFTTask(msg, true);
        const auto task = msg->FTTask();
        ASSERT_TRUE(task);
        EXPECT_EQ(task->TaskID(), c.id);
        EXPECT_EQ(task->Status(), c.restoredStatus);
        // The file says it too: a later start finds the gone file's task not started.
        EXPECT_EQ(scalar(std::string("select Status from MU_FTTask where TaskID = '") + c.id + "'"),
                  std::to_string(c.restoredStatus));
        EXPECT_EQ(task->TransOffset(), c.offset);
        // Local paths are checked for received files only, and the partial file's path only while
        // the task is unfinished. The stored tasks held just a bare file name, so the full paths
        // come from the restore.
        if (c.taskType == kFTTaskReceive) {
            EXPECT_EQ(task->FileInfo()->FilePathName(), localPath(c.folder, c.id));
            if (c.status != kFTStatusFinished) {
                EXPECT_EQ(task->FileInfo()->TempFilePathName(), localPath(c.folder, c.id) + ".tmp");
            }
        }
    }

    // A task row that is missing leaves the message without a task; the transfer centre's live
    // task is taken as it is.
    const auto orphan = chat("bob@c1", kMsgSubTypeReceived, kMsgStatusRead, kFaceImage, "no-such-task");
    // The id matches no row, and the restore has to cope with that without making an empty task.
    store_->reprocessingUserMsgstartFTTask(orphan, true);
    EXPECT_FALSE(orphan->FTTask());
    // This task is not inserted in the database; it exists only as the transfer centre's answer.
    const auto live = storedTask("live", kFTTaskReceive, kFTStatusTransferring, kFTFileImage);
    transfers_->setAnswer<std::shared_ptr<CEIMFTTask>>("queryFTTask", live);
    // The message names "recv-gone", which has a row of its own, while the centre answers with the
    // task "live". Getting "live" back therefore proves that the centre is asked first and its
    // answer wins over the stored row.
    const auto running = chat("bob@c1", kMsgSubTypeReceived, kMsgStatusRead, kFaceImage, "recv-gone");
    store_->reprocessingUserMsgstartFTTask(running, true);
    EXPECT_EQ(running->FTTask(), live);
}

TEST_F(OpenAccountTest, ARestoredLocationMessageGetsItsStoredLocation)
{
    // One location is stored twice: with business type 1 for record 41 and with type 2 for record
    // 42. The restores below find the first from a chat and the second from a room message.
    CEIMUserLocation fix;
    fix.setlocationType(2);
    fix.setlongitude(13.4);
    fix.setlatitude(52.5);
    fix.settext("Alexanderplatz");
    ASSERT_TRUE(db().MU_UserLocation_InsertDatawithUIDwithCIDwithBusinessTypewithBusinessRecordID(
        &fix, std::string("bob"), std::string("c1"), 1, std::string("41")));
    ASSERT_TRUE(db().MU_UserLocation_InsertDatawithUIDwithCIDwithBusinessTypewithBusinessRecordID(
        &fix, std::string("bob"), std::string("c1"), 2, std::string("42")));

    const auto located = chat("bob@c1", kMsgSubTypeReceived, kMsgStatusRead, kFaceLocation, "");
    // The record id has to be set before the restore, because it is the key that leads to the
    // stored location.
    located->setRecordID(41);
    store_->reprocessingUserMsgstartFTTask(located, true);
    ASSERT_TRUE(located->location());
    EXPECT_EQ(located->location()->locationType(), 2);
    EXPECT_DOUBLE_EQ(located->location()->longitude(), 13.4);
    EXPECT_DOUBLE_EQ(located->location()->latitude(), 52.5);
    EXPECT_EQ(located->location()->text(), "Alexanderplatz");

    // The room's location of record 42 is not a chat's.
    const auto other = chat("bob@c1", kMsgSubTypeReceived, kMsgStatusRead, kFaceLocation, "");
    // A location for record 42 does exist, but under the other business type. Chat and room
    // records are numbered apart, so a lookup by record id alone would attach a place from a
    // different conversation.
    other->setRecordID(42);
    store_->reprocessingUserMsgstartFTTask(other, true);
    EXPECT_FALSE(other->location());
    // The location was stored under bob and c1 while this message is from u-d1, so finding it
    // cannot depend on the sender's ids.
    const auto inRoom = roomMsg("u-d1", "", kMsgSubTypeReceived);
    inRoom->setFace(kFaceLocation);
    inRoom->setRecordID(42);
    store_->reprocessingUserMsgstartFTTask(inRoom, true);
    ASSERT_TRUE(inRoom->location());
    EXPECT_EQ(inRoom->location()->text(), "Alexanderplatz");
}

// A room row's members: from the older layout's member rows when there are some (colleagues
// and partner contacts alike; an id nobody holds is left out); else the administrator and the
// user are made members and stored.
TEST_F(OpenAccountTest, ARestoredRoomRowGetsItsMembersFromTheOlderLayoutOrItsAdministrator)
{
    // The two rooms differ in their administrator and in what follows: "r-old" gets member rows
    // below, "r-bare" gets none and must fall back on its administrator. Each also needs a
    // recent-message row, which is what the query starts from.
    for (const char* id : {"r-old", "r-bare"}) {
        auto room = std::make_shared<CEIMMUCRoom>();
        room->setRoomID(id);
        room->setStatus(kRoomStatusIn);
        room->setAdminJID(std::string(id) == "r-old" ? "u-d1@c1" : "u-d2@c1");
        ASSERT_GE(db().MU_MUCRoom_InsertData(room), 0);
        auto row = std::make_shared<CEIMRecentMsg>();
        row->setMsgType(kMsgTypeMUC);
        row->setMsgRecordID(id);
        row->setMsgStamp(ns::Date(10.0));
        ASSERT_GT(db().MU_RecentMsg_InsertData(row.get()), 0);
    }
    // Written as plain SQL because these rows have the older shape, with a UID but no JID. The
    // restore must find the JIDs itself: 'pat' becomes pat@p1 among the partner contacts, and
    // 'gone' matches nobody.
    ASSERT_TRUE(db().inTransaction(DBFile::User, [](DBWork& w) {
        (void)w.update("insert into MU_MUCMember(RoomID, UID, Name, MUCRole, Status) values "
                       "('r-old', 'u-d1', 'Person u-d1', 1, 1), ('r-old', 'u-d2', 'Person u-d2', 0, 1), "
                       "('r-old', 'pat', 'Pat', 0, 1), ('r-old', 'gone', 'Gone', 0, 1)");
    }));

    // Turns the member list into strings in list order, so that one comparison checks who is in
    // the room, who administers it and how the members are sorted.
    const auto members = [](const std::shared_ptr<CEIMRecentMsg>& row) {
        const auto room = std::dynamic_pointer_cast<CEIMMUC>(row->MsgObj())->MUCRoom();
        std::vector<std::string> keys;
        for (std::int32_t i = 0; i < room->MembersList()->count(); ++i) {
            const auto m = room->MembersList()->objectAtIndexAs<CEIMMUCContact>(i);
            keys.push_back(m->Contact()->JID() + (m->isAdmin() ? " admin" : ""));
        }
        return keys;
    };

    const auto old = store_->queryMUCRoomRecentMsg("r-old");
    ASSERT_TRUE(old);
    // The rows went in as u-d1, u-d2, pat, so this order is the restore's own work: the
    // administrator first, then pat before u-d2. MembersJID must list them in the same order.
    EXPECT_EQ(members(old), (std::vector<std::string>{"u-d1@c1 admin", "pat@p1", "u-d2@c1"}));
    EXPECT_EQ(std::dynamic_pointer_cast<CEIMMUC>(old->MsgObj())->MUCRoom()->MembersJID(), "u-d1@c1,pat@p1,u-d2@c1");
    EXPECT_EQ(old->Status(), kMsgStatusRead);  // no latest message
    // The query also files the row in the recent-message centre, under the room id.
    EXPECT_TRUE(recent_->mucMsgList()->search("r-old"));

    const auto bare = store_->queryMUCRoomRecentMsg("r-bare");
    ASSERT_TRUE(bare);
    // No member row existed for this room. The administrator comes first and the user second, and
    // the table is checked for both below.
    EXPECT_EQ(members(bare), (std::vector<std::string>{"u-d2@c1 admin", "alice@c1"}));
    EXPECT_EQ(std::dynamic_pointer_cast<CEIMMUC>(bare->MsgObj())->MUCRoom()->MembersName(), "Person u-d2,Person alice");
    // The inner query puts the rows in a fixed order before they are joined, administrator (role
    // 1) ahead of the user (role 0).
    EXPECT_EQ(scalar("select group_concat(JID || ':' || MUCRole, ' ') from "
                     "(select JID, MUCRole from MU_MUCMember where RoomID = 'r-bare' order by MUCRole desc)"),
              std::optional<std::string>("u-d2@c1:1 alice@c1:0"));
}

// The shared rows count their box; a group's row says whether anything is unread, not how
// much.
TEST_F(OpenAccountTest, ARestoredGroupRowShowsOneForAnyNumberOfUnreadMessages)
{
    // Five unread messages with ids m0 to m4 and stamps 100 to 104, so they are five separate
    // records and not one stored again.
    for (int i = 0; i < 5; ++i) {
        auto msg = groupMsg("gil@c1", kMsgSubTypeReceived);
        msg->setmsgID("m" + std::to_string(i));
        msg->setStatus(kMsgStatusUnread);
        msg->setStamp(ns::Date(100.0 + i));
        ASSERT_GE(db().MU_KVGroupMsg_InsertData(msg), 0);
    }
    auto row = std::make_shared<CEIMRecentMsg>();
    row->setMsgType(kMsgTypeKVGroup);
    row->setMsgRecordID("g1");
    row->setUnReadMsgCount(5);
    row->setMsgObj(groupMsg("gil@c1", kMsgSubTypeReceived));
    // The object takes the id the insert returned, so that it stands for the stored row when the
    // restore writes the new count back.
    row->setRecordID(static_cast<std::int32_t>(db().MU_RecentMsg_InsertData(row.get())));
    ASSERT_GT(row->RecordID(), 0);

    store_->reprocessingRecentMsg(row);
    // Five becomes 1 in memory and in the table as well; updating only the object would bring the
    // old count back at the next load.
    EXPECT_EQ(row->UnReadMsgCount(), 1);
    EXPECT_EQ(scalar("select UnReadMsgCount from MU_RecentMsg where MsgRecordID = 'g1'"), std::optional<std::string>("1"));

    // Once the messages are read, the same row is restored again and falls from 1 to 0, so the
    // value comes from the stored messages and not from the row's earlier count.
    ASSERT_TRUE(db().MU_KVGroupMsg_UpdateStatusToReadedWithGroupID("g1"));
    store_->reprocessingRecentMsg(row);
    EXPECT_EQ(row->UnReadMsgCount(), 0);
}

TEST_F(OpenAccountTest, ARestoredChatRowGetsItsPeerAndItsLatestMessageItsSender)
{
    // The message belongs to a chat object that hangs on a row, and the restore must fill both
    // levels: the chat's peer and the message's sender. The row is not inserted, so everything is
    // read from the objects.
    auto latest = chat("old@c1", kMsgSubTypeReceived, kMsgStatusUnread);
    auto suc = std::make_shared<CEIMSUC>();
    suc->setSUCMsg(latest);
    auto row = std::make_shared<CEIMRecentMsg>();
    row->setMsgType(kMsgTypeSUC);
    row->setMsgRecordID("old@c1");
    row->setUnReadMsgCount(3);
    row->setMsgObj(suc);

    store_->reprocessingRecentMsg(row);
    // A colleague no longer in the tree comes back stopped; the count stays as stored.
    ASSERT_TRUE(suc->ToContact());
    EXPECT_EQ(suc->ToContact()->Status(), kContactStatusStopped);
    // The very same contact object serves as peer and sender, so a later change to that person
    // shows in both places.
    EXPECT_EQ(latest->SenderContact(), suc->ToContact());
    // Unlike a group's row, a chat's row keeps the number 3 and is not cut down to 1.
    EXPECT_EQ(row->UnReadMsgCount(), 3);
}
