// The XML stream reader fed arbitrary bytes, differentially: the same bytes pushed whole and in
// pieces (sizes taken from the input's first bytes) must give the same handler calls and the
// same outcome, as a stream reader (declared encodings other than UTF-8 refused) or as a reader
// of answer documents (read as UTF-8), as the first byte says. A difference aborts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlNodeOperat.h"
#include "XmlParser/XmlParseDelegate.h"
#include "XmlParser/XmlParser.h"
#include "XmlParser/XmlState.h"

namespace {

// Writes one line per handler call: the kind, depth, name, attributes and text of the node.
class Recorder : public XmlParseDelegate {
public:
    explicit Recorder(char kind, std::vector<std::string>& calls) : kind_(kind), calls_(calls) {}
    void handleXmlNodeuserdata(tagXmlNode* node, void*) override
    {
        std::string line(1, kind_);
        line += std::to_string(node->depth) + ":" + node->name;
        for (const auto& a : node->attr) line += " " + a.key + "=" + a.value;
        line += "|" + node->text.value_or("<nil>") + "|" + std::to_string(node->child.size());
        calls_.push_back(std::move(line));
    }

private:
    char kind_;
    std::vector<std::string>& calls_;
};

struct Run {
    std::vector<std::string> calls;
    int outcome = kXmlParseOk;
};

Run read(std::string_view bytes, const std::vector<std::size_t>& pieces, bool refusesDeclaredEncodings)
{
    Run run;
    Recorder open('o', run.calls), close('c', run.calls), stanza('s', run.calls);
    tagXmlState state;
    CXmlNodeOperat::XmlInitStateSetCallbackNil(&state, true);
    (void)CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(
        &state, 1, CXmlNodeOperat::kXmlCallbackOpen, &open, nullptr);
    (void)CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(
        &state, 1, CXmlNodeOperat::kXmlCallbackClose, &close, nullptr);
    (void)CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(
        &state, 2, CXmlNodeOperat::kXmlCallbackClose, &stanza, nullptr);
    {
        CXmlParser parser;
        parser.setRefusesDeclaredEncodings(refusesDeclaredEncodings);
        parser.SetXmlProState(&state);
        std::size_t at = 0;
        for (std::size_t i = 0; at < bytes.size(); ++i) {
            const std::size_t n = pieces.empty() ? bytes.size() : std::min(pieces[i % pieces.size()], bytes.size() - at);
            run.outcome = parser.ParseData(bytes.substr(at, n));
            at += n;
        }
    }
    CXmlNodeOperat::XmlDestroyState(&state);
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    // The first byte says how many piece sizes follow (up to 8), each 1 to 16 bytes, and how the
    // reader takes declared encodings.
    const std::size_t count = std::min<std::size_t>(data[0] % 9, size - 1);
    const bool refuses = (data[0] / 9) % 2 == 0;
    std::vector<std::size_t> pieces;
    for (std::size_t i = 0; i < count; ++i) pieces.push_back(1 + data[1 + i] % 16);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1 + count), size - 1 - count);
    const Run whole = read(bytes, {}, refuses);
    if (pieces.empty()) return 0;
    const Run split = read(bytes, pieces, refuses);
    if (whole.calls != split.calls || whole.outcome != split.outcome) std::abort();
    return 0;
}
