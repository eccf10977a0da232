// The checked build's lock rule on a company's directory: once the company is published, every
// list of its tree stops the process when touched by a thread that does not hold the company's
// lock; a tree still being built, and copies, are free.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"

namespace {

// A company with one department holding one sub-department and a contact, and one title.
struct SmallTree {
    std::shared_ptr<CEIMLocCompany> company = std::make_shared<CEIMLocCompany>();
    std::shared_ptr<CEIMLocDept> top = std::make_shared<CEIMLocDept>();
    std::shared_ptr<CEIMLocDept> sub = std::make_shared<CEIMLocDept>();
    std::shared_ptr<CEIMLocTitle> title = std::make_shared<CEIMLocTitle>();
    std::shared_ptr<CEIMLocContact> contact = std::make_shared<CEIMLocContact>();

    SmallTree()
    {
        company->setObjID("c1");
        company->setName("Acme");
        top->setObjID("d1");
        top->setName("Sales");
        sub->setObjID("d2");
        sub->setName("Inside sales");
        title->setObjID("t1");
        contact->setObjID("u1");
        (void)top->ChildDeptList()->appendaKey(sub, "d2");
        (void)sub->ContactList()->appendaKey(contact, "u1");
        (void)title->ContactList()->appendaKey(contact, "u1");
        (void)company->HeadDeptList()->appendaKey(top, "d1");
        (void)company->AllDeptList()->appendaKey(top, "d1");
        (void)company->AllDeptList()->appendaKey(sub, "d2");
        (void)company->TitleList()->appendaKey(title, "t1");
        (void)company->ContactList()->appendaKey(contact, "u1");
    }
};

class DirectoryLockCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ns::kLockChecks) GTEST_SKIP() << "the lock checks are compiled into the Debug build only";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    SmallTree tree;
};

TEST_F(DirectoryLockCheck, ATreeBeingBuiltAndItsCopiesAreReadWithoutTheLock)
{
    EXPECT_EQ(tree.company->ContactList()->count(), 1);
    EXPECT_NE(tree.sub->ContactList()->search("u1"), nullptr);
    tree.company->publishDirectory();
    const auto copy = std::dynamic_pointer_cast<CEIMLocCompany>(ns::synchronized(*tree.company, [&] { return tree.company->copy(); }));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->AllDeptList()->count(), 2);  // a copy belongs to the thread that made it
}

// Each list of a published tree, touched without the lock, stops with a message naming it.
TEST_F(DirectoryLockCheck, EveryListOfAPublishedTreeStopsWhenReadWithoutTheLock)
{
    tree.company->publishDirectory();
    struct Case {
        const char* name;
        std::shared_ptr<CEIMList> list;
        std::int32_t count;
        const char* message;
    };
    const Case cases[] = {
        {"company members", tree.company->ContactList(), 1, "count of ContactList of company c1 \\(Acme\\)"},
        {"top departments", tree.company->HeadDeptList(), 1, "count of HeadDeptList of company c1"},
        {"all departments", tree.company->AllDeptList(), 2, "count of AllDeptList of company c1"},
        {"titles", tree.company->TitleList(), 1, "count of TitleList of company c1"},
        {"department members", tree.sub->ContactList(), 1, "count of ContactList of CEIMLocDept d2 \\(Inside sales\\)"},
        {"sub-departments", tree.top->ChildDeptList(), 1, "count of ChildDeptList of CEIMLocDept d1 \\(Sales\\)"},
        {"title members", tree.title->ContactList(), 1, "count of ContactList of CEIMLocTitle t1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ns::synchronized(*tree.company, [&] { return c.list->count(); }), c.count);
        EXPECT_DEATH((void)c.list->count(), std::string("lock check: ") + c.message + ".*does not hold the lock of");
    }
}

// Holding another thread's lock, or the lock of another company, is no better than none; a
// department added after the tree was published is checked as the rest are.
TEST_F(DirectoryLockCheck, OnlyTheCompanysLockHeldByTheCallerPassesAndLaterUnitsAreCheckedToo)
{
    tree.company->publishDirectory();
    const auto added = std::make_shared<CEIMLocDept>();
    added->setObjID("d3");
    ns::synchronized(*tree.company, [&] {
        (void)tree.top->ChildDeptList()->appendaKey(added, "d3");
        EXPECT_EQ(added->ContactList()->count(), 0);
    });
    EXPECT_DEATH((void)added->ContactList()->search("u1"), "lock check: search of ContactList of CEIMLocDept d3");

    const auto other = std::make_shared<CEIMLocCompany>();
    other->setObjID("c2");
    other->publishDirectory();
    EXPECT_DEATH(ns::synchronized(*other, [&] { (void)tree.company->ContactList()->count(); }), "company c1");

    // The owner of the lock is another thread: the check is about the caller, not the lock.
    EXPECT_DEATH(
        {
            ns::synchronized(*tree.company, [&] {
                std::thread reader([&] { (void)tree.sub->ContactList()->getObjectByIndex(0); });
                reader.join();
            });
        },
        "lock check: getObjectByIndex of ContactList of CEIMLocDept d2");
}

}  // namespace
