/*
 * Splits the comma-separated id text of the answer into one record per id and completes the
 * request with the list.
 */
#include "EIMOperat/IqResultPS_PoolContactPushStatus.h"

#include <memory>
#include <string>

#include "EIMOperat/EIMStruct/PresenceRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

void IqResultPS_PoolContactPushStatus::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    const tagXmlNode* query = CXmlNodeOperat::XmlGetChildNodeTag(iq, "query");
    // The `action` element only has to exist; its content is not read.
    if (CXmlNodeOperat::XmlGetChildNodeTag(query, "action") == nullptr) {
        fail(iqId, iq, userData);
        return;
    }
    EIM_ContactPushStatusResult::PushStatuses list;
    const std::string ids = engine::childText(query, "ids");
    std::size_t start = 0;
    // For "a,,b" (size 4) the parts are 0 to 1, then an empty one at 2, then 3 to 4; start becomes
    // 5 and the loop ends. Since start moves past the comma each time, every pass advances.
    while (start <= ids.size()) {
        std::size_t comma = ids.find(',', start);
        if (comma == std::string::npos) comma = ids.size();
        if (comma > start) {
            auto entry = std::make_shared<EIM_ContactPushStatus>();
            entry->setJID(ids.substr(start, comma - start));
            entry->setpushStatus(1);
            list.push_back(std::move(entry));
        }
        start = comma + 1;
    }
    auto result = std::make_shared<EIM_ContactPushStatusResult>();
    result->setpushStatusList(std::move(list));
    complete(iqId, std::move(result));
}
