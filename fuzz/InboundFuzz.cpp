// The engine's inbound path without a socket: the bytes follow a server's stream head into the
// XML reader, and every complete stanza goes to the router (and from it to the processors) as
// the TCP transport hands them over, with the engine logged in.
#include <cstdint>
#include <string>
#include <string_view>

#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CNetDataProcess.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "XmlParser/XmlNodeOperat.h"
#include "XmlParser/XmlParser.h"
#include "XmlParser/XmlState.h"
#include "platform/dispatch/Dispatch.h"

namespace {

constexpr std::string_view kStreamHead =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "from='es' id='fuzz' version='1.0'>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Logged in over a validated connection (the HTTPS transport needs no socket here), so that
    // the router's phase and security checks let stanzas through to the processors.
    CGlbParam::instance().resetForTesting();
    CGlbParam::instance().setConnectType(kConnectTypeHttps);
    CGlbParam::instance().setServerName("es");
    CGlbParam::instance().setEIMStatus(kEIMStatusLoggedIn);
    CNetDataProcess router;
    tagXmlState state;
    CXmlNodeOperat::XmlInitStateSetCallbackNil(&state, true);
    (void)CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(
        &state, 2, CXmlNodeOperat::kXmlCallbackClose, &router, CGlbParam::instance().LoginInfo().get());
    {
        CXmlParser parser;
        parser.SetXmlProState(&state);
        (void)parser.ParseData(kStreamHead);
        (void)parser.ParseData(std::string_view(reinterpret_cast<const char*>(data), size));
    }
    CXmlNodeOperat::XmlDestroyState(&state);
    dispatch::drainMain();
    return 0;
}
