#include "EIMOperat/IqResultOrg_GetAllOrgInfo.h"

#include <optional>
#include <string>
#include <utility>

#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/OrgRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "PubArith/KArith.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

namespace {

using Op = CXmlNodeOperat;

void complete(int iqId, int status, int errorCode, std::shared_ptr<ns::Object> result)
{
    if (auto events = CGlbParam::instance().EventProcess()) {
        events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(iqId, true, static_cast<std::uint8_t>(status),
                                                                    errorCode, std::move(result));
    }
}

}  // namespace

IqResultOrg_GetAllOrgInfo::Outcome IqResultOrg_GetAllOrgInfo::LoadPayload(
    const std::shared_ptr<CEIMLocCompany>& company, const OrgCompanyHeader& header, std::string_view base64,
    bool getUserPresence, int iqId)
{
    Outcome outcome;
    const auto compressed = KArith::dataWithBase64EncodedString(base64);
    if (!compressed) {
        outcome.status = kEventStatusFailed;
        outcome.errorCode = kErrorBadBase64;
        return outcome;
    }
    // Inflated piece by piece into the reader: the document is read as it comes out.
    OrgDocument document;
    if (const int error = ParseOrgDeptData::ReadCompressedDocument(*compressed, document); error != 0) {
        outcome.status = kEventStatusFailed;
        outcome.errorCode = error;
        return outcome;
    }
    OrgParseUserData data;
    data.locCompany = company ? company : std::make_shared<CEIMLocCompany>();
    data.header = header;
    data.iqId = iqId;
    if (!ParseOrgDeptData::MergeDocument(document, data)) {
        outcome.abandoned = data.abandoned;
        outcome.status = kEventStatusFailed;
        outcome.errorCode = kErrorBadDocument;
        return outcome;
    }
    auto result = std::make_shared<EIM_Org_GetAllOrgOutInfo>();
    result->setlocCompany(data.locCompany);
    result->setaddDeptList(std::move(data.addDeptList));
    result->setaddTitleList(std::move(data.addTitleList));
    result->setaddContactList(std::move(data.addContactList));
    result->setgetUserPresence(getUserPresence);
    outcome.status = kEventStatusDone;
    outcome.errorCode = kEventErrorNone;
    outcome.result = std::move(result);
    return outcome;
}

void IqResultOrg_GetAllOrgInfo::IQCallbackIqNodeUserData(int iqId, tagXmlNode* node, CEIMLoginInfo* userData)
{
    if (node == nullptr) return;
    const auto type = Op::XmlGetAttrValueMyKey(node, "type");
    if (!type) return;
    if (*type == "error") {
        IqProcess::IqErrorProiqNodeuserdataoutParam(iqId, node, userData, nullptr);
        return;
    }
    if (*type != "result") return;
    const tagXmlNode* query = Op::XmlGetChildNodeTag(node, "query");
    if (query == nullptr) {
        complete(iqId, kEventStatusFailed, kEventErrorNone, nullptr);
        return;
    }
    if (Op::XmlGetAttrValueMyKey(query, "xmlns") != std::optional<std::string>("tavor:dept")) return;
    const tagXmlNode* companyNode = Op::XmlGetChildNodeTag(query, "company");
    if (companyNode == nullptr) {
        complete(iqId, kEventStatusNoContent, kErrorNoCompany, nullptr);
        return;
    }
    const tagXmlNode* dataNode = Op::XmlGetChildNodeTag(companyNode, "data");
    if (dataNode == nullptr) {
        complete(iqId, kEventStatusNoContent, kErrorNoData, nullptr);
        return;
    }
    auto events = CGlbParam::instance().EventProcess();
    const auto pending = events ? events->GetEventByID(iqId) : std::nullopt;
    if (!pending) return;  // the request ended: the answer is not read
    if (Op::XmlGetAttrValueMyKey(dataNode, "compress") != std::optional<std::string>("zlib")) return;
    const auto request = std::dynamic_pointer_cast<EIM_Org_GetAllOrgInInfo>(pending->in_pParam);
    OrgCompanyHeader header;
    header.id = Op::XmlGetAttrValueMyKey(companyNode, "id");
    header.code = Op::XmlGetAttrValueMyKey(companyNode, "code");
    header.num = Op::XmlGetAttrValueMyKey(companyNode, "num");
    header.ver = Op::XmlGetAttrValueMyKey(companyNode, "ver");
    const std::string text = engine::textOf(dataNode);
    Outcome outcome = LoadPayload(request ? request->locCompany() : nullptr, header, text,
                                  request ? request->getUserPresence() : false, iqId);
    if (outcome.abandoned) return;
    complete(iqId, outcome.status, outcome.errorCode, std::move(outcome.result));
}
