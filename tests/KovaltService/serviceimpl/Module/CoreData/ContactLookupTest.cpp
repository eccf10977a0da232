#include "tests/KovaltService/serviceimpl/Module/CoreData/OpenAccountFixture.h"

#include "EIMObject/CEIMStranger.h"

using storetest::OpenAccountTest;

namespace {

// Where a person is held: "own", "partner p1", "outside <cid>" (a company made up for
// strangers), "strangers"; joined by "+" when in several lists.
std::string whereHeld(CoreData& store, const std::shared_ptr<CEIMContact>& contact)
{
    if (!contact) return "";
    std::string where;
    const auto add = [&](const std::string& name, const CEIMList& list) {
        if (list.search(contact->ObjID()) != contact) return;
        where += (where.empty() ? "" : "+") + name;
    };
    // A company's members are read under its lock (a partner's inside the partner store's).
    const auto addMembers = [&](const std::string& name, const CEIMCompany& company) {
        ns::synchronized(company, [&] { add(name, *company.ContactList()); });
    };
    addMembers("own", *store.locCorp());
    store.fetchUnCorp([&](KSUnCorp& partners) {
        for (const auto& p : partners.unCorpList()) addMembers("partner " + p->ObjID(), *p);
    });
    const auto outside = store.unknowCorpList();
    for (std::int32_t i = 0; i < outside->count(); ++i) {
        const auto c = outside->objectAtIndexAs<CEIMCompany>(i);
        addMembers("outside " + c->ObjID(), *c);
    }
    add("strangers", *store.strangerList());
    return where;
}

std::string kindOf(const std::shared_ptr<CEIMContact>& contact) { return contact ? contact->className() : "nil"; }

enum class Lookup { NewIfMissing, StrangerIfMissing, Temporary };

struct LookupCase {
    Lookup lookup;
    const char* jid;
    bool create;
    const char* kind;
    const char* held;
};

}  // namespace

// Every kind of JID through both lookups and the temporary contact, with and without creation:
// the object answered and the lists that hold it. The cases run in order on one account, so a
// later row sees what an earlier one created.
TEST_F(OpenAccountTest, EveryKindOfJIDResolvesToTheRightKindOfPersonHeldInTheRightList)
{
    ASSERT_TRUE(store_->createStrangercidname("sam", std::nullopt, std::string("Sam")));
    const LookupCase cases[] = {
        // the own company: known, unknown, unknown with creation
        {Lookup::NewIfMissing, "u-d1@c1", false, "CEIMLocContact", "own"},
        {Lookup::NewIfMissing, "zed@c1", false, "nil", ""},
        {Lookup::NewIfMissing, "zed@c1", true, "CEIMLocContact", "own"},
        // a partner company: known, unknown, unknown with creation
        {Lookup::NewIfMissing, "pat@p1", false, "CEIMunContact", "partner p1"},
        {Lookup::NewIfMissing, "pam@p1", false, "nil", ""},
        {Lookup::NewIfMissing, "pam@p1", true, "CEIMunContact", "partner p1"},
        // partner contacts are found by user id whatever company the JID names
        {Lookup::NewIfMissing, "pat@p7", false, "CEIMunContact", "partner p1"},
        // a company outside the union: made up once, reused by its next person
        {Lookup::NewIfMissing, "fay@x9", false, "nil", ""},
        {Lookup::NewIfMissing, "fay@x9", true, "CEIMunContact", "outside x9"},
        {Lookup::NewIfMissing, "fox@x9", true, "CEIMunContact", "outside x9"},
        // a stranger met before is found by user id
        {Lookup::NewIfMissing, "sam@anywhere", false, "CEIMStranger", "strangers"},
        // names of nobody
        {Lookup::NewIfMissing, "nobody", true, "nil", ""},
        {Lookup::NewIfMissing, "", true, "nil", ""},
        // a colleague who left is made stopped; anyone else unknown becomes a stranger
        {Lookup::StrangerIfMissing, "u-d2@c1", true, "CEIMLocContact", "own"},
        {Lookup::StrangerIfMissing, "old@c1", false, "nil", ""},
        {Lookup::StrangerIfMissing, "old@c1", true, "CEIMLocContact", "own"},
        {Lookup::StrangerIfMissing, "pat@p1", false, "CEIMunContact", "partner p1"},
        {Lookup::StrangerIfMissing, "pia@p1", true, "CEIMStranger", "outside p1+strangers"},
        {Lookup::StrangerIfMissing, "gus@x8", false, "nil", ""},
        {Lookup::StrangerIfMissing, "gus@x8", true, "CEIMStranger", "outside x8+strangers"},
        {Lookup::StrangerIfMissing, "nobody", true, "nil", ""},
        {Lookup::StrangerIfMissing, "", true, "nil", ""},
        // placeholders for unknown senders
        {Lookup::Temporary, "tim@c1", true, "CEIMLocContact", "own"},
        {Lookup::Temporary, "tod@x7", true, "CEIMStranger", "outside x7+strangers"},
        {Lookup::Temporary, "nobody", true, "nil", ""},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(std::string(c.jid) + (c.create ? " create" : ""));
        std::shared_ptr<CEIMContact> found;
        switch (c.lookup) {
        case Lookup::NewIfMissing: found = store_->contactnamecreateNewIfNotExist(c.jid, "Someone", c.create); break;
        case Lookup::StrangerIfMissing:
            found = store_->contactnamecreateStrangerIfNotExist(c.jid, "Someone", c.create);
            break;
        case Lookup::Temporary: found = store_->createTemporaryContactname(c.jid, "Someone"); break;
        }
        EXPECT_EQ(kindOf(found), c.kind);
        EXPECT_EQ(whereHeld(*store_, found), c.held);
        if (found) {
            const std::string jid = c.jid;
            EXPECT_EQ(found->ObjID(), jid.substr(0, jid.find('@')));
            // Asked again, the same object comes back: nothing is made twice.
            const auto again = c.lookup == Lookup::StrangerIfMissing
                                   ? store_->contactnamecreateStrangerIfNotExist(c.jid, std::nullopt, true)
                                   : store_->contactnamecreateNewIfNotExist(c.jid, std::nullopt, true);
            EXPECT_EQ(again, found);
        }
    }
    EXPECT_EQ(store_->unknowCorpList()->searchAs<CEIMCompany>("x9")->ContactCount(), 2);
    // Nothing was made for the names of nobody.
    EXPECT_FALSE(store_->strangerList()->search("nobody"));
    EXPECT_FALSE(store_->strangerList()->search(""));
}

TEST_F(OpenAccountTest, ACreatedPersonKeepsItsFieldsAndAFoundOneKeepsItsName)
{
    const auto known = store_->contactnamecreateNewIfNotExist("u-d1@c1", std::string("Another Name"), true);
    EXPECT_EQ(known->Name(), "Person u-d1");

    // A colleague who left: stopped, offline, no account, photo named after the JID, stored.
    const auto left = store_->contactnamecreateStrangerIfNotExist("old@c1", std::string("Olga"), true);
    EXPECT_EQ(left->Name(), "Olga");
    EXPECT_EQ(left->Status(), kContactStatusStopped);
    EXPECT_EQ(left->OnlineStatus(), 0);
    EXPECT_EQ(left->Account(), "");
    EXPECT_EQ(left->PhotoName(), std::optional<std::string>("old@c1.jpg"));
    EXPECT_EQ(left->Company().lock(), company());
    EXPECT_EQ(scalar("select Name || ',' || Status from MU_Contact where UserID = 'old'"),
              std::optional<std::string>("Olga,2"));

    const auto placeholder = store_->createTemporaryContactname("tim@c1", std::string("Tim"));
    EXPECT_EQ(placeholder->Name(), "Tim");
    EXPECT_EQ(placeholder->LoginType(), 0);
    EXPECT_EQ(placeholder->Company().lock(), company());
}

TEST_F(OpenAccountTest, AStrangerMetWithoutACompanyTakesItWhenMetWithOne)
{
    const auto first = store_->createStrangercidname("sam", std::nullopt, std::nullopt);
    EXPECT_EQ(first->JID(), "sam@*");
    EXPECT_FALSE(first->Company().lock());
    EXPECT_EQ(store_->unknowCorpList()->count(), 0);

    const auto second = store_->createStrangercidname("sam", std::string("x5"), std::string("Sam"));
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->JID(), "sam@x5");
    EXPECT_EQ(first->Name(), "Sam");
    const auto x5 = store_->unknowCorpList()->searchAs<CEIMCompany>("x5");
    ASSERT_TRUE(x5);
    EXPECT_EQ(first->Company().lock(), x5);
    EXPECT_EQ(x5->ContactCount(), 1);

    // A later company does not move it again.
    (void)store_->createStrangercidname("sam", std::string("x6"), std::nullopt);
    EXPECT_EQ(first->JID(), "sam@x5");
    EXPECT_EQ(store_->strangerList()->count(), 1);
}

TEST_F(OpenAccountTest, UnitsAndCompaniesAreFoundByIdInTheOwnCompanyThenThePartners)
{
    (void)store_->createStrangercidname("sam", std::string("x5"), std::nullopt);
    EXPECT_EQ(store_->companyWithCID("c1"), company());
    EXPECT_EQ(store_->companyWithCID("p1"), partner_);
    EXPECT_FALSE(store_->companyWithCID("x5"));  // made up for a stranger: not a company of the account
}

// Contacts, departments and titles by id: the own company first, then the partner companies
// in list order, then (contacts only) the strangers. A second partner holds ids that the own
// company or the first partner hold too, and ids of its own.
TEST_F(OpenAccountTest, PeopleAndUnitsAreFoundByIdInTheOwnCompanyThenThePartnersThenTheStrangers)
{
    auto p2 = std::make_shared<CEIMunCompany>();
    p2->setObjID("p2");
    const auto hold = [&](const std::shared_ptr<CEIMList>& list, std::shared_ptr<CEIMObject> object,
                          const std::string& id) {
        object->setObjID(id);
        list->appendaKey(object, id);
    };
    for (const char* id : {"u-d1", "pat", "pia"}) hold(p2->ContactList(), std::make_shared<CEIMunContact>(), id);
    for (const char* id : {"d1", "pd1", "pd2"}) hold(p2->AllDeptList(), std::make_shared<CEIMunDept>(), id);
    for (const char* id : {"t1", "pt1", "pt2"}) hold(p2->TitleList(), std::make_shared<CEIMunTitle>(), id);
    store_->fetchUnCorp([&](KSUnCorp& partners) { partners.unCorpList().push_back(p2); });
    (void)store_->createStrangercidname("sam", std::string("x5"), std::nullopt);
    (void)store_->createStrangercidname("u-d2", std::nullopt, std::nullopt);  // a colleague's id

    enum class Kind { Contact, Dept, Title };
    struct Case {
        Kind kind;
        const char* id;
        const char* heldBy;  // "c1", "p1", "p2", "strangers"; null: not found
    };
    const Case cases[] = {
        {Kind::Contact, "u-d1", "c1"},   {Kind::Contact, "u-d2", "c1"},      {Kind::Contact, "pat", "p1"},
        {Kind::Contact, "pia", "p2"},    {Kind::Contact, "sam", "strangers"}, {Kind::Contact, "nobody", nullptr},
        {Kind::Dept, "d1", "c1"},        {Kind::Dept, "pd1", "p1"},           {Kind::Dept, "pd2", "p2"},
        {Kind::Dept, "none", nullptr},   {Kind::Title, "t1", "c1"},           {Kind::Title, "pt1", "p1"},
        {Kind::Title, "pt2", "p2"},      {Kind::Title, "sam", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " held by " + (c.heldBy ? c.heldBy : "nobody"));
        std::shared_ptr<ns::Object> expected;
        if (c.heldBy) {
            const std::string holder = c.heldBy;
            std::shared_ptr<CEIMCompany> company;
            if (holder == "c1") company = store_->locCorp();
            if (holder == "p1") company = partner_;
            if (holder == "p2") company = p2;
            const auto& list = holder == "strangers"       ? store_->strangerList()
                               : c.kind == Kind::Contact ? company->ContactList()
                               : c.kind == Kind::Dept    ? company->AllDeptList()
                                                         : company->TitleList();
            const auto lookUp = [&] { return list->search(c.id); };
            expected = company ? ns::synchronized(*company, lookUp) : lookUp();
            ASSERT_TRUE(expected);
        }
        std::shared_ptr<ns::Object> found;
        switch (c.kind) {
        case Kind::Contact: found = store_->contactWithUID(c.id); break;
        case Kind::Dept: found = store_->deptObj(c.id); break;
        case Kind::Title: found = store_->titleObj(c.id); break;
        }
        EXPECT_EQ(found, expected);
    }
}
