// The group-server answers, pushes and messages: the bytes follow a group server's stream root
// into the XML reader, and every complete stanza goes to the processor that would read it. The
// first byte picks the answer parser of the pending request that each iq result finishes. The
// requests wait with the connection's own time-out, settled after each input (SettledTimers.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "GroupService/GSAnswerIQProcessor.h"
#include "GroupService/GSIQProcessor.h"
#include "GroupService/GSMessageProcessor.h"
#include "GroupService/GSXMPPProcessor.h"
#include "GroupService/GSServerConnection.h"
#include "XServer/XSEventInfo.h"
#include "XServer/XSEventProcessor.h"
#include "XServer/XServer.h"
#include "XmlParser/XmlNodeOperat.h"
#include "XmlParser/XmlParser.h"
#include "XmlParser/XmlState.h"
#include "fuzz/QuietLog.h"
#include "fuzz/SettledTimers.h"

namespace {

// Gives every processor type one and the same function signature, so that they fit in a single
// table of function pointers. The shared pointer still destroys the object as a P, although it is
// handed out as the delegate type.
template <class P>
std::shared_ptr<GSIQProcessorDelegate> make()
{
    return std::make_shared<P>();
}

using Factory = std::shared_ptr<GSIQProcessorDelegate> (*)();
// Indexed by the first input byte modulo the table's size: with twelve entries, byte 14 gives 14 %
// 12 = 2, updateGroupInfoIQProcessor. Adding or reordering entries changes which parser a stored
// input reaches.
const Factory kFactories[] = {
    make<authGroupServiceIQProcessor>,   make<pingIQProcessor>,
    make<updateGroupInfoIQProcessor>,    make<updateGroupMembersIQProcessor>,
    make<SharedFileListIQProcessor>,     make<FileInfoWithSIDProcessor>,
    make<FileInfoWithImgIDProcessor>,    make<UploadfileIQProcessor>,
    make<DownloadFileIQProcessor>,       make<ActiveUploadFileProcessor>,
    make<editGroupInfoIQProcessor>,      make<disbandGroupIQProcessor>,
};

// Routes each stanza the way a group-server connection does.
class Router : public XmlParseDelegate {
public:
    Router(std::shared_ptr<XServer> server, Factory factory) : server_(std::move(server)), factory_(factory) {}

    // Stanzas that match no branch are dropped, among them an iq whose type is absent, since that
    // reads as an empty string.
    void handleXmlNodeuserdata(tagXmlNode* node, void*) override
    {
        const auto type = CXmlNodeOperat::XmlGetAttrValueMyKey(node, "type").value_or("");
        if (node->name == "message") {
            messages_.processMessageUserData(node, server_.get());
        } else if (node->name == "iq" && type == "set") {
            pushes_.processIQNodeuserData(node, server_.get());
        } else if (node->name == "iq" && type == "result") {
            // The pending request is made up from the answer itself: its number comes from the
            // stanza's own id, so the lookup by id can match whatever id the input carries.
            // Without a key there is nothing to register. A key with no leading digits becomes 0
            // through strtol.
            const auto key = GSXMPPProcessor::eventKeyOfID(CXmlNodeOperat::XmlGetAttrValueMyKey(node, "id").value_or(""));
            if (!key) return;
            auto info = std::make_shared<XSEventInfo>();
            info->setsys_iqID(static_cast<int>(std::strtol(key->c_str(), nullptr, 10)));
            info->setsys_iMaxDelayTime(GSServerConnection::kMaxDelayTime);
            // A new processor for each result, so nothing one answer leaves in it reaches the
            // next.
            const auto processor = factory_();
            info->setiqProcessor(processor);
            // Registered before the callback, which is given only the id and the server, not the
            // info, and removed right after it.
            server_->eventProcessor()->addEvent(info);
            processor->IQCallbackIqNodeUserData(info->sys_iqID(), node, server_.get());
            server_->eventProcessor()->removeEvent(info);
        }
    }

private:
    // Shared ownership keeps the server alive while the processors work with the raw pointer from
    // get().
    std::shared_ptr<XServer> server_;
    Factory factory_;
    GSMessageProcessor messages_;
    GSIQProcessor pushes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::silenceLogOnce();
    if (size == 0) return 0;
    auto& timers = fuzzsupport::SettledTimers::shared();
    const auto server = XServer::make();
    Router router(server, kFactories[data[0] % std::size(kFactories)]);
    tagXmlState state;
    // Depth 2 means the direct children of the root element, and the close callback means a stanza
    // is delivered once it is complete. The state keeps a plain pointer to the router, which
    // therefore has to outlive the parsing.
    CXmlNodeOperat::XmlInitStateSetCallbackNil(&state, true);
    (void)CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(
        &state, 2, CXmlNodeOperat::kXmlCallbackClose, &router, nullptr);
    {
        // The root is fed first and left open, so the input's elements become its children. An
        // input of one byte leaves an empty view here.
        CXmlParser parser;
        parser.SetXmlProState(&state);
        (void)parser.ParseData(std::string_view("<kovalt ver='1.0' from='gs'>"));
        (void)parser.ParseData(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    }
    CXmlNodeOperat::XmlInitStateSetCallbackNil(&state, true);
    // Requests still in the dictionary have their timers disarmed before the entries are dropped;
    // settling the shared timer queue comes last, so that no time-out carries over into the next
    // input.
    server->eventProcessor()->fetchEventDict([](XSEventProcessor::EventDict& dict) {
        for (auto& [key, info] : dict) info->timer()->disarm();
        dict.clear();
    });
    timers.settle(XSEventProcessor::timerQueue());
    return 0;
}
