// The facade's presence requests: the own status and the presence polls of colleagues and of
// partner companies.
#include <memory>
#include <string>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CPing.h"
#include "EIMOperat/CQueue.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EngineHelpers.h"
#include "EIMOperat/IqResultGetContactPresence.h"
#include "PubArith/KArith.h"

namespace {


// One presence poll: `inner` is the query's content after the namespace; `request` is kept
// with the pending event 99 (the JID list of a colleague poll, none for a partner poll).
int presencePoll(const std::string& inner, std::shared_ptr<ns::Object> request)
{
    return engine::queueServerIq("get", "<query xmlns='tavor:presence'>" + inner + "</query>", kEventContactPresence,
                                 std::make_shared<IqResultGetContactPresence>(), std::move(request));
}

}  // namespace

int CEIMProcess::SetUserStatusStatusDisplay(int status, const std::string& text)
{
    return engine::guarded("presence request", [&]() -> int {
        CGlbParam& glb = CGlbParam::instance();
        if (!engine::requestsAllowed()) return kEIMWrongState;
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
        return presencePoll(std::string("<action type='") + (total ? "poll" : "user_online") + "'/><users>" +
                        KArith::URLEncode(jids) + "</users>",
                    EIM_StringRecord::make(jids));
    });
}

int CEIMProcess::GetUnCorpContactPresence(const std::string& cids)
{
    return engine::guarded("presence request", [&] {
        return presencePoll("<action type='corp_online'/><cids>" + KArith::URLEncode(cids) + "</cids>", nullptr);
    });
}
