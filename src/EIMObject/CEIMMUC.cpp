/*
 * Expands the field list where the forward-declared room and message are complete.
 */
#include "EIMObject/CEIMMUC.h"

#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"

NS_FIELDS_IMPL(CEIMMUC, CEIMMUC_FIELDS)
