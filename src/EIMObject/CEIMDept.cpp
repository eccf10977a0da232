/*
 * Generates the department's field code, with its company and list classes fully declared.
 */
#include "EIMObject/CEIMDept.h"

#include "EIMObject/CEIMCompany.h"
#include "EIMObject/CEIMList.h"

NS_FIELDS_IMPL(CEIMDept, CEIMDept_FIELDS)
