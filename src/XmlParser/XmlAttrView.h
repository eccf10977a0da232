#pragma once

#include <string_view>

// One attribute of a start tag as the XML stream reader hands it to the tree: local name, and
// the value as libxml2 gave it (references not yet decoded). Views into libxml2's buffers, valid
// during the call only.
struct tagXmlAttrView {
    std::string_view key;
    std::string_view value;
};
