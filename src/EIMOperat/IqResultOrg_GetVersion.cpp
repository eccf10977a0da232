#include "EIMOperat/IqResultOrg_GetVersion.h"

#include <memory>
#include <optional>
#include <string>

#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/OrgRecords.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

void IqResultOrg_GetVersion::IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData)
{
    using Op = CXmlNodeOperat;
    if (node == nullptr) return;
    const auto type = Op::XmlGetAttrValueMyKey(node, "type");
    if (!type) return;
    if (*type == "error") {
        IqProcess::IqErrorProiqNodeuserdataoutParam(iqId, node, userData, nullptr);
        return;
    }
    if (*type != "result") return;
    auto events = CGlbParam::instance().EventProcess();
    if (!events) return;
    const tagXmlNode* query = Op::XmlGetChildNodeTag(node, "query");
    if (query == nullptr) {
        events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(iqId, true, kEventStatusFailed, kEventErrorNone,
                                                                    nullptr);
        return;
    }
    if (Op::XmlGetAttrValueMyKey(query, "xmlns") != std::optional<std::string>("tavor:dept")) return;
    const tagXmlNode* company = Op::XmlGetChildNodeTag(query, "company");
    if (company == nullptr) {
        events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(iqId, true, kEventStatusNoContent,
                                                                    kEventErrorNone, nullptr);
        return;
    }
    auto version = std::make_shared<EIM_Org_Version>();
    if (auto id = Op::XmlGetAttrValueMyKey(company, "id")) version->setCompanyID(*id);
    if (auto ver = Op::XmlGetAttrValueMyKey(company, "ver")) version->setVersion(*ver);
    events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(iqId, true, kEventStatusDone, kEventErrorNone,
                                                                version);
}
