/*
 * Reads the permission switches of the answer's perm element into a CEIMPerm and completes the
 * request with it.
 */
#include "EIMOperat/IqResultGetUserPerm.h"

#include <memory>
#include <optional>
#include <string>

#include "EIMOperat/EIMStruct/CEIMPerm.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

void IqResultGetUserPerm::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    using Op = CXmlNodeOperat;
    const tagXmlNode* query = ResultQuery(iqId, iq, userData, WithoutQuery::kErrorRoutine, "tavor:perm");
    // ResultQuery has already dealt with an answer for which it gives null, so completing here
    // could answer the same request twice.
    if (query == nullptr) return;
    const tagXmlNode* perm = Op::XmlGetChildNodeTag(query, "perm");
    if (perm == nullptr) {
        completeNoContent(iqId);
        return;
    }
    // Every absent child or attribute means "not allowed".
    const auto flg = [perm](const char* child, const char* key) {
        const auto v = engine::attr(Op::XmlGetChildNodeTag(perm, child), key);
        return v ? flag(*v) : false;
    };
    auto p = std::make_shared<CEIMPerm>();
    p->setSMS_Allowed(flg("sms", "allowed"));
    p->setSMS_Multi(flg("sms", "multi"));
    p->setTelex_Allowed(flg("telex", "allowed"));
    p->setUnion_Allowed(flg("union", "allowed"));
    // This value is read with boolean(), not with the flag() used inside flg, so the line cannot
    // simply be folded into that lambda.
    const auto owner = engine::attr(Op::XmlGetChildNodeTag(perm, "group_owner"), "allowed");
    p->setGroupCreateAllowed(owner ? boolean(*owner) : false);
    complete(iqId, p);
}
