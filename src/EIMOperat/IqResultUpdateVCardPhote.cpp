#include "EIMOperat/IqResultUpdateVCardPhote.h"

#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EngineHelpers.h"

void IqResultUpdateVCardPhote::IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData)
{
    if (node == nullptr) return;
    const auto type = engine::attr(node, "type");
    if (!type) return;
    if (*type == "error") {
        IqProcess::IqErrorProiqNodeuserdataoutParam(iqId, node, userData, nullptr);
    } else if (*type == "result") {
        if (auto events = CGlbParam::instance().EventProcess()) {
            events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(iqId, true, kEventStatusDone,
                                                                        kEventErrorNone, nullptr);
        }
    }
}
