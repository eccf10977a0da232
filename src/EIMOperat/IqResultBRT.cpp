/*
 * Completes a broadcast request with the message id from the answer's `query`.
 */
#include "EIMOperat/IqResultBRT.h"

#include <memory>
#include <string>

#include "EIMOperat/EIMStruct/BroadcastRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

void IqResultBRT::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* /*userData*/)
{
    const tagXmlNode* query = CXmlNodeOperat::XmlGetChildNodeTag(iq, "query");
    if (query == nullptr) return;
    std::shared_ptr<EIM_BRT_MsgServerBack> back;
    const std::string mid = engine::childText(query, "mid");
    if (!mid.empty()) {
        back = std::make_shared<EIM_BRT_MsgServerBack>();
        back->setMid(mid);
    }
    // `back` is still null when `mid` is missing or empty; the request is completed as done all
    // the same, just without a record.
    complete(iqId, std::move(back));
}
