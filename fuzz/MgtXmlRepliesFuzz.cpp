// The older management client's XML replies: bytes read by the XML reader, the closed root
// element handed to the reply dispatch, and the record it reports copied.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "KovaltService/serviceimpl/Module/Mgt/WebNetDelegate.h"
#include "MgtOperat/MGT_CRecvDataParse.h"
#include "XmlParser/XmlNodeOperat.h"
#include "XmlParser/XmlParser.h"
#include "XmlParser/XmlState.h"
#include "fuzz/QuietLog.h"

namespace {

class CopyingDelegate : public WebNetDelegate {
public:
    void handleMGTNetDataInParamOutStatusOutErrorCodeOutParam(int type, const std::shared_ptr<ns::Object>&, int status,
                                                              int errorCode, const std::shared_ptr<ns::Object>& out) override
    {
        // Every report of a parser is a done report with a record.
        if (type < 1 || type > 20 || status != 0 || errorCode != 0 || !out || !out->copy()) std::abort();
    }
};

class RootReader : public XmlParseDelegate {
public:
    void handleXmlNodeuserdata(tagXmlNode* node, void*) override
    {
        const tagXmlNode* action = CXmlNodeOperat::XmlGetChildNodeTag(node, "action");
        if (!action) return;
        (void)MGT_CRecvDataParse::dispatchReply(node, action->text.value_or(""), nullptr, &delegate_);
    }

private:
    CopyingDelegate delegate_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::silenceLogOnce();
    RootReader reader;
    tagXmlState state;
    CXmlNodeOperat::XmlInitStateSetCallbackNil(&state, true);
    if (!CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(&state, 1, CXmlNodeOperat::kXmlCallbackClose,
                                                                             &reader, nullptr)) {
        std::abort();
    }
    {
        CXmlParser parser;
        parser.SetXmlProState(&state);
        (void)parser.ParseData(std::string_view(reinterpret_cast<const char*>(data), size));
    }
    CXmlNodeOperat::XmlDestroyState(&state);
    return 0;
}
