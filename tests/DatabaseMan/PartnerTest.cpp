// Partner companies, organisation contact groups and cached vCards on a real encrypted user file.
#include <gtest/gtest.h>

#include <filesystem>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "DatabaseMan/T_MU_Records.h"
#include "tests/support/DBTestSupport.h"
#include "EIMObject/CEIMGroup.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMObject/CEIMunContact.h"
#include "EIMObject/CEIMunDept.h"
#include "EIMObject/CEIMunTitle.h"
#include "EIMObject/CEIMvCard.h"
#include "EIMObject/CEIMStranger.h"
#include "tests/support/TestSupport.h"

namespace {

using Strings = std::vector<std::string>;

// Builds partner companies in memory and checks what the store calls leave in the user database.
// The tests mostly compare whole result sets through rows(), so an extra or stale row fails them
// as surely as a missing one.
class PartnerTest : public dbtest::UserDBFixture {
protected:
    // A partner with the given people, each in department "<id>d" with title "<id>t".
    std::shared_ptr<CEIMunCompany> partner(const std::string& id, const std::string& version, const Strings& people)
    {
        auto c = std::make_shared<CEIMunCompany>();
        c->setObjID(id);
        c->setShortName("S" + id);
        c->setOrgVersion(version);
        for (const auto& uid : people) {
            // Department and title belong to one person each, so a person missing from a later
            // download takes exactly one of both along: without "a", nothing refers to "ad" and
            // "at" any more.
            auto d = std::make_shared<CEIMunDept>();
            d->setObjID(uid + "d");
            d->setName("D");
            d->setCompany(c);
            (void)c->AllDeptList()->appendaKey(d, d->ObjID());
            auto t = std::make_shared<CEIMunTitle>();
            t->setObjID(uid + "t");
            t->setName("T");
            (void)c->TitleList()->appendaKey(t, t->ObjID());
            auto p = std::make_shared<CEIMunContact>();
            p->setObjID(uid);
            p->setAccount(uid);
            p->setName(uid);
            p->setCompany(c);
            p->setDept(d);
            p->setTitle(t);
            (void)c->ContactList()->appendaKey(p, uid);
        }
        return c;
    }
};

TEST_F(PartnerTest, PartnerStoresReplaceTheirPeopleAndRetireWhatTheDownloadLost)
{
    ASSERT_TRUE(db_.MU_unCompany_InitializeDatacompanyVer({partner("p1", "", {}), partner("p2", "", {})},
                                                          std::string("L1")));
    // rows() joins the columns of a row with "|". The empty field in "p1||0" shows that an empty
    // version is stored as empty text, since a NULL would have been printed as the word NULL.
    EXPECT_EQ(rows("select CompanyID, ifnull(OrgVersion, 'NULL'), Status from MU_unCompany order by CompanyID"),
              (Strings{"p1||0", "p2||0"}));
    // The version of the partner list as a whole is kept in the configuration table under ID 4,
    // apart from the version of each partner.
    EXPECT_EQ(db_.MU_Config_QueryDataByID(4), "L1");

    // Two stores of the same partner, where the second has lost "a", kept "b" and gained "c". The
    // checks below depend on this order, as rows are retired by what the later store no longer
    // contains.
    ASSERT_TRUE(db_.MU_unContact_InsertData(partner("p1", "v1", {"a", "b"})));
    ASSERT_TRUE(db_.MU_unContact_InsertData(partner("p1", "v2", {"b", "c"})));
    EXPECT_TRUE(delegate_.errors().empty());
    // The person row carries -1 as its department even though each person has one. The real
    // department and title are held in MU_ContactTitle, so code that needs them has to read that
    // table.
    EXPECT_EQ(rows("select UserID, DeptID from MU_unContact order by UserID"), (Strings{"b|-1", "c|-1"}));
    EXPECT_EQ(rows("select UserID, DeptID, TitleID from MU_ContactTitle order by UserID"),
              (Strings{"b|bd|bt", "c|cd|ct"}))
        << "the assignments of people the download lost are gone";
    // Departments and titles are not deleted like people and assignments. They stay with status 2
    // once the download has lost them, and have status 1 while it contains them.
    EXPECT_EQ(rows("select DeptID, Status from MU_Dept order by DeptID"), (Strings{"ad|2", "bd|1", "cd|1"}));
    EXPECT_EQ(rows("select TitleID, Status from MU_Title order by TitleID"), (Strings{"at|2", "bt|1", "ct|1"}));
    EXPECT_EQ(db_.MU_unCompany_QueryVersion(std::string("p1")), "v2");
    // This counts company rows with the given ID, not people, so it is 1 while the partner has two
    // contacts. The count of people is the separate call below.
    EXPECT_EQ(db_.MU_unCompany_QueryCorpCount(std::string("p1")), 1);
    EXPECT_EQ(db_.MU_unCompany_QueryCorpCount(std::string("zz")), 0);
    EXPECT_EQ(db_.MU_unContact_QueryCountByUnCorpID(std::string("p1")), 2);

    // A person with a cached card gets its photo's file name; one without gets none.
    auto card = std::make_shared<CEIMvCard>();
    // A card is tied to a person by the JID made of user ID, "@" and company ID. "b" of partner
    // "p1" therefore finds this card, and "c" finds none.
    card->setJID("b@p1");
    card->setPhotoType("jpg");
    card->setPhotoFilePath("/photos/user/b@p1.jpg");
    ASSERT_TRUE(db_.MU_vCard_InsertData(card));
    std::vector<std::shared_ptr<CEIMunContact>> people;
    ASSERT_TRUE(db_.MU_unContact_QueryDataByUnCorpIDdataList(std::string("p1"), people));
    ASSERT_EQ(people.size(), 2u);
    for (const auto& p : people) {
        SCOPED_TRACE(p->ObjID());
        EXPECT_EQ(p->JID(), p->ObjID() + "@p1");
        EXPECT_EQ(p->PhotoName(), p->ObjID() == "b" ? std::optional<std::string>("b@p1.jpg") : std::nullopt);
    }

    // A partner person without a department gets its person row and no assignment.
    auto loose = partner("p2", "v1", {"z"});
    // The title stays set, so the missing department alone is what keeps the assignment from being
    // written. The empty weak pointer must not make the store fail or skip the person.
    loose->ContactList()->objectAtIndexAs<CEIMContact>(0)->setDept(std::weak_ptr<CEIMDept>());
    ASSERT_TRUE(db_.MU_unContact_InsertData(loose));
    EXPECT_EQ(db_.MU_unContact_QueryCountByUserID(std::string("z")), 1);
    EXPECT_TRUE(rows("select * from MU_ContactTitle where UserID = 'z'").empty());
    EXPECT_TRUE(delegate_.errors().empty());
}

TEST_F(PartnerTest, GroupMembersAreStoredByKindAndPositionAndReplacedWhole)
{
    // The three members below are of different classes: a contact of the own company, a contact of
    // a partner, and a stranger with no company. The class decides which contact table a member
    // goes to.
    auto own = std::make_shared<CEIMLocCompany>();
    own->setObjID("c1");
    auto p = partner("p1", "v1", {});
    auto colleague = std::make_shared<CEIMLocContact>();
    colleague->setObjID("u1");
    colleague->setAccount("u1");
    colleague->setName("U1");
    colleague->setCompany(own);
    auto outsider = std::make_shared<CEIMunContact>();
    outsider->setObjID("x1");
    outsider->setAccount("x1");
    outsider->setName("X1");
    outsider->setCompany(p);
    auto stranger = std::make_shared<CEIMStranger>();
    stranger->setObjID("s1");

    auto group = std::make_shared<CEIMGroup>();
    group->setObjID("g1");
    group->setName("Friends");
    ASSERT_TRUE(db_.MU_Group_InitializeDatagroupVer({group}, std::string("GV")));
    // Set after the group list was stored, so the "7" read back further down can only have been
    // written by the store of the members.
    group->setVersion("7");
    group->setContactCount(3);
    for (const std::shared_ptr<CEIMContact>& m : std::vector<std::shared_ptr<CEIMContact>>{colleague, outsider, stranger})
        (void)group->ContactList()->appendaKey(m, m->ObjID());
    ASSERT_TRUE(db_.MU_GroupContact_InsertDatawithOtherInfo(group, true));
    // Type 1 is the colleague. The outsider and the stranger share type 2, so the type alone does
    // not tell them apart. FOrder is the position in the contact list, counted from 1.
    EXPECT_EQ(rows("select UserID, DeptID, UserType, FOrder from MU_GroupContact order by FOrder"),
              (Strings{"u1|-1|1|1", "x1|-1|2|2", "s1|-1|2|3"}));
    // The colleague goes to MU_Contact and the outsider to MU_unContact. The stranger gets a
    // member row but no row in either contact table.
    EXPECT_EQ(rows("select UserID from MU_Contact"), (Strings{"u1"}));
    EXPECT_EQ(rows("select UserID from MU_unContact"), (Strings{"x1"}));
    EXPECT_EQ(db_.MU_Group_QueryVersion(std::string("g1")), "7");

    // The member read returns only members whose contact row is active.
    std::vector<T_MU_GroupContact> members;
    ASSERT_TRUE(db_.MU_GroupContact_QueryDatadataList(std::string("g1"), members));
    // Two of the three stored members, because "s1" has no contact row to be active.
    EXPECT_EQ(members.size(), 2u);
    (void)db_.inTransaction(DBFile::User, [](DBWork& w) { (void)w.update("update MU_Contact set Status = 2"); });
    // Status 2 on the MU_Contact rows takes "u1" out of the read. "x1" lives in MU_unContact,
    // which the update did not touch, so it remains.
    members.clear();
    ASSERT_TRUE(db_.MU_GroupContact_QueryDatadataList(std::string("g1"), members));
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].UserID, "x1");

    // Storing the members again with the outsider gone leaves no stale row for it.
    group->ContactList()->removeObjectByKey("x1");
    group->setContactCount(2);
    ASSERT_TRUE(db_.MU_GroupContact_InsertDatawithOtherInfo(group, false));
    // Positions are given out afresh on each store: "s1" moves from 3 to 2 and leaves no gap.
    EXPECT_EQ(rows("select UserID, FOrder from MU_GroupContact order by FOrder"), (Strings{"u1|1", "s1|2"}));
    std::vector<std::shared_ptr<CEIMGroup>> groups;
    ASSERT_TRUE(db_.MU_Group_QueryDatadataList(std::nullopt, groups));
    ASSERT_EQ(groups.size(), 1u);
    // Since member rows are counted, "s1" is included here although the member read leaves it out.
    // The two numbers can differ for the same group.
    EXPECT_EQ(groups[0]->ContactCount(), 2) << "counted from the stored member rows";

    // A new group list removes every stored member.
    ASSERT_TRUE(db_.MU_Group_InitializeDatagroupVer({group}, std::nullopt));
    // This holds even though the new list contains the same "g1", so members have to be stored
    // again after every group list.
    EXPECT_EQ(db_.MU_GroupContact_QueryCountByGroupID(std::string("g1")), 0);
    // A list stored without a version reads back as an empty string under ID 3.
    EXPECT_EQ(db_.MU_Config_QueryDataByID(3), "");
}

TEST_F(PartnerTest, VCardsKeepTheirPhotoFileNameAndAreReplacedWhole)
{
    auto card = std::make_shared<CEIMvCard>();
    card->setJID("u1@c1");
    card->setName("U");
    card->setPhotoType("jpg");
    card->setPhotoFilePath("/a/b/u1@c1.jpg");
    ASSERT_TRUE(db_.MU_vCard_InsertData(card));
    std::vector<std::shared_ptr<CEIMvCard>> list;
    ASSERT_TRUE(db_.MU_vCard_QueryDatadataList(std::string("u1@c1"), list));
    ASSERT_EQ(list.size(), 1u);
    // The folder is dropped, so what comes back is a bare file name and not the path that was set
    // on the card.
    EXPECT_EQ(list[0]->PhotoFilePath(), "u1@c1.jpg");

    // A stored path whose last part is no single safe file name gives no photo name: it would be
    // joined to the photo folder.
    struct PathCase {
        const char* stored;
        const char* name;
    };
    const PathCase paths[] = {
        {"a/..", ""}, {"a/.", ""}, {"/a/b/", ""}, {"..", ""}, {"a/b\\..\\c", ""}, {"a/x\ny.jpg", ""},
        {"plain.jpg", "plain.jpg"}, {"/x/../y/u2@c1.png", "u2@c1.png"},
    };
    for (const PathCase& pc : paths) {
        SCOPED_TRACE(pc.stored);
        // The path is written straight into the table, past the insert call, so the check made
        // while reading is tested by itself.
        exec("update MU_vCard set PhotoFilePath = ? where JID = 'u1@c1'", {std::string(pc.stored)});
        list.clear();
        ASSERT_TRUE(db_.MU_vCard_QueryDatadataList(std::string("u1@c1"), list));
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]->PhotoFilePath(), pc.name);
    }

    card->setPhotoType("");
    card->setPhotoFilePath("");
    ASSERT_TRUE(db_.MU_vCard_InsertData(card));
    // An empty path is stored as NULL. The single result row also shows that the second insert
    // replaced the first card instead of adding one.
    EXPECT_EQ(rows("select ifnull(PhotoFilePath, 'NULL') from MU_vCard"), (Strings{"NULL"}));

    struct Case {
        std::optional<std::string> jid;
        std::int32_t count;
    };
    // A JID without a card counts 0, while a missing JID gives -1, so a caller can tell "not
    // cached" from "nothing to look up".
    for (const Case& tc : {Case{std::string("u1@c1"), 1}, Case{std::string("zz@c1"), 0}, Case{std::nullopt, -1}}) {
        SCOPED_TRACE(tc.jid.value_or("(none)"));
        EXPECT_EQ(db_.MU_vCard_QueryCountByJID(tc.jid), tc.count);
    }
    list.clear();
    // An unknown JID is no failure: the call returns true and the list stays empty, so callers
    // have to check the list.
    ASSERT_TRUE(db_.MU_vCard_QueryDatadataList(std::string("zz@c1"), list));
    EXPECT_TRUE(list.empty());
}

}  // namespace
