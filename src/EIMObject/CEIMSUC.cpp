/*
 * Expands the conversation's field table where CEIMContact and CEIMSUCMsg are complete types.
 */
#include "EIMObject/CEIMSUC.h"

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMSUCMsg.h"

NS_FIELDS_IMPL(CEIMSUC, CEIMSUC_FIELDS)
