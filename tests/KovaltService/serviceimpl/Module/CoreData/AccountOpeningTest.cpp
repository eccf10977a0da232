/*
 * Runs the store through opening an account's user database and loading it into memory: first
 * login, upgrade, failed copy, unreadable file, repair after a crash, and rebuilding the own
 * company, partners and recent messages. Most tests write a database with storeAccount, then call
 * loadDataFromDatabaseForiPadWithJID and check both the objects in memory and the rows left in the
 * file. Failures reach the caller through KSError or the delegate, whose recorded lines are
 * compared as a whole list. Tests that load several times in one body end each round with
 * resetUserData and advance(1.5) before the next begins. Object identity matters as much as
 * content, because other holders keep pointers to contacts across a load.
 */
#include "tests/KovaltService/serviceimpl/Module/CoreData/StoreFixture.h"

#include <fstream>
#include <map>

#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMObject/CEIMunContact.h"
#include "EIMObject/CEIMunDept.h"
#include "EIMObject/CEIMunTitle.h"
#include "EIMObject/CEIMvCard.h"
#include "EIMOperat/ParseOrgDeptData.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMDirectoryPresence.h"

using storetest::StoreTest;

namespace {

// The part before the @ comes back as the current contact's id and the part after it as the
// company's id, so this one string also decides the "alice" and "c1" expected below.
constexpr const char* kOpeningAlice = "alice@c1";

// The shell's output without the "ok" that answering the key pragma may print first.
std::string rowsOf(std::string out)
{
    // rfind with position 0 can match only at the very start, so this is a prefix test: an "ok"
    // line further down in the rows is kept.
    if (out.rfind("ok\n", 0) == 0) out.erase(0, 3);
    return out;
}

// The stamp sets the row's place in the newest-first list, and the key names the peer or room. The
// subtype is fixed to sent, so a row that starts with the sending status looks like an outgoing
// message cut short.
std::shared_ptr<CEIMRecentMsg> recentRow(std::int32_t type, const std::string& key, std::int32_t status, double stamp)
{
    auto row = std::make_shared<CEIMRecentMsg>();
    row->setMsgType(type);
    row->setMsgRecordID(key);
    row->setStatus(status);
    row->setMsgSubType(kMsgSubTypeSent);
    row->setMsgStamp(ns::Date(stamp));
    return row;
}

// Merges a downloaded organisation of one department "d1" and one title "t1" (with their names
// and declared member counts) holding the users in order into the company, as the engine does.
struct OneDeptOrganisation {
    std::string deptName;
    std::string deptCount;
    std::string titleCount;
    std::string namePrefix;  // of each user's name, before its id
};
// Builds the document by hand instead of parsing one, so the declared counts in org are plain
// strings that need not agree with the users passed in. The result is whatever MergeDocument
// answers, and callers assert it before they look at the tree.
bool mergeOneDeptOrganisation(const std::shared_ptr<CEIMLocCompany>& company, const OneDeptOrganisation& org,
                              std::initializer_list<const char*> uids)
{
    OrgDocument doc;
    doc.titles.push_back({"t1", std::string("Engineer"), org.titleCount, 1});
    doc.titleElements = 1;
    doc.depts.push_back({"d1", org.deptName, org.deptCount, 1, {}});
    // 0 is the position in depts of "d1", the only department pushed.
    doc.topDepts.push_back(0);
    for (const char* uid : uids) {
        OrgDocument::User u;
        u.i = uid;
        u.n = org.namePrefix + uid;
        u.d = "d1";
        u.t = "t1";
        // The size is read before the user is appended, so orders start at 1: for {"u-d1",
        // "alice", "bob"} they are 1, 2 and 3.
        u.order = static_cast<std::int32_t>(doc.users.size()) + 1;
        doc.users.push_back(std::move(u));
    }
    doc.complete = true;
    OrgParseUserData merge;
    merge.locCompany = company;
    return ParseOrgDeptData::MergeDocument(doc, merge);
}

}  // namespace

// False together with error code 0 is the answer for a new account: the file was made from the
// template and there is nothing stored to load. Callers must look at the code, not only at the
// returned bool, to tell this from a failed copy.
TEST_F(StoreTest, AFirstLoginCopiesTheTemplateAndLoadsNothing)
{
    KSError error;
    EXPECT_FALSE(store_->loadUserDatabaseFileWithJIDclientReserror(kOpeningAlice, std::nullopt, &error));
    EXPECT_EQ(error.code, 0);
    EXPECT_TRUE(std::filesystem::exists(userDBPath(kOpeningAlice)));
    EXPECT_TRUE(db().isOpen(DBFile::User));
    // Opening also creates the account's working folders next to the database. The folder name is
    // streamed into the check so that a failure says which one is missing.
    for (const char* folder : {"UserPhotos", "MsgRecords", "Image", "Audio", "Video", "RecvFiles", "UdefFaces"}) {
        EXPECT_TRUE(std::filesystem::is_directory(KSHomeDirectoryForJID(kOpeningAlice, false) / folder)) << folder;
    }

    // The road of the home screen after a first login: the template holds nothing to load.
    store_->resetUserData();
    advance(1.5);
    // Removing the whole account folder takes away the file the first call made, so the loading
    // call has to go through a first login by itself.
    std::filesystem::remove_all(KSHomeDirectoryForJID(kOpeningAlice, false));
    store_->loadDataFromDatabaseForiPadWithJID(kOpeningAlice);
    const auto company = store_->locCorp();
    ASSERT_TRUE(company);
    EXPECT_EQ(company->ObjID(), "c1");
    // An empty template leaves the company waiting for the server: its status is loading and its
    // load type is from the server, and the user's configuration has no database version.
    EXPECT_EQ(company->LoadStatus(), kOrgLoadLoading);
    EXPECT_EQ(company->LoadType(), Database::kLoadedFromServer);
    EXPECT_FALSE(store_->userConfig()->userDBVersion().has_value());
    ASSERT_TRUE(store_->curContact());
    EXPECT_EQ(store_->curContact()->ObjID(), "alice");
    EXPECT_EQ(store_->curContact()->LoginMobileType(), 2);
    // A first login is not an error, so the delegate must not have heard anything.
    EXPECT_TRUE(delegate_.lines().empty());
}

// The stored version 2.0.0 must read 2.1.1 after the first opening. Both calls return true because
// the account already has data, and both pass a null error, which the function has to accept.
TEST_F(StoreTest, AStoredOlderDatabaseIsSteppedAndASecondOpeningAnswersAtOnce)
{
    storeAccount(kOpeningAlice, [](CMobileDB& db) { setMUConfig(db, 1, "2.0.0"); });
    EXPECT_TRUE(store_->loadUserDatabaseFileWithJIDclientReserror(kOpeningAlice, std::nullopt, nullptr));
    EXPECT_EQ(scalar("select ConfigValue from MU_Config where ConfigID = 1"), std::optional<std::string>("2.1.1"));
    // Taken after the upgrade, so the comparison below covers the second opening alone: if that
    // opening wrote to the file again, the time would move.
    const auto written = std::filesystem::last_write_time(userDBPath(kOpeningAlice));
    EXPECT_TRUE(store_->loadUserDatabaseFileWithJIDclientReserror(kOpeningAlice, std::nullopt, nullptr));
    EXPECT_EQ(std::filesystem::last_write_time(userDBPath(kOpeningAlice)), written);
}

TEST_F(StoreTest, AFailedTemplateCopyIsReportedAndTheNextOpeningTriesAgain)
{
    // A template directory that does not exist makes the copy fail before there is any file to
    // open.
    Database::setTemplateDirectory(root_.path() / "missing");
    KSError error;
    EXPECT_FALSE(store_->loadUserDatabaseFileWithJIDclientReserror(kOpeningAlice, std::nullopt, &error));
    EXPECT_EQ(error.code, KSError::kTemplateCopyFailed);
    EXPECT_EQ(error.domain, KSError::kServiceDomain);
    EXPECT_EQ(error.description, "failed to copy file...");
    EXPECT_FALSE(db().isOpen(DBFile::User));
    // A failed copy must not leave a file at the database path, because a later opening would take
    // it for a stored account.
    EXPECT_FALSE(std::filesystem::exists(userDBPath(kOpeningAlice)));

    // The loading road reports it once and loads nothing.
    store_->resetUserData();
    advance(1.5);
    store_->loadDataFromDatabaseForiPadWithJID(kOpeningAlice);
    // The whole list is compared, so this checks both that the code is -999 and that the failure
    // was reported a single time.
    EXPECT_EQ(delegate_.lines(), std::vector<std::string>{"coreDataError -999"});

    // A copy cut short earlier does not stop the next attempt.
    std::filesystem::create_directories(userDBPath(kOpeningAlice).parent_path());
    { std::ofstream(userDBPath(kOpeningAlice).string() + ".copying") << "half a file"; }
    // With the real templates back, the only obstacle left is the unfinished ".copying" file
    // written just above.
    Database::setTemplateDirectory(dbtest::templateDir());
    // The code of the failed attempt is cleared first; otherwise the check for 0 could be reading
    // the old failure instead of this call's result.
    error = KSError{};
    EXPECT_FALSE(store_->loadUserDatabaseFileWithJIDclientReserror(kOpeningAlice, std::nullopt, &error));
    EXPECT_EQ(error.code, 0);
    EXPECT_TRUE(db().isOpen(DBFile::User));
    // The template already carries the current version, the same 2.1.1 that an older database is
    // stepped to.
    EXPECT_EQ(scalar("select ConfigValue from MU_Config where ConfigID = 1"), std::optional<std::string>("2.1.1"));
    EXPECT_FALSE(std::filesystem::exists(userDBPath(kOpeningAlice).string() + ".copying"));
}

// A new account's first open runs beside the caller (it waits on the network next): the call
// answers at once, every use of the file waits for the open, and an open that fails after the
// copy is reported once when it ends, with the file left closed.
TEST_F(StoreTest, AFirstOpenThatFailsAfterTheCopyIsReportedWhenItEnds)
{
    // The template here is 4096 bytes of 'x': it exists, so it can be copied, but it is not a
    // database, so the failure comes only when the copy is opened.
    const auto junk = root_.path() / "junk-templates";
    std::filesystem::create_directories(junk);
    { std::ofstream(junk / "KovaltUser.db") << std::string(4096, 'x'); }
    Database::setTemplateDirectory(junk);
    KSError error;
    EXPECT_FALSE(store_->loadUserDatabaseFileWithJIDclientReserror(kOpeningAlice, std::nullopt, &error));
    EXPECT_EQ(error.code, 0) << "the copy itself succeeded";
    // This use of the file waits for the open running beside the caller, so false is the final
    // answer and not a moment in between.
    EXPECT_FALSE(db().isOpen(DBFile::User));
    // The report arrives through the delegate after the call has returned, so the test has to pump
    // until it comes. The full comparison that follows makes sure nothing else was reported with
    // it.
    EXPECT_TRUE(kvtest::pumpUntil([&] { return delegate_.count("coreDataError -998") == 1; }, 30));
    EXPECT_EQ(delegate_.lines(), std::vector<std::string>{"coreDataError -998"});
}

// The file exists, so this is not a first login and no template may be copied over it. The failure
// is reported as -998, the same code as an open that fails after a copy.
TEST_F(StoreTest, AnUnreadableUserDatabaseIsReportedAndLeftAsItIs)
{
    std::filesystem::create_directories(userDBPath(kOpeningAlice).parent_path());
    { std::ofstream(userDBPath(kOpeningAlice)) << "not a database"; }
    store_->loadDataFromDatabaseForiPadWithJID(kOpeningAlice);
    EXPECT_EQ(delegate_.lines(), std::vector<std::string>{"coreDataError -998"});
    EXPECT_FALSE(db().isOpen(DBFile::User));
    // Comparing the bytes shows that the file was neither replaced nor rewritten, so whatever it
    // held is still there for its owner.
    EXPECT_EQ(dbtest::fileBytes(userDBPath(kOpeningAlice)), "not a database");
    EXPECT_FALSE(store_->userConfig()->userDBVersion().has_value());
}

// Work that was under way when the program stopped cannot go on after a restart, so loading
// rewrites those states in the file as well as in memory. The test stores one unfinished item of
// each kind and checks the status column of each table.
TEST_F(StoreTest, LoadingRepairsWhatACrashLeftBehind)
{
    storeAccount(kOpeningAlice, [](CMobileDB& db) {
        ASSERT_TRUE(db.MU_Company_InitializeData(smallCompany("c1", {{"d1", ""}}, "alice")));
        auto sending = std::make_shared<CEIMSUCMsg>();
        sending->setFromJID("bob@c1");
        sending->setMsgSubType(kMsgSubTypeSent);
        sending->setStamp(ns::Date(50.0));
        sending->setMsg("hello");
        ASSERT_GT(db.MU_SUCMsg_InsertDatawithStatus(sending.get(), kMsgStatusSending), 0);
        ASSERT_GT(db.MU_RecentMsg_InsertData(recentRow(kMsgTypeSUC, "bob@c1", kMsgStatusSending, 50.0).get()), 0);
        // Three tasks differ only in status. Their ids end in the same number, so ordering by
        // TaskID later gives the results in the order 1, 2, 3.
        for (int status : {1, 2, 3}) {
            auto task = std::make_shared<CEIMFTTask>();
            task->setTaskID("task" + std::to_string(status));
            task->setStatus(status);
            task->setTaskType(1);
            ASSERT_TRUE(db.MU_FTTask_InsertData(task.get()));
        }
        ASSERT_GE(db.MU_MUCMember_InsertDataJIDnameMUCRoleStatusenterTime("room1", "carl@c1", "Carl", 0, 100,
                                                                          ns::Date(10.0)),
                  0);
    });
    store_->loadDataFromDatabaseForiPadWithJID(kOpeningAlice);
    EXPECT_EQ(scalar("select Status from MU_SUCMsg"), std::optional<std::string>("5"));
    EXPECT_EQ(scalar("select Status from MU_RecentMsg"), std::optional<std::string>("5"));
    // Tasks 1 and 2 become 4 while task 3 keeps its 3, so the repair touches only some states. The
    // inner select is ordered so that group_concat joins the values in task order.
    EXPECT_EQ(scalar("select group_concat(Status) from (select Status from MU_FTTask order by TaskID)"),
              std::optional<std::string>("4,4,3"));
    // The member was stored with status 100, and loading moves it to 101.
    EXPECT_EQ(scalar("select Status from MU_MUCMember"), std::optional<std::string>("101"));
    ASSERT_EQ(store_->messageList()->count(), 1);
    // The object in the list must agree with the repaired row: a load that listed the rows before
    // repairing them would still show the message as sending here.
    EXPECT_EQ(store_->messageList()->objectAtIndexAs<CEIMRecentMsg>(0)->Status(), kMsgStatusFailed);
    ASSERT_EQ(recent_->recentMsgList()->count(), 1);
}

// Seven rows go in and two come out. The empty key, "-1", "0", a NULL key and a room that is not
// stored are each a reason to drop a row, and dropping deletes it from the table too.
TEST_F(StoreTest, RecentRowsWithoutAUsableKeyAreDeletedAndTheRestListedNewestFirst)
{
    storeAccount(kOpeningAlice, [](CMobileDB& db) {
        ASSERT_TRUE(db.MU_Company_InitializeData(smallCompany("c1", {{"d1", ""}}, "alice")));
        double stamp = 100.0;
        // The stamp grows before each insert, so the keys get 101 to 106 in this order: "bob@c1"
        // has 105 and "carl@c1" has 106, which puts carl first in the list.
        for (const char* key : {"", "-1", "0", "absent", "bob@c1", "carl@c1"}) {
            ASSERT_GT(db.MU_RecentMsg_InsertData(recentRow(kMsgTypeSUC, key, kMsgStatusRead, stamp += 1).get()), 0);
        }
        // A room row whose room is not stored.
        ASSERT_GT(db.MU_RecentMsg_InsertData(recentRow(kMsgTypeMUC, "lostroom", kMsgStatusRead, 50.0).get()), 0);
        // The row is inserted under the key "absent" and then set to NULL with plain SQL, because
        // the message object takes its key as a string and so cannot carry a NULL.
        ASSERT_TRUE(db.inTransaction(DBFile::User, [](DBWork& w) {
            (void)w.update("update MU_RecentMsg set MsgRecordID = NULL where MsgRecordID = 'absent'");
        }));
    });
    store_->loadDataFromDatabaseForiPadWithJID(kOpeningAlice);
    std::vector<std::string> keys;
    for (std::int32_t i = 0; i < recent_->recentMsgList()->count(); ++i)
        keys.push_back(recent_->recentMsgList()->objectAtIndexAs<CEIMRecentMsg>(i)->MsgRecordID());
    EXPECT_EQ(keys, (std::vector<std::string>{"carl@c1", "bob@c1"}));
    EXPECT_EQ(store_->messageList()->count(), 2);
    // Counting in the file shows that the unusable rows are gone for good and not merely hidden
    // from the list.
    EXPECT_EQ(scalar("select count(*) from MU_RecentMsg"), std::optional<std::string>("2"));
}

// Department ids chosen so that the rows come back (ordered by parent id) children before
// parents, parents before children, and mixed; the levels must not depend on it.
struct TreeCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> depts;  // id, parent ("" at the top)
    std::map<std::string, int> levels;
};

// Each case stores a tree, loads it and compares every department's level with a table, where a
// top department has level 1 and each step down adds one.
TEST_F(StoreTest, DepartmentLevelsComeOutRightWhateverTheOrderOfTheRows)
{
    // Ordered by parent id, the first case reads z1, w1, x1, y1, so w1 comes before its parent x1,
    // and x1 before y1. The second reads a1, b1, c1, d1, each parent ahead of its child. In the
    // third z comes before its parent b, while q comes before its child b.
    const TreeCase cases[] = {
        {"children first", {{"z1", ""}, {"y1", "z1"}, {"x1", "y1"}, {"w1", "x1"}},
         {{"z1", 1}, {"y1", 2}, {"x1", 3}, {"w1", 4}}},
        {"parents first", {{"a1", ""}, {"b1", "a1"}, {"c1", "b1"}, {"d1", "c1"}},
         {{"a1", 1}, {"b1", 2}, {"c1", 3}, {"d1", 4}}},
        {"mixed", {{"m", ""}, {"q", "m"}, {"b", "q"}, {"z", "b"}, {"a", "m"}, {"n", ""}},
         {{"m", 1}, {"q", 2}, {"b", 3}, {"z", 4}, {"a", 2}, {"n", 1}}},
    };
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        storeAccount(kOpeningAlice, [&](CMobileDB& db) {
            ASSERT_TRUE(db.MU_Company_InitializeData(smallCompany("c1", c.depts, "alice")));
        });
        replaceStore();
        store_->loadDataFromDatabaseForiPadWithJID(kOpeningAlice);
        const auto company = store_->locCorp();
        ASSERT_TRUE(company);
        // A failing ASSERT inside a lambda leaves only the lambda. The wrapper makes the test body
        // stop as well, so it does not go on with a tree already known to be wrong.
        ASSERT_NO_FATAL_FAILURE(inOwnCompany([&] {
            for (const auto& [id, level] : c.levels) {
                const auto dept = company->searchDept(id);
                ASSERT_TRUE(dept) << id;
                EXPECT_EQ(dept->Level(), level) << id;
                // The stored company has one person in each department plus the user in the first
                // one, hence two there and one elsewhere. The same rule gives the company total of
                // departments plus one checked below, for example 7 for the six departments of the
                // mixed case.
                EXPECT_EQ(dept->ContactList()->count(), id == c.depts.front().first ? 2 : 1) << id;
                EXPECT_EQ(dept->LoadStatus(), kOrgLoadLoaded) << id;
            }
            std::int32_t top = 0;
            // Adds one for each department with an empty parent: the mixed case has two, m and n,
            // and the other cases one.
            for (const auto& [id, parent] : c.depts) top += parent.empty();
            EXPECT_EQ(company->HeadDeptList()->count(), top);
        }));
        const auto me = store_->curContact();
        ASSERT_TRUE(me);
        EXPECT_EQ(me->ObjID(), "alice");
        inOwnCompany([&] {
            // Compares the pointers, so the contact must refer to the very title object the
            // company lists and not to a copy with the same id.
            EXPECT_EQ(me->Title().lock(), company->TitleList()->searchAs<CEIMTitle>("t1"));
            EXPECT_EQ(company->ContactList()->count(), static_cast<std::int32_t>(c.depts.size()) + 1);
        });
        store_->resetUserData();
        advance(1.5);
    }
}

// A department read back from the database holds every member the store has for it, so its
// members' presence counts and orders it as after a download, whatever member count the server
// had declared for it when the tree was stored.
TEST_F(StoreTest, ALoadedDepartmentCountsAndSortsItsMembersOnlineWhateverCountWasStored)
{
    struct StoredCount {
        const char* name;
        std::int32_t count;  // the member count stored for a department of three
    };
    // The department really holds three people: the one it starts with, bob and carol. Only the
    // declared count changes, and the expected results are the same for all three values.
    const StoredCount cases[] = {{"the members it holds", 3}, {"fewer than it holds", 1}, {"more than it holds", 9}};
    for (const StoredCount& c : cases) {
        SCOPED_TRACE(c.name);
        storeAccount(kOpeningAlice, [&](CMobileDB& db) {
            auto company = smallCompany("c1", {{"top", ""}, {"sub", "top"}}, "alice");
            const auto sub = company->searchDept("sub");
            const auto title = company->TitleList()->objectAtIndexAs<CEIMTitle>(0);
            addContact(company, "bob", sub, title);
            addContact(company, "carol", sub, title);
            // Set after the contacts are added, so the declared number is the one that gets stored
            // whatever the adding did to it.
            sub->setContactCount(c.count);
            ASSERT_TRUE(db.MU_Company_InitializeData(company));
        });
        replaceStore();
        store_->loadDataFromDatabaseForiPadWithJID(kOpeningAlice);
        const auto company = store_->locCorp();
        ASSERT_TRUE(company);
        std::shared_ptr<CEIMDept> top, sub;
        std::shared_ptr<CEIMContact> carol;
        inOwnCompany([&] {
            top = company->searchDept("top");
            sub = company->searchDept("sub");
            carol = company->ContactList()->searchAs<CEIMContact>("carol");
        });
        ASSERT_TRUE(top && sub && carol);
        ASSERT_EQ(inOwnCompany([&] { return sub->ContactList()->count(); }), 3);
        const auto first = [&] {
            return inOwnCompany([&] { return sub->ContactList()->objectAtIndexAs<CEIMContact>(0)->ObjID(); });
        };
        // Carol must not be first to begin with, or finding her first after she comes online would
        // prove nothing about the sorting.
        ASSERT_NE(first(), "carol");

        // One member coming online has to count in her own department and in the total of the
        // department above: sub shows 1 in both its counts and top shows 1 in its total.
        updateOnlineStatusresource(*carol, kPresenceOnline, "pip");
        EXPECT_EQ(sub->OnlineContactCount(), 1);
        EXPECT_EQ(sub->OnlineTotalContactCount(), 1);
        EXPECT_EQ(top->OnlineTotalContactCount(), 1);
        EXPECT_EQ(first(), "carol") << "online first";
        // Going offline has to undo the same steps, bringing the totals of both departments back
        // to 0 and not below.
        updateOnlineStatusresource(*carol, kPresenceOffline, "");
        EXPECT_EQ(sub->OnlineTotalContactCount(), 0);
        EXPECT_EQ(top->OnlineTotalContactCount(), 0);
        store_->resetUserData();
        advance(1.5);
    }
}

// At a first login the home screen reads the new account's database while the organisation
// download runs; when the download has already placed the user's contact in its department, the
// read keeps that contact: it stays the current one, its department lists it once and counts it
// online, and the tree stored afterwards links it to its department.
TEST_F(StoreTest, TheUsersContactPlacedByTheDownloadStaysWhenTheNewDatabaseIsReadAfter)
{
    KSError error;
    (void)store_->loadUserDatabaseFileWithJIDclientReserror(kOpeningAlice, std::nullopt, &error);
    // The first open runs beside the caller, so the test waits for it to finish before it logs in
    // and merges the download.
    ASSERT_TRUE(kvtest::pumpUntil([&] { return db().isOpen(DBFile::User); }, 30));
    auto login = std::make_shared<CEIMLoginInfo>();
    login->setJID(kOpeningAlice);
    login->setAccount("alice@acme");
    login->setName("Alice");
    store_->saveLoginInfo(login);

    // Stands in for the download that finished first: it puts alice and bob into "d1" while the
    // account's database still holds nothing.
    ASSERT_TRUE(mergeOneDeptOrganisation(store_->locCorp(), {"Engineering", "2", "0", ""}, {"alice", "bob"}));
    const auto placed = store_->curContact();
    ASSERT_TRUE(placed && placed->Dept().lock());

    store_->loadDataFromDatabaseForiPadWithJID(kOpeningAlice);
    const auto company = store_->locCorp();
    const auto dept = inOwnCompany([&] { return company->searchDept("d1"); });
    ASSERT_TRUE(dept);
    // The pointer must be the same as before the read. An equal id would not be enough, since a
    // new object for alice would lose the department the download gave her.
    EXPECT_EQ(store_->curContact().get(), placed.get());
    inOwnCompany([&] {
        EXPECT_EQ(company->ContactList()->searchAs<CEIMContact>("alice").get(), placed.get());
        EXPECT_EQ(dept->ContactList()->searchAs<CEIMContact>("alice").get(), placed.get());
        // Alice and bob make two. If the read had added the user's contact again, there would be
        // three.
        EXPECT_EQ(dept->ContactList()->count(), 2);
    });

    updateOnlineStatusresource(*placed, kPresenceOnline, "pad");
    EXPECT_EQ(dept->OnlineContactCount(), 1);
    EXPECT_EQ(dept->OnlineTotalContactCount(), 1);

    store_->saveCompanyData(company);
    EXPECT_EQ(scalar("select DeptID from MU_Contact where UserID = 'alice'"), std::optional<std::string>("d1"));
}

// A colleague the company lists before the account's database is read: bare, as a message's
// sender (and the user's own contact, made at login) is listed; placed by the organisation
// download, which a second start runs beside the read; or not at all. The read keeps the listed
// object (messages and screens hold it already) and gives it what only the database holds: its
// department, title and place when it has none, the photo name and the signature, which the
// organisation document does not carry, and to a department the download listed, the expanded
// state the user left it in, which the tree stored next keeps.
TEST_F(StoreTest, TheDatabaseReadCompletesWhatTheCompanyListedBeforeIt)
{
    enum class Listed { Bare, ByDownload, No };
    struct ListedCase {
        const char* name;
        Listed listed;
    };
    const ListedCase cases[] = {{"listed bare", Listed::Bare}, {"placed by a download", Listed::ByDownload}, {"not listed", Listed::No}};
    for (const ListedCase& c : cases) {
        SCOPED_TRACE(c.name);
        storeAccount(kOpeningAlice, [&](CMobileDB& db) {
            auto company = smallCompany("c1", {{"d1", ""}}, "alice");
            const auto d1 = company->searchDept("d1");
            d1->setIsExpended(true);
            addContact(company, "bob", d1, company->TitleList()->objectAtIndexAs<CEIMTitle>(0));
            std::int32_t order = 0;
            // The orders become 1, 2 and 3, the same ones the merged download gives these users,
            // so bob's expected order is 3 in all three cases.
            for (const char* uid : {"u-d1", "alice", "bob"}) company->searchContact(uid)->setFOrder(++order);
            ASSERT_TRUE(db.MU_Company_InitializeData(company));
            // The signature and the photo are written by calls of their own after the company, the
            // photo through bob's card. Neither is in the merged document, so their later presence
            // shows they came from the database.
            const auto bob = company->searchContact("bob");
            bob->setSignature("Out of office");
            ASSERT_TRUE(db.MU_Contact_UpdateSignatureWithArray({bob}));
            auto card = std::make_shared<CEIMvCard>();
            card->setJID("bob@c1");
            card->setPhotoFilePath("bob@c1.jpg");
            ASSERT_TRUE(db.MU_vCard_InsertData(card));
        });
        replaceStore();
        KSError error;
        ASSERT_TRUE(store_->loadUserDatabaseFileWithJIDclientReserror(kOpeningAlice, std::nullopt, &error));
        store_->saveLoginInfo(loginRecord(kOpeningAlice, "alice"));
        const auto me = store_->curContact();  // listed bare too, until the read or the download
        ASSERT_TRUE(me);
        std::shared_ptr<CEIMContact> before;
        if (c.listed == Listed::Bare) before = store_->contactnamecreateNewIfNotExist("bob@c1", std::string("Bob"), true);
        if (c.listed == Listed::ByDownload) {
            ASSERT_TRUE(mergeOneDeptOrganisation(store_->locCorp(), {"Dept d1", "3", "3", "Person "}, {"u-d1", "alice", "bob"}));
            before = ns::synchronized(*store_->locCorp(), [&] { return store_->locCorp()->searchContact("bob"); });
        }
        // Checks the setup itself: the first two cases must have produced an object to compare
        // with, and the third must not have.
        ASSERT_EQ(before != nullptr, c.listed != Listed::No);

        store_->loadDataFromDatabaseForiPadWithJID(kOpeningAlice);
        const auto company = store_->locCorp();
        std::unique_lock tree(company->objectLock());  // the published tree is read under its lock
        const auto d1 = company->searchDept("d1");
        const auto bob = company->searchContact("bob");
        ASSERT_TRUE(d1 && bob);
        if (before) {
            EXPECT_EQ(bob.get(), before.get()) << "the object listed before is kept";
        }
        // u-d1, alice and bob, however bob came to be listed. A higher number would mean the read
        // had listed someone a second time beside the existing object.
        EXPECT_EQ(company->ContactList()->count(), 3);
        EXPECT_EQ(store_->curContact().get(), me.get()) << "the user's contact made at login is kept";
        EXPECT_EQ(me->Dept().lock().get(), d1.get());
        EXPECT_EQ(bob->Dept().lock().get(), d1.get());
        EXPECT_EQ(d1->searchContact("bob").get(), bob.get());
        EXPECT_EQ(d1->ContactList()->count(), 3);
        EXPECT_EQ(bob->Title().lock().get(), company->TitleList()->searchAs<CEIMTitle>("t1").get());
        EXPECT_EQ(bob->FOrder(), 3);
        EXPECT_EQ(bob->PhotoName(), std::optional<std::string>("bob@c1.jpg"));
        EXPECT_EQ(bob->Signature(), "Out of office");
        EXPECT_TRUE(d1->IsExpended());
        tree.unlock();

        // Saving writes the combined tree back, so the queries below show that the expanded state
        // and bob's department and order last beyond this session.
        store_->saveCompanyData(company);
        EXPECT_EQ(scalar("select ExpandStatus from MU_Dept where DeptID = 'd1'"), std::optional<std::string>("1"));
        EXPECT_EQ(scalar("select DeptID || ' ' || FOrder from MU_Contact where UserID = 'bob'"), std::optional<std::string>("d1 3"));
        store_->resetUserData();
        advance(1.5);
    }
}

// A partner's department read back from the database holds every member the store has for it,
// as the own company's do: it is loaded, so its members' presence counts in it, whatever member
// count was stored for it (the partner download stores none) and in the department of no
// department too.
TEST_F(StoreTest, APartnersDepartmentsReadBackCountTheirMembersOnline)
{
    struct PartnerCount {
        const char* name;
        std::int32_t count;  // stored for a department of two
    };
    const PartnerCount cases[] = {{"none, as the partner download stores it", 0}, {"the members it holds", 2}, {"more than it holds", 5}};
    for (const PartnerCount& c : cases) {
        SCOPED_TRACE(c.name);
        storeAccount(kOpeningAlice, [&](CMobileDB& db) {
            ASSERT_TRUE(db.MU_Company_InitializeData(smallCompany("c1", {{"d1", ""}}, "alice")));
            setMUConfig(db, 4, "12");
            auto partner = std::make_shared<CEIMunCompany>();
            partner->setObjID("p1");
            partner->setOrgVersion("3");
            ASSERT_TRUE(db.MU_unCompany_InitializeDatacompanyVer({partner}, std::string("12")));
            auto title = std::make_shared<CEIMunTitle>();
            title->setObjID("pt");
            title->setCompany(partner);
            partner->TitleList()->appendaKey(title, "pt");
            // "0" is the department for people without one. Its stored count stays 0 in every case
            // although z is in it, so it also covers a count lower than the real number.
            for (const char* id : {"0", "pd"}) {
                auto dept = std::make_shared<CEIMunDept>();
                dept->setObjID(id);
                dept->setCompany(partner);
                dept->setContactCount(std::string(id) == "pd" ? c.count : 0);
                partner->AllDeptList()->appendaKey(dept, id);
            }
            const std::pair<const char*, const char*> members[] = {{"x", "pd"}, {"y", "pd"}, {"z", "0"}};
            for (const auto& [uid, deptId] : members) {
                auto contact = std::make_shared<CEIMunContact>();
                contact->setObjID(uid);
                contact->setJID(std::string(uid) + "@p1");
                contact->setCompany(partner);
                const auto dept = partner->searchDept(deptId);
                contact->setDept(dept);
                contact->setTitle(title);
                // A contact goes under its id into three lists, those of its department, its title
                // and the company, besides its own links to them.
                dept->ContactList()->appendaKey(contact, uid);
                title->ContactList()->appendaKey(contact, uid);
                partner->ContactList()->appendaKey(contact, uid);
            }
            ASSERT_TRUE(db.MU_unContact_InsertData(partner));
        });
        replaceStore();
        store_->loadDataFromDatabaseForiPadWithJID(kOpeningAlice);
        std::shared_ptr<CEIMunCompany> partner;
        store_->fetchUnCorp([&](KSUnCorp& partners) {
            if (!partners.unCorpList().empty()) partner = partners.unCorpList().front();
        });
        ASSERT_TRUE(partner);
        // y is read after x: coming online puts it first.
        const std::pair<const char*, const char*> online[] = {{"y", "pd"}, {"z", "0"}};
        for (const auto& [uid, deptId] : online) {
            SCOPED_TRACE(uid);
            const std::lock_guard tree(partner->objectLock());  // the partner's lists are read under its lock
            const auto dept = partner->searchDept(deptId);
            const auto contact = partner->searchContact(uid);
            ASSERT_TRUE(dept && contact);
            EXPECT_EQ(contact->Dept().lock().get(), dept.get());
            EXPECT_EQ(dept->LoadStatus(), kOrgLoadLoaded);
            EXPECT_TRUE(dept->LoadUser());
            // In "pd" the loaded order is x, y, so y coming online must both raise the count to 1
            // and move it to index 0. In "0" z is alone, so there only the count tells something.
            updateOnlineStatusresource(*contact, kPresenceOnline, "pip");
            EXPECT_EQ(dept->OnlineContactCount(), 1);
            EXPECT_EQ(dept->getContactByIndex(0).get(), contact.get()) << "online first";
        }
        store_->resetUserData();
        advance(1.5);
    }
}

// Two departments that are each other's parent have no path to the top, so a walk up the parents
// would not end by itself. Loading must finish, keep the rest of the tree right and still find
// both departments by id.
TEST_F(StoreTest, ADepartmentLoopInTheStoredRowsIsLeftUnattachedInsteadOfHanging)
{
    storeAccount(kOpeningAlice, [&](CMobileDB& db) {
        ASSERT_TRUE(db.MU_Company_InitializeData(smallCompany("c1", {{"top", ""}, {"p", "top"}, {"q", "p"}}, "alice")));
        // The tree is stored sound, as top, p, q from the top down. Changing p's parent to q
        // closes the loop p to q to p and cuts both off from top.
        ASSERT_TRUE(db.inTransaction(DBFile::User, [](DBWork& w) {
            (void)w.update("update MU_Dept set ParentDeptID = 'q' where DeptID = 'p'");
        }));
    });
    store_->loadDataFromDatabaseForiPadWithJID(kOpeningAlice);
    const auto company = store_->locCorp();
    ASSERT_TRUE(company);
    inOwnCompany([&] {
        EXPECT_EQ(company->searchDept("top")->Level(), 1);
        EXPECT_TRUE(company->searchDept("p"));
        EXPECT_TRUE(company->searchDept("q"));
    });
}

// The two partners differ in their organisation version: p1 has "3" and p2 has none. That decides
// whether a partner counts as loaded or as failed, and p2 must still be listed although nothing of
// it was loaded.
TEST_F(StoreTest, PartnerCompaniesAreLoadedWithTheirPeopleAndWithoutAVersionAsNothingLoaded)
{
    storeAccount(kOpeningAlice, [](CMobileDB& db) {
        ASSERT_TRUE(db.MU_Company_InitializeData(smallCompany("c1", {{"d1", ""}}, "alice")));
        setMUConfig(db, 4, "12");
        auto known = std::make_shared<CEIMunCompany>();
        known->setObjID("p1");
        known->setName("Partner one");
        known->setOrgVersion("3");
        auto unknown = std::make_shared<CEIMunCompany>();
        unknown->setObjID("p2");
        unknown->setName("Partner two");
        ASSERT_TRUE(db.MU_unCompany_InitializeDatacompanyVer({known, unknown}, std::string("12")));
        auto dept = std::make_shared<CEIMunDept>();
        dept->setObjID("pd");
        dept->setName("Sales");
        dept->setCompany(known);
        known->AllDeptList()->appendaKey(dept, "pd");
        known->HeadDeptList()->appendaKey(dept, "pd");
        auto title = std::make_shared<CEIMunTitle>();
        title->setObjID("pt");
        title->setName("Seller");
        title->setCompany(known);
        known->TitleList()->appendaKey(title, "pt");
        for (const char* uid : {"x", "y"}) {
            auto c = std::make_shared<CEIMunContact>();
            c->setObjID(uid);
            c->setName(uid);
            c->setJID(std::string(uid) + "@p1");
            c->setCompany(known);
            c->setDept(dept);
            c->setTitle(title);
            dept->ContactList()->appendaKey(c, uid);
            title->ContactList()->appendaKey(c, uid);
            known->ContactList()->appendaKey(c, uid);
        }
        dept->setContactCount(2);
        // People are stored for p1 alone, so p2 has a row in the company table but no contacts.
        ASSERT_TRUE(db.MU_unContact_InsertData(known));
    });
    store_->loadDataFromDatabaseForiPadWithJID(kOpeningAlice);
    const auto partners = store_->unCorp();
    EXPECT_EQ(partners->loadStatus(), kOrgLoadLoaded);
    std::map<std::string, std::shared_ptr<CEIMunCompany>> byId;
    store_->fetchUnCorp([&](KSUnCorp& store) {
        // The shared pointers are copied out inside the callback, so the companies can be checked
        // after it has returned.
        for (const auto& c : store.unCorpList()) byId[c->ObjID()] = c;
    });
    ASSERT_EQ(byId.size(), 2u);
    EXPECT_EQ(byId["p1"]->LoadStatus(), kOrgLoadLoaded);
    EXPECT_TRUE(byId["p1"]->LoadUser());
    EXPECT_EQ(byId["p1"]->ContactCount(), 2);
    EXPECT_EQ(byId["p2"]->LoadStatus(), kOrgLoadFailed);
    EXPECT_FALSE(byId["p2"]->LoadUser());
    // The partner is the store's now: its lists are read under its lock.
    const auto& p1 = *byId["p1"];
    const auto dept = ns::synchronized(p1, [&] { return p1.searchDept("pd"); });
    ASSERT_TRUE(dept);
    ns::synchronized(p1, [&] {
        EXPECT_EQ(dept->ContactList()->count(), 2);
        EXPECT_EQ(dept->LoadStatus(), kOrgLoadLoaded);
        // Nothing above adds a department "0" to this partner, yet one must be there after the
        // load, as the place for people without a department.
        EXPECT_TRUE(p1.searchDept("0"));
    });
    const auto x = ns::synchronized(p1, [&] { return p1.ContactList()->searchAs<CEIMunContact>("x"); });
    ASSERT_TRUE(x);
    // The contact's title must be the object in the partner's own title list, which shows that the
    // links were joined up again and not filled with separate copies.
    EXPECT_EQ(x->Title().lock(), ns::synchronized(p1, [&] { return p1.TitleList()->searchAs<CEIMTitle>("pt"); }));
}

// Reads the files from outside the program, with the shell and the database key, so the checks do
// not depend on the store's own reading code. Both the system and the user database are covered.
TEST_F(StoreTest, TheKeyedShellReadsTheRowsTheStoreWrote)
{
    storeAccount(kOpeningAlice, [](CMobileDB& db) {
        ASSERT_TRUE(db.MU_Company_InitializeData(smallCompany("c1", {{"d1", ""}}, "alice")));
        ASSERT_GT(db.MU_RecentMsg_InsertData(recentRow(kMsgTypeSUC, "bob@c1", kMsgStatusSending, 10.0).get()), 0);
    });
    store_->initSystemData(1);
    store_->loadDataFromDatabaseForiPadWithJID(kOpeningAlice);
    store_->setServiceConfigvalue(1, 2);
    store_->setServiceConfigvalue(3, 0);
    const std::string key = "PRAGMA key='" + DBKey::databaseKey() + "'; ";
    {
        const auto [rc, out] = dbtest::shell(systemDBPath(), key + "select ConfigValue from MS_Config where ConfigID in (1, 4) order by ConfigID;");
        EXPECT_EQ(rc, 0) << out;
        // Row 1 is the version and row 4 the value 2 that was set above; the order by clause keeps
        // them in that sequence.
        EXPECT_EQ(rowsOf(out), "2.1.1\n2\n");
    }
    {
        const auto [rc, out] = dbtest::shell(userDBPath(kOpeningAlice), key +
                                                                     "select MsgRecordID, Status from MU_RecentMsg; "
                                                                     "select ConfigValue from MU_Config where ConfigID = 5;");
        EXPECT_EQ(rc, 0) << out;
        // The message was stored as sending and shows 5 here because the load repaired it, and the
        // second line is the 0 set above. The bar is the shell's separator between columns.
        EXPECT_EQ(rowsOf(out), "bob@c1|5\n0\n");
    }
    // Without the key the files read as no database at all.
    const auto [rc, out] = dbtest::shell(userDBPath(kOpeningAlice), "select count(*) from MU_RecentMsg;");
    // Only the message is checked, since the point is that the same file is refused as a database
    // when no key is given.
    EXPECT_NE(out.find("not a database"), std::string::npos) << out;
}
