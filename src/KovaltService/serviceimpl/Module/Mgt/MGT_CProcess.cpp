#include "KovaltService/serviceimpl/Module/Mgt/MGT_CProcess.h"

// Provisional client, until the management client is installed: nothing is sent, every
// request is refused with -1.

MGT_CProcess::MGT_CProcess() = default;
MGT_CProcess::~MGT_CProcess() = default;

std::shared_ptr<MGT_CProcess> MGT_CProcess::create() { return SeamFactory<MGT_CProcess>::create(); }
std::shared_ptr<MGT_CProcess> MGT_CProcess::makeProvisional() { return std::make_shared<MGT_CProcess>(); }

int MGT_CProcess::MGT_InitNetTypeWapProxyIPWapProxyPortMgtSite(int, int, const std::optional<std::string>&, int, const std::string&) { return -1; }
void MGT_CProcess::setOs(const std::string&) {}
void MGT_CProcess::setMGTAddress(const std::string&) {}
void MGT_CProcess::setCompanyID(const std::string&) {}
void MGT_CProcess::setDelegate(WebNetDelegate*) {}
int MGT_CProcess::MGT_QueryApplicationVersionInfo(const std::string&) { return -1; }
int MGT_CProcess::MGT_Query_DynamicChannelVersion() { return -1; }
int MGT_CProcess::MGT_Query_EachDynamicChannel_Version() { return -1; }
int MGT_CProcess::MGT_Query_DynamicChannel_InfochnIDs(const std::optional<std::string>&, const std::optional<std::string>&) { return -1; }
