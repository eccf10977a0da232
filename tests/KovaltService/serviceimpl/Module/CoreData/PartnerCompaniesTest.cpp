// Partner companies through the engine and the loopback IM server: the version check, the list,
// each company's contacts, on the store over real files.

#include <gtest/gtest.h>

#include <algorithm>

#include "EIMObject/CEIMunCompany.h"
#include "EIMObject/CEIMunContact.h"
#include "EIMObject/CEIMunDept.h"
#include "EIMObject/CEIMunTitle.h"
#include "tests/KovaltService/serviceimpl/Module/CoreData/OnlineStoreFixture.h"

namespace storetest {
namespace {

// Only the opening tag: each builder below adds its query and the closing </iq>. The refusal under
// it is a whole stanza and is used as it stands.
const std::string kPartnerResult = "<iq type='result' id='{id}'>";
const std::string kPartnerRefused = "<iq type='error' id='{id}'><error code='503' type='cancel'/></iq>";

std::string versionAnswer(const std::string& version)
{
    return kPartnerResult + "<query xmlns='tavor:un:list'><list ver='" + version + "'/></query></iq>";
}
// Companies as "id:code:name:users".
std::string listAnswer(const std::string& version, const std::vector<std::string>& companies)
{
    // Each entry needs all four fields, so at least three colons, because f[0] to f[3] are read
    // without a check; a name cannot hold a colon itself.
    std::string out = kPartnerResult + "<query xmlns='tavor:un:list'>";
    for (const auto& c : companies) {
        std::vector<std::string> f;
        std::size_t from = 0;
        // Cuts at each colon: "c1:K1:One:2" gives c1, K1 and One here. The last field has no colon
        // after it, so the line below the loop adds the 2.
        for (std::size_t at; (at = c.find(':', from)) != std::string::npos; from = at + 1) f.push_back(c.substr(from, at - from));
        f.push_back(c.substr(from));
        // Every company gets ver='1' here, whatever version its directory answer carries later.
        out += "<c id='" + f[0] + "' code='" + f[1] + "' name='" + f[2] + "' num='" + f[3] + "' ver='1'/>";
    }
    return out + "<list ver='" + version + "'/></query></iq>";
}
// One company's directory answer. `body` goes in as raw XML: <us> lists the users, <ts> the
// titles, and <ds> the departments with the users placed in them.
std::string directory(const std::string& cid, const std::string& version, const std::string& body)
{
    return kPartnerResult + "<query xmlns='tavor:un:org:buddy'><company id='" + cid + "' ver='" + version + "'>" + body +
           "</company></query></iq>";
}

// Opens the account before each test, so that a test only has to script the partner answers and
// start a check.
class PartnerCompaniesTest : public OnlineStoreTest {
protected:
    void SetUp() override
    {
        OnlineStoreTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so it has to be
        // looked for before the account is opened.
        if (HasFatalFailure()) return;
        openAccount();
    }
    // Runs the version check and waits until the store handled `answers` directory answers
    // in all after it (and the list answer when `listed`).
    void check(bool listed, std::size_t directories)
    {
        // The counts are taken before the refresh because the waits below are for totals since the
        // start of the test. With two directory answers already handled and one more expected, the
        // last wait is for three.
        const std::size_t lists = heard_->named(kNCUnionListDidReceivedNotification).size();
        const std::size_t users = heard_->named(kNCUnionUserDidReceivedNotification).size();
        const std::size_t versions = heard_->named(kNCUnionVersionDidReceivedNotification).size();
        store_->reloadUnCorp();
        ASSERT_TRUE(handled(kNCUnionVersionDidReceivedNotification, versions + 1));
        if (listed) {
            ASSERT_TRUE(handled(kNCUnionListDidReceivedNotification, lists + 1));
        }
        // A refused directory counts too: the store handles the refusal like any other answer.
        ASSERT_TRUE(handled(kNCUnionUserDidReceivedNotification, users + directories));
    }
    // Copies the ids out inside the callback, in the order the store keeps the companies.
    std::vector<std::string> companyIds()
    {
        std::vector<std::string> ids;
        store_->fetchUnCorp([&](KSUnCorp& partners) {
            for (const auto& c : partners.unCorpList()) ids.push_back(c->ObjID());
        });
        return ids;
    }
    // The ids in a list of `company`'s directory, in list order, read under the company's lock.
    static std::vector<std::string> keys(const CEIMCompany& company, const CEIMList& list)
    {
        return ns::synchronized(company, [&] {
            std::vector<std::string> out;
            for (std::int32_t i = 0; i < list.count(); ++i) out.push_back(list.objectAtIndexAs<CEIMObject>(i)->ObjID());
            return out;
        });
    }
};

// One company's directory arrives and the other's is refused, which shows that the list is stored
// and recorded although one of its companies failed.
TEST_F(PartnerCompaniesTest, ANewVersionStoresTheListAndFillsEachCompany)
{
    answer({{"org-ver", versionAnswer("9")},
            {"org-list", listAnswer("9", {"c1:K1:One:2", "c2:K2:Two:5"})},
            {"company id='c1'",
             directory("c1", "4",
                       "<us><u i='u1' a='ann' n='Ann' m='139'/><u i='u2' a='ben' n='Ben' m=''/></us>"
                       "<ts><t i='t1' n=''/></ts><ds><d i='7' n='Seven'><u i='u1' f='t1'/></d><u i='u2'/></ds>")},
            {"company id='c2'", kPartnerRefused}});
    check(true, 2);

    EXPECT_EQ(companyIds(), (std::vector<std::string>{"c1", "c2"}));
    // The version and both rows are stored and the list counts as loaded although c2 has no
    // directory: the state of the list and that of each company are kept apart.
    EXPECT_EQ(store_->userConfig()->unCorpVersion(), std::optional<std::string>("9"));
    EXPECT_EQ(parts_.scalar("select count(*) from MU_unCompany"), std::optional<std::string>("2"));
    EXPECT_EQ(store_->unCorp()->loadStatus(), kOrgLoadLoaded);

    const auto c1 = store_->unCompany("c1");
    ASSERT_TRUE(c1);
    EXPECT_EQ(c1->LoadStatus(), kOrgLoadLoaded);
    EXPECT_TRUE(c1->LoadUser());
    // The 4 comes from the directory answer, not the 1 in the list entry.
    EXPECT_EQ(c1->OrgVersion(), "4");
    // The answer names only department 7. Department "0" is added by the store and takes in u2,
    // who stands directly under <ds>.
    EXPECT_EQ(keys(*c1, *c1->HeadDeptList()), (std::vector<std::string>{"0"}));
    EXPECT_EQ(keys(*c1, *c1->AllDeptList()), (std::vector<std::string>{"0", "7"}));
    ns::synchronized(*c1, [&] {
        // "undefined" is the name of the added department and also stands in for the empty name of
        // title t1.
        EXPECT_EQ(c1->AllDeptList()->searchAs<CEIMDept>("0")->Name(), "undefined");
        EXPECT_EQ(c1->TitleList()->searchAs<CEIMTitle>("t1")->Name(), "undefined");
    });
    ASSERT_EQ(keys(*c1, *c1->ContactList()), (std::vector<std::string>{"u1", "u2"}));
    std::shared_ptr<CEIMContact> ann, ben;
    ns::synchronized(*c1, [&] {
        ann = c1->ContactList()->searchAs<CEIMContact>("u1");
        ben = c1->ContactList()->searchAs<CEIMContact>("u2");
    });
    // The JID joins the user id and the company id, while the account joins the user's `a` value
    // and the company's code, K1.
    EXPECT_EQ(ann->JID(), "u1@c1");
    EXPECT_EQ(ann->Account(), "ann@K1");
    EXPECT_EQ(ann->FOrder(), 1);
    EXPECT_EQ(ann->Dept().lock()->ObjID(), "7");
    EXPECT_EQ(ann->Title().lock()->ObjID(), "t1");
    EXPECT_EQ(ben->FOrder(), 2);
    EXPECT_EQ(ben->Dept().lock()->ObjID(), "0");
    EXPECT_EQ(c1->ContactCount(), 2);
    EXPECT_EQ(store_->unCompany("c2")->LoadStatus(), kOrgLoadFailed);

    // The new contacts' presence is asked for.
    EXPECT_TRUE(server_->waitForStanza([](const kvtest::ImStanza& s) { return s.contains("<users>u1@c1,u2@c1</users>"); }));
    std::vector<std::string> ids;
    store_->unCorpContactIDs(ids);
    // Both JIDs come as one comma-joined string; c2 has no contacts and adds nothing.
    EXPECT_EQ(ids, (std::vector<std::string>{"u1@c1,u2@c1"}));

    // Each answer is handled on a thread of its own: the reports of the version answer, of the
    // list and of each company come in the order of those answers only within each.
    std::vector<std::string> lines;
    std::vector<std::string> contacts;
    for (const auto& line : delegate_.partnerLines())
        (line.starts_with("finishDownloadUnCorpContact") ? contacts : lines).push_back(line);
    std::sort(lines.begin(), lines.end());
    // "finishDownloadUnCorpData 0" is expected twice: once for the version answer and once for the
    // list.
    EXPECT_EQ(lines, (std::vector<std::string>{"beginLoadUnCorpData c1", "beginLoadUnCorpData c2",
                                               "didReceiveUnCorpVersionChangeMessage", "finishDownloadUnCorpData 0",
                                               "finishDownloadUnCorpData 0"}));
    std::sort(contacts.begin(), contacts.end());
    EXPECT_EQ(contacts, (std::vector<std::string>{"finishDownloadUnCorpContact 0 c1", "finishDownloadUnCorpContact 1 c2"}));
}

// The first check leaves c1 loaded, c2 failed and version 9 recorded. The second gets the same
// version, so only c2 is asked for again.
TEST_F(PartnerCompaniesTest, AnUnchangedVersionOnlyFetchesTheCompaniesStillMissing)
{
    answer({{"org-ver", versionAnswer("9")},
            {"org-list", listAnswer("9", {"c1:K1:One:1", "c2:K2:Two:1"})},
            {"company id='c1'", directory("c1", "1", "<us><u i='u1' a='ann' n='Ann'/></us>")},
            {"company id='c2'", kPartnerRefused}});
    check(true, 2);
    const std::size_t listRequests = sent("org-list").size();
    delegate_.clearPartnerLines();

    answer({{"org-ver", versionAnswer("9")},
            {"company id='c2'", directory("c2", "1", "<us><u i='u9' a='zed' n='Zed'/></us>")}});
    const std::size_t c1Requests = sent("company id='c1'").size();
    check(false, 1);
    EXPECT_EQ(sent("org-list").size(), listRequests);
    EXPECT_EQ(sent("company id='c1'").size(), c1Requests);
    EXPECT_EQ(store_->unCompany("c2")->LoadStatus(), kOrgLoadLoaded);
    auto lines = delegate_.partnerLines();
    std::sort(lines.begin(), lines.end());
    // One "finishDownloadUnCorpData 0" this time, for the version answer, since no list was
    // requested, and no version change is reported.
    EXPECT_EQ(lines, (std::vector<std::string>{"beginLoadUnCorpData c2", "finishDownloadUnCorpContact 0 c2",
                                               "finishDownloadUnCorpData 0"}));
}

TEST_F(PartnerCompaniesTest, ACompanyThatComesBackKeepsItsObjectAndAContactNoLongerListedLosesItsPlace)
{
    answer({{"org-ver", versionAnswer("9")},
            {"org-list", listAnswer("9", {"c1:K1:One:2"})},
            {"company id='c1'", directory("c1", "1",
                                          "<us><u i='u1' a='ann' n='Ann'/><u i='u2' a='ben' n='Ben'/></us>"
                                          "<ts><t i='t1' n='Boss'/></ts><ds><d i='7' n='Seven'><u i='u1' f='t1'/>"
                                          "<u i='u2' f='t1'/></d></ds>")}});
    check(true, 1);
    const auto c1 = store_->unCompany("c1");
    ASSERT_TRUE(c1);
    // Holding ben here keeps the contact alive after the company drops it, so its links can be
    // looked at in the end.
    const auto ben = ns::synchronized(*c1, [&] { return c1->ContactList()->searchAs<CEIMContact>("u2"); });
    ASSERT_TRUE(ben);

    // The new version puts c3 in front, renames c1 and leaves u2 out of c1's directory.
    answer({{"org-ver", versionAnswer("10")},
            {"org-list", listAnswer("10", {"c3:K3:Three:0", "c1:K1:One renamed:1"})},
            {"company id='c1'", directory("c1", "2", "<us><u i='u1' a='ann' n='Ann'/></us><ts><t i='t1' n='Boss'/></ts>"
                                                     "<ds><d i='7' n='Seven'><u i='u1' f='t1'/></d></ds>")},
            {"company id='c3'", directory("c3", "1", "<us/>")}});
    // Two directories: c1 is fetched again although it was loaded, because the list version
    // changed.
    check(true, 2);
    EXPECT_EQ(companyIds(), (std::vector<std::string>{"c3", "c1"}));
    // Compares pointers: the company is updated in place, so whoever holds it sees the new name
    // and contacts.
    EXPECT_EQ(store_->unCompany("c1"), c1);
    EXPECT_EQ(c1->ShortName(), "One renamed");
    EXPECT_EQ(c1->OrgVersion(), "2");
    EXPECT_EQ(store_->userConfig()->unCorpVersion(), std::optional<std::string>("10"));
    EXPECT_EQ(keys(*c1, *c1->ContactList()), (std::vector<std::string>{"u1"}));
    EXPECT_FALSE(ben->Dept().lock());
    EXPECT_FALSE(ben->Title().lock());
}

// Three steps on one store: a refused version, a refused list after a good version, and a
// directory for an unlisted company.
TEST_F(PartnerCompaniesTest, FailedAnswersAreReportedAndKeepWhatIsThere)
{
    answer({{"org-ver", kPartnerRefused}});
    const std::size_t versions = heard_->named(kNCUnionVersionDidReceivedNotification).size();
    store_->reloadUnCorp();
    ASSERT_TRUE(handled(kNCUnionVersionDidReceivedNotification, versions + 1));
    EXPECT_EQ(store_->unCorp()->loadStatus(), kOrgLoadFailed);
    EXPECT_EQ(delegate_.partnerLines(), (std::vector<std::string>{"finishDownloadUnCorpData 1"}));

    answer({{"org-ver", versionAnswer("9")}, {"org-list", kPartnerRefused}});
    delegate_.clearPartnerLines();
    store_->reloadUnCorp();
    ASSERT_TRUE(handled(kNCUnionListDidReceivedNotification));
    EXPECT_EQ(store_->unCorp()->loadStatus(), kOrgLoadFailed);
    EXPECT_TRUE(companyIds().empty());
    // Version 9 was answered but is not recorded, because the list belonging to it was refused.
    EXPECT_FALSE(store_->userConfig()->unCorpVersion().has_value());
    // The 0 reports the version answer and the 1 the refused list, so one refresh gives two
    // reports.
    EXPECT_EQ(delegate_.partnerLines(), (std::vector<std::string>{"finishDownloadUnCorpData 0", "finishDownloadUnCorpData 1"}));
    // A directory for a company nobody listed changes nothing.
    auto request = std::make_shared<NetCmd_GetUnCorpUsers>();
    // The command goes straight to the net center, since the store asks only for companies it has
    // listed.
    request->setunCorpID("c8");
    answer({{"company id='c8'", directory("c8", "1", "<us><u i='u1' a='a' n='A'/></us>")}});
    ASSERT_GE(center_->excuteCmd(request), 0);
    ASSERT_TRUE(handled(kNCUnionUserDidReceivedNotification));
    EXPECT_FALSE(store_->unCompany("c8"));
}

}  // namespace
}  // namespace storetest
