#pragma once

struct tagXmlNode;

// The handler that the XML stream reader calls when an element at depth 1 or 2 opens or closes
// (registered per slot with CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData).
//
// Runs on the thread that pushed the bytes (CXmlParser::ParseData). The node belongs to the
// reader: an element given to a close handler is freed when the handler returns, so a handler
// that wants to keep anything copies it. A handler may call CXmlParser::StopParse and may change
// the state's handlers, but must not free the reader or the state it is called from, nor push
// bytes into the same reader.
//
// A handler reports a failure by throwing; the reader catches every exception, gives up that
// element (see CXmlNodeOperat::XmlProcessElem...) and goes on reading the following bytes.
class XmlParseDelegate {
public:
    virtual ~XmlParseDelegate() = default;

    // `userdata` is the pointer registered with the handler; not owned by the reader.
    virtual void handleXmlNodeuserdata(tagXmlNode* node, void* userdata) = 0;
};
