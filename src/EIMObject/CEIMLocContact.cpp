/*
 * Marks each new contact as a colleague, overriding any base-class kind.
 */
#include "EIMObject/CEIMLocContact.h"

NS_OBJECT_IMPL(CEIMLocContact)

CEIMLocContact::CEIMLocContact()
{
    setType(kObjTypeLocContact);
}
