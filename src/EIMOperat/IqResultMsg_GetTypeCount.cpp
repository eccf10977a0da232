/*
 * Gathers the message counts of the answer into a single record. OnResult walks the categories
 * under the query, and readItem sorts the items of the general one by their type. All categories
 * write to the same record.
 */
#include "EIMOperat/IqResultMsg_GetTypeCount.h"

#include <memory>
#include <string>

#include "EIMOperat/EIMStruct/MsgStoreRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

namespace {

// Reads one `item` of the general category into its count; false when it names neither kind.
bool readItem(const tagXmlNode* item, EIM_Msg_TypeCountInfo& info)
{
    const std::string type = engine::attr(item, "type").value_or(std::string());
    const std::int32_t value = engine::int32Value(engine::textOf(item));
    if (type == "nc") {
        info.setGeneral_NCNum(value);
        return true;
    }
    if (type == "multi") {
        info.setGeneral_MultiNum(value);
        return true;
    }
    return false;
}

}  // namespace

void IqResultMsg_GetTypeCount::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    const tagXmlNode* query = ResultQuery(iqId, iq, userData);
    if (query == nullptr) return;
    std::shared_ptr<EIM_Msg_TypeCountInfo> info;
    for (const tagXmlNode* category : query->child) {
        if (category == nullptr || category->name != "category") continue;
        // The record is made before name and num are looked at, so a category that is unknown or
        // has no num still yields one, with its counts at their defaults.
        if (!info) info = std::make_shared<EIM_Msg_TypeCountInfo>();
        const std::string name = engine::attr(category, "name").value_or(std::string());
        const auto num = engine::attr(category, "num");
        if (!num) continue;
        if (name == "general") {
            info->setGeneralNum(engine::int32Value(*num));
            // The two items may come in either order. If both are of the same kind, the second
            // sets the same count again.
            if (readItem(CXmlNodeOperat::XmlGetNthChildNodeTagDepth(category, "item", 1), *info)) {
                (void)readItem(CXmlNodeOperat::XmlGetNthChildNodeTagDepth(category, "item", 2), *info);
            }
        } else if (name == "event") {
            info->setTaskNum(engine::int32Value(*num));
        }
    }
    complete(iqId, std::move(info));
}
