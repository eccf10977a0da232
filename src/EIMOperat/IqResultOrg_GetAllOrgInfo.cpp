/*
 * Unpacks the compressed organisation document of the answer, merges it into a company and
 * completes the request with that company and the lists of added departments, titles and contacts.
 * OnResult checks the envelope and fetches the request's own parameters from the event table;
 * LoadPayload decodes, reads and merges. LoadPayload never completes the request: it reports
 * through an Outcome, and OnResult decides whether anything is sent.
 */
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
#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EngineHelpers.h"
#include "PubArith/KArith.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

namespace {

using Op = CXmlNodeOperat;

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
    // A nonzero value is the reader's own error code and is passed on unchanged, so it stays
    // distinct from the Base64 and merge failures only while the code values do not overlap.
    if (const int error = ParseOrgDeptData::ReadCompressedDocument(*compressed, document); error != 0) {
        outcome.status = kEventStatusFailed;
        outcome.errorCode = error;
        return outcome;
    }
    OrgParseUserData data;
    // The request's company is handed over by pointer, so the merge is given that very object and
    // not a copy. Without one it starts from a new company.
    data.locCompany = company ? company : std::make_shared<CEIMLocCompany>();
    data.header = header;
    data.iqId = iqId;
    if (!ParseOrgDeptData::MergeDocument(document, data)) {
        // The flag is kept beside the status because OnResult must stay silent about an abandoned
        // merge, while another merge failure is reported as a bad document.
        outcome.abandoned = data.abandoned;
        outcome.status = kEventStatusFailed;
        outcome.errorCode = kErrorBadDocument;
        return outcome;
    }
    auto result = std::make_shared<EIM_Org_GetAllOrgOutInfo>();
    result->setlocCompany(data.locCompany);
    // The lists are moved out of data, so they must not be read from it after this point.
    result->setaddDeptList(std::move(data.addDeptList));
    result->setaddTitleList(std::move(data.addTitleList));
    result->setaddContactList(std::move(data.addContactList));
    result->setgetUserPresence(getUserPresence);
    outcome.status = kEventStatusDone;
    outcome.errorCode = kEventErrorNone;
    outcome.result = std::move(result);
    return outcome;
}

void IqResultOrg_GetAllOrgInfo::OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData)
{
    // Unlike the error answer, a result without `query` carries no server code.
    const tagXmlNode* query = ResultQuery(iqId, iq, userData, WithoutQuery::kFailed, "tavor:dept");
    if (query == nullptr) return;
    const tagXmlNode* companyNode = Op::XmlGetChildNodeTag(query, "company");
    if (companyNode == nullptr) {
        // A missing company and a missing data element both end as "no content" and not as a
        // failure; the error code tells them apart.
        engine::completeWith(iqId, kEventStatusNoContent, kErrorNoCompany, nullptr);
        return;
    }
    const tagXmlNode* dataNode = Op::XmlGetChildNodeTag(companyNode, "data");
    if (dataNode == nullptr) {
        engine::completeWith(iqId, kEventStatusNoContent, kErrorNoData, nullptr);
        return;
    }
    auto events = CGlbParam::instance().EventProcess();
    const auto pending = events ? events->GetEventByID(iqId) : std::nullopt;
    if (!pending) return;  // the request ended: the answer is not read
    if (Op::XmlGetAttrValueMyKey(dataNode, "compress") != std::optional<std::string>("zlib")) return;
    // The cast gives null when the event holds a parameter of another type. The load then runs
    // without a given company and with the presence switch off.
    const auto request = std::dynamic_pointer_cast<EIM_Org_GetAllOrgInInfo>(pending->in_pParam);
    OrgCompanyHeader header;
    header.id = Op::XmlGetAttrValueMyKey(companyNode, "id");
    header.code = Op::XmlGetAttrValueMyKey(companyNode, "code");
    header.num = Op::XmlGetAttrValueMyKey(companyNode, "num");
    header.ver = Op::XmlGetAttrValueMyKey(companyNode, "ver");
    const std::string text = engine::textOf(dataNode);
    Outcome outcome = LoadPayload(request ? request->locCompany() : nullptr, header, text,
                                  request ? request->getUserPresence() : false, iqId);
    // This has to come before the completion below, since an abandoned outcome also carries a
    // failed status and would otherwise be reported.
    if (outcome.abandoned) return;
    engine::completeWith(iqId, static_cast<std::uint8_t>(outcome.status), outcome.errorCode,
                         std::move(outcome.result));
}
