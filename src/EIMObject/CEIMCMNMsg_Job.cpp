/*
 * Implements the job notice and stamps new ones with their kind.
 */
#include "EIMObject/CEIMCMNMsg_Job.h"

NS_FIELDS_IMPL(CEIMCMNMsg_Job, CEIMCMNMsg_Job_FIELDS)

CEIMCMNMsg_Job::CEIMCMNMsg_Job()
{
    setMsgType(kMsgTypeCMN);
    setMsgSubType(kCMNJob);
}
