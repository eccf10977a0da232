// The facade's presence requests: the own status and the presence polls of colleagues and of
// partner companies.
#include <memory>
#include <string>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CPing.h"
#include "EIMOperat/CQueue.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EngineHelpers.h"
#include "EIMOperat/IqProcess.h"
#include "EIMOperat/IqResultGetContactPresence.h"
#include "PubArith/KArith.h"

namespace {

constexpr std::int16_t kEventContactPresence = 99;

// One presence poll: `inner` is the query's content after the namespace.
int poll(const std::string& inner)
{
    CGlbParam& glb = CGlbParam::instance();
    if (glb.EIMStatus() < kEIMStatusLoggingIn) return kEIMWrongState;
    auto events = glb.EventProcess();
    auto queue = glb.SendQueue();
    auto login = glb.LoginInfo();
    if (!events || !queue || !login) return kEIMMissingArgument;
    const int n = IqProcess::NewIqId();
    const std::string stanza = "<iq type='get' from='" + KArith::URLEncode(login->JID()) + "/" +
                               KArith::URLEncode(login->Resource()) + "' to='" + KArith::URLEncode(glb.ServerName()) +
                               "' id='" + glb.iqidStr() + std::to_string(n) + "'><query xmlns='tavor:presence'>" +
                               inner + "</query></iq>";
    IqProcess::IqAddIQCallback(n, std::make_shared<IqResultGetContactPresence>());
    events->AddEventInfoEventTypeInParamMaxDelayTime(n, kEventContactPresence, nullptr, glb.PUB_EVENT_MAXDELAY());
    queue->AddDataToQueueIqId(stanza, n);
    return kEIMAccepted;
}

}  // namespace

int CEIMProcess::SetUserStatusStatusDisplay(int status, const std::string& text)
{
    return engine::guarded("presence request", [&]() -> int {
        CGlbParam& glb = CGlbParam::instance();
        if (glb.EIMStatus() < kEIMStatusLoggingIn) return kEIMWrongState;
        auto queue = glb.SendQueue();
        if (!queue) return kEIMMissingArgument;
        const std::string priority = "<priority>0</priority>";
        // The status text is the user's own: escaped so that "<" cannot break the stanza.
        const std::string element = "<status id='" + std::to_string(status) + "'>" + KArith::URLEncode(text) + "</status>";
        glb.setUserStatus(status);
        if (status == 0) {
            (void)queue->SendOfflineData();
            return kEIMAccepted;
        }
        std::string presence;
        if (status == 10) {
            presence = "<presence>" + element + priority + "</presence>";
        } else if (status >= 20 && status <= 23) {
            presence = "<presence><show>away</show>" + element + priority + "</presence>";
        } else if (status == 30 || status == 31) {
            presence = "<presence><show>dnd</show>" + element + priority + "</presence>";
        }
        if (!presence.empty()) queue->AddDataToQueueIqId(presence, 0);
        if (auto ping = glb.Ping()) {
            ping->setEnabled(true);
            ping->reset();
        }
        return kEIMAccepted;
    });
}

int CEIMProcess::GetContactPresencerequestTotalPresence(const std::string& jids, bool total)
{
    return engine::guarded("presence request", [&] {
        return poll(std::string("<action type='") + (total ? "poll" : "user_online") + "'/><users>" +
                    KArith::URLEncode(jids) + "</users>");
    });
}

int CEIMProcess::GetUnCorpContactPresence(const std::string& cids)
{
    return engine::guarded("presence request", 
        [&] { return poll("<action type='corp_online'/><cids>" + KArith::URLEncode(cids) + "</cids>"); });
}
