/*
 * Marks a contact object as a partner company's contact at construction.
 */
#include "EIMObject/CEIMunContact.h"

NS_OBJECT_IMPL(CEIMunContact)

CEIMunContact::CEIMunContact()
{
    setType(kObjTypeUnContact);
}
