#include "EIMOperat/IqResultOffline_GetNum.h"

#include <memory>
#include <string>

#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

void IqResultOffline_GetNum::IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData)
{
    const auto type = engine::attr(node, "type");
    if (!type) return;
    if (*type == "error") {
        IqProcess::IqErrorProiqNodeuserdataoutParam(iqId, node, userData, nullptr);
        return;
    }
    if (*type != "result") return;
    const tagXmlNode* query = CXmlNodeOperat::XmlGetChildNodeTag(node, "query");
    const tagXmlNode* x = CXmlNodeOperat::XmlGetChildNodeTag(query, "x");
    if (!engine::attr(query, "node") || x == nullptr) {
        IqProcess::IqErrorProiqNodeuserdataoutParam(iqId, node, userData, nullptr);
        return;
    }
    auto events = CGlbParam::instance().EventProcess();
    if (!events) return;
    for (const tagXmlNode* field : x->child) {
        if (field == nullptr || engine::attr(field, "var") != std::optional<std::string>("number_of_messages")) continue;
        const tagXmlNode* value = CXmlNodeOperat::XmlGetChildNodeTag(field, "value");
        if (value == nullptr) continue;
        const std::string count = engine::textOf(value);
        if (count.empty()) {
            events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(iqId, true, kEventStatusDone, kEventErrorNone,
                                                                        nullptr);
            continue;
        }
        auto result = std::make_shared<EIM_StringRecord>();
        result->setText(count);
        events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(iqId, true, kEventStatusDone, kEventErrorNone,
                                                                    std::move(result));
        return;
    }
}
