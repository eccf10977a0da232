/*
 * Expands both records' header field lists here, so a new field needs no edit.
 */
#include "EIMOperat/EIMStruct/ServerInfoRecords.h"

NS_FIELDS_IMPL(EIM_MobileClientVer, EIM_MobileClientVer_FIELDS)
NS_FIELDS_IMPL(EIM_RequestToken, EIM_RequestToken_FIELDS)
