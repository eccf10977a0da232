#include "EIMOperat/IqResultBRT.h"

#include <memory>
#include <string>

#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/BroadcastRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

void IqResultBRT::IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData)
{
    if (node == nullptr) return;
    const auto type = engine::attr(node, "type");
    if (!type) return;
    if (*type == "error") {
        IqProcess::IqErrorProiqNodeuserdataoutParam(iqId, node, userData, nullptr);
        return;
    }
    if (*type != "result") return;
    const tagXmlNode* query = CXmlNodeOperat::XmlGetChildNodeTag(node, "query");
    if (query == nullptr) return;
    std::shared_ptr<EIM_BRT_MsgServerBack> back;
    const std::string mid = engine::childText(query, "mid");
    if (!mid.empty()) {
        back = std::make_shared<EIM_BRT_MsgServerBack>();
        back->setMid(mid);
    }
    if (auto events = CGlbParam::instance().EventProcess()) {
        events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(iqId, true, kEventStatusDone, kEventErrorNone,
                                                                    std::move(back));
    }
}
