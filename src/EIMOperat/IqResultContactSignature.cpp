/*
 * Collects the signatures listed in an answer into one record and completes the poll with it.
 */
#include "EIMOperat/IqResultContactSignature.h"

#include <memory>
#include <string>

#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EIMStruct/PresenceRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "platform/foundation/Utf8.h"

void IqResultContactSignature::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    const tagXmlNode* query = ResultQuery(iqId, iq, userData);
    // ResultQuery has already failed the request when it gives null, so it must not be completed
    // again.
    if (query == nullptr) return;
    EIM_ContactSignatureResult::Signatures list;
    for (const tagXmlNode* u : query->child) {
        if (u == nullptr || u->name != "u") continue;
        auto entry = std::make_shared<EIM_ContactSignature>();
        // An entry without `i` is still listed, with its jid left unset. No `u` children at all
        // gives an empty list, still completed as done.
        if (auto jid = engine::attr(u, "i")) entry->setjid(ns::lowerCase(*jid));
        entry->setsignature(engine::textOf(u));
        list.push_back(std::move(entry));
    }
    auto result = std::make_shared<EIM_ContactSignatureResult>();
    result->setcontactSignatureList(std::move(list));
    complete(iqId, std::move(result));
}
