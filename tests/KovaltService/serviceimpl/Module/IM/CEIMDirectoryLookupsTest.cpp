/*
 * Checks lookups by ID across the own company and its partners, the requests sent for each kind of
 * company, and the saving of a department's expanded state. The fixture builds one small directory
 * inside a fake CoreData and installs it through a seam, so the free functions under test find it
 * without being handed it. The last test adds a fake database of its own.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMObject/CEIMunTitle.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMDirectoryLookups.h"
#include "tests/support/fakes/FakeCoreData.h"
#include "tests/support/fakes/FakeNeighbours.h"

// The own company "own" with department "d1" and title "t1"; partners "p1" (department "d1",
// title "t2") and "p2" (title "t2").
class DirectoryLookups : public ::testing::Test {
protected:
    // Some IDs are shared so that the search order shows: "d1" is in both the own company and
    // "p1", and "t2" is in both partners.
    void SetUp() override
    {
        own_->setObjID("own");
        own_->AllDeptList()->appendaKey(ownDept_, "d1");
        own_->TitleList()->appendaKey(std::make_shared<CEIMLocTitle>(), "t1");
        core_->setLocCorp(own_);
        for (const char* id : {"p1", "p2"}) {
            auto partner = std::make_shared<CEIMunCompany>();
            partner->setObjID(id);
            partner->TitleList()->appendaKey(std::make_shared<CEIMunTitle>(), "t2");
            core_->unCorp()->unCorpList().push_back(partner);
        }
        // Index 0 is "p1", so this has to follow the loop that adds the partners.
        core_->unCorp()->unCorpList()[0]->AllDeptList()->appendaKey(std::make_shared<CEIMLocDept>(), "d1");
    }

    std::shared_ptr<kvfake::FakeCoreData> core_ = std::make_shared<kvfake::FakeCoreData>();
    // Members are initialized in declaration order, so core_ must stay declared above the scope
    // that takes it.
    ScopedSeam<CoreData> scope_{core_};
    std::shared_ptr<CEIMLocCompany> own_ = std::make_shared<CEIMLocCompany>();
    std::shared_ptr<CEIMLocDept> ownDept_ = std::make_shared<CEIMLocDept>();
};

TEST_F(DirectoryLookups, OwnCompanyFirstThenTheFirstPartner)
{
    const auto& partners = core_->unCorp()->unCorpList();
    EXPECT_EQ(companyWithCorpID("own"), own_);
    EXPECT_EQ(companyWithCorpID("p2"), partners[1]);
    EXPECT_EQ(companyWithCorpID("none"), nullptr);
    // "p1" has a "d1" of its own, so getting this very object shows that the own company is
    // searched first.
    EXPECT_EQ(deptWithDeptID("d1"), ownDept_);
    // The lookups publish the partners: their lists are read under their locks from then on.
    EXPECT_EQ(titleWithTitleID("t2"), ns::synchronized(*partners[0], [&] { return partners[0]->TitleList()->search("t2"); }));
    EXPECT_EQ(titleWithTitleID("t1"), ns::synchronized(*own_, [&] { return own_->TitleList()->search("t1"); }));
    EXPECT_EQ(deptWithDeptID("none"), nullptr);
}

TEST_F(DirectoryLookups, InformationGoesToTheCompanyKindsOwnRequest)
{
    // Two different answers show which request was made: 7 can only come from the own company's, 9
    // only from the partner's.
    core_->setAnswer("loadCorpInfo", 7);
    core_->setAnswer("loadUnCorpInfo", 9);
    EXPECT_EQ(loadInformation(*own_), 7);
    EXPECT_EQ(loadInformation(*core_->unCorp()->unCorpList()[0]), 9);
    // A plain CEIMCompany is neither kind: it gets -1 here, and neither this call nor its update
    // below leaves a recorded request, so four names remain.
    EXPECT_EQ(loadInformation(CEIMCompany()), -1);
    updateInformation(*own_);
    updateInformation(*core_->unCorp()->unCorpList()[1]);
    updateInformation(CEIMCompany());
    EXPECT_EQ(core_->callNames(),
              (std::vector<std::string>{"loadCorpInfo", "loadUnCorpInfo", "updateCorpInfo", "updateUnCorpInfo"}));
    EXPECT_EQ(core_->calls()[3].args, std::vector<std::string>{"p2"});
}

TEST_F(DirectoryLookups, ExpandedStateIsStoredForTheDepartmentOfItsCompany)
{
    auto db = std::make_shared<kvfake::FakeDatabase>();
    ASSERT_TRUE(db->isOpen());
    ScopedSeam<Database> dbScope(db);
    // The fixture only used "d1" as a list key; the department itself needs its ID and company
    // before it is stored.
    ownDept_->setObjID("d1");
    ownDept_->setCompany(own_);
    ASSERT_TRUE(db->database().MU_Dept_InsertDataparentDeptwithVersion(ownDept_, nullptr, "1"));

    setIsExpendedAndSave(*ownDept_, true);
    EXPECT_TRUE(ownDept_->IsExpended());
    // Reading back by query checks the flag in the database, not just the one in memory, and the
    // size of 1 shows that saving added no second row.
    std::vector<std::shared_ptr<CEIMDept>> stored;
    ASSERT_TRUE(db->database().MU_Dept_QueryDatadataListlocCompanyID("own", stored, "own"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored[0]->IsExpended());
}
