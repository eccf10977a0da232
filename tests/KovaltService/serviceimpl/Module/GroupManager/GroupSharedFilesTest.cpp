// A group's shared files as the group server lists them: kept as the group's transfer tasks,
// replaced by a new version, announced when a push asked for the list, and their names from
// the server kept inside the group's folder; through the real group service and its loopback
// group server.
#include <filesystem>

#include "GroupService/GSGroupRecords.h"
#include "KovaltService/ServicePath.h"
#include "tests/KovaltService/serviceimpl/Module/GroupManager/GroupFilesFixture.h"

namespace {

using grouptest::GroupFilesTest;
using kvtest::GroupServerModel;

GroupServerModel::File listed(const std::string& fid, const std::string& name, int second)
{
    GroupServerModel::File file;
    file.fid = fid;
    file.name = name;
    file.size = 1234;
    file.hash = "hash-" + fid;
    file.senderJID = "bob@company1";
    file.senderName = "Bob";
    file.stamp = "20130405T08:30:" + std::string(second < 10 ? "0" : "") + std::to_string(second);
    return file;
}

std::shared_ptr<GSGroupSharedFile> sharedFile(const std::string& fid, const std::string& name)
{
    auto file = std::make_shared<GSGroupSharedFile>();
    file->setfid(fid);
    file->setname(name);
    file->setsize(1234);
    return file;
}

class GroupSharedFilesTest : public GroupFilesTest {
protected:
    // The group server lists these files of g1 as the version given.
    void serve(const std::string& version, std::vector<GroupServerModel::File> files, int update = 1)
    {
        auto alpha = *model1_->group("g1");
        alpha.filesVersion = version;
        alpha.filesUpdate = update;
        alpha.files = std::move(files);
        model1_->addGroup("g1", alpha);
    }
    // Asks for g1's list and waits for the manager's report of it.
    void refresh()
    {
        const std::size_t before = fileLists_->lists().size();
        manager_->updateShareFileListForGroup(g1());
        ASSERT_TRUE(settled([&] { return fileLists_->lists().size() > before; }));
    }
    // The SIDs of the group's stored shared-file tasks, sorted.
    std::vector<std::string> storedSids(const std::string& gid)
    {
        std::vector<std::string> sids;
        for (const auto& task : manager_->storedSharedFileTasks(gid)) sids.push_back(task->SID());
        std::sort(sids.begin(), sids.end());
        return sids;
    }
    std::shared_ptr<CEIMFTTask> storedTask(const std::string& gid, const std::string& sid)
    {
        for (const auto& task : manager_->storedSharedFileTasks(gid)) {
            if (task->SID() == sid) return task;
        }
        return nullptr;
    }
    std::string count(const std::string& table) { return parts_.scalar("select count(*) from " + table).value_or("?"); }
};

}  // namespace

// A new version lists its files newest first as tasks of the group's received files, stores
// them, keeps the version and limit, and drops the task of a file the server no longer lists.
TEST_F(GroupSharedFilesTest, ANewVersionReplacesTheGroupsFileTasks)
{
    g1()->setfileVersion("1");
    auto vanished = manager_->taskWithSharedFilegid(*sharedFile("gone", "old.txt"), "g1");
    ASSERT_TRUE(vanished);
    parts_.store_->createFTTaskUserSid(vanished);
    ASSERT_EQ(storedSids("g1"), std::vector<std::string>{"gone"});
    serve("2", {listed("a", "a.txt", 10), listed("b", "b.txt", 20)});

    refresh();

    EXPECT_EQ(fileLists_->lists(), std::vector<std::string>{"files 1 b,a -"});
    EXPECT_EQ(storedSids("g1"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(g1()->fileVersion(), "2");
    EXPECT_EQ(g1()->fileLimit(), 50);
    EXPECT_EQ(storedGroup("g1")->fileVersion(), "2");
    const auto a = storedTask("g1", "a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->FormType(), kFTFormGroupShare);
    EXPECT_EQ(a->TaskType(), kFTTaskReceive);
    EXPECT_EQ(a->GroupID(), "g1");
    EXPECT_EQ(a->SenderJID(), "bob@company1");
    EXPECT_EQ(a->FileInfo()->FileName(), "a.txt");
    EXPECT_EQ(a->FileInfo()->FileHash(), "hash-a");
    EXPECT_EQ(std::filesystem::path(a->FileInfo()->FilePathName()).parent_path(),
              KSRecvFilesGroupDirectory(grouptest::kMe, "g1"));
    // No message announces files the list was not asked to announce.
    EXPECT_EQ(count("MU_KVGroupMsg"), "0");
}

// The same version, a list without update, or a failed answer change nothing on the device.
TEST_F(GroupSharedFilesTest, AnAnswerWithoutANewVersionChangesNothing)
{
    g1()->setfileVersion("2");
    serve("2", {listed("a", "a.txt", 10)});
    refresh();
    serve("3", {listed("a", "a.txt", 10)}, 0);
    refresh();
    model1_->failGroup("g1", "<service-busy/>");
    refresh();
    EXPECT_EQ(fileLists_->lists(), (std::vector<std::string>{"files 1 nil -", "files 0 nil -", "files 0 nil err7"}));
    EXPECT_TRUE(storedSids("g1").empty());
    EXPECT_EQ(g1()->fileVersion(), "2");
}

// The list asked for by the IM server's push of a new file announces that file once, as a
// message of a shared file; the group server's push of the same file again keeps its task and
// announces nothing; its push of a deletion drops the task of the file no longer listed.
TEST_F(GroupSharedFilesTest, APushedFileIsAnnouncedOnce)
{
    serve("2", {listed("a", "a.txt", 10), listed("b", "b.txt", 20)});
    ASSERT_TRUE(script_->push("gs_fs_list_new", "", kvtest::GroupImScript::fileChange("g1", "b")));
    ASSERT_TRUE(settled([&] { return fileLists_->lists().size() == 1; }));
    ASSERT_EQ(notes_->named(GroupManager::kNewGroupMessageNotification).size(), 1u);
    const auto b = storedTask("g1", "b");
    ASSERT_TRUE(b);
    EXPECT_EQ(parts_.scalar("select Face || ' ' || Msg || ' ' || FromJID from MU_KVGroupMsg"),
              "7 " + b->TaskID() + " bob@company1");

    serve("3", {listed("b", "b.txt", 20), listed("c", "c.txt", 30)});
    ASSERT_TRUE(gs1_->push(kvtest::GroupTransferScript::sharedFileChanged("g1", "b", true)));
    ASSERT_TRUE(settled([&] { return fileLists_->lists().size() == 2; }));
    EXPECT_EQ(notes_->named(GroupManager::kNewGroupMessageNotification).size(), 1u);
    EXPECT_EQ(count("MU_KVGroupMsg"), "1");
    EXPECT_EQ(storedTask("g1", "b")->TaskID(), b->TaskID());

    serve("4", {listed("c", "c.txt", 30)});
    ASSERT_TRUE(gs1_->push(kvtest::GroupTransferScript::sharedFileChanged("g1", "b", false)));
    ASSERT_TRUE(settled([&] { return fileLists_->lists().size() == 3; }));
    EXPECT_EQ(storedSids("g1"), std::vector<std::string>{"c"});
    EXPECT_EQ(fileLists_->lists(), (std::vector<std::string>{"files 1 b,a -", "files 1 c,b -", "files 1 c -"}));
}

// A shared file's name from the server is one safe name inside the group's folder; a group id
// that cannot stand as a folder name gets no task at all.
TEST_F(GroupSharedFilesTest, HostileNamesStayInsideTheGroupsFolder)
{
    for (const char* name : {"../../escape.txt", "a/b\\c", "..", ""}) {
        SCOPED_TRACE(name);
        const auto task = manager_->taskWithSharedFilegid(*sharedFile("f", name), "g1");
        ASSERT_TRUE(task);
        const std::filesystem::path path = task->FileInfo()->FilePathName();
        EXPECT_EQ(path.parent_path(), KSRecvFilesGroupDirectory(grouptest::kMe, "g1"));
        EXPECT_TRUE(ns::FileManager::isSafePathComponent(path.filename().string()));
    }
    for (const char* gid : {"../g1", "", "g/1", ".."}) {
        SCOPED_TRACE(gid);
        EXPECT_FALSE(manager_->taskWithSharedFilegid(*sharedFile("f", "a.txt"), gid));
    }

    // Through the group server: the hostile name lands inside g1's folder.
    serve("2", {listed("e", "../../escape.txt", 10)});
    refresh();
    const auto escaped = storedTask("g1", "e");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(std::filesystem::path(escaped->FileInfo()->FilePathName()).parent_path(),
              KSRecvFilesGroupDirectory(grouptest::kMe, "g1"));

    // A hostile group that somehow is listed still stores no task.
    auto hostile = std::make_shared<CEIMKVGroup>();
    hostile->setgroupID("..");
    hostile->setname("hostile");
    hostile->setstatus(kKVGroupMember);
    hostile->setaddr(addr(*gs1_));
    manager_->appendGroup(hostile);
    center_->groupService()->updateGSAddrforGroupWithGID(addr(*gs1_), "..");
    GroupServerModel::Group group;
    group.files = {listed("x", "x.txt", 10)};
    group.filesVersion = "2";
    model1_->addGroup("..", group);
    manager_->updateShareFileListForGroup(hostile);
    ASSERT_TRUE(settled([&] { return fileLists_->lists().size() == 2; }));
    EXPECT_EQ(fileLists_->lists().back(), "files 1  -");
    EXPECT_EQ(count("MU_FTTask where GroupID = '..'"), "0");
}
