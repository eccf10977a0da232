/*
 * Expands the user message's field table where CEIMContact and CEIMFTTask are complete.
 */
#include "EIMObject/CEIMUserMsg.h"

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMFTTask.h"

NS_FIELDS_IMPL(CEIMUserMsg, CEIMUserMsg_FIELDS)
