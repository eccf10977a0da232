#pragma once

#include <memory>
#include <optional>
#include <string>

#include "KovaltService/ServiceSeam.h"
#include "platform/foundation/Object.h"

class WebNetDelegate;

// The older management client (form and XML requests) as the net center uses it: the net
// center creates one per management site. The client's real class is installed as the factory
// of this seam at start-up; the provisional client accepts nothing (every request answers -1)
// and never reports.
class MGT_CProcess : public ns::Object {
public:
    MGT_CProcess();
    ~MGT_CProcess() override;
    const char* className() const override { return "MGT_CProcess"; }

    static std::shared_ptr<MGT_CProcess> create();
    static std::shared_ptr<MGT_CProcess> makeProvisional();

    // Prepares the client for the management site `mgtSite` (the net center passes 0, 1, nil, 0).
    virtual int MGT_InitNetTypeWapProxyIPWapProxyPortMgtSite(int mode, int netType,
                                                             const std::optional<std::string>& wapProxyIp,
                                                             int wapProxyPort, const std::string& mgtSite);
    virtual void setOs(const std::string& os);  // "ipad" or "iphone"
    virtual void setMGTAddress(const std::string& address);
    virtual void setCompanyID(const std::string& companyId);
    // The receiver of the results (not owned).
    virtual void setDelegate(WebNetDelegate* delegate);
    // Asks for the newest client version; answered as type 17.
    virtual int MGT_QueryApplicationVersionInfo(const std::string& trigger);
    // Dynamic-channel queries, answered as types 18, 19 and 20.
    virtual int MGT_Query_DynamicChannelVersion();
    virtual int MGT_Query_EachDynamicChannel_Version();
    virtual int MGT_Query_DynamicChannel_InfochnIDs(const std::optional<std::string>& version,
                                                    const std::optional<std::string>& chnIds);
};
