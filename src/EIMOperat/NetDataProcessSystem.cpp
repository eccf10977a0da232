// Pushed system messages ("tavor:sys_msg": events 112, 110, 111) and the server's order to stop
// the service ("tavor:stop_service": event 54). Nothing is sent back.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CNetDataProcess.h"
#include "EIMOperat/CTcpNet.h"
#include "EIMOperat/EIMStruct/LoginRecords.h"
#include "EIMOperat/EIMStruct/SystemMsgRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "PubArith/KArith.h"
#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"
#include "platform/foundation/SystemLog.h"

namespace {


using engine::attr;

using Op = CXmlNodeOperat;

// A protocol time of child `tag`, local-shifted; nullopt when absent or unreadable.
std::optional<ns::Date> timeOfChild(const tagXmlNode* node, std::string_view tag)
{
    const auto text = engine::childTextIfAny(node, tag);
    return text ? KArith::IsoToLocalTime(*text) : std::nullopt;
}

std::uint8_t langOf(const std::optional<std::string>& lang)
{
    if (lang == std::optional<std::string>("cht")) return kSysMsgLangCht;
    if (lang == std::optional<std::string>("en")) return kSysMsgLangEn;
    return kSysMsgLangChs;
}

// A multilingual message: every child of the payload must be an i18n version, or the whole
// message is dropped.
void generalMessage(const tagXmlNode* query)
{
    auto msg = std::make_shared<EIM_SysMsg>();
    msg->setStamp(timeOfChild(query, "stamp"));
    const tagXmlNode* payload = Op::XmlGetChildNodeTag(query, "payload");
    if (payload == nullptr) return;
    EIM_SysMsg::Infos infos;
    const int n = payload->numChild();
    for (int i = 1; i <= n; ++i) {
        const tagXmlNode* version = CXmlNodeOperat::XmlGetNthChildNodeTagDepth(payload, "i18n", i);
        if (version == nullptr) return;
        auto info = std::make_shared<EIM_SysMsg_Info>();
        info->setLang(langOf(attr(version, "lang")));
        if (auto v = engine::childTextIfAny(version, "title"); v && !v->empty()) info->setTitle(*v);
        if (auto v = engine::childTextIfAny(version, "url"); v && !v->empty()) info->setUrl(*v);
        if (auto v = engine::childTextIfAny(version, "text"); v && !v->empty()) info->setText(*v);
        infos.push_back(std::move(info));
    }
    msg->setMsgInfoList(std::move(infos));
    engine::report(kEventSysMsg, std::move(msg));
}

// The link and reason of a service announcement ("maintain" when no reason is given).
template <class Record>
void linkAndReason(const tagXmlNode* payload, Record& record)
{
    if (auto url = engine::childTextIfAny(payload, "url")) record.setUrl(*url);
    const auto reason = engine::childTextIfAny(payload, "reason");
    record.setReason(reason && !reason->empty() ? *reason : std::string("maintain"));
}

// The announcement of an upgrade window or of a halt.
void serviceMessage(const tagXmlNode* query)
{
    const tagXmlNode* payload = Op::XmlGetChildNodeTag(query, "payload");
    if (query == nullptr || payload == nullptr) return;
    const auto sendTime = timeOfChild(query, "stamp");
    const std::string mid = engine::childTextIfAny(query, "mid").value_or(std::string());
    const auto type = attr(payload, "type");
    if (type == std::optional<std::string>("upgrade")) {
        auto upgrade = std::make_shared<EIM_SysMsg_ServiceUpgrade>();
        upgrade->setSendTime(sendTime);
        upgrade->setMid(mid);
        upgrade->setStartTime(timeOfChild(payload, "starttime"));
        upgrade->setEndTime(timeOfChild(payload, "endtime"));
        linkAndReason(payload, *upgrade);
        engine::report(kEventServiceUpgrade, std::move(upgrade));
    } else if (type == std::optional<std::string>("halt")) {
        auto halt = std::make_shared<EIM_SysMsg_ServiceHalt>();
        halt->setSendTime(sendTime);
        halt->setMid(mid);
        if (auto timeout = engine::childTextIfAny(payload, "timeout")) halt->setTimeOut(engine::int32Value(*timeout));
        halt->setResumeTime(timeOfChild(payload, "resumetime"));
        linkAndReason(payload, *halt);
        engine::report(kEventServiceHalt, std::move(halt));
    }
}

std::uint8_t stopFlagOf(const std::string& action)
{
    if (action == "stop-now") return kStopNow;
    if (action == "keep-to-logout") return kStopKeepToLogout;
    if (action == "user-conflict") return kStopUserConflict;
    if (action == "stopped") return kStopStopped;
    if (action == "reset") return kStopReset;
    if (action == "change-passwd") return kStopChangePasswd;
    return kStopOther;
}

// The IM servers of a reset order: the items of eim-server in order, a later item of the same
// protocol replacing an earlier one; items without a known protocol are skipped.
void readResetInfo(const tagXmlNode* resetNode, EIM_ResetInfo& reset)
{
    auto address = reset.eimaddr();
    if (const tagXmlNode* servers = Op::XmlGetChildNodeTag(resetNode, "eim-server")) {
        for (const tagXmlNode* item : servers->child) {
            if (item == nullptr || item->name != "item") continue;
            const auto proto = attr(item, "proto");
            if (!proto) continue;
            const std::string host = attr(item, "host").value_or(std::string());
            const auto portText = attr(item, "port");
            const std::int32_t port = portText ? engine::int32Value(*portText) : 0;
            if (*proto == "tcp") {
                address->settcp_host(host);
                address->settcp_port(port);
            } else if (*proto == "http") {
                address->sethttp_host(host);
                address->sethttp_port(port);
            } else if (*proto == "https") {
                address->sethttps_host(host);
                address->sethttps_port(port);
            }
        }
    }
    if (auto v = engine::childTextIfAny(resetNode, "wait-login")) reset.setwait_login(engine::int32Value(*v));
    if (auto v = engine::childTextIfAny(resetNode, "keep-status")) reset.setkeep_status(engine::int32Value(*v));
}


}  // namespace

void CNetDataProcess::ProTavorSysMsgUserData(tagXmlNode* node, CEIMLoginInfo* /*userData*/)
{
    const tagXmlNode* query = Op::XmlGetChildNodeTag(node, "query");
    const auto category = engine::childTextIfAny(query, "category");
    if (!category) return;
    if (*category == "general") {
        generalMessage(query);
    } else if (*category == "service") {
        serviceMessage(query);
    }
}

// The order ends this connection: once it is accepted, the transport is detached from its
// socket (so that the connection's end is not reported as a lost connection, event 142), the
// engine is paused (socket and reader closed, pending requests failed with error 1, nothing
// further read from this stream) and event 54 reports the order. An order that is ignored
// leaves the stream as it was, still read and still watched.
void CNetDataProcess::ProTavorStop_serviceUserData(tagXmlNode* node, CEIMLoginInfo* /*userData*/)
{
    if (node == nullptr || !attr(node, "from") || !attr(node, "to")) return;
    const tagXmlNode* query = Op::XmlGetChildNodeTag(node, "query");
    const auto action = engine::childTextIfAny(query, "action");
    if (!action) return;
    auto info = std::make_shared<EIM_StopServiceInfo>();
    info->setStopFlag(stopFlagOf(*action));
    if (info->StopFlag() == kStopReset) {
        // New server addresses are taken only from a server whose identity was checked: on any
        // other stream the order could come from whoever sits on the path.
        if (!engine::arrivedOverValidatedTls()) {
            ns::logWarning("[EIMOperat] server move ignored: it did not come over a validated TLS connection");
            return;
        }
        if (const tagXmlNode* reset = Op::XmlGetChildNodeTag(query, "orig-reset-info")) {
            readResetInfo(reset, *info->resetInfo());
        }
    }
    CGlbParam& glb = CGlbParam::instance();
    if (auto tcp = glb.TcpNet()) tcp->removeSocketDelegate();
    glb.PauseEIM();
    engine::report(kEventStopService, std::move(info));
}
