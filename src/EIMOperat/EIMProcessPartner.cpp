// The facade's partner-company requests: versions, the partner list, one partner's directory,
// its company card and the vCard of one of its contacts.
#include <cstdint>
#include <memory>
#include <string>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EngineHelpers.h"
#include "EIMOperat/IqResultUn_GeVersion.h"
#include "EIMOperat/IqResultUn_GetBuddyCorpInfo.h"
#include "EIMOperat/IqResultUn_GetList.h"
#include "EIMOperat/IqResultUn_GetOrgBuddy.h"
#include "EIMOperat/IqResultUn_GetvCard.h"
#include "PubArith/KArith.h"

namespace {


// One partner request: an iq of type "get" whose `query` opens with `queryHead` (namespace and
// any attributes, already escaped) and holds `inner`.
int partnerRequest(std::int16_t event, std::shared_ptr<ns::Object> request, std::shared_ptr<EIMIQDelegate> handler,
                   const std::string& queryHead, const std::string& inner)
{
    // The query text is joined as it stands, so callers must escape every value they put into
    // queryHead or inner. A null request is passed on unchanged for calls that keep no record with
    // the event.
    return engine::queueServerIq("get", "<query " + queryHead + ">" + inner + "</query>", event, std::move(handler),
                                 std::move(request));
}

}  // namespace

int CEIMProcess::un_GetVersion(const std::string& companyID)
{
    return engine::guarded("partner version request", [&] {
        // An empty company ID leaves the org element out altogether instead of sending it empty.
        // With "42" the query holds the org-ver action followed by an org element containing 42.
        const std::string org = companyID.empty() ? std::string() : "<org>" + KArith::URLEncode(companyID) + "</org>";
        return partnerRequest(kEventUnVersion, nullptr, std::make_shared<IqResultUn_GeVersion>(),
                              "xmlns='tavor:un:list'", "<action type='org-ver'/>" + org);
    });
}

int CEIMProcess::un_GetList()
{
    return engine::guarded("partner list request", [&] {
        return partnerRequest(kEventUnList, nullptr, std::make_shared<IqResultUn_GetList>(), "xmlns='tavor:un:list'",
                              "<action type='org-list'/>");
    });
}

// The company ID goes out twice: escaped inside the stanza, and as given in the record kept with
// the pending event. An empty ID is not refused here; it goes out as an empty id attribute.
int CEIMProcess::un_GetOrgBuddy(const std::string& companyID)
{
    return engine::guarded("partner directory request", [&] {
        return partnerRequest(kEventUnOrgBuddy, EIM_StringRecord::make(companyID),
                              std::make_shared<IqResultUn_GetOrgBuddy>(), "xmlns='tavor:un:org:buddy'",
                              "<company id='" + KArith::URLEncode(companyID) + "' type='mobile'/>");
    });
}

int CEIMProcess::un_GetBuddyCorpInfo(const std::string& companyID)
{
    return engine::guarded("partner company card request", [&] {
        // Same pairing of raw record and escaped stanza as in un_GetOrgBuddy, but the ID travels
        // as element text.
        return partnerRequest(kEventUnCorpInfo, EIM_StringRecord::make(companyID),
                              std::make_shared<IqResultUn_GetBuddyCorpInfo>(), "xmlns='tavor:un:info:buddy'",
                              "<id>" + KArith::URLEncode(companyID) + "</id>");
    });
}

int CEIMProcess::un_GetvCarduserPhoto(const std::string& jid, bool withPhoto)
{
    return engine::guarded("partner vCard request", [&] {
        // No request record is kept; the handler itself carries the unescaped JID given to its
        // constructor. The photo flag is an attribute of the query, so it belongs in queryHead:
        // true gives photo='1', false gives photo='0'.
        return partnerRequest(kEventUnvCard, nullptr, std::make_shared<IqResultUn_GetvCard>(jid),
                              std::string("xmlns='tavor:un:info:card' photo='") + (withPhoto ? "1" : "0") + "'",
                              "<id>" + KArith::URLEncode(jid) + "</id>");
    });
}
