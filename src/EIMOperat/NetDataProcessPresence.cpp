// The processor of pushed `presence` elements: contacts' status, push status and signature.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "EIMOperat/CNetDataProcess.h"
#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EIMStruct/PresenceRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

namespace {

// The status of an available contact whose presence names no status id.
constexpr std::int32_t kStatusOnline = 10;
constexpr std::int32_t kStatusOffline = 0;

using Op = CXmlNodeOperat;

using engine::report;

}  // namespace

// Room presence leaves early for its own processor. For the rest, the request is completed, a
// signature is reported if marked, and then the type decides the status events. A signature does
// not end the processing, so one presence can cause several reports.
void CNetDataProcess::ProcessPresenceUserData(tagXmlNode* node, CEIMLoginInfo* userData)
{
    if (node == nullptr || node->name != "presence") return;
    const tagXmlNode* x = Op::XmlGetChildNodeTag(node, "x");
    const std::string xns = Op::XmlGetAttrValueMyKey(x, "xmlns").value_or(std::string());
    // Both marks come from the namespace of a single x, so at most one of them holds.
    const bool pushMark = xns == "tavor:mobile_push";
    const bool signMark = xns == "tavor:u_sign";
    const auto from = Op::XmlGetAttrValueMyKey(node, "from");
    if (!from) return;
    const int n = engine::requestNumber(Op::XmlGetAttrValueMyKey(node, "id"));
    const std::size_t slash = from->find('/');
    const std::string bare = from->substr(0, slash);
    std::string resource;
    if (slash != std::string::npos) {
        // A sender with a resource and "@cf." before the slash is a room member. It is handed over
        // before completeDone below, because the room processor checks the request's type and room
        // before completing it.
        if (bare.find("@cf.") != std::string::npos) {
            ProcessMUCPresenceUserData(node, userData);
            return;
        }
        resource = from->substr(slash + 1);
    }
    if (n != -1) engine::completeDone(n, nullptr);
    if (signMark) {
        auto sign = std::make_shared<EIM_ContactSignature>();
        sign->setjid(bare);
        // Without a sign child the signature stays unset, but the contact is still reported.
        if (auto text = engine::childTextIfAny(x, "sign")) sign->setsignature(*text);
        auto result = std::make_shared<EIM_ContactSignatureResult>();
        result->setcontactSignatureList({sign});
        report(kEventContactSignature, result);
    }
    const auto type = Op::XmlGetAttrValueMyKey(node, "type");
    // A missing type means available, as XMPP defines it. Types other than this and "unavailable"
    // report no status.
    if (!type || *type == "available") {
        auto status = std::make_shared<EIM_ContactStatus>();
        status->setJID(bare);
        status->setStatusID(kStatusOnline);
        if (const tagXmlNode* st = Op::XmlGetChildNodeTag(node, "status")) {
            // An id here replaces the default of 10.
            if (auto id = Op::XmlGetAttrValueMyKey(st, "id")) status->setStatusID(engine::int32Value(*id));
            if (st->text) status->setDisplayStatus(*st->text);
        }
        if (!resource.empty()) status->setResource(resource);
        report(kEventContactStatus, status);
    } else if (*type == "unavailable") {
        auto status = std::make_shared<EIM_ContactStatus>();
        status->setJID(bare);
        status->setStatusID(kStatusOffline);
        if (!resource.empty()) status->setResource(resource);
        report(kEventContactStatus, status);
        auto push = std::make_shared<EIM_ContactPushStatus>();
        push->setJID(bare);
        // Push status is reported only with "unavailable", after the offline status: 1 with the
        // mobile_push mark, else 0.
        push->setpushStatus(pushMark ? 1 : 0);
        report(kEventContactPushStatus, push);
    }
}
