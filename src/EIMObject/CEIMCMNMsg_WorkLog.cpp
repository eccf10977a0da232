/*
 * Tags each new work-log notice with its message type and subtype.
 */
#include "EIMObject/CEIMCMNMsg_WorkLog.h"

NS_FIELDS_IMPL(CEIMCMNMsg_WorkLog, CEIMCMNMsg_WorkLog_FIELDS)

CEIMCMNMsg_WorkLog::CEIMCMNMsg_WorkLog()
{
    setMsgType(kMsgTypeCMN);
    setMsgSubType(kCMNWorkLog);
}
