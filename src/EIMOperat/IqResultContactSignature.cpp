#include "EIMOperat/IqResultContactSignature.h"

#include <memory>
#include <string>

#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EIMStruct/PresenceRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"

void IqResultContactSignature::IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData)
{
    const tagXmlNode* query = engine::queryOfResult(iqId, node, userData);
    if (query == nullptr) return;
    EIM_ContactSignatureResult::Signatures list;
    for (const tagXmlNode* u : query->child) {
        if (u == nullptr || u->name != "u") continue;
        auto entry = std::make_shared<EIM_ContactSignature>();
        if (auto jid = engine::attr(u, "i")) entry->setjid(engine::lowerCase(*jid));
        entry->setsignature(engine::textOf(u));
        list.push_back(std::move(entry));
    }
    auto result = std::make_shared<EIM_ContactSignatureResult>();
    result->setcontactSignatureList(std::move(list));
    engine::completeDone(iqId, std::move(result));
}
