// The own organisation in the store, through the real engine and the loopback IM server: the
// user's refresh (version unchanged, changed, failed), its version recorded only with a tree
// stored, the compressed organisation stored end
// to end (checked with the sqlcipher shell too), and single contacts created and edited at
// their places in the company order.
#include <string>
#include <vector>

#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "tests/KovaltService/serviceimpl/Module/CoreData/DownloadFixture.h"

using downloadtest::DownloadTest;

namespace {

// "id:FOrder" of each member of a list of `company`'s directory, in list order, read under the
// company's lock.
std::string places(const CEIMCompany& company, const CEIMList& list)
{
    return ns::synchronized(company, [&] {
        std::string out;
        for (std::int32_t i = 0; i < list.count(); ++i) {
            const auto object = list.objectAtIndexAs<CEIMOrg>(i);
            const auto contact = list.objectAtIndexAs<CEIMContact>(i);
            const std::string id = object ? object->ObjID() : contact ? contact->ObjID() : "?";
            const int order = object ? object->FOrder() : contact ? contact->FOrder() : -1;
            out += (out.empty() ? "" : ",") + id + ":" + std::to_string(order);
        }
        return out;
    });
}

}  // namespace

// The user's refresh: an unchanged version ends it at once, a changed one downloads and stores
// the organisation, a failed one is reported with code 1; a second refresh while one runs asks
// nothing.
TEST_F(DownloadTest, RefreshFollowsTheVersionAnswer)
{
    struct Case {
        const char* name;
        Answer how;
        std::string version;
        std::vector<std::string> lines;
        int loadStatus;
        bool downloads;
    };
    const Case cases[] = {
        {"unchanged", Answer::Result, "7", {"finishDownloadCompanyData 0"}, kOrgLoadLoaded, false},
        {"changed", Answer::Result, "8", {"finishDownloadCompanyData 0"}, kOrgLoadLoaded, true},
        {"failed", Answer::Error, "", {"finishDownloadCompanyData 1"}, kOrgLoadFailed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(restart());
        ASSERT_NO_FATAL_FAILURE(openAccount("7"));
        answerVersion(c.how, c.version);
        answerOrg(Answer::Result, downloadtest::kSmallOrg, "v2");
        store_->reloadOrg();
        store_->reloadOrg();
        ASSERT_TRUE(waitForLine(c.lines.front()));
        if (c.downloads) {
            ASSERT_TRUE(received("<action type='m-company'"));
        }
        EXPECT_TRUE(netcentertest::drainGlobalQueue());
        EXPECT_EQ(receivedCount("<action type='ver'/>"), 1u);
        EXPECT_EQ(steps_.lines(), c.lines);
        EXPECT_EQ(store_->locCorp()->LoadStatus(), c.loadStatus);
        EXPECT_EQ(receivedCount("<action type='m-company'"), c.downloads ? 1u : 0u);
        EXPECT_EQ(env_->scalar("select ConfigValue from MU_Config where ConfigID = 2"),
                  std::optional<std::string>(c.downloads ? "v2" : "7"));
    }
}

// A downloaded organisation that cannot be stored (the file locked by another connection)
// leaves the stored version as it was, in memory and in the file: the next refresh with the
// same server version downloads the organisation again and then records it.
TEST_F(DownloadTest, AVersionIsRecordedOnlyWithTheTreeStored)
{
    ASSERT_NO_FATAL_FAILURE(openAccount("7"));
    const auto contactsBefore = env_->scalar("select count(*) from MU_Contact");
    answerVersion(Answer::Result, "8");
    answerOrg(Answer::Result, downloadtest::kSmallOrg, "v2");
    {
        const dbtest::LockedFile lock(storetest::StoreTest::userDBPath(downloadtest::kJid));
        store_->reloadOrg();
        ASSERT_TRUE(waitForLine("finishDownloadCompanyData 0"));
        EXPECT_TRUE(netcentertest::drainGlobalQueue());
    }
    EXPECT_EQ(store_->userConfig()->orgVersion(), std::optional<std::string>("7"));
    EXPECT_EQ(env_->scalar("select ConfigValue from MU_Config where ConfigID = 2"), std::optional<std::string>("7"));
    EXPECT_EQ(env_->scalar("select count(*) from MU_Contact"), contactsBefore);

    steps_.clear();
    store_->reloadOrg();
    ASSERT_TRUE(waitForLine("finishDownloadCompanyData 0"));
    EXPECT_TRUE(netcentertest::drainGlobalQueue());
    EXPECT_EQ(receivedCount("<action type='m-company'"), 2u);
    EXPECT_EQ(store_->userConfig()->orgVersion(), std::optional<std::string>("v2"));
    EXPECT_EQ(env_->scalar("select ConfigValue from MU_Config where ConfigID = 2"), std::optional<std::string>("v2"));
    EXPECT_EQ(env_->scalar("select count(*) from MU_Contact"), std::optional<std::string>("3"));
}

// A new account downloads its organisation at login: the tree is in memory and stored, the
// "undefined" department stands first with the other top departments one place later, the
// version is stored and the download reported; the sqlcipher shell, given the key, finds the
// rows.
TEST_F(DownloadTest, OrganisationIsDownloadedAndStoredAtFirstLogin)
{
    ASSERT_NO_FATAL_FAILURE(openAccount(std::nullopt));
    answerOrg(Answer::Result, downloadtest::kSmallOrg, "v2");
    ASSERT_TRUE(runDownload(0));
    EXPECT_TRUE(steps_.has("finishDownloadCompanyData 0"));
    const auto company = store_->locCorp();
    EXPECT_EQ(company->LoadStatus(), kOrgLoadLoaded);
    EXPECT_TRUE(company->LoadUser());
    EXPECT_EQ(places(*company, *company->HeadDeptList()), "0:1,d1:2,d3:3");
    ns::synchronized(*company, [&] {
        EXPECT_EQ(company->AllDeptList()->count(), 4);
        EXPECT_EQ(company->ContactList()->count(), 3);
    });
    EXPECT_EQ(store_->curContact()->OnlineStatus(), kPresenceOnline);
    EXPECT_EQ(store_->userConfig()->orgVersion(), std::optional<std::string>("v2"));
    EXPECT_EQ(env_->scalar("select ConfigValue from MU_Config where ConfigID = 2"), std::optional<std::string>("v2"));

    const auto path = storetest::StoreTest::userDBPath(downloadtest::kJid);
    const auto [rc, out] = dbtest::shell(path, "PRAGMA key='" + dbtest::kKey +
                                                   "'; select count(*) from MU_Dept; select count(*) from MU_Contact;");
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("4\n3"), std::string::npos) << out;
}

// Single contacts as the server describes them, applied at their places: an edit moves the
// contacts between the old and the new place by one, a creation inside the list renumbers
// everybody, one past the end or without a place is appended, one already placed is not new (it
// keeps its place and is counted once), one listed without a place (a message's sender) is
// placed and counted, and one in department "0" creates that department in front of the others.
// The company counts the members it holds, and so does the contact's department.
TEST_F(DownloadTest, SingleContactsLandAtTheirPlaces)
{
    struct Case {
        const char* name;
        std::uint8_t userType;
        std::string user;
        std::string dept;
        std::int32_t order;
        std::string contacts;  // places of the company's contacts afterwards
        std::string heads;     // places of the top departments afterwards
        std::string change;
        std::int32_t count;       // the company's member count afterwards
        bool listedBare = false;  // the company lists the user without a place before the answer
    };
    const std::string heads = "d1:1,d2:2";
    const Case cases[] = {
        {"edit from 3 to 6", 5, "u3", "d1", 6, "u1:1,u2:2,u3:6,u4:3,u5:4,u6:5", heads, "orgChange 1 u3", 6},
        {"edit from 6 to 3", 5, "u6", "d1", 3, "u1:1,u2:2,u3:4,u4:5,u5:6,u6:3", heads, "orgChange 1 u6", 6},
        {"edit into another department", 5, "u2", "d2", 2, "u1:1,u2:2,u3:3,u4:4,u5:5,u6:6", heads, "orgChange 1 u2", 6},
        {"create at 2", 4, "n1", "d1", 2, "u1:1,n1:2,u2:3,u3:4,u4:5,u5:6,u6:7", heads, "orgChange 0 n1", 7},
        {"create at 9", 4, "n1", "d1", 9, "u1:1,u2:2,u3:3,u4:4,u5:5,u6:6,n1:9", heads, "orgChange 0 n1", 7},
        {"create without place", 4, "n1", "d1", -1, "u1:1,u2:2,u3:3,u4:4,u5:5,u6:6,n1:10000", heads,
         "orgChange 0 n1", 7},
        {"create one already placed", 4, "u2", "d1", -1, "u1:1,u2:2,u3:3,u4:4,u5:5,u6:6", heads, "orgChange 1 u2", 6},
        {"create one already placed elsewhere", 4, "u2", "d2", -1, "u1:1,u2:2,u3:3,u4:4,u5:5,u6:6", heads,
         "orgChange 1 u2", 6},
        {"create one listed without a place", 4, "n1", "d1", -1, "u1:1,u2:2,u3:3,u4:4,u5:5,u6:6,n1:10000", heads,
         "orgChange 1 n1", 7, true},
        {"create in department 0", 4, "n1", "0", -1, "u1:1,u2:2,u3:3,u4:4,u5:5,u6:6,n1:10000", "0:1,d1:2,d2:3",
         "orgChange 0 n1", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(restart());
        ASSERT_NO_FATAL_FAILURE(openAccount("7"));
        const auto company = store_->locCorp();
        company->setCode("kv");
        ns::synchronized(*company, [&] {
            company->ContactList()->removeAllObjects();
            auto title = std::make_shared<CEIMLocTitle>();
            title->setObjID("t1");
            (void)company->TitleList()->appendaKey(title, "t1");
            for (const char* id : {"d1", "d2"}) {
                auto dept = std::make_shared<CEIMLocDept>();
                dept->setObjID(id);
                dept->setFOrder(company->HeadDeptList()->count() + 1);
                dept->setCompany(company);
                dept->setLoadUser(true);
                (void)company->AllDeptList()->appendaKey(dept, id);
                (void)company->HeadDeptList()->appendaKey(dept, id);
            }
            const auto d1 = company->AllDeptList()->searchAs<CEIMDept>("d1");
            for (int i = 1; i <= 6; ++i)
                storetest::StoreTest::addContact(company, "u" + std::to_string(i), d1, title);
            for (int i = 0; i < 6; ++i) company->ContactList()->objectAtIndexAs<CEIMContact>(i)->setFOrder(i + 1);
        });
        company->setContactCount(6);
        if (c.listedBare) {
            ASSERT_TRUE(store_->contactnamecreateNewIfNotExist(c.user + "@company1", std::nullopt, true));
        }

        answerUser(c.user, "<u i='" + c.user + "' a='acc-" + c.user + "' n='Name " + c.user + "' m='555' d='" +
                               c.dept + "' t='t1'/>");
        auto command = std::make_shared<NetCmd_GetContactData>();
        command->setuserType(c.userType);
        command->setuserID(c.user);
        command->setcompanyOrder(c.order);
        ASSERT_GE(center_->excuteCmd(command), 0);
        ASSERT_TRUE(waitForLine(c.change));

        EXPECT_EQ(places(*company, *company->ContactList()), c.contacts);
        EXPECT_EQ(places(*company, *company->HeadDeptList()), c.heads);
        std::shared_ptr<CEIMContact> contact;
        std::shared_ptr<CEIMDept> dept;
        ns::synchronized(*company, [&] {
            contact = company->ContactList()->searchAs<CEIMContact>(c.user);
            dept = company->AllDeptList()->searchAs<CEIMDept>(c.dept);
        });
        ASSERT_NE(contact, nullptr);
        EXPECT_EQ(contact->Account(), "acc-" + c.user + "@kv");
        EXPECT_EQ(contact->Dept().lock(), dept);
        EXPECT_EQ(contact->JID(), c.user + "@company1");
        ASSERT_NE(dept, nullptr);
        ns::synchronized(*company, [&] {
            EXPECT_NE(dept->ContactList()->search(c.user), nullptr);
            EXPECT_EQ(company->ContactList()->count(), c.count);
            EXPECT_EQ(company->ContactCount(), c.count);
            for (const char* id : {"d1", "d2"}) {
                const auto each = company->AllDeptList()->searchAs<CEIMDept>(id);
                EXPECT_EQ(each->ContactCount(), each->ContactList()->count()) << id;
                EXPECT_EQ(each->ContactList()->search(c.user) != nullptr, each == dept) << id << " lists " << c.user;
            }
            EXPECT_EQ(dept->ContactCount(), dept->ContactList()->count());
        });
    }
}
