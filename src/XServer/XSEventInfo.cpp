/*
 * Implements the event record's fields where the answer parser's type is included.
 */
#include "XServer/XSEventInfo.h"

#include "GroupService/GSIQProcessorDelegate.h"

NS_FIELDS_IMPL(XSEventInfo, XSEventInfo_FIELDS)
