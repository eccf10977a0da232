// The facade's server information requests: client version, configuration, permissions,
// company information and web token.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EIMStruct/LoginRecords.h"
#include "EIMOperat/EIMStruct/ServerInfoRecords.h"
#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EngineHelpers.h"
#include "EIMOperat/IqProcess.h"
#include "EIMOperat/IqResultGetCfgInfo.h"
#include "EIMOperat/IqResultGetCorpInfo.h"
#include "EIMOperat/IqResultGetToken.h"
#include "EIMOperat/IqResultGetUserPerm.h"
#include "EIMOperat/IqResultGetVersion.h"
#include "PubArith/KArith.h"

namespace {


// A screen size in whole pixels (truncated); negative or not-a-number sizes give 0.
std::uint64_t pixels(float value)
{
    if (!(value > 0)) return 0;
    if (value >= 1.8e19f) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

// An offset from GMT in whole hours as the server reads it: "+8" east, "-5" west.
std::string signedHours(std::int32_t hours)
{
    return (hours < 0 ? std::string() : std::string("+")) + std::to_string(hours);
}

// The query of a plain poll in namespace `ns`.
int poll(std::int16_t event, const char* ns, std::shared_ptr<EIMIQDelegate> handler)
{
    return engine::queueServerIq("get", std::string("<query xmlns='") + ns + "'><action type='poll'/></query>", event,
                                 std::move(handler), nullptr);
}

// The client version stanza: the bare JID to the fixed recipient "es", every text escaped.
// Its id is "<resource>_<n>_<token>"; when that would not lead the answer back to the request
// (a resource that does not end in the id prefix without its "_"), it takes the usual id text.
std::string versionStanza(const EIM_ClinteVersionInfo& v, int n)
{
    CGlbParam& glb = CGlbParam::instance();
    auto login = glb.LoginInfo();
    const std::string jid = login ? login->JID() : std::string();
    const std::string resource = login ? login->Resource() : std::string();
    std::string id = resource + "_" + std::to_string(n) + "_" + IqProcess::IqIdToken(n);
    const std::string prefix = glb.iqidStr();
    // The answer is matched at the first occurrence of the prefix: it must be the one that ends
    // just before the number.
    const std::size_t numberAt = resource.size() + 1;
    const bool leadsBack = !prefix.empty() && prefix.size() <= numberAt && id.find(prefix) == numberAt - prefix.size();
    if (!leadsBack) id = IqProcess::IqIdText(n);
    const std::string device =
        "<device id='" + KArith::URLEncode(v.deviceID()) + "' model='" + KArith::URLEncode(v.model()) +
        "' manufacturers='" + KArith::URLEncode(v.manufacturers()) + "' os_ver='" + KArith::URLEncode(v.os_ver()) +
        "' network_carrier='" + KArith::URLEncode(v.network_carrier()) + "' network_type='" +
        KArith::URLEncode(v.network_type()) + "' proxy_address='" + KArith::URLEncode(v.proxy_address()) +
        "' proxy_port='" + KArith::URLEncode(v.proxy_port()) + "' screen_width='" +
        std::to_string(pixels(v.screen_width())) + "' screen_height='" + std::to_string(pixels(v.screen_height())) +
        "'/>";
    return "<iq type='get' from='" + KArith::URLEncode(jid) + "' to='es' id='" + KArith::URLEncode(id) +
           "'><query xmlns='tavor:m_version'><version><mobile version='" + KArith::URLEncode(v.version()) +
           "' timezone='" + signedHours(v.timezone()) + "'>" + device + "</mobile><chat recv_id='" +
           KArith::URLEncode(v.chatRecvID()) + "'/><group ver='" + KArith::URLEncode(v.supportGroupVersion()) +
           "'/></version></query></iq>";
}

}  // namespace

int CEIMProcess::SendMobileVer(const std::shared_ptr<EIM_ClinteVersionInfo>& info)
{
    return engine::guarded("client version request", [&] {
        const EIM_ClinteVersionInfo empty;
        const EIM_ClinteVersionInfo& v = info ? *info : empty;
        return engine::queueIqRequest(kEventVersion, nullptr, std::make_shared<IqResultGetVersion>(),
                                      [&v](const engine::IqAddress& a) { return versionStanza(v, a.n); });
    });
}

int CEIMProcess::GetCfgInfo()
{
    return engine::guarded("configuration request",
                           [] { return poll(kEventConfigure, "tavor:gconf", std::make_shared<IqResultGetCfgInfo>()); });
}

int CEIMProcess::GetUserPerm()
{
    return engine::guarded("permission request",
                           [] { return poll(kEventPermission, "tavor:perm", std::make_shared<IqResultGetUserPerm>()); });
}

int CEIMProcess::GetCorpInfo(const std::string& sections)
{
    return engine::guarded("company information request", [&] {
        std::string action = "<action type='poll'/>";
        if (!sections.empty()) {
            action = "<action type='poll'>";
            if (sections.find('r') != std::string::npos) action += "<resource/>";
            if (sections.find('s') != std::string::npos) action += "<space/>";
            if (sections.find('a') != std::string::npos) action += "<addr/>";
            action += "</action>";
        }
        return engine::queueServerIq("get", "<query xmlns='tavor:corp_info'>" + action + "</query>", kEventCompany,
                                     std::make_shared<IqResultGetCorpInfo>(), nullptr);
    });
}

int CEIMProcess::GetToken(const std::shared_ptr<EIM_RequestToken>& tokenRequest)
{
    return engine::guarded("token request", [&] {
        return engine::queueIqRequest(kEventToken, tokenRequest, std::make_shared<IqResultGetToken>(),
                                      kMaxDelayStreamHead, [](const engine::IqAddress& a) {
                                          return engine::iqOpenTag("get", a) + "<query xmlns='tavor:token'/></iq>";
                                      });
    });
}
