// The own company's tables on a real encrypted user file: the whole-organisation store, single
// department, title and person changes (order shifting, renumbering, stop and move), resources
// and configuration rows.
#include <gtest/gtest.h>

#include <functional>

#include <filesystem>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "DatabaseMan/T_MU_Records.h"
#include "tests/support/DBTestSupport.h"
#include "EIMObject/CEIMCorpResource.h"
#include "EIMObject/CEIMCorpResourceInfo.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "tests/support/TestSupport.h"

namespace {

using Strings = std::vector<std::string>;

// Google Test builds a new fixture object for each test, so each one works on its own copy of the
// template database. The builder methods below only assemble objects in memory; rows change
// through calls on db_ or through exec().
class CompanyTest : public ::testing::Test {
protected:
    // The file has to be copied before it can be opened, and the delegate is set first so that it
    // is already in place during the open. A fatal failure here makes Google Test skip the test
    // body.
    void SetUp() override
    {
        std::filesystem::copy_file(dbtest::templateDir() / "KovaltUser.db", dir_ / "user.db");
        db_.setDelegate(&delegate_);
        ASSERT_TRUE(db_.MU_OpenDBwithKey(dir_ / "user.db", dbtest::kKey));
    }

    // Every row of the query, its columns joined with "|" ("NULL" for NULL).
    Strings rows(std::string_view sql, std::initializer_list<DBValue> args = {})
    {
        // The closure fills this list by reference and the list is read straight after inDatabase
        // returns, so the helper relies on the closure having run by then. A query without rows
        // gives an empty list.
        Strings out;
        (void)db_.inDatabase(DBFile::User, [&](DBWork& w) {
            DBResultSet rs = w.query(sql, args);
            while (rs.next()) {
                std::string line;
                for (int i = 0; i < rs.columnCount(); ++i) {
                    // The separator goes before every column but the first, so empty text stays
                    // visible: "u3|||1" is u3, two empty strings and 1, whereas NULL columns would
                    // read "u3|NULL|NULL|1".
                    if (i) line += "|";
                    line += rs.stringForColumnIndex(i).value_or("NULL");
                }
                out.push_back(line);
            }
        });
        return out;
    }

    // Runs one statement in its own transaction and prints the SQL if that transaction fails.
    // ASSERT_TRUE returns only from this helper, so the calling test carries on after the failure
    // is recorded.
    void exec(std::string_view sql)
    {
        ASSERT_TRUE(db_.inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(sql); })) << sql;
    }

    // The id is fixed at "c1", so two companies built in one test stand for the same stored
    // company at different versions. That is what makes a second store a replacement instead of an
    // addition.
    std::shared_ptr<CEIMLocCompany> company(const std::string& version)
    {
        auto c = std::make_shared<CEIMLocCompany>();
        c->setObjID("c1");
        c->setCode("acme");
        c->setOrgVersion(version);
        return c;
    }

    // Links the department both ways, as the write methods expect to find it. Without a parent it
    // joins the company's head list and its parent id stays unset; with one it joins the parent's
    // child list. Either way it also enters the list of all departments.
    std::shared_ptr<CEIMLocDept> dept(const std::shared_ptr<CEIMLocCompany>& c, const std::string& id,
                                      const std::shared_ptr<CEIMLocDept>& parent, int order)
    {
        auto d = std::make_shared<CEIMLocDept>();
        d->setObjID(id);
        d->setName("D" + id);
        d->setFOrder(order);
        d->setCompany(c);
        if (parent) {
            d->setParentDeptID(parent->ObjID());
            d->setParentDept(parent);
            (void)parent->ChildDeptList()->appendaKey(d, id);
        } else {
            (void)c->HeadDeptList()->appendaKey(d, id);
        }
        (void)c->AllDeptList()->appendaKey(d, id);
        return d;
    }

    // The title is registered in the company's list under its id, which lets a test take it out
    // again by key before stopping it.
    std::shared_ptr<CEIMLocTitle> title(const std::shared_ptr<CEIMLocCompany>& c, const std::string& id, int order)
    {
        auto t = std::make_shared<CEIMLocTitle>();
        t->setObjID(id);
        t->setName("T" + id);
        t->setFOrder(order);
        t->setCompany(c);
        (void)c->TitleList()->appendaKey(t, id);
        return t;
    }

    // Department and title may be null, and the matching link is then left unset. The person is
    // added only to the company's contact list; the department's own lists and counts are not
    // touched.
    std::shared_ptr<CEIMLocContact> person(const std::shared_ptr<CEIMLocCompany>& c, const std::string& id,
                                           const std::shared_ptr<CEIMLocDept>& d,
                                           const std::shared_ptr<CEIMLocTitle>& t, int order)
    {
        auto p = std::make_shared<CEIMLocContact>();
        p->setObjID(id);
        p->setAccount(id + "@acme");
        p->setName("P" + id);
        p->setFOrder(order);
        p->setCompany(c);
        if (d) p->setDept(d);
        if (t) p->setTitle(t);
        (void)c->ContactList()->appendaKey(p, id);
        return p;
    }

    // Members are destroyed in reverse order of declaration, so the database goes first, while the
    // delegate it was given and the directory holding its file still exist. Keep db_ last.
    kvtest::TempDir dir_;
    dbtest::RecordingDelegate delegate_;
    CMobileDB db_;
};

// Three downloads of company c1 are stored one after another. What is missing from the newer one
// gets status 2 for departments, titles and people, while resource rows and title assignments
// disappear.
TEST_F(CompanyTest, WholeOrganisationStoreReplacesAnOlderOneAndKeepsWhatLeftAsStopped)
{
    auto first = company("v1");
    auto d1 = dept(first, "d1", nullptr, 1);
    auto d2 = dept(first, "d2", nullptr, 2);
    auto t1 = title(first, "t1", 1);
    auto t2 = title(first, "t2", 2);
    person(first, "u1", d1, t1, 1);
    person(first, "u2", d2, t2, 2);
    // A person with neither department nor title covers the fallback values: the contact row gets
    // department "-1", while the assignment row holds empty strings for both ids.
    person(first, "u3", nullptr, nullptr, 3);
    std::vector<std::shared_ptr<CEIMCorpResourceInfo>> resources;
    for (const char* id : {"r1", "r2"}) {
        resources.push_back(std::make_shared<CEIMCorpResourceInfo>());
        resources.back()->setResourceID(id);
        resources.back()->setValue("on");
    }
    first->CorpResource()->setResourceList(resources);
    ASSERT_TRUE(db_.MU_Company_InitializeData(first));

    // The second download has lost d2, t2 and u2 and moved u1 to a new department d3.
    auto second = company("v2");
    // These are new objects, as a fresh download would give; only their ids tie them to the rows
    // stored from the first one.
    auto e1 = dept(second, "d1", nullptr, 1);
    auto e3 = dept(second, "d3", e1, 1);
    auto s1 = title(second, "t1", 1);
    person(second, "u1", e3, s1, 1);
    person(second, "u3", nullptr, nullptr, 2);
    auto kept = std::make_shared<CEIMCorpResourceInfo>();
    kept->setResourceID("r1");
    kept->setValue("off");
    second->CorpResource()->setResourceList({kept});
    ASSERT_TRUE(db_.MU_Company_InitializeData(second));

    EXPECT_TRUE(delegate_.errors().empty());
    // Status 1 marks what the latest download holds and 2 what has left. The row of d2 keeps its
    // parent and is not deleted, which is what allows the third download to revive it.
    EXPECT_EQ(rows("select DeptID, ParentDeptID, Status from MU_Dept order by DeptID"),
              (Strings{"d1|-1|1", "d2|-1|2", "d3|d1|1"}));
    EXPECT_EQ(rows("select TitleID, Status from MU_Title order by TitleID"), (Strings{"t1|1", "t2|2"}));
    EXPECT_EQ(rows("select UserID, DeptID, Status from MU_Contact order by UserID"),
              (Strings{"u1|d3|1", "u2|d2|2", "u3|-1|1"}))
        << "one row per downloaded person, its earlier department row gone";
    // The assignment of u2 is gone although its contact row stays with status 2. The assignment of
    // u1 names only the new department d3.
    EXPECT_EQ(rows("select UserID, DeptID, TitleID, TitleType from MU_ContactTitle order by UserID"),
              (Strings{"u1|d3|t1|1", "u3|||1"}));
    // The row with ConfigID 2 holds the organisation version. The trailing separator shows that
    // the description is an empty string, since NULL would read "v2|NULL".
    EXPECT_EQ(rows("select ConfigValue, Description from MU_Config where ConfigID = 2"), (Strings{"v2|"}));
    EXPECT_EQ(rows("select ResourceID, ResourceValue from MU_CompanyResource"), (Strings{"r1|off"}))
        << "a resource the company no longer holds does not linger";

    // A later download that holds d2 again brings it back with its own status.
    auto third = company("v3");
    dept(third, "d2", nullptr, 1);
    ASSERT_TRUE(db_.MU_Company_InitializeData(third));
    EXPECT_EQ(rows("select Status from MU_Dept where DeptID = 'd2'"), (Strings{"1"}));
    EXPECT_EQ(db_.MU_Company_QueryOrgVer(std::string("c1")), "v3");
}

TEST_F(CompanyTest, AFirstDownloadNamingAPersonTwiceKeepsOnlyTheLaterRow)
{
    // Nothing of the company is stored yet; the list's array names u1 again, in another
    // department, where u2 stood.
    auto c = company("v1");
    auto d1 = dept(c, "d1", nullptr, 1);
    auto d2 = dept(c, "d2", nullptr, 2);
    person(c, "u1", d1, nullptr, 1);
    person(c, "u2", d1, nullptr, 2);
    // The repeat is built by hand because person() would append it under the key u1, which is
    // already in use. Writing it into the array places two entries with the same id in the list.
    auto again = std::make_shared<CEIMLocContact>();
    again->setObjID("u1");
    again->setAccount("u1@acme");
    again->setName("Pu1");
    again->setCompany(c);
    again->setDept(d2);
    (*c->ContactList()->ElementList_Array())[1] = again;
    ASSERT_TRUE(db_.MU_Company_InitializeData(c));
    EXPECT_TRUE(delegate_.errors().empty());
    // There is no row for u2, because its place in the array was overwritten, and u1 shows d2 from
    // the later entry instead of d1 from the earlier one.
    EXPECT_EQ(rows("select UserID, DeptID from MU_Contact order by UserID"), (Strings{"u1|d2"}));
}

// Among thousands of people (the repeat check's table then holds many ids under one short hash
// tag), every repeated id is still found: each repeated person keeps only the row of its later
// department, and every other person keeps its one row.
TEST_F(CompanyTest, AFirstDownloadOfManyPeopleFindsEveryRepeat)
{
    auto c = company("v1");
    auto d1 = dept(c, "d1", nullptr, 1);
    auto d2 = dept(c, "d2", nullptr, 2);
    constexpr int kPeople = 3000;
    // This is 3000 / 7 rounded up: 3006 / 7 gives 429 in integer division. The highest repeated id
    // is 7 * 428 = 2996, still below 3000, so every repeat names a person who really is in the
    // list.
    constexpr int kRepeats = (kPeople + 6) / 7;
    // Creates p0 to p3428, that is 3000 people plus 429 placeholders. The placeholders only give
    // the array its length and are all overwritten below.
    for (int i = 0; i < kPeople + kRepeats; ++i) person(c, "p" + std::to_string(i), d1, nullptr, i);
    // The last places of the list's array name every seventh person again, in d2.
    auto& array = *c->ContactList()->ElementList_Array();
    for (int r = 0; r < kRepeats; ++r) {
        auto again = std::make_shared<CEIMLocContact>();
        again->setObjID("p" + std::to_string(7 * r));
        again->setAccount("again@acme");
        again->setName("again");
        again->setCompany(c);
        again->setDept(d2);
        // Positions 3000 to 3428 are replaced, so a repeat always comes after the entry it
        // repeats: p0 at 0 and 3000, p7 at 7 and 3001.
        array[static_cast<std::size_t>(kPeople + r)] = again;
    }
    ASSERT_TRUE(db_.MU_Company_InitializeData(c));
    EXPECT_TRUE(delegate_.errors().empty());
    // Equal totals show that no id is stored twice, and the value 3000 shows that nobody was lost
    // and no placeholder got in.
    EXPECT_EQ(rows("select count(*), count(distinct UserID) from MU_Contact"),
              (Strings{std::to_string(kPeople) + "|" + std::to_string(kPeople)}));
    // Only the repeats name d2, so 429 rows there mean the later entry won for each of them.
    EXPECT_EQ(rows("select count(*) from MU_Contact where DeptID = 'd2'"), (Strings{std::to_string(kRepeats)}));
}

// Both reads go into the same object on purpose: a read that appended to the resource list without
// regard to what it holds would leave two entries after the second call.
TEST_F(CompanyTest, ReadingACompanyTwiceKeepsOneCopyOfEachResource)
{
    auto c = company("v1");
    auto info = std::make_shared<CEIMCorpResourceInfo>();
    info->setResourceID("100");
    info->setValue("1");
    c->CorpResource()->setResourceList({info});
    c->setName("Acme Ltd");
    c->CorpAddr()->setTelVoice("555");
    ASSERT_TRUE(db_.MU_Company_InsertData(c));
    ASSERT_TRUE(db_.MU_Company_UpdateData(c));

    auto loaded = std::make_shared<CEIMLocCompany>();
    EXPECT_TRUE(db_.MU_Company_QueryDatawithCID(loaded, std::string("c1")));
    EXPECT_TRUE(db_.MU_Company_QueryDatawithCID(loaded, std::string("c1")));
    EXPECT_EQ(loaded->CorpResource()->ResourceList().size(), 1u);
    EXPECT_EQ(loaded->Name(), "Acme Ltd");
    EXPECT_EQ(loaded->CorpAddr()->TelVoice(), "555");
    // An unknown id gives a null pointer, not an empty company object.
    EXPECT_EQ(db_.MU_Company_QueryData(std::string("nope")), nullptr);
    EXPECT_TRUE(db_.MU_Company_QueryExist(std::string("c1")));
}

TEST_F(CompanyTest, PersonOrdersShiftAroundInsertsAndMoves)
{
    // One table row describes a start position, a target position and the complete order of people
    // afterwards, so rows that must stay put are checked as well.
    struct Case {
        const char* name;
        int oldOrder;  // 0: a new person is inserted
        int newOrder;
        Strings expected;  // UserID|FOrder of p1..p8 and the moved or new person "x"
    };
    // An insert at 5 pushes 5 to 8 up by one. Moving 3 to 7 closes the gap, so 4 to 7 drop by one
    // and 8 stays. Moving 7 to 3 makes room, so 3 to 6 rise by one and 8 stays again.
    const Case cases[] = {
        {"insert at 5", 0, 5, {"p1|1", "p2|2", "p3|3", "p4|4", "p5|6", "p6|7", "p7|8", "p8|9", "x|5"}},
        {"move 3 to 7", 3, 7, {"p1|1", "p2|2", "p4|3", "p5|4", "p6|5", "p7|6", "p8|8", "x|7"}},
        {"move 7 to 3", 7, 3, {"p1|1", "p2|2", "p3|4", "p4|5", "p5|6", "p6|7", "p8|8", "x|3"}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // All cases share one database, so people left by the previous case would distort the
        // orders of the next.
        exec("delete from MU_Contact");
        auto c = company("v");
        auto d = dept(c, "d1", nullptr, 1);
        for (int i = 1; i <= 8; ++i) {
            // The person "x" takes this place in a move, so the stored orders start as 1 to 8
            // without a duplicate. This is why p3 or p7 is absent from the expected list.
            if (i == tc.oldOrder) continue;
            exec("insert into MU_Contact(UserID, DeptID, CompanyID, Account, Name, FOrder, OrderInDept) values('p" +
                 std::to_string(i) + "', 'd1', 'c1', 'a', 'n', " + std::to_string(i) + ", 0)");
        }
        // In memory the person already has the new order. The old one is known only from the
        // stored row and from the argument passed to the update.
        auto x = person(c, "x", d, nullptr, tc.newOrder);
        if (tc.oldOrder == 0) {
            ASSERT_TRUE(db_.MU_Contact_InsertDatawithVersion(x, std::string("v9")));
        } else {
            // Puts "x" into the table at its old position, so that the update finds a row to move.
            exec("insert into MU_Contact(UserID, DeptID, CompanyID, Account, Name, FOrder, OrderInDept) values('x', "
                 "'d1', 'c1', 'a', 'n', " + std::to_string(tc.oldOrder) + ", 0)");
            // The in-memory department is unchanged; the assignment insert needs a title.
            auto t = title(c, "t1", 1);
            x->setTitle(t);
            EXPECT_TRUE(db_.MU_Contact_UpdateDatawithVersionoldDeptIDoldTitleIDoldFOrder(
                x, std::string("v9"), std::string("d1"), std::string("t1"), tc.oldOrder));
        }
        // The moved person is read separately and appended last, matching the layout of the
        // expected lists. If its row is missing, at(0) throws and the test fails.
        Strings got = rows("select UserID, FOrder from MU_Contact where UserID != 'x' order by UserID");
        got.push_back(rows("select UserID, FOrder from MU_Contact where UserID = 'x'").at(0));
        EXPECT_EQ(got, tc.expected);
    }
}

// A department or person whose company is gone (the back-reference no longer resolves) is
// refused: the write answers false, the delegate hears of it, and nothing is stored under an
// empty company id.
TEST_F(CompanyTest, WritesOfUnitsWhoseCompanyIsGoneAreRefused)
{
    // Declared outside the block so that both outlive the company, which is released when the
    // block ends.
    std::shared_ptr<CEIMLocDept> d;
    std::shared_ptr<CEIMLocContact> p;
    {
        auto c = company("v");
        d = dept(c, "d1", nullptr, 1);
        p = person(c, "x", d, nullptr, 1);
        c->ContactList()->removeAllObjects();  // the person must not keep the company alive
    }
    // Checks the setup itself: if something still held the company, the lock would succeed and the
    // refusals below would not be put to the test.
    ASSERT_EQ(d->Company().lock(), nullptr);
    struct Case {
        const char* name;
        std::function<bool()> write;
    };
    // The closures capture d and p by reference and run only in the loop, so both must stay in
    // scope until then.
    const Case cases[] = {
        {"department insert", [&] { return db_.MU_Dept_InsertDataparentDeptwithVersion(d, nullptr, std::string("v2")); }},
        {"department update", [&] { return db_.MU_Dept_UpdateDataoldParentDeptwithVersion(d, nullptr, std::string("v2")); }},
        {"department stop", [&] { return db_.MU_Dept_StopDeptwithVersion(d, std::string("v2")); }},
        {"person insert", [&] { return db_.MU_Contact_InsertDatawithVersion(p, std::string("v2")); }},
        {"person update", [&] { return db_.MU_Contact_UpdateDatawithVersion(p, std::string("v2")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The delegate collects errors across all cases, so the count is compared before and
        // after: one refused write must report exactly one error.
        const auto errorsBefore = delegate_.errors().size();
        EXPECT_FALSE(c.write());
        EXPECT_EQ(delegate_.errors().size(), errorsBefore + 1);
    }
    EXPECT_EQ(rows("select count(*) from MU_Dept where CompanyID = ''"), (Strings{"0"}));
    EXPECT_EQ(rows("select count(*) from MU_Contact where CompanyID = ''"), (Strings{"0"}));
}

TEST_F(CompanyTest, DepartmentWritesRenumberExactlyTheAffectedSiblings)
{
    // Stored orders are 0 everywhere; each case's in-memory orders are 1, 2, ...; a row whose
    // order became non-zero was renumbered.
    struct Case {
        const char* name;
        Strings renumbered;
    };
    // Affected are the children of the old and of the new parent. For the last case these are a
    // and b at top level, and a1 and m under a; b1 belongs to neither group and stays at 0. A move
    // within one parent touches only the moved row.
    const Case cases[] = {
        {"new top-level department", {"a", "b", "n"}},
        {"moved between parents", {"a1", "b1", "m"}},
        {"moved within its parent", {"m"}},
        {"top-level moved under a parent", {"a", "a1", "b", "m"}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        exec("delete from MU_Dept");
        auto c = company("v");
        auto a = dept(c, "a", nullptr, 1);
        auto b = dept(c, "b", nullptr, 2);
        auto a1 = dept(c, "a1", a, 1);
        auto b1 = dept(c, "b1", b, 1);
        // All rows are stored with parent "-1", even a1 and b1, so the expected results hold only
        // if siblings are taken from the objects in memory. The row of n exists too, so the insert
        // case also covers an id that is already stored.
        for (const char* id : {"a", "b", "a1", "b1", "m", "n"})
            exec(std::string("insert into MU_Dept(DeptID, CompanyID, ParentDeptID, Name, FOrder) values('") + id +
                 "', 'c1', '-1', 'x', 0)");
        const std::string name = tc.name;
        if (name == "new top-level department") {
            auto n = dept(c, "n", nullptr, 3);
            ASSERT_TRUE(db_.MU_Dept_InsertDataparentDeptwithVersion(n, nullptr, std::string("v2")));
            EXPECT_EQ(rows("select ParentDeptID from MU_Dept where DeptID = 'n'"), (Strings{"-1"}));
        } else if (name == "moved between parents") {
            // Building m under b puts it among b's children with order 2, so the tree already
            // shows the result of the move. The old parent a is passed separately because nothing
            // in memory remembers it.
            auto m = dept(c, "m", b, 2);  // now under b, formerly under a
            ASSERT_TRUE(db_.MU_Dept_UpdateDataoldParentDeptwithVersion(m, a, std::string("v2")));
            EXPECT_EQ(rows("select ParentDeptID from MU_Dept where DeptID = 'm'"), (Strings{"b"}));
        } else if (name == "moved within its parent") {
            // The old parent equals the current one, which is the case where the sibling a1 must
            // keep its stored 0.
            auto m = dept(c, "m", a, 2);
            ASSERT_TRUE(db_.MU_Dept_UpdateDataoldParentDeptwithVersion(m, a, std::string("v2")));
        } else {
            // A null old parent stands for the top level, so a and b are renumbered along with the
            // children of a.
            auto m = dept(c, "m", a, 2);  // formerly top-level
            ASSERT_TRUE(db_.MU_Dept_UpdateDataoldParentDeptwithVersion(m, nullptr, std::string("v2")));
        }
        EXPECT_EQ(rows("select DeptID from MU_Dept where FOrder != 0 order by DeptID"), tc.renumbered);
        (void)b1;
        (void)a1;
    }
}

TEST_F(CompanyTest, StoppedUnitsAndPeopleStayStoredButLeaveTheTree)
{
    auto c = company("v1");
    auto d = dept(c, "d1", nullptr, 1);
    auto other = dept(c, "d2", nullptr, 2);
    auto t = title(c, "t1", 1);
    title(c, "t2", 2);
    auto p = person(c, "u1", d, t, 1);
    d->setContactCount(1);
    t->setContactCount(1);
    ASSERT_TRUE(db_.MU_Company_InitializeData(c));
    // Sets the stored counts directly, so that the later drop to 0 comes from the contact update
    // and not from what the initial store wrote.
    exec("update MU_Dept set UserCount = 1");
    exec("update MU_Title set UserCount = 1");

    // The person leaves first, while still linked to its department and title.
    ASSERT_TRUE(db_.MU_Contact_UpdateDatawithVersion(p, std::string("v2")));
    EXPECT_EQ(rows("select Status from MU_Contact where UserID = 'u1'"), (Strings{"2"}));
    EXPECT_TRUE(rows("select * from MU_ContactTitle").empty());
    EXPECT_EQ(rows("select UserCount from MU_Dept where DeptID = 'd1'"), (Strings{"0"}));
    // Repeating the call on a person who has already left would take a plain subtraction from 0 to
    // -1.
    ASSERT_TRUE(db_.MU_Contact_UpdateDatawithVersion(p, std::string("v2")));
    EXPECT_EQ(rows("select UserCount from MU_Dept where DeptID = 'd1'"), (Strings{"0"})) << "never below 0";
    std::vector<std::shared_ptr<CEIMLocContact>> all, inDept;
    // The general list still returns the stopped person, whereas the list by department leaves it
    // out.
    ASSERT_TRUE(db_.MU_Contact_QueryDatadataList(std::nullopt, all));
    ASSERT_TRUE(db_.MU_Contact_QueryDataByDeptIDdataList(std::string("d1"), inDept));
    EXPECT_EQ(all.size(), 1u);
    EXPECT_TRUE(inDept.empty());

    // Then the department and a title are stopped.
    c->HeadDeptList()->removeObjectByKey("d1");
    // The tree has to show the new state before the stop is written: with d1 removed and d2 at
    // order 1, the stop stores that 1 in place of d2's earlier 2.
    other->setFOrder(1);
    ASSERT_TRUE(db_.MU_Dept_StopDeptwithVersion(d, std::string("v3")));
    c->TitleList()->removeObjectByKey("t1");
    ASSERT_TRUE(db_.MU_Title_StopTitlecompany(t, c));
    // The stopped department keeps its row with status 2 and order 0, and the remaining one moves
    // up to 1.
    EXPECT_EQ(rows("select DeptID, Status, FOrder from MU_Dept order by DeptID"), (Strings{"d1|2|0", "d2|1|1"}));
    // Nobody changed the order of t2 in memory, so it stays at 2 after t1 is stopped; the write
    // does not close the gap by itself.
    EXPECT_EQ(rows("select TitleID, Status, FOrder from MU_Title order by TitleID"), (Strings{"t1|2|0", "t2|1|2"}));

    std::vector<std::shared_ptr<CEIMDept>> depts;
    std::vector<std::shared_ptr<CEIMTitle>> titles;
    ASSERT_TRUE(db_.MU_Dept_QueryDatadataListlocCompanyID(std::string("c1"), depts, std::string("c1")));
    ASSERT_TRUE(db_.MU_Title_QueryDatadataListlocCompanyID(std::string("c1"), titles, std::string("c1")));
    ASSERT_EQ(depts.size(), 1u);
    EXPECT_EQ(depts[0]->ObjID(), "d2");
    // The list is typed on the base class, and the cast shows that the entries are nevertheless
    // created as CEIMLocDept.
    EXPECT_NE(std::dynamic_pointer_cast<CEIMLocDept>(depts[0]), nullptr);
    ASSERT_EQ(titles.size(), 1u) << "a stopped title does not come back into the tree";
    EXPECT_EQ(titles[0]->ObjID(), "t2");
    // The department stop was given "v3", but the title stop comes after it and takes no version
    // argument. It uses the one held by the company object, which is still "v1".
    EXPECT_EQ(db_.MU_Company_QueryOrgVer(std::string("c1")), "v1") << "title writes store the company's version";
}

// Both departments start with a stored count of 1. A move from a to b gives 0 and 2; an update
// whose old department is already b leaves 1 and 1.
TEST_F(CompanyTest, ADepartmentChangeMovesTheUnitCountsOnlyWhenItChanges)
{
    struct Case {
        const char* name;
        const char* from;
        Strings counts;  // DeptID|UserCount
    };
    const Case cases[] = {
        {"A to B", "a", {"a|0", "b|2"}},
        {"A to A", "b", {"a|1", "b|1"}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        exec("delete from MU_Dept");
        exec("delete from MU_Contact");
        auto c = company("v");
        // Only b exists as an object. Department a is just a row, so its count has to be lowered
        // through the old id passed to the update.
        auto b = dept(c, "b", nullptr, 1);
        auto t = title(c, "t", 1);
        for (const char* id : {"a", "b"})
            exec(std::string("insert into MU_Dept(DeptID, CompanyID, ParentDeptID, Name, UserCount) values('") + id +
                 "', 'c1', '-1', 'x', 1)");
        // The stored row places the person in the old department, while the object built below is
        // already in b.
        exec(std::string("insert into MU_Contact(UserID, DeptID, CompanyID, Account, Name, FOrder) values('u', '") +
             tc.from + "', 'c1', 'a', 'n', 1)");
        auto p = person(c, "u", b, t, 1);
        ASSERT_TRUE(db_.MU_Contact_UpdateDatawithVersionoldDeptIDoldTitleIDoldFOrder(
            p, std::string("v2"), std::string(tc.from), std::string("t"), 1));
        EXPECT_EQ(rows("select DeptID, UserCount from MU_Dept order by DeptID"), tc.counts);
        EXPECT_EQ(rows("select DeptID from MU_Contact"), (Strings{"b"}));
    }
}

// Single writes differ here from the whole-organisation store: that one keeps an assignment row
// with empty ids for such a person, these leave no assignment row at all.
TEST_F(CompanyTest, APersonWithoutDepartmentOrTitleIsStoredUnderMinusOneWithoutAssignment)
{
    auto c = company("v1");
    auto p = person(c, "u1", nullptr, nullptr, 1);
    ASSERT_TRUE(db_.MU_Contact_InsertDatawithVersion(p, std::string("v2")));
    p->setName("Renamed");
    // The old department is passed as "-1", the value the insert stored, and the missing old title
    // as an empty optional.
    ASSERT_TRUE(db_.MU_Contact_UpdateDatawithVersionoldDeptIDoldTitleIDoldFOrder(p, std::string("v3"),
                                                                                   std::string("-1"), std::nullopt, 1));
    EXPECT_EQ(rows("select DeptID, Name from MU_Contact"), (Strings{"-1|Renamed"}));
    EXPECT_TRUE(rows("select * from MU_ContactTitle").empty());
    EXPECT_TRUE(delegate_.errors().empty()) << "no statement binds NULL into a NOT NULL column";
}

// Covers the id filter of the list query, where -1 selects all rows, and the two ways of reading a
// single value.
TEST_F(CompanyTest, ConfigurationRowsReadBackByIdOrAll)
{
    T_MU_Config row;
    row.configID = 5;
    row.configValue = "1";
    row.description = "";
    ASSERT_TRUE(db_.MU_Config_InsertData(row));
    std::vector<T_MU_Config> list;
    // An id without a row is not an error: the call succeeds and the list stays empty.
    ASSERT_TRUE(db_.MU_Config_QueryDatadataList(99, list));
    EXPECT_TRUE(list.empty());
    ASSERT_TRUE(db_.MU_Config_QueryDatadataList(-1, list));
    // This test inserts only row 5, so the version row has to come with the copied template. The
    // lower bound leaves room for further rows there.
    EXPECT_GE(list.size(), 2u) << "the version row and row 5";
    EXPECT_EQ(db_.MU_Config_QueryDataByID(5), "1");
    std::string text = "x";
    // The value is appended to the string passed in and does not replace it, so "x" followed by
    // the stored "1" gives "x1". A caller that wants only the value must start with an empty
    // string.
    ASSERT_TRUE(db_.MU_Config_QueryDataByIDvalue(5, text));
    EXPECT_EQ(text, "x1");
    // A missing row is refused with false.
    EXPECT_FALSE(db_.MU_Config_InsertData(std::nullopt));
}

}  // namespace
