// Transfer tasks: kinds with their side rows, duplicate refusal, deletes with receivers,
// re-status, the name and hash lookups.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/DBTestSupport.h"
#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFTTask_Image.h"
#include "EIMObject/CEIMFTTask_Voice.h"
#include "EIMObject/CEIMFile.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "tests/support/TestSupport.h"

namespace {

// Builds on the database, delegate and SQL helpers inherited from UserDBFixture, adding one way to
// make a complete task and one way to count all the rows it owns.
class FTTaskTableTest : public dbtest::UserDBFixture {
protected:
    // Makes a task with everything derived from its id: "img" gets SID "sid-img" and file name
    // "f-img.txt". Size 1234, hash "hash" and sender "me@c" are the same for each task, which the
    // hash and name lookups rely on. T picks the concrete class, so callers can set the image or
    // voice fields before storing.
    template <class T = CEIMFTTask>
    static std::shared_ptr<T> task(std::string id, std::int32_t fileType, std::string room = {},
                                   std::int32_t status = 3)
    {
        auto t = std::make_shared<T>();
        t->setTaskID(id);
        t->setSID("sid-" + id);
        t->setTaskType(1);
        t->setStatus(status);
        t->setFileType(fileType);
        t->setRoomID(std::move(room));
        t->setSenderJID("me@c");
        t->setSendTime(ns::Date(1000));
        auto file = std::make_shared<CEIMFile>();
        file->setFileName("f-" + id + ".txt");
        file->setFileSize(1234);
        file->setFileHash("hash");
        t->setFileInfo(file);
        auto e = std::make_shared<CEIMToElementInfo>();
        e->setCompanyID("c1");
        // One element naming two users; the tests expect it to become two receiver rows.
        e->setToUsers("u1,u2");
        auto tos = std::make_shared<CEIMToInfo>();
        tos->setToElementList({e});
        t->setTos(tos);
        return t;
    }

    // Counts what the four tables hold for one task, as task/image/voice/receivers. "1/0/1/2" is a
    // voice task with its voice row and two receivers. The one bound id serves all four counts
    // through ?1, and counts give a row even for an unknown id, so the result can be dereferenced.
    std::string rowsOf(const std::string& id)
    {
        return *scalar("select (select count(*) from MU_FTTask where TaskID = ?1) || '/' || "
                       "(select count(*) from MU_FTTask_Image where TaskID = ?1) || '/' || "
                       "(select count(*) from MU_FTTask_Voice where TaskID = ?1) || '/' || "
                       "(select count(*) from MU_MsgTosInfo where MsgRecordID = ?1)",
                       {id});
    }
};

TEST_F(FTTaskTableTest, EachKindReadsBackWithItsSideRowAndReceivers)
{
    auto image = task<CEIMFTTask_Image>("img", kFTFileImage);
    image->setImgID("IMG-1");
    auto voice = task<CEIMFTTask_Voice>("voc", kFTFileVoice);
    voice->setTotalTime(7);
    voice->setPlayStatus(1);
    auto plain = task("doc", kFTFileOrdinary);
    // The casts give the list one element type. The insert therefore sees only base pointers and
    // must still write the side row that belongs to the kind.
    for (const CEIMFTTask* t : {static_cast<CEIMFTTask*>(image.get()), static_cast<CEIMFTTask*>(voice.get()), plain.get()})
        ASSERT_TRUE(db_.MU_FTTask_InsertData(t));
    // One task row, one image row, no voice row, and two receivers from "u1,u2".
    EXPECT_EQ(rowsOf("img"), "1/1/0/2");
    EXPECT_EQ(rowsOf("voc"), "1/0/1/2");

    // The query returns the base type; the cast gives null unless the object really is an image
    // task, so the assertion below checks the kind as well as the find.
    auto readImage = std::dynamic_pointer_cast<CEIMFTTask_Image>(
        db_.MU_FTTask_QueryDatawithLocalCompanyIDwithFileType(std::string("img"), std::string("c1"), kFTFileImage));
    ASSERT_TRUE(readImage);
    EXPECT_EQ(readImage->ImgID(), "IMG-1");
    EXPECT_EQ(readImage->FileInfo()->FileName(), "f-img.txt");
    EXPECT_EQ(readImage->SendTime(), ns::Date(1000));
    ASSERT_EQ(readImage->Tos()->ToElementList().size(), 1u);
    EXPECT_EQ(readImage->Tos()->ToElementList()[0]->ToUsers(), "u1,u2");
    auto readVoice = std::dynamic_pointer_cast<CEIMFTTask_Voice>(
        db_.MU_FTTask_QueryDatawithLocalCompanyIDwithFileType(std::string("voc"), std::string("c1"), kFTFileVoice));
    ASSERT_TRUE(readVoice);
    EXPECT_EQ(readVoice->TotalTime(), 7);
    EXPECT_EQ(readVoice->PlayStatus(), 1);

    // The kind comes from the argument: a picture read as a file is a plain task.
    auto asFile = db_.MU_FTTask_QueryDatawithLocalCompanyIDwithFileType(std::string("img"), std::string("c1"), 0);
    ASSERT_TRUE(asFile);
    EXPECT_EQ(std::dynamic_pointer_cast<CEIMFTTask_Image>(asFile), nullptr);
    // A type that does not fit the stored task finds nothing, and so does a missing company id on
    // the next line.
    EXPECT_EQ(db_.MU_FTTask_QueryDatawithLocalCompanyIDwithFileType(std::string("img"), std::string("c1"), 1), nullptr);
    EXPECT_EQ(db_.MU_FTTask_QueryDatawithLocalCompanyIDwithFileType(std::string("img"), std::nullopt, 2), nullptr);

    // This lookup takes the image id, not the task id, and leads from the side row back to its
    // task.
    auto extra = db_.MU_FTTask_QueryDataExtrawithLocalCompanyID(std::string("IMG-1"), std::string("c1"));
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->TaskID(), "img");
    auto bySid = db_.MU_FTTask_QueryDataWithSIDwithLocalCompanyIDwithFileType(std::string("sid-voc"), std::string("c1"),
                                                                               kFTFileVoice);
    ASSERT_TRUE(bySid);
    EXPECT_EQ(bySid->TaskID(), "voc");
    EXPECT_EQ(db_.MU_FTTask_Image_QueryImageIDWithTaskID(std::string("img")), "IMG-1");

    // The new value comes first and the task id second in both voice updates.
    ASSERT_TRUE(db_.MU_FTTask_Voice_UpdateStatuswithTaskID(2, std::string("voc")));
    ASSERT_TRUE(db_.MU_FTTask_Voice_UpdateTotalTimewithTaskID(9, std::string("voc")));
    EXPECT_EQ(db_.MU_FTTask_Voice_QueryStatusWithTaskID(std::string("voc")), 2);
    EXPECT_EQ(db_.MU_FTTask_Voice_QueryTotalTimeWithTaskID(std::string("voc")), 9);
    // An unknown task reads as 0, so a caller cannot tell it from a clip whose stored time is 0.
    EXPECT_EQ(db_.MU_FTTask_Voice_QueryTotalTimeWithTaskID(std::string("none")), 0);

    // The hash lookup skips kinds other than file, picture and voice clip.
    ASSERT_TRUE(db_.MU_FTTask_InsertData(task("video", kFTFileVideo).get()));
    auto same = db_.MU_FTTask_QueryDatawithFileHashwithLocalCompanyID(1234, std::string("hash"), std::string("c1"));
    ASSERT_TRUE(same);
    // Four tasks share size 1234 and the same hash; img, voc and doc are returned and video is
    // not.
    EXPECT_EQ(same->size(), 3u);
    // The size has to match as well as the hash: with size 1 the same hash gives no list at all.
    EXPECT_FALSE(db_.MU_FTTask_QueryDatawithFileHashwithLocalCompanyID(1, std::string("hash"), std::string("c1")));
    // Lookups that found nothing above were not reported as errors.
    EXPECT_TRUE(delegate_.errors().empty());
}

TEST_F(FTTaskTableTest, SecondInsertOfAnIdChangesNothingAndRewriteKeepsOneReceiverSet)
{
    auto image = task<CEIMFTTask_Image>("img", kFTFileImage);
    image->setImgID("first");
    ASSERT_TRUE(db_.MU_FTTask_InsertData(image.get()));
    // Same id but another image id and status, so any part of the refused insert that reached a
    // table would show in the checks below.
    auto again = task<CEIMFTTask_Image>("img", kFTFileImage);
    again->setImgID("second");
    again->setStatus(0);
    EXPECT_FALSE(db_.MU_FTTask_InsertData(again.get())) << "refused by the key: nothing was stored";
    EXPECT_EQ(delegate_.errors().size(), 1u) << "the key refusal is reported";
    // The refusal must also leave the side tables alone: still one image row and two receivers,
    // not four.
    EXPECT_EQ(rowsOf("img"), "1/1/0/2");
    EXPECT_EQ(db_.MU_FTTask_Image_QueryImageIDWithTaskID(std::string("img")), "first");
    EXPECT_EQ(scalar("select Status from MU_FTTask where TaskID = 'img'"), "3");

    // Unlike the insert, the update accepts an id already stored. It runs twice because receivers
    // must be replaced, not added: appending would leave 2 + 2 + 2 = 6 rows instead of 2.
    ASSERT_TRUE(db_.MU_FTTask_UpdateData(again.get()));
    ASSERT_TRUE(db_.MU_FTTask_UpdateData(again.get()));
    EXPECT_EQ(rowsOf("img"), "1/1/0/2");
    EXPECT_EQ(db_.MU_FTTask_Image_QueryImageIDWithTaskID(std::string("img")), "second");
}

// Covers the two ways of deleting: one task by id, and all tasks except those in a list of kept
// rooms.
TEST_F(FTTaskTableTest, DeletesTakeSideRowsAndReceivers)
{
    auto voice = task<CEIMFTTask_Voice>("voc", kFTFileVoice, "r1");
    ASSERT_TRUE(db_.MU_FTTask_InsertData(voice.get()));
    ASSERT_TRUE(db_.MU_FTTask_DeleteWithTaskID(std::string("voc")));
    EXPECT_EQ(rowsOf("voc"), "0/0/0/0");
    // Without an id nothing is deleted and the call fails. The keep-list delete below treats a
    // missing argument the opposite way.
    EXPECT_FALSE(db_.MU_FTTask_DeleteWithTaskID(std::nullopt));

    // Each id doubles as the room, so the task ids left over tell directly which rooms were kept.
    // The temporary task lives until the end of the full expression, long enough for the raw
    // pointer passed to the insert.
    for (const char* room : {"r1", "r2", "r3"}) ASSERT_TRUE(db_.MU_FTTask_InsertData(task(room, 0, room).get()));
    ASSERT_TRUE(db_.MU_FTTask_InsertData(task("chat", 0).get()));
    // The helper sets an empty room id, so NULL is written directly to get a task that belongs to
    // no room.
    exec("update MU_FTTask set RoomID = NULL where TaskID = 'chat'");
    // The kept rooms come as one comma-separated string. Only r2 goes; "chat" stays although it is
    // not listed, because it has no room.
    ASSERT_TRUE(db_.MU_FTTask_DeleteExclued(std::string("r1,r3")));
    EXPECT_EQ(scalar("select group_concat(TaskID) from (select TaskID from MU_FTTask order by TaskID)"), "chat,r1,r3");
    EXPECT_EQ(scalar("select count(*) from MU_MsgTosInfo where MsgType = 6"), "0") << "also those of kept tasks";
    // No keep list means nothing is kept: every task goes, including the one without a room.
    ASSERT_TRUE(db_.MU_FTTask_DeleteExclued(std::nullopt));
    EXPECT_EQ(scalar("select count(*) from MU_FTTask"), "0");
}

// Runs the status updates one after another on the same five tasks, so each expected string builds
// on the result of the step before.
TEST_F(FTTaskTableTest, ReStatusesTasks)
{
    struct Row {
        const char* id;
        std::int32_t fileType, status;
    };
    // Start is 1,2,3,3,4. Only "pic" has another file type, which shows whether an update by type
    // stays within its type.
    const Row rows[] = {{"run", 0, 1}, {"pause", 0, 2}, {"done", 0, 3}, {"pic", 2, 3}, {"fail", 0, 4}};
    for (const Row& r : rows) ASSERT_TRUE(db_.MU_FTTask_InsertData(task(r.id, r.fileType, {}, r.status).get()));

    struct Step {
        const char* name;
        std::function<bool()> run;
        const char* expected;  // statuses of run,pause,done,pic,fail
    };
    // Step one sets type 0 to 0 but spares "run" at status 1 and "pic" of type 2. Step two takes
    // the new status first, then the old: "run" goes from 1 to 4, while nothing is left at 2, so
    // an update matching no row still has to return true. Step three changes "done" alone, since
    // "pic" already is 3.
    const Step steps[] = {
        {"clearing files: every ordinary file not transferring back to 0",
         [&] { return db_.MU_FTTask_UpdateStatuswithFileType(0, 0); }, "1,0,0,3,0"},
        {"account load: running and paused become failed",
         [&] { return db_.MU_FTTask_UpdateStatuswithOldStatus(4, 1) && db_.MU_FTTask_UpdateStatuswithOldStatus(4, 2); },
         "4,0,0,3,0"},
        {"one task", [&] { return db_.MU_FTTask_UpdateStatuswithTaskID(3, std::string("pic")) &&
                                  db_.MU_FTTask_UpdateStatuswithTaskID(1, std::string("done")); },
         "4,0,1,3,0"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(s.run());
        // The case expression fixes the order of the statuses, since sorting by id would not give
        // the order used in the expected strings.
        EXPECT_EQ(scalar("select group_concat(Status) from (select Status from MU_FTTask order by case TaskID "
                         "when 'run' then 1 when 'pause' then 2 when 'done' then 3 when 'pic' then 4 else 5 end)"),
                  s.expected);
    }
    // After the change the task is found by its new SID and still by its task id. A missing SID is
    // refused in the last check.
    ASSERT_TRUE(db_.MU_FTTask_UpdateSIDwithTaskID(std::string("S9"), std::string("run")));
    EXPECT_TRUE(db_.MU_FTTask_ExitsWithSid(std::string("S9")));
    EXPECT_TRUE(db_.MU_FTTask_ExitsWithTaskID(std::string("run")));
    EXPECT_FALSE(db_.MU_FTTask_ExitsWithTaskID(std::string("nope")));
    EXPECT_FALSE(db_.MU_FTTask_UpdateSIDwithTaskID(std::nullopt, std::string("run")));
}

TEST_F(FTTaskTableTest, NameLookupNeedsASenderOrARoomAndGroupFilesListNewestFirst)
{
    auto roomFile = task("t1", 0, "r1");
    ASSERT_TRUE(db_.MU_FTTask_InsertData(roomFile.get()));
    struct Case {
        std::optional<std::string> sender, room;
        bool exists;
    };
    // The stored file has sender "me@c" and room "r1". Either one alone is enough; when both are
    // given both must match, so "me@c" with "r2" fails. With neither the answer is false, even
    // though the file name exists.
    const Case cases[] = {{"me@c", std::nullopt, true}, {std::nullopt, "r1", true}, {"me@c", "r1", true},
                          {"me@c", "r2", false},        {"x@c", std::nullopt, false}, {std::nullopt, std::nullopt, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sender.value_or("-") + " " + c.room.value_or("-"));
        EXPECT_EQ(db_.MU_FTTask_FileExitsWithFileNamewithSenderJIDwithRoomID(std::string("f-t1.txt"), c.sender, c.room),
                  c.exists);
    }
    // Send times are 1000, 1001 and 1002 for g0, g1 and g2, so newest first is the reverse of the
    // insert order.
    for (int i = 0; i < 3; ++i) {
        auto shared = task("g" + std::to_string(i), 0);
        shared->setFormType(kFTFormGroupShare);
        shared->setGroupID("G");
        shared->setSendTime(ns::Date(1000.0 + i));
        ASSERT_TRUE(db_.MU_FTTask_InsertData(shared.get()));
    }
    std::vector<std::shared_ptr<CEIMFTTask>> files;
    // The 4 selects the tasks stored above with kFTFormGroupShare. The room file t1 has no group
    // id and must not appear, hence exactly three.
    ASSERT_TRUE(db_.MU_FTTask_QueryTasksWithFormTypecompanyIDgroupIDtaskList(4, std::string("c1"), std::string("G"), &files));
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0]->TaskID(), "g2");
    EXPECT_EQ(files[2]->TaskID(), "g0");
}

TEST_F(FTTaskTableTest, ClosedFileWritesNothingAndReadsNothing)
{
    // Closing comes first, so each call after it meets a closed database and must answer false
    // instead of failing hard.
    db_.MU_CloseDB();
    auto t = task("x", 0);
    EXPECT_FALSE(db_.MU_FTTask_InsertData(t.get()));
    EXPECT_FALSE(db_.MU_FTTask_InsertData(nullptr));
    EXPECT_FALSE(db_.MU_FTTask_ExitsWithTaskID(std::string("x")));
    std::vector<std::shared_ptr<CEIMFTTask>> list;
    EXPECT_FALSE(db_.MU_FTTask_QueryTasksWithFormTypecompanyIDgroupIDtaskList(1, std::string("c"), std::string("g"), &list));
    // The failed query leaves the caller's list empty.
    EXPECT_TRUE(list.empty());
    // Using a closed database is reported to the delegate, whereas a lookup that merely finds
    // nothing is not.
    EXPECT_FALSE(delegate_.errors().empty());
}

}  // namespace
