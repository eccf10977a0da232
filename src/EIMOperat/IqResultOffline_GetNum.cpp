/*
 * Searches the form in the answer for the number_of_messages field and completes the request with
 * its text, which is passed on as a string and not parsed.
 */
#include "EIMOperat/IqResultOffline_GetNum.h"

#include <memory>
#include <string>

#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

void IqResultOffline_GetNum::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    const tagXmlNode* query = CXmlNodeOperat::XmlGetChildNodeTag(iq, "query");
    const tagXmlNode* x = CXmlNodeOperat::XmlGetChildNodeTag(query, "x");
    if (!engine::attr(query, "node") || x == nullptr) {
        fail(iqId, iq, userData);
        return;
    }
    for (const tagXmlNode* field : x->child) {
        if (field == nullptr || engine::attr(field, "var") != std::optional<std::string>("number_of_messages")) continue;
        const tagXmlNode* value = CXmlNodeOperat::XmlGetChildNodeTag(field, "value");
        // A field without a value element completes nothing, so a later field of the same name can
        // still give the count.
        if (value == nullptr) continue;
        const std::string count = engine::textOf(value);
        if (count.empty()) {
            complete(iqId, nullptr);
            continue;
        }
        auto result = std::make_shared<EIM_StringRecord>();
        result->setText(count);
        complete(iqId, std::move(result));
        // Leaving here keeps a repeated field from completing the request again.
        return;
    }
}
