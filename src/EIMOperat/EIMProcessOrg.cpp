// The facade's organisation requests ("tavor:dept"): the organisation version, the whole
// organisation, the departments alone and users by id.
#include <memory>
#include <string>

#include "EIMObject/CEIMLocCompany.h"
#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMIqRequest.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/OrgRecords.h"
#include "EIMOperat/EngineHelpers.h"
#include "EIMOperat/IqResultOrg_GetAllOrgInfo.h"
#include "EIMOperat/IqResultOrg_GetDept.h"
#include "EIMOperat/IqResultOrg_GetUser.h"
#include "EIMOperat/IqResultOrg_GetVersion.h"
#include "PubArith/KArith.h"

namespace {


// One "tavor:dept" request whose query holds `inner` (already escaped).
int deptRequest(std::int16_t event, std::shared_ptr<ns::Object> record, std::shared_ptr<EIMIQDelegate> handler,
                int maxDelay, const std::string& inner)
{
    // The builder receives the address and adds the envelope around the query. It refers to the
    // inner text by reference, so it must run before this function returns.
    return engine::queueIqRequest(event, std::move(record), std::move(handler), maxDelay,
                                  [&](const engine::IqAddress& a) {
                                      return engine::iqOpenTag("get", a) + "<query xmlns='tavor:dept'>" + inner +
                                             "</query></iq>";
                                  });
}

// "<tag>text</tag>" with the text escaped, or nothing for an empty text.
std::string element(const char* tag, const std::string& text)
{
    // An empty filter has to disappear completely, so that the query does not carry an element
    // with no value. Only the text is escaped; the tag must be a constant that is valid as a name.
    if (text.empty()) return {};
    return std::string("<") + tag + ">" + KArith::URLEncode(text) + "</" + tag + ">";
}

}  // namespace

// The trigger is not sent to the server; it travels only in the request's record.
int CEIMProcess::Org_GetVersion(const std::string& trigger)
{
    return engine::guarded("organisation version request", [&] {
        return deptRequest(kEventOrgVersion, EIM_StringRecord::make(trigger),
                           std::make_shared<IqResultOrg_GetVersion>(), CGlbParam::instance().PUB_EVENT_MAXDELAY(),
                           "<action type='ver'/>");
    });
}

// Neither argument appears in the query, which is constant. Both are put in the record that
// accompanies the request, and a null company is not refused here.
int CEIMProcess::Org_GetAllOrgInfogetUserPresence(const std::shared_ptr<CEIMLocCompany>& company,
                                                  bool getUserPresence)
{
    return engine::guarded("organisation download request", [&] {
        auto request = std::make_shared<EIM_Org_GetAllOrgInInfo>();
        request->setlocCompany(company);
        request->setgetUserPresence(getUserPresence);
        // The full download takes its delay limit from DEPT_EVENT_MAXDELAY, while the other three
        // requests use PUB_EVENT_MAXDELAY.
        return deptRequest(kEventOrgAll, std::move(request), std::make_shared<IqResultOrg_GetAllOrgInfo>(),
                           CGlbParam::instance().DEPT_EVENT_MAXDELAY(),
                           "<action type='m-company' compress='zlib'/>");
    });
}

// The only organisation request without a record, as it has no arguments to keep.
int CEIMProcess::Org_GetDept()
{
    return engine::guarded("department request", [&] {
        return deptRequest(kEventOrgDept, nullptr, std::make_shared<IqResultOrg_GetDept>(),
                           CGlbParam::instance().PUB_EVENT_MAXDELAY(), "<action type='m-depts'/>");
    });
}

// The state is checked first, so a null request in the wrong state returns kEIMWrongState. The
// null check must stay ahead of the query, which reads the request's fields.
int CEIMProcess::Org_GetUser(const std::shared_ptr<EIM_Org_RequestUser>& request)
{
    return engine::guarded("user request", [&]() -> int {
        if (!engine::requestsAllowed()) return kEIMWrongState;
        if (!request) return kEIMMissingArgument;
        // Filters that are empty are left out: department "12" with no user or title sends just
        // the action and a dept element. With all three empty, the action goes out alone.
        const std::string inner = "<action type='m-users'/>" + element("dept", request->DeptID()) +
                                  element("user", request->UserID()) + element("title", request->TitleID());
        // Passes the caller's own object as the record, not a copy of it, so changes made to it
        // after this call would show in the record too.
        return deptRequest(kEventOrgUser, request, std::make_shared<IqResultOrg_GetUser>(),
                           CGlbParam::instance().PUB_EVENT_MAXDELAY(), inner);
    });
}
