// Transfer-task and location records of the account data store on a real encrypted user
// database: tasks kept once, the end of a transfer written to the message and recent row that
// carry it, locations stored, read and re-pointed.
#include "tests/KovaltService/serviceimpl/Module/CoreData/RoomStoreFixture.h"

#include <filesystem>
#include <fstream>

#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMSUC.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMUserLocation.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"

using roomtest::kMe;
using roomtest::RoomStoreTest;

namespace {

// All tasks built here share sender, file name, hash and size and differ by id, sid and type, so
// the lookups by name or hash can match several of them. The status starts as transferring, so a
// later finished status must come from an update.
std::shared_ptr<CEIMFTTask> task(const std::string& taskId, const std::string& sid, std::int32_t type)
{
    auto t = std::make_shared<CEIMFTTask>();
    t->setTaskID(taskId);
    t->setSID(sid);
    t->setTaskType(type);
    t->setStatus(kFTStatusTransferring);
    t->setSenderJID("bob@c1");
    t->FileInfo()->setFileName("report.pdf");
    t->FileInfo()->setFileHash("abc123");
    t->FileInfo()->setFileSize(4096);
    return t;
}

}  // namespace

TEST_F(RoomStoreTest, ATaskCreatedTwiceIsStoredOnce)
{
    const auto first = task("t-1", "sid-1", kFTTaskSend);
    store_->createFTTask(first);
    // The same task id a second time: the stored row is kept and no second one is added.
    store_->createFTTask(first);
    // Keyed by the session id: a second task of the same shared file is not stored.
    store_->createFTTaskUserSid(task("t-2", "sid-1", kFTTaskReceive));
    store_->createFTTaskUserSid(task("t-3", "sid-3", kFTTaskReceive));
    // The inner select hands the ids to group_concat in sorted order, so the expected text does
    // not depend on the order of insertion. Of the four calls above, t-1 and t-3 remain.
    EXPECT_EQ(sql("select group_concat(TaskID) from (select TaskID from MU_FTTask order by TaskID)"), "t-1,t-3");

    first->setStatus(kFTStatusFinished);
    first->setSID("sid-9");
    // Status and sid are written by separate calls; the row reads "3 sid-9" once both have run, 3
    // being the finished status.
    store_->updateStatusForFTTask(first);
    store_->updateSidForFTTask(first);
    EXPECT_EQ(sql("select Status || ' ' || SID from MU_FTTask where TaskID = 't-1'"), "3 sid-9");
    // The sid lookup follows the update: the new sid is found and the old one no longer is.
    EXPECT_TRUE(store_->queryFTTaskExitsWithSid("sid-9"));
    EXPECT_FALSE(store_->queryFTTaskExitsWithSid("sid-1"));
    // The tasks have no room id, so the lookup passes none and matches on file name and sender.
    EXPECT_TRUE(store_->isFileExistInDatabasesenderJIDroomid("report.pdf", "bob@c1", std::nullopt));
    EXPECT_FALSE(store_->isFileExistInDatabasesenderJIDroomid("other.pdf", "bob@c1", std::nullopt));
    // Two, not three: t-1 and t-3 carry this hash and size, while t-2 was never stored. One byte
    // more in the next check finds nothing, so the hash alone is not enough.
    EXPECT_EQ(store_->searchLocalFFTaskWithFileHashfileSize("abc123", 4096).size(), 2u);
    EXPECT_TRUE(store_->searchLocalFFTaskWithFileHashfileSize("abc123", 4097).empty());
}

// The end of a transfer step, by the message that carries the task: its task's status, the
// message's and the row's status stored, and the one report of the changed row.
TEST_F(RoomStoreTest, TheEndOfATransferReachesTheMessageAndRowThatCarryIt)
{
    struct Case {
        const char* name;
        std::int32_t kind;    // single chat or room
        std::int32_t face;
        // The code passed to updateFTResultWithTaskIDstatus. In the table below 6 leads to
        // finished, 5 to failed, 2 to paused and 4 to transferring, while 3 leaves the task's
        // status alone.
        int result;
        bool latest;          // the task's message is the conversation's latest
        // Expected status of the task object after the call; waiting, its starting value, means it
        // was not changed.
        std::int32_t taskStatus;
        bool touched;         // the row and message take the message's status and are reported
    };
    const Case cases[] = {
        {"picture done", kMsgTypeSUC, kFaceImage, 6, true, kFTStatusFinished, true},
        {"clip failed in a room", kMsgTypeMUC, kFaceVoice, 5, true, kFTStatusFailed, true},
        {"file failed", kMsgTypeSUC, kFaceFile, 5, true, kFTStatusFailed, true},
        {"video paused in a room", kMsgTypeMUC, kFaceVideo, 2, true, kFTStatusPaused, true},
        {"older text resumed", kMsgTypeSUC, kFaceText, 4, true, kFTStatusTransferring, true},
        {"code 3 leaves the task", kMsgTypeMUC, kFaceImage, 3, true, kFTStatusWaiting, true},
        {"an emoticon is no task", kMsgTypeSUC, kFaceEmoticon, 6, true, kFTStatusWaiting, false},
        {"an older message", kMsgTypeSUC, kFaceImage, 6, false, kFTStatusWaiting, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database and one message list, so the counter gives each its own
        // task id and conversation key.
        const std::string taskId = "task-" + std::to_string(++n);
        const std::string key = c.kind == kMsgTypeSUC ? "peer" + std::to_string(n) + "@c1" : "room" + std::to_string(n);
        // The message carrying the task, stored as sending; the transfer centre set it failed.
        auto t = task(taskId, "", kFTTaskSend);
        // No result code in the table leads to waiting, so an untouched task can be told from an
        // updated one.
        t->setStatus(kFTStatusWaiting);
        std::shared_ptr<CEIMUserMsg> msg;
        std::int32_t recordId = 0;
        auto row = std::make_shared<CEIMRecentMsg>();
        row->setMsgType(c.kind);
        row->setMsgRecordID(key);
        row->setStatus(kMsgStatusSending);
        if (c.kind == kMsgTypeSUC) {
            auto suc = std::make_shared<CEIMSUCMsg>();
            suc->setFromJID(key);
            suc->setMsgSubType(kMsgSubTypeSent);
            suc->setFace(c.face);
            // The message text is the bare task id, which ties the message to its transfer.
            suc->setMsg(taskId);
            recordId = static_cast<std::int32_t>(db().MU_SUCMsg_InsertDatawithStatus(suc.get(), kMsgStatusSending));
            auto holder = std::make_shared<CEIMSUC>();
            holder->setSUCMsg(suc);
            row->setMsgObj(holder);
            msg = suc;
        } else {
            auto muc = roomMessage(key, "alice", taskId, 2000.0);
            muc->setFace(c.face);
            muc->setMsgSubType(kMsgSubTypeSent);
            recordId = db().MU_MUCMsg_InsertDatawithStatus(muc, kMsgStatusSending);
            auto holder = std::make_shared<CEIMMUC>();
            holder->setMUCMsg(muc);
            row->setMsgObj(holder);
            msg = muc;
        }
        // The checks below select by this id, so a failed insert ends the test here rather than
        // comparing against a missing row.
        ASSERT_GT(recordId, 0);
        msg->setRecordID(recordId);
        msg->setFTTask(t);
        // Only the object becomes failed; the table still holds sending from the insert. That
        // difference shows whether the call wrote the status.
        msg->setStatus(kMsgStatusFailed);
        // The task stays attached and the stored message keeps its text; only the text in memory
        // changes. This is the sole difference from "picture done", so the text decides whether
        // the row belongs to the task.
        if (!c.latest) msg->setMsg("a later text message");
        row->setRecordID(static_cast<std::int32_t>(db().MU_RecentMsg_InsertData(row.get())));
        ns::synchronized(*store_->messageList(), [&] { store_->messageList()->appendaKey(row, key); });
        // Drops reports left from the set-up, so the lines compared below come from the call under
        // test.
        rooms_.clear();

        store_->updateFTResultWithTaskIDstatus(taskId, c.result);

        EXPECT_EQ(t->Status(), c.taskStatus);
        // The stored value is the message's own status, not one derived from the result code:
        // "picture done" passes 6 and finishes the task, yet row and message are expected as
        // failed.
        const std::int32_t expected = c.touched ? kMsgStatusFailed : kMsgStatusSending;
        EXPECT_EQ(row->Status(), expected);
        EXPECT_EQ(sql("select Status from MU_RecentMsg where RecordID = " + std::to_string(row->RecordID())),
                  std::to_string(expected));
        const std::string table = c.kind == kMsgTypeSUC ? "MU_SUCMsg" : "MU_MUCMsg";
        EXPECT_EQ(sql("select Status from " + table + " where RecordID = " + std::to_string(recordId)),
                  std::to_string(expected));
        // Comparing the whole list also checks the count: one report for a touched row, none
        // otherwise.
        EXPECT_EQ(rooms_.lines(), c.touched ? std::vector<std::string>{"messageStatusChanged " + key}
                                            : std::vector<std::string>{});
    }
}

TEST_F(RoomStoreTest, ALocationIsStoredReadAndRePointedToTheResentMessage)
{
    auto location = std::make_shared<CEIMUserLocation>();
    location->setlocationType(1);
    location->setlatitude(48.5);
    location->setlongitude(9.25);
    location->settext("Main square");
    // The location is filed under business type 1 and record id 12; both are needed to read it
    // back.
    store_->saveLocationbusinessTyperecordid(location, 1, 12);
    const auto stored = store_->queryLocationInDatabaserecordid(1, 12);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->text(), "Main square");
    // 48.5 has an exact binary form, so plain equality holds after the round trip through the
    // database.
    EXPECT_EQ(stored->latitude(), 48.5);
    EXPECT_FALSE(store_->queryLocationInDatabaserecordid(2, 12));  // another business type
    // The test sets neither uid nor cid on the location; the store fills them in from the account.
    EXPECT_EQ(sql("select uid || '/' || cid from MU_UserLocation"), "alice/c1");

    // The row is moved from record 12 to 30, not copied, so the old id must find nothing
    // afterwards.
    store_->updateLocationoldBusinessRecordidnewBusinessRecordid(1, 12, 30);
    EXPECT_TRUE(store_->queryLocationInDatabaserecordid(1, 30));
    EXPECT_FALSE(store_->queryLocationInDatabaserecordid(1, 12));

    auto none = std::make_shared<CEIMUserLocation>();
    none->setlocationType(kNoLocation);
    // A location of type kNoLocation is not stored. Record id 40 is unused, so the count of 1 is
    // the row moved to 30.
    store_->saveLocationbusinessTyperecordid(none, 1, 40);
    EXPECT_EQ(sql("select count(*) from MU_UserLocation"), "1");
}

// Deleting a room picture: a received one's file (inside the account's folders) and task go, a
// sent one's task row goes and its file stays; the message row goes in both.
TEST_F(RoomStoreTest, DeletingARoomPictureCleansUpItsTransfer)
{
    const std::string room = "20261201093000_pics@cf.c1";
    struct Case { const char* name; std::int32_t subType; std::int32_t taskType; bool fileGone; };
    const Case cases[] = {
        {"received", kMsgSubTypeReceived, kFTTaskReceive, true},
        {"sent", kMsgSubTypeSent, kFTTaskSend, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string taskId = std::string("pic-") + c.name;
        auto t = task(taskId, "sid-" + taskId, c.taskType);
        t->setFormType(kFTFormRoom);
        t->setRoomID(room);
        t->setFileType(kFTFileImage);
        t->setSenderJID("u-d1@c1");
        t->FileInfo()->setFileName(taskId + ".jpg");
        // The path is worked out from the task, so its form, room, file type, sender and name are
        // set first.
        const auto path = extraFilePathName(*t);
        ASSERT_TRUE(path);
        // Opening an ofstream does not create missing folders, so the parent folder has to exist
        // before the file is written.
        std::filesystem::create_directories(std::filesystem::path(*path).parent_path());
        { std::ofstream(*path) << "picture"; }
        store_->createFTTask(t);
        // The text carries the task id as "[ft:id]". The task is not attached to the message, so
        // the deletion has to find it through this text.
        auto msg = roomMessage(room, "u-d1", "[ft:" + taskId + "]", 2000.0);
        msg->setFace(kFaceImage);
        msg->setMsgSubType(c.subType);
        msg->setRecordID(db().MU_MUCMsg_InsertDatawithStatus(msg, kMsgStatusRead));
        ASSERT_GT(msg->RecordID(), 0);

        store_->deleteMucMsg(msg);

        EXPECT_EQ(sql("select count(*) from MU_MUCMsg where RecordID = " + std::to_string(msg->RecordID())), "0");
        EXPECT_EQ(sql("select count(*) from MU_FTTask where TaskID = '" + taskId + "'"), "0");
        EXPECT_EQ(std::filesystem::exists(*path), !c.fileGone);
    }
}
