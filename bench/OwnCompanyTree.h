#pragma once

// The own company's directory as the organisation download leaves it, for the benchmarks that
// need a large tree: 100,000 contacts in 2,000 departments (20 at the top, four children each
// below) and 500 job titles, each contact in its department's, its title's and the company's
// member lists with its three back-references set. Contact i has FOrder i / 2,000 + 1.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"

namespace owncompany {

inline constexpr int kContacts = 100'000;
inline constexpr int kDepts = 2'000;
inline constexpr int kTopDepts = 20;
inline constexpr int kTitles = 500;

inline std::string id(const char* prefix, int n)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%06d", prefix, n);
    return buf;
}

// Sizes a keyed list for `n` elements at once, as the organisation reader does with the counts
// the document states: growing the hash map one insert at a time dominates the build otherwise.
inline void reserve(const std::shared_ptr<CEIMList>& list, std::size_t n)
{
    list->ElementList_Hash()->reserve(n);
    list->ElementList_Array()->reserve(n);
}

// Builds the whole tree; the company owns everything through its lists. The default is the
// company described above; a smaller one keeps the same shape (tops first, four children each
// below, contacts dealt round the departments).
inline std::shared_ptr<CEIMLocCompany> buildCompany(int nContacts = owncompany::kContacts, int nDepts = owncompany::kDepts,
                                                    int nTopDepts = owncompany::kTopDepts, int nTitles = owncompany::kTitles)
{
    auto company = std::make_shared<CEIMLocCompany>();
    company->setObjID("c0001");
    company->setName("Kovalt Test Company");
    company->setCode("kovalt");
    reserve(company->AllDeptList(), nDepts);
    reserve(company->HeadDeptList(), nTopDepts);
    reserve(company->TitleList(), nTitles);
    reserve(company->ContactList(), nContacts);

    std::vector<std::shared_ptr<CEIMLocDept>> depts;
    depts.reserve(nDepts);
    for (int i = 0; i < nDepts; ++i) {
        auto d = std::make_shared<CEIMLocDept>();
        d->setObjID(id("d", i));
        d->setName("Department " + std::to_string(i));
        d->setCompany(company);
        d->setFOrder(i + 1);
        reserve(d->ContactList(), nContacts / nDepts);
        reserve(d->ChildDeptList(), 4);
        if (i < nTopDepts) {
            company->HeadDeptList()->appendaKey(d, d->ObjID());
        } else {
            const auto& parent = depts[(i - nTopDepts) / 4];
            d->setParentDept(parent);
            d->setParentDeptID(parent->ObjID());
            d->setLevel(parent->Level() + 1);
            parent->ChildDeptList()->appendaKey(d, d->ObjID());
        }
        company->AllDeptList()->appendaKey(d, d->ObjID());
        depts.push_back(std::move(d));
    }

    std::vector<std::shared_ptr<CEIMLocTitle>> titles;
    titles.reserve(nTitles);
    for (int i = 0; i < nTitles; ++i) {
        auto t = std::make_shared<CEIMLocTitle>();
        t->setObjID(id("t", i));
        t->setName("Title " + std::to_string(i));
        t->setCompany(company);
        reserve(t->ContactList(), nContacts / nTitles);
        company->TitleList()->appendaKey(t, t->ObjID());
        titles.push_back(std::move(t));
    }

    for (int i = 0; i < nContacts; ++i) {
        auto c = std::make_shared<CEIMLocContact>();
        c->setObjID(id("u", i));
        c->setName("Employee " + std::to_string(i));
        c->setJID(c->ObjID() + "@c0001");
        c->setAccount("employee" + std::to_string(i) + "@kovalt");
        c->setMobile("138" + id("", i) + "00");
        c->setFOrder(i / nDepts + 1);
        const auto& d = depts[i % nDepts];
        const auto& t = titles[i % nTitles];
        c->setCompany(company);
        c->setDept(d);
        c->setTitle(t);
        d->ContactList()->appendaKey(c, c->ObjID());
        t->ContactList()->appendaKey(c, c->ObjID());
        company->ContactList()->appendaKey(c, c->ObjID());
    }
    company->setTotalDeptCount(nDepts);
    company->setTitleCount(nTitles);
    company->setContactCount(nContacts);
    return company;
}

// The tree with its departments' contacts loaded, so that a presence change also moves the
// department chain's figures.
inline std::shared_ptr<CEIMLocCompany> buildLoadedCompany()
{
    auto company = buildCompany();
    for (const auto& element : *company->AllDeptList()->ElementList_Array())
        std::static_pointer_cast<CEIMDept>(element)->setLoadUser(true);
    return company;
}

// The company's contacts, in the order of its contact list.
inline std::vector<std::shared_ptr<CEIMContact>> contactsOf(const CEIMLocCompany& company)
{
    std::vector<std::shared_ptr<CEIMContact>> contacts;
    for (const auto& element : *company.ContactList()->ElementList_Array())
        contacts.push_back(std::static_pointer_cast<CEIMContact>(element));
    return contacts;
}

}  // namespace owncompany
