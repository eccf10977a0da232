/*
 * Turns the answer's `query` into a version record, looking at `org` only when there is no `list`,
 * and passes the outcome to complete().
 */
#include "EIMOperat/IqResultUn_GeVersion.h"

#include <memory>

#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EIMStruct/UnionRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

void IqResultUn_GeVersion::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    const tagXmlNode* query = ResultQuery(iqId, iq, userData);
    if (query == nullptr) return;
    // Stays null when neither child is there, so the request then completes without a record
    // instead of failing.
    std::shared_ptr<EIM_un_Version> version;
    if (const tagXmlNode* list = CXmlNodeOperat::XmlGetChildNodeTag(query, "list")) {
        version = std::make_shared<EIM_un_Version>();
        if (auto ver = engine::attr(list, "ver")) version->setVersion(*ver);
    } else if (const tagXmlNode* org = CXmlNodeOperat::XmlGetChildNodeTag(query, "org")) {
        version = std::make_shared<EIM_un_Version>();
        // An empty `gid` is treated like an absent one, whereas `ver` is stored even when empty.
        if (auto gid = engine::attr(org, "gid"); gid && !gid->empty()) version->setunCompanyID(*gid);
        if (auto ver = engine::attr(org, "ver")) version->setVersion(*ver);
    }
    complete(iqId, std::move(version));
}
