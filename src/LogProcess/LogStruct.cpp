#include "LogProcess/LogStruct.h"

NS_FIELDS_IMPL(Log_SLogInfo, Log_SLogInfo_FIELDS)
