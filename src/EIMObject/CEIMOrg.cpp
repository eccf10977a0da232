/*
 * Finds a unit's members by key or position, through its ContactList.
 */
#include "EIMObject/CEIMOrg.h"

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMList.h"

NS_FIELDS_IMPL(CEIMOrg, CEIMOrg_FIELDS)

std::shared_ptr<CEIMContact> CEIMOrg::searchContact(const std::string& objID) const
{
    // Null also results when the stored element is not a CEIMContact.
    return ContactList() ? ContactList()->searchAs<CEIMContact>(objID) : nullptr;
}

std::shared_ptr<CEIMContact> CEIMOrg::getContactByIndex(std::int32_t index) const
{
    return ContactList() ? ContactList()->objectAtIndexAs<CEIMContact>(index) : nullptr;
}
