#include "EIMOperat/EIMIqRequest.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CQueue.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/IqProcess.h"
#include "PubArith/KArith.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"

namespace engine {

int queueIqRequest(std::int16_t event, std::shared_ptr<ns::Object> inParam, std::shared_ptr<EIMIQDelegate> handler,
                   int maxDelay, const std::function<std::string(const IqAddress&)>& build)
{
    CGlbParam& glb = CGlbParam::instance();
    if (glb.EIMStatus() < kEIMStatusLoggingIn) return kEIMWrongState;
    auto events = glb.EventProcess();
    auto queue = glb.SendQueue();
    auto login = glb.LoginInfo();
    if (!events || !queue || !login) return kEIMMissingArgument;
    IqAddress address;
    address.n = IqProcess::NewIqId();
    address.from = KArith::URLEncode(login->JID()) + "/" + KArith::URLEncode(login->Resource());
    address.to = KArith::URLEncode(glb.ServerName());
    address.id = KArith::URLEncode(glb.iqidStr()) + std::to_string(address.n);
    const std::string stanza = build(address);
    IqProcess::IqAddIQCallback(address.n, std::move(handler));
    events->AddEventInfoEventTypeInParamMaxDelayTime(address.n, event, std::move(inParam), maxDelay);
    queue->AddDataToQueueIqId(stanza, address.n);
    return kEIMAccepted;
}

const tagXmlNode* queryOfResult(int iqId, tagXmlNode* node, CEIMLoginInfo* userData)
{
    if (node == nullptr) return nullptr;
    const auto type = CXmlNodeOperat::XmlGetAttrValueMyKey(node, "type");
    if (!type || (*type != "result" && *type != "error")) return nullptr;
    const tagXmlNode* query = CXmlNodeOperat::XmlGetChildNodeTag(node, "query");
    if (*type == "result" && query != nullptr) return query;
    IqProcess::IqErrorProiqNodeuserdataoutParam(iqId, node, userData, nullptr);
    return nullptr;
}

void completeDone(int iqId, std::shared_ptr<ns::Object> result)
{
    if (auto events = CGlbParam::instance().EventProcess()) {
        events->ModifyEventInfoByIDReplyExecStatusErrorCodeOutParam(iqId, true, kEventStatusDone, kEventErrorNone,
                                                                    std::move(result));
    }
}

std::string lowerCase(const std::string& text)
{
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

bool sameJid(const std::string& a, const std::string& b)
{
    return a == b || lowerCase(a) == lowerCase(b);
}

}  // namespace engine
