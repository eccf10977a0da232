/*
 * Expands the field table of the short location kept by a message.
 */
#include "EIMObject/CEIMUserLocation_Msg.h"

NS_FIELDS_IMPL(CEIMUserLocation_Msg, CEIMUserLocation_Msg_FIELDS)
