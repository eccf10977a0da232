#include "EIMOperat/IqResultDestroyRoom.h"

#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EngineHelpers.h"

void IqResultDestroyRoom::IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData)
{
    if (node == nullptr) return;
    const auto type = engine::attr(node, "type");
    if (!type || *type == "error") {
        IqProcess::IqErrorProiqNodeuserdataoutParam(iqId, node, userData, nullptr);
        return;
    }
    if (*type != "result") return;
    if (auto events = CGlbParam::instance().EventProcess()) {
        events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(iqId, true, kEventStatusDone, kEventErrorNone,
                                                                    nullptr);
    }
}
