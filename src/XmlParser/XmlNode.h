#pragma once

#include <optional>
#include <string>
#include <vector>

// One attribute of an element read by the XML stream reader.
struct tagXmlAttr {
    std::string key;    // local name, prefix dropped ("xml:lang" is stored as "lang"); "xmlns" for the namespace
    std::string value;  // decoded value
};

// One element of the tree that the XML stream reader builds (see CXmlNodeOperat).
//
// A node owns its attributes and its children. Children are held by raw owning pointers in
// document order: the reader appends and removes them through CXmlNodeOperat only, and a node's
// destructor frees its whole subtree. Nodes are not copyable; a handler that wants to keep
// anything past its call copies the strings out.
struct tagXmlNode {
    int depth = 0;                      // 0 for the root of a state, 1 for the document element, ...
    std::string name;                   // local name, no prefix ("stream" for "stream:stream")
    std::vector<tagXmlAttr> attr;       // "xmlns" first when the element has a namespace, then
                                        // the attributes in document order
    std::vector<tagXmlNode*> child;     // owned, document order
    std::optional<std::string> text;    // the character data directly inside this element
                                        // (not inside its children), or nil when it has none
    int state = 0;                      // 0 while open, 1 once its end tag has been seen
    bool givenUp = false;               // its open handler failed: no close handler, dropped on close

    tagXmlNode() = default;
    ~tagXmlNode();
    tagXmlNode(const tagXmlNode&) = delete;
    tagXmlNode& operator=(const tagXmlNode&) = delete;

    int numAttr() const { return static_cast<int>(attr.size()); }
    int maxNumAttr() const { return static_cast<int>(attr.capacity()); }
    int numChild() const { return static_cast<int>(child.size()); }
    int maxNumChild() const { return static_cast<int>(child.capacity()); }

    // Frees the children (depth first), attributes, text and name, and resets every field to
    // its zero value; the node itself stays usable (this is how the inline root is freed).
    void clear();
};
