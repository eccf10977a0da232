/*
 * Turns the answer to a chat history request into a record with a count and an `again` mark.
 */
#include "EIMOperat/IqResultChatToMUCGetChatHistoryMsg.h"

#include <memory>
#include <string>
#include <utility>

#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

void IqResultChatToMUCGetChatHistoryMsg::IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData)
{
    if (node == nullptr) return;
    const auto type = engine::attr(node, "type");
    // The missing type is tested first, so `*type` is read only when it exists. Only the presence
    // of `from` matters.
    if (!type || !engine::attr(node, "from") || *type == "error") {
        IqProcess::IqErrorProiqNodeuserdataoutParam(iqId, node, userData, nullptr);
        return;
    }
    if (*type != "result") return;
    // Neither level is checked, so these lookups and the reads below must accept a null node for a
    // bare result to end as count 0.
    const tagXmlNode* history =
        CXmlNodeOperat::XmlGetChildNodeTag(CXmlNodeOperat::XmlGetChildNodeTag(node, "query"), "chat-history");
    auto result = std::make_shared<EIM_MUC_GetChatHistory>();
    result->setcount(engine::int32Value(engine::attr(history, "count").value_or(std::string())));
    result->setagain(CXmlNodeOperat::XmlGetChildNodeTag(history, "again") != nullptr);
    engine::completeDone(iqId, std::move(result));
}
