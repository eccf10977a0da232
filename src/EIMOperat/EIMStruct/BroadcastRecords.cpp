/*
 * Implements the four broadcast records from their header's field lists; both send records use one
 * list, so their fields stay identical.
 */
#include "EIMOperat/EIMStruct/BroadcastRecords.h"

#include "EIMObject/CEIMToInfo.h"

NS_FIELDS_IMPL(EIM_BRT_MsgSendAll, EIM_BRT_MsgSend_FIELDS)
NS_FIELDS_IMPL(EIM_BRT_MsgSendPart, EIM_BRT_MsgSend_FIELDS)
NS_FIELDS_IMPL(EIM_BRT_MsgRevert, EIM_BRT_MsgRevert_FIELDS)
NS_FIELDS_IMPL(EIM_BRT_MsgServerBack, EIM_BRT_MsgServerBack_FIELDS)
