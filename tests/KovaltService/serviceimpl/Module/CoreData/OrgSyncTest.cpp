// Sync notes the server pushes while the user is logged in: mail counts, changes of the own
// organisation applied to the tree, the database and the screens, the delayed partner-list
// request and the end of the login download's sync step; and group messages, which find no
// group in this client.
#include "tests/KovaltService/serviceimpl/Module/CoreData/DirectoryFixture.h"

#include <chrono>
#include <set>
#include <thread>

#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/OrgRecords.h"

using dirtest::DirectoryTest;

namespace {

class OrgSyncTest : public DirectoryTest {
public:
    // Posts a sync note filled by `fill`, as the answer to a request with `action`.
    void sync(const std::function<void(EIM_SyncInfo&)>& fill, const std::string& action = "")
    {
        auto info = std::make_shared<EIM_SyncInfo>();
        fill(*info);
        post(kNCSyncMsgNotification, 0, info, EIM_StringRecord::make(action));
    }
    static std::shared_ptr<EIM_Sync_DeptUpdate> deptChange(std::uint8_t action, const std::string& id,
                                                           const std::string& parent, const std::string& sortIds)
    {
        auto c = std::make_shared<EIM_Sync_DeptUpdate>();
        c->setActionType(action);
        c->setDeptID(id);
        c->setDeptName("Dept " + id);
        c->setParentDeptID(parent);
        c->setDeptSortIDs(sortIds);
        return c;
    }
    void deptSync(std::uint8_t action, const std::string& id, const std::string& parent, const std::string& sortIds,
                  const std::string& version)
    {
        sync([&](EIM_SyncInfo& s) {
            s.setOrgUpdateFlag(kOrgUpdateDept);
            s.setOrgVersion(version);
            s.setOrg_DeptUpdate(deptChange(action, id, parent, sortIds));
        });
    }
    static std::string idsOf(const CEIMList& list)
    {
        std::string ids;
        for (std::int32_t i = 0; i < list.count(); ++i) {
            const auto unit = list.objectAtIndexAs<CEIMOrg>(i);
            ids += (ids.empty() ? "" : ",") + unit->ObjID() + ":" + std::to_string(unit->FOrder());
        }
        return ids;
    }
};

}  // namespace

TEST_F(OrgSyncTest, AMailNoteMovesTheCountAndEndsTheNote)
{
    store_->setMailUnreadCount(5);
    sync(
        [](EIM_SyncInfo& s) {
            s.setMail(true);
            s.setMailType(3);
            s.setMailIds("m1,m2");
            s.setOrgUpdateFlag(kOrgUpdateTitle);
            auto title = std::make_shared<EIM_Sync_TitleUpdate>();
            title->setActionType(kSyncActionNew);
            title->setTitleID("t9");
            title->setTitleSortIDs("t9,t1");
            s.setOrg_TitleUpdate(title);
        },
        "needFinishAction");
    EXPECT_EQ(store_->mailUnreadCount(), 3);
    EXPECT_EQ(events_.lines(), std::vector<std::string>{"updateUnreadMailCount 3"});
    EXPECT_FALSE(company()->TitleList()->search("t9"));

    // The login download's query with nothing else to say finishes its step.
    sync([](EIM_SyncInfo&) {}, "needFinishAction");
    EXPECT_EQ(events_.count("step 4 YES"), 1u);
    // A failed note is ignored whole.
    post(kNCSyncMsgNotification, 1, std::make_shared<EIM_SyncInfo>(), EIM_StringRecord::make("needFinishAction"));
    EXPECT_EQ(events_.count("step 4 YES"), 1u);
}

TEST_F(OrgSyncTest, TitleChangesOfEachActionType)
{
    struct Step {
        std::uint8_t action;
        const char* id;
        const char* sortIds;
        const char* titles;    // TitleList afterwards, "id:FOrder"
        const char* reported;  // the change reported, or "" for none
    };
    const Step steps[] = {
        {kSyncActionNew, "t2", "t2,t1", "t2:1,t1:2", "didReceiveOrgChangeMessage 8 nil"},
        {kSyncActionModify, "t2", "t1,t2", "t2:1,t1:2", ""},
        {kSyncActionSort, "t2", "t1,t2", "t2:1,t1:2", ""},
        {kSyncActionStop, "t2", "", "t1:1", "didReceiveOrgChangeMessage 10 nil"},
        {kSyncActionStop, "nope", "", "t1:1", ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.action) + " " + step.id);
        events_.clear();
        sync([&](EIM_SyncInfo& s) {
            s.setOrgUpdateFlag(kOrgUpdateTitle);
            s.setOrgVersion("99");
            auto title = std::make_shared<EIM_Sync_TitleUpdate>();
            title->setActionType(step.action);
            title->setTitleID(step.id);
            title->setTitleName("Title " + std::string(step.id));
            title->setTitleSortIDs(step.sortIds);
            s.setOrg_TitleUpdate(title);
        });
        EXPECT_EQ(idsOf(*company()->TitleList()), step.titles);
        EXPECT_EQ(events_.count(step.reported), std::string(step.reported).empty() ? 0u : 1u);
        // Title changes never move the organisation version.
        EXPECT_EQ(store_->userConfig()->orgVersion(), std::optional<std::string>("7"));
    }
    EXPECT_EQ(scalar("select Status from MU_Title where TitleID = 't2'"), std::optional<std::string>("2"));
}

TEST_F(OrgSyncTest, DepartmentsCreatedRenamedMovedAndDeleted)
{
    // The company has the department of no department, "0".
    auto undefined = std::make_shared<CEIMLocDept>();
    undefined->setObjID("0");
    undefined->setCompany(company());
    if (!company()->searchDept("0")) company()->AllDeptList()->appendaKey(undefined, "0");

    deptSync(kSyncActionNew, "12", "0", "12,d2", "8");
    EXPECT_EQ(idsOf(*company()->HeadDeptList()), "0:1,12:2,d2:3");
    EXPECT_TRUE(company()->searchDept("d1"));  // left out of the top level, still known
    EXPECT_EQ(company()->searchDept("12")->Level(), 1);
    EXPECT_EQ(store_->userConfig()->orgVersion(), std::optional<std::string>("8"));
    EXPECT_EQ(scalar("select configValue from MU_Config where configID = 2"), std::optional<std::string>("8"));
    EXPECT_EQ(scalar("select Name from MU_Dept where DeptID = '12'"), std::optional<std::string>("Dept 12"));
    EXPECT_EQ(events_.count("didReceiveOrgChangeMessage 4 nil"), 1u);

    // Two children under 12, then one renamed under the same parent with a sort list that
    // leaves the other out.
    deptSync(kSyncActionNew, "k1", "12", "k1", "9");
    deptSync(kSyncActionNew, "k2", "12", "k1,k2", "10");
    const auto twelve = company()->searchDept("12");
    EXPECT_EQ(idsOf(*twelve->ChildDeptList()), "k1:1,k2:2");
    EXPECT_EQ(company()->searchDept("k2")->Level(), 2);
    deptSync(kSyncActionModify, "k1", "12", "k1", "11");
    EXPECT_EQ(idsOf(*twelve->ChildDeptList()), "k1:1");
    EXPECT_EQ(company()->searchDept("k1")->Name(), "Dept k1");
    EXPECT_TRUE(company()->searchDept("k2"));
    EXPECT_EQ(events_.count("didReceiveOrgChangeMessage 5 nil"), 1u);

    // A move below itself would loop: only the name changes.
    deptSync(kSyncActionModify, "12", "k1", "12", "12");
    EXPECT_EQ(company()->searchDept("12")->ParentDept().lock(), nullptr);
    EXPECT_EQ(company()->searchDept("k1")->ParentDept().lock(), twelve);

    // Moving k1 to the top level and deleting 12.
    deptSync(kSyncActionModify, "k1", "0", "12,k1", "13");
    EXPECT_EQ(idsOf(*company()->HeadDeptList()), "0:1,12:2,k1:3");
    EXPECT_EQ(company()->searchDept("k1")->Level(), 1);
    EXPECT_EQ(idsOf(*twelve->ChildDeptList()), "");
    deptSync(kSyncActionStop, "12", "0", "", "14");
    EXPECT_EQ(idsOf(*company()->HeadDeptList()), "0:1,k1:2");
    EXPECT_EQ(twelve->Status(), kOrgStatusRemoved);
    EXPECT_EQ(events_.count("didReceiveOrgChangeMessage 6 nil"), 1u);

    deptSync(kSyncActionSort, "", "0", "k1,0", "15");
    EXPECT_EQ(idsOf(*company()->HeadDeptList()), "0:1,k1:2");
    EXPECT_EQ(events_.count("didReceiveOrgChangeMessage 7 nil"), 1u);
}

TEST_F(OrgSyncTest, AStoppedColleagueLeavesItsUnitsAndGroupsAndTheOthersMoveUp)
{
    // Positions 1 to 6 in the company; e2 at 5 is stopped already.
    const auto d2 = company()->searchDept("d2");
    const auto title = company()->TitleList()->searchAs<CEIMTitle>("t1");
    for (const char* uid : {"e1", "e2", "e3"}) addContact(company(), uid, d2, title);
    const char* order[] = {"u-d1", "u-d2", "alice", "e1", "e2", "e3"};
    for (int i = 0; i < 6; ++i) colleague(order[i])->setFOrder(i + 1);
    colleague("e2")->setStatus(kContactStatusStopped);
    auto group = std::make_shared<CEIMGroup>();
    group->setObjID("g1");
    group->setLoadStatus(kOrgLoadLoaded);
    for (const char* uid : {"e1", "u-d1"}) group->ContactList()->appendaKey(colleague(uid), uid);
    store_->fetchUdefGroup([&](KSUdefGroup& s) { s.groupList().push_back(group); });

    sync([](EIM_SyncInfo& s) {
        s.setOrgUpdateFlag(kOrgUpdateUser);
        s.setOrgVersion("8");
        auto user = std::make_shared<EIM_Sync_UserUpdate>();
        user->setActionType(kSyncActionStop);
        user->setUserID("e1");
        s.setOrg_UserUpdate(user);
    });
    const auto e1 = colleague("e1");
    ASSERT_TRUE(e1);  // kept in the company's list
    EXPECT_EQ(e1->Status(), kContactStatusStopped);
    EXPECT_FALSE(d2->ContactList()->search("e1"));
    EXPECT_FALSE(title->ContactList()->search("e1"));
    EXPECT_EQ(e1->Dept().lock(), nullptr);
    const int expected[] = {1, 2, 3, 4, 5, 5};  // e1 keeps 4, stopped e2 keeps 5, e3 moves up
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(order[i]);
        EXPECT_EQ(colleague(order[i])->FOrder(), expected[i]);
    }
    EXPECT_EQ(group->ContactList()->count(), 1);
    EXPECT_EQ(group->ContactCount(), 1);
    EXPECT_EQ(events_.count("didUpdateUdefGroupList"), 1u);
    EXPECT_EQ(events_.count("didReceiveOrgChangeMessage 2 e1"), 1u);
    EXPECT_EQ(store_->userConfig()->orgVersion(), std::optional<std::string>("8"));

    // Created and changed colleagues are asked for; sorting is not supported.
    for (std::uint8_t action : {kSyncActionNew, kSyncActionModify, kSyncActionSort}) {
        sync([&](EIM_SyncInfo& s) {
            s.setOrgUpdateFlag(kOrgUpdateUser);
            auto user = std::make_shared<EIM_Sync_UserUpdate>();
            user->setActionType(action);
            user->setUserID("n1");
            user->setCompanyOrder(9);
            s.setOrg_UserUpdate(user);
        });
    }
    std::set<int> userTypes;
    for (const auto& asked : commands<NetCmd_GetContactData>()) {
        userTypes.insert(asked->userType());
        EXPECT_EQ(asked->userID(), "n1");
        EXPECT_EQ(asked->companyOrder(), 9);
    }
    EXPECT_EQ(userTypes, (std::set<int>{4, 5}));
}

TEST_F(OrgSyncTest, AChangedPartnerListIsAskedForThreeSecondsLaterBeforeTheRest)
{
    sync([](EIM_SyncInfo& s) {
        s.setunList(true);
        s.setCorpInfo(true);
        s.setFile(true);
        s.setSids("s1,s2");
    });
    EXPECT_EQ(store_->unCorp()->loadStatus(), kOrgLoadLoading);
    EXPECT_TRUE(commands<NetCmd_GetUnCorpList>().empty());
    EXPECT_TRUE(commands<NetCmd_GetCompanyInfo>().empty());
    advance(3.0);
    // The delayed steps run on the global queue; wait for them with a time bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (commands<NetCmd_PollFileBySids>().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_FALSE(commands<NetCmd_PollFileBySids>().empty());
    EXPECT_EQ(commands<NetCmd_PollFileBySids>()[0]->sids(), "s1,s2");
    EXPECT_FALSE(commands<NetCmd_GetUnCorpList>().empty());
    EXPECT_FALSE(commands<NetCmd_GetCompanyInfo>().empty());
}

TEST_F(OrgSyncTest, GroupMessagesFindNoGroupAndStoreNothing)
{
    auto msg = std::make_shared<CEIMKVGroupMsg>();
    msg->setgroupID("kg1");
    msg->setmsgID("m1");
    msg->setMsg("hello");
    msg->setMsgSubType(kMsgSubTypeReceived);
    msg->setFromJID("u-d1@c1");
    EXPECT_FALSE(store_->saveGroupMessage(msg));
    EXPECT_EQ(scalar("select count(*) from MU_KVGroupMsg"), std::optional<std::string>("0"));
    EXPECT_EQ(store_->messageList()->count(), 0);
    advance(1.0);
    EXPECT_TRUE(events_.lines().empty());
}
