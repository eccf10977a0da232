/*
 * Expands the member's field list with contact and room types complete.
 */
#include "EIMObject/CEIMMUCContact.h"

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMMUCRoom.h"

NS_FIELDS_IMPL(CEIMMUCContact, CEIMMUCContact_FIELDS)
