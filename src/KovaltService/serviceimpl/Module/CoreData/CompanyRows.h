#pragma once

#include <memory>

#include "EIMObject/CEIMCompany.h"
#include "EIMObject/CEIMList.h"
#include "platform/foundation/Object.h"

// What a company's rows are written from, taken under its lock: the company's own fields that
// its row holds and the entries of its contact, title and department lists as they stand. The
// database is then written with the lock let go and no list walked that presence, a download
// or the account's load may change or reorder meanwhile. The entries are the company's own
// objects (shared, not copied); only the lists are new, and no other thread reaches them.
template <class Company>
std::shared_ptr<Company> companyRowsOf(const Company& company)
{
    auto rows = std::make_shared<Company>();
    ns::synchronized(company, [&] {
        rows->setObjID(company.ObjID());
        rows->setCode(company.Code());
        rows->setFOrder(company.FOrder());
        rows->setContactCount(company.ContactCount());
        rows->setOrgVersion(company.OrgVersion());
        if constexpr (requires { company.CorpResource(); }) rows->setCorpResource(company.CorpResource());
        const auto entries = [](const CEIMList& from, CEIMList& to) {
            to.setElementList_Hash(std::make_shared<CEIMList::Hash>(*from.ElementList_Hash()));
            to.setElementList_Array(std::make_shared<CEIMList::Array>(*from.ElementList_Array()));
        };
        entries(*company.ContactList(), *rows->ContactList());
        entries(*company.TitleList(), *rows->TitleList());
        entries(*company.AllDeptList(), *rows->AllDeptList());
    });
    return rows;
}
