#include "tests/KovaltService/serviceimpl/Module/GroupManager/GroupAnswerFixture.h"

#include <filesystem>

#include "KovaltService/ServicePath.h"
#include "PubArith/KArith.h"

namespace {

using grouptest::GroupAnswerTest;
using grouptest::PostCounter;

std::shared_ptr<GSGroupSharedFile> sharedFile(const std::string& fid, const std::string& name, double stamp)
{
    auto file = std::make_shared<GSGroupSharedFile>();
    file->setfid(fid);
    file->setname(name);
    file->setsize(1234);
    file->sethash("hash-" + fid);
    file->setsenderJID("u-d1@c1");
    file->setsenderName("Person u-d1");
    file->setstamp(ns::Date(stamp));
    return file;
}

std::shared_ptr<GSGroupSharedFileSource> listAnswer(const std::string& gid, const std::string& version,
                                                    GSGroupSharedFileList files)
{
    auto source = std::make_shared<GSGroupSharedFileSource>();
    source->setgid(gid);
    source->setversion(version);
    source->setlimit(50);
    source->setupdate(1);
    source->setarray(std::move(files));
    return source;
}

// A list request's user information naming the file to announce.
std::shared_ptr<ns::Object> announcing(const std::string& fid)
{
    auto list = std::make_shared<CEIMList>();
    (void)list->appendaKey(EIM_StringRecord::make(fid), fid);
    return list;
}

class GroupSharedFilesTest : public GroupAnswerTest {
protected:
    // The SIDs of the group's stored shared-file tasks, sorted.
    std::vector<std::string> storedSids(const std::string& gid)
    {
        std::vector<std::string> sids;
        for (const auto& task : groups_->storedSharedFileTasks(gid)) sids.push_back(task->SID());
        std::sort(sids.begin(), sids.end());
        return sids;
    }
    std::shared_ptr<CEIMFTTask> storedTask(const std::string& gid, const std::string& sid)
    {
        for (const auto& task : groups_->storedSharedFileTasks(gid)) {
            if (task->SID() == sid) return task;
        }
        return nullptr;
    }
    std::string count(const std::string& table) { return scalar("select count(*) from " + table).value_or("?"); }
};

}  // namespace

// A new version lists its files newest first as tasks of the group's received files, stores
// them, keeps the version and limit, and drops the task of a file the server no longer lists.
TEST_F(GroupSharedFilesTest, ANewVersionReplacesTheGroupsFileTasks)
{
    const auto team = listed("g1", "team");
    team->setfileVersion("1");
    auto vanished = groups_->taskWithSharedFilegid(*sharedFile("gone", "old.txt", 5), "g1");
    ASSERT_TRUE(vanished);
    CoreData::sharedCoreData()->createFTTaskUserSid(vanished);
    ASSERT_EQ(storedSids("g1"), std::vector<std::string>{"gone"});

    result(17, 0, 0, gid("g1"), listAnswer("g1", "2", {sharedFile("a", "a.txt", 10), sharedFile("b", "b.txt", 20)}));

    EXPECT_EQ(recorder_->lines(), std::vector<std::string>{"files 1 b,a ok"});
    EXPECT_EQ(storedSids("g1"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(team->fileVersion(), "2");
    EXPECT_EQ(team->fileLimit(), 50);
    EXPECT_EQ(db().MU_KVGroup_QueryWithGroupID("g1")->fileVersion(), "2");
    const auto a = storedTask("g1", "a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->FormType(), kFTFormGroupShare);
    EXPECT_EQ(a->TaskType(), kFTTaskReceive);
    EXPECT_EQ(a->GroupID(), "g1");
    EXPECT_EQ(a->FileInfo()->FileName(), "a.txt");
    EXPECT_EQ(a->FileInfo()->FileHash(), "hash-a");
    EXPECT_EQ(std::filesystem::path(a->FileInfo()->FilePathName()).parent_path(),
              KSRecvFilesGroupDirectory(kMe, "g1"));
    // No message announces files the answer was not asked to announce.
    EXPECT_EQ(count("MU_KVGroupMsg"), "0");
}

// The same version, a list without update, or a failed answer change nothing on the device.
TEST_F(GroupSharedFilesTest, AnAnswerWithoutANewVersionChangesNothing)
{
    const auto team = listed("g1", "team");
    team->setfileVersion("2");
    auto stale = listAnswer("g1", "3", {sharedFile("a", "a.txt", 10)});
    stale->setupdate(0);
    result(17, 0, 0, gid("g1"), listAnswer("g1", "2", {sharedFile("a", "a.txt", 10)}));
    result(17, 0, 0, gid("g1"), stale);
    result(17, 2, 0, gid("g1"), nullptr);
    EXPECT_EQ(recorder_->lines(), (std::vector<std::string>{"files 1 nil ok", "files 0 nil ok", "files 0 nil 1"}));
    EXPECT_TRUE(storedSids("g1").empty());
    EXPECT_EQ(team->fileVersion(), "2");
}

// The list asked for by a pushed new file announces that file once, as a message of a shared
// file; a later version that lists it again keeps its task and announces nothing.
TEST_F(GroupSharedFilesTest, APushedFileIsAnnouncedOnce)
{
    listed("g1", "team");
    PostCounter announced(GroupManager::kNewGroupMessageNotification);
    result(17, 0, 0, announcing("b"), listAnswer("g1", "2", {sharedFile("a", "a.txt", 10), sharedFile("b", "b.txt", 20)}));
    ASSERT_EQ(announced.count(), 1);
    const auto b = storedTask("g1", "b");
    ASSERT_TRUE(b);
    EXPECT_EQ(scalar("select Face || ' ' || Msg || ' ' || FromJID from MU_KVGroupMsg"), "7 " + b->TaskID() + " u-d1@c1");

    result(17, 0, 0, announcing("b"), listAnswer("g1", "3", {sharedFile("b", "b.txt", 20), sharedFile("c", "c.txt", 30)}));
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(count("MU_KVGroupMsg"), "1");
    EXPECT_EQ(storedTask("g1", "b")->TaskID(), b->TaskID());
    EXPECT_EQ(recorder_->lines(), (std::vector<std::string>{"files 1 b,a ok", "files 1 c,b ok"}));
}

// A shared file's name from the server is one safe name inside the group's folder; a group id
// that cannot stand as a folder name gets no task at all.
TEST_F(GroupSharedFilesTest, HostileNamesStayInsideTheGroupsFolder)
{
    for (const char* name : {"../../escape.txt", "a/b\\c", "..", ""}) {
        SCOPED_TRACE(name);
        const auto task = groups_->taskWithSharedFilegid(*sharedFile("f", name, 1), "g1");
        ASSERT_TRUE(task);
        const std::filesystem::path path = task->FileInfo()->FilePathName();
        EXPECT_EQ(path.parent_path(), KSRecvFilesGroupDirectory(kMe, "g1"));
        EXPECT_TRUE(ns::FileManager::isSafePathComponent(path.filename().string()));
    }
    for (const char* gid : {"../g1", "", "g/1"}) {
        SCOPED_TRACE(gid);
        EXPECT_FALSE(groups_->taskWithSharedFilegid(*sharedFile("f", "a.txt", 1), gid));
    }
    // A hostile group that somehow is listed still stores no task.
    listed("../g2", "hostile");
    result(17, 0, 0, gid("../g2"), listAnswer("../g2", "2", {sharedFile("x", "x.txt", 10)}));
    EXPECT_EQ(recorder_->lines(), std::vector<std::string>{"files 1  ok"});
    EXPECT_EQ(count("MU_FTTask"), "0");
}
