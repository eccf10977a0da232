// The login exchange's elements: STARTTLS proceed and failure, SASL challenge, success and
// failure, the reopened stream's features and the answers to the login steps, as the router
// checks and hands them on in a login under way. The first byte picks the stream's state (TCP
// before STARTTLS, a secured stream logging in, or logged in); the rest is a run of elements,
// whose ids name the login steps asked first ($00 to $05, see EngineFuzzSupport.h).
#include <cstdint>
#include <string>
#include <string_view>

#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CNetDataProcess.h"
#include "XmlParser/XmlNodeOperat.h"
#include "XmlParser/XmlParser.h"
#include "XmlParser/XmlState.h"
#include "fuzz/EngineFuzzSupport.h"

namespace {

// Each element of the run goes to the router under the facts of the chosen state.
class Elements : public XmlParseDelegate {
public:
    Elements(CEIMLoginInfo* login, EIMStreamFacts facts) : login_(login), facts_(std::move(facts)) {}

    void handleXmlNodeuserdata(tagXmlNode* node, void*) override
    {
        if (auto router = CGlbParam::instance().NetProcess()) (void)router->routeElement(node, login_, facts_);
    }

private:
    CEIMLoginInfo* login_;
    EIMStreamFacts facts_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    fuzzengine::LoggedInEngine engine;
    engine.askLoginSteps();
    EIMStreamFacts facts;
    facts.serverDomain = "es";
    facts.ownJid = "alice@c1";
    facts.tlsUsed = true;
    switch (data[0] % 3) {
    case 0: facts.phase = kPhaseSecuring; facts.tlsValidated = false; break;
    case 1: facts.phase = kPhaseAuthenticating; facts.tlsValidated = true; break;
    default: facts.phase = kPhaseLoggedIn; facts.tlsValidated = true; break;
    }
    const std::string run =
        "<r>" + engine.expand(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1)) + "</r>";
    EIMDeferredReports deferred;
    Elements elements(engine.login(), facts);
    tagXmlState state;
    CXmlNodeOperat::XmlInitStateSetCallbackNil(&state, true);
    (void)CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(
        &state, 2, CXmlNodeOperat::kXmlCallbackClose, &elements, engine.login());
    {
        CXmlParser parser;
        parser.SetXmlProState(&state);
        (void)parser.ParseData(std::string_view(run));
    }
    CXmlNodeOperat::XmlDestroyState(&state);
    return 0;
}
