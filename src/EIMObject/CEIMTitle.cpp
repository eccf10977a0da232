/*
 * Expands the job title's field table where CEIMCompany is a complete type.
 */
#include "EIMObject/CEIMTitle.h"

#include "EIMObject/CEIMCompany.h"

NS_FIELDS_IMPL(CEIMTitle, CEIMTitle_FIELDS)
