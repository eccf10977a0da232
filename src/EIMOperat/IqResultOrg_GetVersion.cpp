/*
 * Copies the company's id and version from the answer into a new record and completes the pending
 * request with it.
 */
#include "EIMOperat/IqResultOrg_GetVersion.h"

#include <memory>
#include <optional>
#include <string>

#include "EIMOperat/EIMStruct/OrgRecords.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

void IqResultOrg_GetVersion::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    using Op = CXmlNodeOperat;
    // Unlike the error answer, a result without `query` carries no server code.
    const tagXmlNode* query = ResultQuery(iqId, iq, userData, WithoutQuery::kFailed, "tavor:dept");
    if (query == nullptr) return;
    const tagXmlNode* company = Op::XmlGetChildNodeTag(query, "company");
    // The request must be ended on this path too, or it would stay pending until its time-out.
    if (company == nullptr) {
        completeNoContent(iqId);
        return;
    }
    auto version = std::make_shared<EIM_Org_Version>();
    // The two attributes are independent: without `ver` the record still goes out with the id
    // alone.
    if (auto id = Op::XmlGetAttrValueMyKey(company, "id")) version->setCompanyID(*id);
    if (auto ver = Op::XmlGetAttrValueMyKey(company, "ver")) version->setVersion(*ver);
    complete(iqId, std::move(version));
}
