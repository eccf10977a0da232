// The facade's directory sync request ("tavor:sync").
#include <memory>
#include <string>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EngineHelpers.h"
#include "EIMOperat/IqResultSync_QueryUpdate.h"

// The action never reaches the stanza, which is the same for every call. It is kept only in the
// request record with the pending event, so changing it does not alter what is sent.
int CEIMProcess::Sync_QueryUpdate(const std::string& action)
{
    return engine::guarded("sync request", [&] {
        return engine::queueServerIq("get", "<query xmlns='tavor:sync'/>", kEventSyncQueryUpdate,
                                     std::make_shared<IqResultSync_QueryUpdate>(), EIM_StringRecord::make(action));
    });
}
