/*
 * Supplies the implementation of the quote's fields from their list.
 */
#include "EIMObject/CEIMBrtReMsg.h"

NS_FIELDS_IMPL(CEIMBrtReMsg, CEIMBrtReMsg_FIELDS)
