#include "EIMOperat/IqResultAnswer.h"

#include <cstdint>
#include <string>
#include <utility>

#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "platform/foundation/Value.h"

void IqResultAnswer::IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData)
{
    if (node == nullptr) return;
    const auto type = engine::attr(node, "type");
    if (!type) return;
    if (*type == "error") {
        fail(iqId, node, userData);
        return;
    }
    if (*type == "result" || (acceptSet_ && *type == "set")) OnResult(iqId, node, userData);
}

void IqResultAnswer::complete(int iqId, std::shared_ptr<ns::Object> result)
{
    if (auto events = CGlbParam::instance().EventProcess()) {
        events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(iqId, true, kEventStatusDone, kEventErrorNone,
                                                                    std::move(result));
    }
}

void IqResultAnswer::completeNoContent(int iqId)
{
    if (auto events = CGlbParam::instance().EventProcess()) {
        events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(iqId, true, kEventStatusNoContent,
                                                                    kEventErrorNone, nullptr);
    }
}

void IqResultAnswer::fail(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    IqProcess::IqErrorProiqNodeuserdataoutParam(iqId, iq, userData, nullptr);
}

int IqResultAnswer::number(std::string_view text)
{
    return engine::int32Value(text);
}

bool IqResultAnswer::flag(std::string_view text)
{
    return static_cast<std::uint8_t>(number(text)) != 0;
}

bool IqResultAnswer::boolean(std::string_view text)
{
    return ns::Value(text).boolValue();
}
