/*
 * Generates the contact's field code, with the classes its weak references name fully declared.
 */
#include "EIMObject/CEIMContact.h"

#include "EIMObject/CEIMCompany.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMGroup.h"
#include "EIMObject/CEIMTitle.h"

NS_FIELDS_IMPL(CEIMContact, CEIMContact_FIELDS)
