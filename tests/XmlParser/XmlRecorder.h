#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "XmlParser/XmlNodeOperat.h"
#include "XmlParser/XmlParser.h"

namespace xmltest {

// A node as text: name, attributes in order, [own text], children; what a handler could see.
inline std::string dump(const tagXmlNode* node)
{
    std::string out = "<" + node->name;
    for (const tagXmlAttr& a : node->attr) out += " " + a.key + "='" + a.value + "'";
    out += ">";
    if (node->text) out += "[" + *node->text + "]";
    for (const tagXmlNode* c : node->child) out += dump(c);
    return out + "</" + node->name + ">";
}

// A handler that appends "<slot> <node>" to a shared log, checks that it got its own user data,
// and runs an optional action (stop, throw) after logging.
class Recorder : public XmlParseDelegate {
public:
    Recorder(std::string slot, std::vector<std::string>& log) : slot_(std::move(slot)), log_(log) {}

    void handleXmlNodeuserdata(tagXmlNode* node, void* userdata) override
    {
        log_.push_back(slot_ + (userdata == this ? " " : " (wrong user data) ") + dump(node));
        if (action) action(node);
    }

    std::function<void(tagXmlNode*)> action;

private:
    std::string slot_;
    std::vector<std::string>& log_;
};

// A reader with a state and a recorder on each of the four slots; `closeHandlers` false leaves
// the close slots empty so the tree keeps what it reads.
struct RecordingReader {
    explicit RecordingReader(bool closeHandlers = true, bool openHandlers = true)
    {
        CXmlNodeOperat::XmlInitStateSetCallbackNil(&state, true);
        auto set = [&](int depth, int kind, Recorder& r) {
            EXPECT_TRUE(CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(&state, depth, kind, &r, &r));
        };
        if (openHandlers) {
            set(1, CXmlNodeOperat::kXmlCallbackOpen, open1);
            set(2, CXmlNodeOperat::kXmlCallbackOpen, open2);
        }
        if (closeHandlers) {
            set(1, CXmlNodeOperat::kXmlCallbackClose, close1);
            set(2, CXmlNodeOperat::kXmlCallbackClose, close2);
        }
        parser->SetXmlProState(&state);
    }
    ~RecordingReader() { CXmlNodeOperat::XmlDestroyState(&state); }

    int push(std::string_view bytes) { return parser->ParseData(bytes); }

    std::vector<std::string> log;
    Recorder open1{"open1", log};
    Recorder close1{"close1", log};
    Recorder open2{"open2", log};
    Recorder close2{"close2", log};
    tagXmlState state;
    std::shared_ptr<CXmlParser> parser = std::make_shared<CXmlParser>();
};

}  // namespace xmltest
