#pragma once

#include <string>
#include <vector>

#include "XmlParser/XmlNode.h"

class XmlParseDelegate;

// One document or stream being read: the tree and the handlers for depth 1 and depth 2.
//
// Held by its user (often inside its own object) and cleared with
// CXmlNodeOperat::XmlInitStateSetCallbackNil(state, true) before use. The handlers and user data
// are non-owning raw pointers: whoever registers them keeps them alive while the state can call
// them (until it clears the slot or stops feeding the reader).
struct tagXmlState {
    tagXmlNode root;  // depth 0; its children are the document elements

    XmlParseDelegate* callback1_open = nullptr;   // a depth-1 element opens
    XmlParseDelegate* callback1_close = nullptr;  // a depth-1 element closes
    XmlParseDelegate* callback2_open = nullptr;   // a depth-2 element opens
    XmlParseDelegate* callback2_close = nullptr;  // a depth-2 element closes

    void* userdata1_open = nullptr;  // passed to the matching handler; not owned
    void* userdata1_close = nullptr;
    void* userdata2_open = nullptr;
    void* userdata2_close = nullptr;
    // Nodes the tree let go of after their close handler, kept with their buffers for the next
    // elements (a stream reads the same few shapes of stanza over and over); owned, a handful
    // at most, freed with the tree (XmlDestroyState, XmlInitStateSetCallbackNil) or the state.
    std::vector<tagXmlNode*> spare;
    // Text buffers of nodes let go of, kept for the next elements' text the same way; owned,
    // emptied with the spare nodes.
    std::vector<std::string> spareText;

    tagXmlState() = default;
    ~tagXmlState();
    tagXmlState(const tagXmlState&) = delete;
    tagXmlState& operator=(const tagXmlState&) = delete;
};
