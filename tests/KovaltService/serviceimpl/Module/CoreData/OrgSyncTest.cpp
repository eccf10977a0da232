// Sync notes through the engine and the loopback IM server: mail counts, changes of the own
// organisation applied to the tree, the database and the screens, the delayed partner-list
// request and the end of the login download's sync step; and group messages, which find no
// group in this client.
#include <gtest/gtest.h>

#include <set>

#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "tests/KovaltService/serviceimpl/Module/CoreData/OnlineStoreFixture.h"
#include "tests/support/EngineTestSupport.h"

namespace storetest {
namespace {

class OrgSyncTest : public OnlineStoreTest {
protected:
    void SetUp() override
    {
        OnlineStoreTest::SetUp();
        if (HasFatalFailure()) return;
        openAccount();
        markCommands();
        delegate_.clear();
    }
    // Asks the server for its notes with `action`; the server answers with `note` (a whole
    // answer when `refused`), and the store handles it.
    bool query(const std::string& action, const std::string& note, bool refused = false)
    {
        answer({{"tavor:sync", refused ? "<iq type='error' id='{id}'><error code='503' type='cancel'/></iq>"
                                       : "<iq type='result' id='{id}'><query xmlns='tavor:sync'>" + note +
                                             "</query></iq>"}});
        return handledAfter(kNCSyncMsgNotification, [&] {
            auto request = std::make_shared<NetCmd_GetSyncMsg>();
            request->setaction(action);
            ASSERT_GE(center_->excuteCmd(request), 0);
        });
    }
    // A pushed change of the own organisation at `version`: "<dept type='update' ...>".
    bool orgChange(const std::string& change, const std::string& version)
    {
        return pushSync("<dept type='update' ver='" + version + "'>" + change + "</dept>");
    }
    // "id:FOrder" of each unit of `list`, a list of the own company's directory, in list order.
    std::string idsOf(const std::shared_ptr<CEIMList>& list)
    {
        return inOwnCompany([&] {
            std::string ids;
            for (std::int32_t i = 0; i < list->count(); ++i) {
                const auto unit = list->objectAtIndexAs<CEIMOrg>(i);
                ids += (ids.empty() ? "" : ",") + unit->ObjID() + ":" + std::to_string(unit->FOrder());
            }
            return ids;
        });
    }
};

TEST_F(OrgSyncTest, AMailNoteMovesTheCountAndEndsTheNote)
{
    store_->setMailUnreadCount(5);
    ASSERT_TRUE(query("needFinishAction", "<mail type='read'><ids>m1,m2</ids></mail><dept type='update' ver='9'>"
                                          "<title action='new' id='t9'>t9,t1</title></dept>"));
    EXPECT_EQ(store_->mailUnreadCount(), 3);
    EXPECT_EQ(delegate_.lines(), std::vector<std::string>{"updateUnreadMailCount 3"});
    EXPECT_FALSE(inOwnCompany([&] { return company()->TitleList()->search("t9"); }));

    // The login download's query with nothing else to say finishes its step.
    ASSERT_TRUE(query("needFinishAction", ""));
    EXPECT_EQ(delegate_.count("step 4 YES"), 1u);
    // A refused query is ignored whole.
    ASSERT_TRUE(query("needFinishAction", "", true));
    EXPECT_EQ(delegate_.count("step 4 YES"), 1u);
}

TEST_F(OrgSyncTest, TitleChangesOfEachActionType)
{
    struct Step {
        const char* change;
        const char* titles;    // TitleList afterwards, "id:FOrder"
        const char* reported;  // the change reported, or "" for none
    };
    const Step steps[] = {
        {"<title action='new' id='t2' name='Title t2'>t2,t1</title>", "t2:1,t1:2", "didReceiveOrgChangeMessage 8 nil"},
        {"<title action='modify' id='t2' name='Lead'>t1,t2</title>", "t2:1,t1:2", ""},
        {"<title action='sort' id='t2'>t1,t2</title>", "t2:1,t1:2", ""},
        {"<title action='stop' id='t2'/>", "t1:1", "didReceiveOrgChangeMessage 10 nil"},
        {"<title action='stop' id='nope'/>", "t1:1", ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        delegate_.clear();
        ASSERT_TRUE(orgChange(step.change, "99"));
        EXPECT_EQ(idsOf(company()->TitleList()), step.titles);
        EXPECT_EQ(delegate_.count(step.reported), std::string(step.reported).empty() ? 0u : 1u);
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
    inOwnCompany([&] {
        if (!company()->searchDept("0")) company()->AllDeptList()->appendaKey(undefined, "0");
    });
    const auto dept = [](const char* action, const std::string& id, const std::string& parent, const std::string& sortIds) {
        return std::string("<dept action='") + action + "' id='" + id + "' name='Dept " + id + "' parentdept='" + parent +
               "'>" + sortIds + "</dept>";
    };

    ASSERT_TRUE(orgChange(dept("new", "12", "0", "12,d2"), "8"));
    EXPECT_EQ(idsOf(company()->HeadDeptList()), "0:1,12:2,d2:3");
    EXPECT_TRUE(department("d1"));  // left out of the top level, still known
    EXPECT_EQ(department("12")->Level(), 1);
    EXPECT_EQ(store_->userConfig()->orgVersion(), std::optional<std::string>("8"));
    EXPECT_EQ(scalar("select configValue from MU_Config where configID = 2"), std::optional<std::string>("8"));
    EXPECT_EQ(scalar("select Name from MU_Dept where DeptID = '12'"), std::optional<std::string>("Dept 12"));
    EXPECT_EQ(delegate_.count("didReceiveOrgChangeMessage 4 nil"), 1u);

    // Two children under 12, then one renamed under the same parent with a sort list that
    // leaves the other out.
    ASSERT_TRUE(orgChange(dept("new", "k1", "12", "k1"), "9"));
    ASSERT_TRUE(orgChange(dept("new", "k2", "12", "k1,k2"), "10"));
    const auto twelve = department("12");
    EXPECT_EQ(idsOf(twelve->ChildDeptList()), "k1:1,k2:2");
    EXPECT_EQ(department("k2")->Level(), 2);
    ASSERT_TRUE(orgChange("<dept action='modify' id='k1' name='Renamed' parentdept='12'>k1</dept>", "11"));
    EXPECT_EQ(idsOf(twelve->ChildDeptList()), "k1:1");
    EXPECT_EQ(department("k1")->Name(), "Renamed");
    EXPECT_EQ(scalar("select Name from MU_Dept where DeptID = 'k1'"), std::optional<std::string>("Renamed"));
    EXPECT_TRUE(department("k2"));
    EXPECT_EQ(delegate_.count("didReceiveOrgChangeMessage 5 nil"), 1u);

    // A move below itself would loop: only the name changes.
    ASSERT_TRUE(orgChange(dept("modify", "12", "k1", "12"), "12"));
    EXPECT_EQ(department("12")->ParentDept().lock(), nullptr);
    EXPECT_EQ(department("k1")->ParentDept().lock(), twelve);

    // Moving k1 to the top level and deleting 12.
    ASSERT_TRUE(orgChange(dept("modify", "k1", "0", "12,k1"), "13"));
    EXPECT_EQ(idsOf(company()->HeadDeptList()), "0:1,12:2,k1:3");
    EXPECT_EQ(department("k1")->Level(), 1);
    EXPECT_EQ(idsOf(twelve->ChildDeptList()), "");
    ASSERT_TRUE(orgChange(dept("stop", "12", "0", ""), "14"));
    EXPECT_EQ(idsOf(company()->HeadDeptList()), "0:1,k1:2");
    EXPECT_EQ(twelve->Status(), kOrgStatusRemoved);
    EXPECT_EQ(delegate_.count("didReceiveOrgChangeMessage 6 nil"), 1u);

    ASSERT_TRUE(orgChange("<dept action='sort' parentdept='0'>k1,0</dept>", "15"));
    EXPECT_EQ(idsOf(company()->HeadDeptList()), "0:1,k1:2");
    EXPECT_EQ(delegate_.count("didReceiveOrgChangeMessage 7 nil"), 1u);
}

TEST_F(OrgSyncTest, AStoppedColleagueLeavesItsUnitsAndGroupsAndTheOthersMoveUp)
{
    // Positions 1 to 6 in the company; e2 at 5 is stopped already.
    const auto d2 = department("d2");
    const auto title = inOwnCompany([&] { return company()->TitleList()->searchAs<CEIMTitle>("t1"); });
    for (const char* uid : {"e1", "e2", "e3"}) StoreTest::addContact(company(), uid, d2, title);
    const char* order[] = {"u-d1", "u-d2", "alice", "e1", "e2", "e3"};
    for (int i = 0; i < 6; ++i) colleague(order[i])->setFOrder(i + 1);
    colleague("e2")->setStatus(kContactStatusStopped);
    auto group = std::make_shared<CEIMGroup>();
    group->setObjID("g1");
    group->setLoadStatus(kOrgLoadLoaded);
    for (const char* uid : {"e1", "u-d1"}) group->ContactList()->appendaKey(colleague(uid), uid);
    store_->fetchUdefGroup([&](KSUdefGroup& s) { s.groupList().push_back(group); });

    ASSERT_TRUE(orgChange("<user action='stop' id='e1'>4</user>", "8"));
    const auto e1 = colleague("e1");
    ASSERT_TRUE(e1);  // kept in the company's list
    EXPECT_EQ(e1->Status(), kContactStatusStopped);
    inOwnCompany([&] {
        EXPECT_FALSE(d2->ContactList()->search("e1"));
        EXPECT_FALSE(title->ContactList()->search("e1"));
    });
    EXPECT_EQ(e1->Dept().lock(), nullptr);
    const int expected[] = {1, 2, 3, 4, 5, 5};  // e1 keeps 4, stopped e2 keeps 5, e3 moves up
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(order[i]);
        EXPECT_EQ(colleague(order[i])->FOrder(), expected[i]);
    }
    EXPECT_EQ(group->ContactList()->count(), 1);
    EXPECT_EQ(group->ContactCount(), 1);
    EXPECT_EQ(delegate_.count("didUpdateUdefGroupList"), 1u);
    EXPECT_EQ(delegate_.count("didReceiveOrgChangeMessage 2 e1"), 1u);
    EXPECT_EQ(store_->userConfig()->orgVersion(), std::optional<std::string>("8"));

    // Created and changed colleagues are asked for; sorting is not supported.
    for (const char* action : {"new", "modify", "sort"})
        ASSERT_TRUE(pushSync(std::string("<dept type='update'><user action='") + action + "' id='n1'>9</user></dept>"));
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
    ASSERT_TRUE(pushSync("<un_list/><corp_info/><ft><ids>s1,s2</ids></ft>"));
    EXPECT_EQ(store_->unCorp()->loadStatus(), kOrgLoadLoading);
    EXPECT_TRUE(commands<NetCmd_GetUnCorpList>().empty());
    EXPECT_TRUE(commands<NetCmd_GetCompanyInfo>().empty());
    advance(3.0);
    // The delayed steps run on the global queue; the last of them asks for the files.
    ASSERT_TRUE(enginetest::pumpUntil([&] { return !commands<NetCmd_PollFileBySids>().empty(); }, netcentertest::kWait));
    EXPECT_EQ(commands<NetCmd_PollFileBySids>()[0]->sids(), "s1,s2");
    EXPECT_FALSE(commands<NetCmd_GetUnCorpList>().empty());
    EXPECT_FALSE(commands<NetCmd_GetCompanyInfo>().empty());
    EXPECT_FALSE(stanzasWith("tavor:un:list", 0).empty());
}

TEST_F(OrgSyncTest, GroupMessagesFindNoGroupAndStoreNothing)
{
    auto msg = std::make_shared<CEIMKVGroupMsg>();
    msg->setgroupID("kg1");
    msg->setmsgID("m1");
    msg->setMsg("hello");
    msg->setMsgSubType(kMsgSubTypeReceived);
    msg->setFromJID("u-d1@company1");
    EXPECT_FALSE(store_->saveGroupMessage(msg));
    EXPECT_EQ(scalar("select count(*) from MU_KVGroupMsg"), std::optional<std::string>("0"));
    EXPECT_EQ(store_->messageList()->count(), 0);
    advance(1.0);
    EXPECT_TRUE(delegate_.lines().empty());
}

}  // namespace
}  // namespace storetest
