#include "EIMOperat/IqResultQueryRoom.h"

#include <memory>
#include <string>

#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

void IqResultQueryRoom::IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData)
{
    if (node == nullptr) return;
    const auto type = engine::attr(node, "type");
    if (!type) return;
    if (*type == "error") {
        IqProcess::IqErrorProiqNodeuserdataoutParam(iqId, node, userData, nullptr);
        return;
    }
    if (*type != "result") return;
    const auto from = engine::attr(node, "from");
    const tagXmlNode* query = CXmlNodeOperat::XmlGetChildNodeTag(node, "query");
    const tagXmlNode* x = CXmlNodeOperat::XmlGetChildNodeTag(query, "x");
    if (!from || x == nullptr) {
        IqProcess::IqErrorProiqNodeuserdataoutParam(iqId, node, userData, nullptr);
        return;
    }
    auto result = std::make_shared<EIM_MUC_QueryRoomResult>();
    result->setRoomID(*from);
    // A room without a subject is answered too (empty Subject), rather than left to time out.
    for (const tagXmlNode* field : x->child) {
        if (field == nullptr || field->name != "field") continue;
        if (engine::attr(field, "var") != std::optional<std::string>("muc#roominfo_subject")) continue;
        result->setSubject(engine::childText(field, "value"));
        break;
    }
    if (auto events = CGlbParam::instance().EventProcess()) {
        events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(iqId, true, kEventStatusDone, kEventErrorNone,
                                                                    result);
    }
}
