#pragma once

#include <string>

#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"

// One entry of the log file, as Log::AddLogInfobufbufLensubModule builds it.
//
// `logBuf` holds the text exactly as it goes into the file's body ("____" + text + "\n");
// `logBufLen` records the length the caller gave (or the text's length in UTF-16 units) and is
// not used for writing. `logTime` is when the entry was made; the file shows the moment of
// writing instead. Plain data: no lock.
class Log_SLogInfo : public ns::Object {
public:
#define Log_SLogInfo_FIELDS(F)                                                                 \
    F(int, moduleID, 0, ns::Copy)                                                              \
    F(int, subModule, 0, ns::Copy)                                                             \
    F(ns::Date, logTime, {}, ns::Copy)                                                         \
    F(std::string, logBuf, {}, ns::Copy)                                                       \
    F(int, logBufLen, 0, ns::Copy)
    NS_FIELDS(Log_SLogInfo, ns::Object, Log_SLogInfo_FIELDS)
};
