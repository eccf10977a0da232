#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMGroup.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMunCompany.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMDirectoryPresence.h"

namespace {

// A company with a loaded department "top" and its loaded child "sub", an unloaded department
// "cold" whose parent is "top", and a contact group. Contacts are added in FOrder order.
struct Directory {
    std::shared_ptr<CEIMLocCompany> company = std::make_shared<CEIMLocCompany>();
    std::shared_ptr<CEIMLocDept> top = dept("top", nullptr, true);
    std::shared_ptr<CEIMLocDept> sub = dept("sub", top, true);
    std::shared_ptr<CEIMLocDept> cold = dept("cold", top, false);
    std::shared_ptr<CEIMGroup> group = std::make_shared<CEIMGroup>();

    std::shared_ptr<CEIMLocDept> dept(const std::string& id, const std::shared_ptr<CEIMLocDept>& parent, bool loaded)
    {
        auto d = std::make_shared<CEIMLocDept>();
        d->setObjID(id);
        d->setLoadUser(loaded);
        d->setCompany(company);
        company->AllDeptList()->appendaKey(d, id);
        if (parent) {
            d->setParentDept(parent);
            parent->ChildDeptList()->appendaKey(d, id);
        } else {
            company->HeadDeptList()->appendaKey(d, id);
        }
        return d;
    }

    std::shared_ptr<CEIMContact> contact(const std::string& id, std::int32_t forder, const std::shared_ptr<CEIMDept>& in,
                                         std::int32_t online = 0, bool inGroup = false)
    {
        auto c = std::make_shared<CEIMContact>();
        c->setObjID(id);
        c->setJID(id + "@kv");
        c->setFOrder(forder);
        c->setOnlineStatus(online);
        c->setCompany(company);
        company->ContactList()->appendaKey(c, id);
        if (in) {
            c->setDept(in);
            in->ContactList()->appendaKey(c, id);
        }
        if (inGroup) {
            c->setGroupList({group});
            group->ContactList()->appendaKey(c, id);
        }
        return c;
    }
};

std::string order(const CEIMOrg& org)
{
    std::string ids;
    for (const auto& e : *org.ContactList()->ElementList_Array()) ids += std::static_pointer_cast<CEIMContact>(e)->ObjID();
    return ids;
}

}  // namespace

TEST(DirectoryPresence, ResourceGivesLoginTypeAndDevice)
{
    struct Case {
        const char* resource;
        std::int32_t loginType;
        std::int32_t device;
    };
    const Case cases[] = {
        {"eim", 1, 8}, {"EIM", 1, 8},  {"http", 3, 8}, {"pip", 2, 6}, {"mip", 2, 2},
        {"MWP7", 2, 4}, {"osx", 4, 8}, {"", 0, 8},     {"web", 0, 8}, {"pga", 2, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resource);
        EXPECT_EQ(getLoginType(c.resource), c.loginType);
        EXPECT_EQ(loginMobileType(c.resource), c.device);
    }

    // An empty resource with a status leaves the login type; going offline clears it.
    CEIMContact contact;
    updateOnlineStatusresource(contact, kPresenceOnline, "pip");
    EXPECT_EQ(contact.LoginType(), kLoginTypeMobile);
    updateOnlineStatusresource(contact, kPresenceBusy, "");
    EXPECT_EQ(contact.LoginType(), kLoginTypeMobile);
    EXPECT_EQ(contact.LoginMobileType(), kLoginMobileOther);
    EXPECT_EQ(contact.OnlineStatus(), kPresenceBusy);
    updateOnlineStatusresource(contact, kPresenceOffline, "pip");
    EXPECT_EQ(contact.LoginType(), kLoginTypeNone);
    EXPECT_EQ(contact.OnlineStatus(), kPresenceOffline);
}

TEST(DirectoryPresence, SortPutsOnlineFirstThenFOrder)
{
    CEIMGroup org;
    const std::int32_t status[] = {0, 2, 0, 1};
    const std::int32_t forder[] = {5, 9, 1, 3};
    for (int i = 0; i < 4; ++i) {
        auto c = std::make_shared<CEIMContact>();
        c->setObjID(std::string(1, static_cast<char>('a' + i)));
        c->setOnlineStatus(status[i]);
        c->setFOrder(forder[i]);
        org.ContactList()->appendaKey(c, c->ObjID());
    }
    resortContacts(org);
    EXPECT_EQ(order(org), "dbca");
    // Equal contacts are a tie, not "a before b" both ways.
    CEIMContact a, b;
    EXPECT_FALSE(sortByFOrder(a, b));
    EXPECT_FALSE(sortByFOrder(b, a));
}

// Each transition starts from: a (FOrder 1, sub, group), b (2, sub, online 10), c (3, top),
// d (4, cold, unloaded), all loaded departments counted once beforehand.
TEST(DirectoryPresence, TransitionsMoveCountsAndOrder)
{
    struct Case {
        const char* name;
        const char* id;
        std::int32_t status;
        bool stopped;
        std::int32_t company, top, topTotal, sub, group;
        const char* order;
    };
    const Case cases[] = {
        {"offline to online", "a", 10, false, 2, 0, 2, 2, 1, "abcd"},
        {"online to another online", "b", 30, false, 1, 0, 1, 1, 0, "bacd"},
        {"online to offline", "b", 0, false, 0, 0, 0, 0, 0, "abcd"},
        {"stopped contact comes online", "c", 10, true, 1, 0, 1, 1, 0, "bacd"},
        {"department not loaded", "d", 10, false, 2, 0, 1, 1, 0, "bdac"},
        {"top-level contact", "c", 20, false, 2, 1, 2, 1, 0, "bcad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Directory dir;
        dir.contact("a", 1, dir.sub, 0, true);
        dir.contact("b", 2, dir.sub, kPresenceOnline);
        dir.contact("c", 3, dir.top);
        dir.contact("d", 4, dir.cold);
        updateDeptTotalOnlineCount(*dir.company);
        resortContacts(*dir.company);
        ASSERT_EQ(dir.top->OnlineTotalContactCount(), 1);
        ASSERT_EQ(order(*dir.company), "bacd");

        auto contact = dir.company->ContactList()->searchAs<CEIMContact>(c.id);
        if (c.stopped) contact->setStatus(kContactStatusStopped);
        dir.company->setOnlineContactCount(1);
        updateOnlineStatus(*contact, c.status);

        EXPECT_EQ(contact->OnlineStatus(), c.status);
        EXPECT_EQ(dir.company->OnlineContactCount(), c.company);
        EXPECT_EQ(dir.top->OnlineContactCount(), c.top);
        EXPECT_EQ(dir.top->OnlineTotalContactCount(), c.topTotal);
        EXPECT_EQ(dir.sub->OnlineContactCount(), c.sub);
        EXPECT_EQ(dir.group->OnlineContactCount(), c.group);
        EXPECT_EQ(dir.cold->OnlineContactCount(), 0);
        EXPECT_EQ(order(*dir.company), c.order);
    }
}

// Moving only the changed contact leaves the list as a stable full sort would, whatever the
// order of changes, ties in FOrder included; also after contacts joined the list unsorted and
// after a contact's FOrder changed behind the list's back.
TEST(DirectoryPresence, MovingOneContactMatchesAFullSort)
{
    Directory dir;
    std::mt19937 random(7);
    std::vector<std::shared_ptr<CEIMContact>> contacts;
    for (int i = 0; i < 60; ++i)
        contacts.push_back(dir.contact("c" + std::to_string(i), static_cast<std::int32_t>(random() % 20), dir.sub));
    const std::int32_t statuses[] = {0, 0, 10, 20, 30, 100};
    for (int step = 0; step < 3000; ++step) {
        if (step % 1000 == 500)  // appended at the end, whatever its place
            contacts.push_back(
                dir.contact("late" + std::to_string(step), static_cast<std::int32_t>(random() % 20), dir.sub));
        auto& contact = *contacts[random() % contacts.size()];
        const bool reordered = step % 1000 == 900;
        if (reordered) contact.setFOrder(static_cast<std::int32_t>(random() % 20));
        std::vector<CEIMList::Element> expected = *dir.company->ContactList()->ElementList_Array();
        std::int32_t status = statuses[random() % std::size(statuses)];
        if (reordered && (status == 0) == (contact.OnlineStatus() == 0)) status = status == 0 ? 10 : 0;
        if (status == contact.OnlineStatus()) continue;
        updateOnlineStatus(contact, status);
        std::stable_sort(expected.begin(), expected.end(), [](const CEIMList::Element& a, const CEIMList::Element& b) {
            return sortByFOrder(static_cast<const CEIMContact&>(*a), static_cast<const CEIMContact&>(*b));
        });
        ASSERT_EQ(*dir.company->ContactList()->ElementList_Array(), expected) << "step " << step;
        const auto online = std::count_if(contacts.begin(), contacts.end(), [](const auto& c) { return c->OnlineStatus() != 0; });
        ASSERT_EQ(dir.company->OnlineContactCount(), online);
        ASSERT_EQ(dir.sub->OnlineContactCount(), online);
    }
}

// Contacts of equal FOrder and kind keep a fixed order in the company's list: one coming online
// goes after the online ones of its FOrder, one going offline before the offline ones, one
// changing between online values stays. Readers see the same order whether they read the list
// after every change or once after a burst of them. a to e have FOrder 1, f FOrder 2, all
// offline at first in the order "abcdef".
TEST(DirectoryPresence, EqualContactsKeepTheirOrderHoweverOftenTheListIsRead)
{
    struct Change {
        const char* id;
        std::int32_t status;
    };
    struct Case {
        const char* name;
        std::vector<Change> changes;
        const char* order;
        std::int32_t online;
    };
    const Case cases[] = {
        {"comes online after the online equals", {{"d", 10}, {"b", 10}}, "dbacef", 2},
        {"another online value stays in place", {{"b", 10}, {"d", 10}, {"b", 20}}, "bdacef", 2},
        {"goes offline before the offline equals", {{"e", 10}, {"e", 0}}, "eabcdf", 0},
        {"online and offline again in one burst", {{"c", 10}, {"a", 10}, {"c", 0}}, "acbdef", 1},
        {"online before a greater FOrder", {{"f", 10}, {"a", 10}}, "afbcde", 2},
        {"a longer mix", {{"a", 10}, {"b", 10}, {"c", 10}, {"b", 0}, {"a", 30}, {"d", 20}, {"a", 0}}, "cdabef", 2},
        {"the same contact back and forth",
         {{"c", 10}, {"c", 0}, {"c", 10}, {"b", 10}, {"c", 0}, {"e", 10}, {"c", 10}},
         "becadf",
         3},
    };
    for (const auto& c : cases) {
        for (const bool readEachTime : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (readEachTime ? ", read after each change" : ", read once"));
            Directory dir;
            for (const char* id : {"a", "b", "c", "d", "e"}) dir.contact(id, 1, dir.sub);
            dir.contact("f", 2, dir.sub);
            resortContacts(*dir.company);
            dir.company->setOnlineContactCount(0);
            for (const Change& change : c.changes) {
                updateOnlineStatus(*dir.company->ContactList()->searchAs<CEIMContact>(change.id), change.status);
                if (readEachTime) order(*dir.company);
            }
            EXPECT_EQ(dir.company->OnlineContactCount(), c.online);
            EXPECT_EQ(order(*dir.company), c.order);
        }
    }
}

// A long burst on a company with many ties gives the same list and counts whether the list is
// read after every change, every few changes or only at the end, with contacts joining and
// leaving the list between bursts.
TEST(DirectoryPresence, ABurstReadOnceEndsAsOneReadAfterEachChange)
{
    struct Company {
        Directory dir;
        std::vector<std::shared_ptr<CEIMContact>> contacts;
    };
    const int readEvery[] = {1, 7, 1000};
    std::vector<Company> companies(std::size(readEvery));
    std::mt19937 random(11);
    auto addContact = [&](const std::string& id) {
        const auto forder = static_cast<std::int32_t>(random() % 8);
        const std::int32_t online = random() % 3 == 0 ? kPresenceOnline : kPresenceOffline;
        for (auto& company : companies) company.contacts.push_back(company.dir.contact(id, forder, company.dir.sub, online));
    };
    for (int i = 0; i < 200; ++i) addContact("c" + std::to_string(i));
    for (auto& company : companies) resortContacts(*company.dir.company);

    const std::int32_t statuses[] = {0, 0, 10, 20, 30};
    for (int step = 0; step < 4000; ++step) {
        if (step % 1000 == 999) {
            // Between bursts one contact joins (unsorted, at the end) and one leaves.
            addContact("late" + std::to_string(step));
            const auto gone = random() % companies[0].contacts.size();
            for (auto& company : companies) {
                company.dir.company->ContactList()->removeObjectByKey(company.contacts[gone]->ObjID());
                company.contacts.erase(company.contacts.begin() + static_cast<std::ptrdiff_t>(gone));
            }
        }
        const auto which = random() % companies[0].contacts.size();
        const std::int32_t status = statuses[random() % std::size(statuses)];
        for (std::size_t k = 0; k < companies.size(); ++k) {
            updateOnlineStatus(*companies[k].contacts[which], status);
            if (step % readEvery[k] == 0) order(*companies[k].dir.company);
        }
        for (std::size_t k = 1; k < companies.size(); ++k)
            ASSERT_EQ(companies[k].dir.company->OnlineContactCount(), companies[0].dir.company->OnlineContactCount())
                << "step " << step;
        if (step % 500 == 499) {
            for (std::size_t k = 1; k < companies.size(); ++k)
                ASSERT_EQ(order(*companies[k].dir.company), order(*companies[0].dir.company)) << "step " << step;
        }
    }
}

TEST(DirectoryPresence, LogoutSetsTheWholeTreeOffline)
{
    Directory dir;
    auto a = dir.contact("a", 2, dir.sub, kPresenceOnline, true);
    auto b = dir.contact("b", 1, dir.sub);
    a->setLoginType(kLoginTypeMobile);
    a->setPushStatus(1);
    updateDeptTotalOnlineCount(*dir.company);
    dir.company->setOnlineContactCount(1);
    dir.group->setOnlineContactCount(1);
    auto partner = std::make_shared<CEIMunCompany>();
    partner->setOnlineContactCount(1);
    auto p = std::make_shared<CEIMContact>();
    p->setOnlineStatus(kPresenceOnline);
    p->setPushStatus(1);
    partner->ContactList()->appendaKey(p, "p");
    KSUnCorp partners;
    partners.unCorpList().push_back(partner);
    KSUdefGroup groups;
    groups.groupList().push_back(dir.group);

    updateOfflineStatus(*dir.company);
    updateOfflineStatus(groups);
    updateOfflineStatus(partners);

    EXPECT_EQ(a->OnlineStatus(), 0);
    EXPECT_EQ(a->LoginType(), 0);
    EXPECT_EQ(a->PushStatus(), 0);
    EXPECT_EQ(dir.sub->OnlineContactCount(), 0);
    EXPECT_EQ(dir.top->OnlineTotalContactCount(), 0);
    EXPECT_EQ(order(*dir.sub), "ba");
    EXPECT_EQ(dir.company->OnlineContactCount(), 1);  // the company's own count is left
    EXPECT_EQ(dir.group->OnlineContactCount(), 0);
    EXPECT_EQ(partner->OnlineContactCount(), 0);
    EXPECT_EQ(p->OnlineStatus(), 0);
    EXPECT_EQ(p->PushStatus(), 1);  // a partner's push status is left
}

TEST(DirectoryPresence, TotalsAndLevelsAfterALoad)
{
    Directory dir;
    auto deep = dir.dept("deep", dir.sub, true);
    dir.top->setContactCount(2);
    dir.sub->setContactCount(3);
    dir.cold->setContactCount(4);
    deep->setContactCount(5);
    dir.contact("x", 1, deep, kPresenceOnline);
    dir.contact("y", 2, dir.sub, kPresenceAway);

    updateDeptTotalContactCount(*dir.company);
    updateDeptTotalOnlineCount(*dir.company);

    EXPECT_EQ(deep->Level(), 3);
    EXPECT_EQ(dir.cold->Level(), 2);
    EXPECT_EQ(deep->TotalContactCount(), 5);
    EXPECT_EQ(dir.sub->TotalContactCount(), 8);
    EXPECT_EQ(dir.top->TotalContactCount(), 14);
    EXPECT_EQ(dir.sub->OnlineTotalContactCount(), 2);
    EXPECT_EQ(dir.top->OnlineTotalContactCount(), 2);

    // A second load over the same tree (the stored organisation read after a download has set
    // the totals) leaves them as they are.
    updateDeptTotalContactCount(*dir.company);
    EXPECT_EQ(deep->TotalContactCount(), 5);
    EXPECT_EQ(dir.sub->TotalContactCount(), 8);
    EXPECT_EQ(dir.top->TotalContactCount(), 14);

    // Contacts added below pass up the chain; an unloaded department ignores the change.
    contactCountChange(*deep, 2);
    contactCountChange(*dir.cold, 7);
    EXPECT_EQ(deep->ContactCount(), 7);
    EXPECT_EQ(dir.top->TotalContactCount(), 16);
    EXPECT_EQ(dir.cold->ContactCount(), 4);
}
