#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "XmlParser/XmlNode.h"
#include "XmlParser/XmlParseDelegate.h"
#include "XmlParser/XmlState.h"

namespace ns {
class Dictionary;
}

// Tree operations of the XML stream reader over tagXmlState and tagXmlNode: building the tree
// from the reader's events, calling the depth-1 and depth-2 handlers, freeing finished elements
// and the query helpers that the protocol parsers use on the nodes they are handed.
//
// Static methods only. No locks: the caller serialises use of a state (the reader calls in on
// the thread that pushes bytes). Null nodes and states are accepted everywhere and give the
// "nil" result named per method.
class CXmlNodeOperat {
public:
    CXmlNodeOperat() = delete;

    // Kinds of XmlProcessElem... events.
    static constexpr int kXmlElemStart = 0;  // an element opens
    static constexpr int kXmlElemEnd = 1;    // an element closes
    static constexpr int kXmlElemEmpty = 2;  // an element opens and closes at once
    static constexpr int kXmlElemText = 3;   // character data directly inside the open element

    // Handler slots of XmlSetCallback...: the kind of event.
    static constexpr int kXmlCallbackOpen = 0;
    static constexpr int kXmlCallbackClose = 1;

    // Frees the tree the state holds and zero-fills its root; with setCallbackNil also clears the
    // four handlers and the four user-data pointers.
    static void XmlInitStateSetCallbackNil(tagXmlState* state, bool setCallbackNil);

    // Stores the handler and its user data (both non-owning) in the slot for depth 1 or 2 and
    // kind kXmlCallbackOpen or kXmlCallbackClose. Returns false, storing nothing, for a null
    // state, any other depth or any other kind. A null handler clears the slot.
    [[nodiscard]] static bool XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(
        tagXmlState* state, int depth, int kind, XmlParseDelegate* callback, void* userData);

    // Applies one reader event to the state's tree and calls the handlers.
    //
    // The event goes to the deepest open element (the root when none is open):
    // - kXmlElemStart appends a new open child named `text` with its attributes (see
    //   XmlParseAttr...), then calls the open handler of its depth (1 or 2). A start named
    //   "?xml" (any case) is ignored.
    // - kXmlElemEnd closes that element when its name equals `text`, then calls the close
    //   handler of its depth; when a close handler was called, the element and its whole
    //   subtree are removed and freed as the handler returns. Elements without a close handler
    //   stay in the tree under their parent.
    // - kXmlElemEmpty appends the element closed and passes it straight to the close handler.
    // - kXmlElemText appends `text` to the element's own text. Text directly inside an element
    //   whose children are handed to a close handler (the stream element of an endless stream)
    //   is not kept, so that the tree does not grow with the stream.
    //
    // A handler that throws fails its element: the exception is caught here, a failed close
    // handler's element is freed as usual, and an element whose open handler failed is given
    // up: its close handler is not called and it is dropped when it closes (its children are
    // still read and reported as usual). Returns false when a handler failed, for a null
    // state, an unknown kind, an end tag that does not match the open element or that comes
    // with no element open; true otherwise.
    [[nodiscard]] static bool XmlProcessElemThisElemTypeThisElemTextnamespaceURIAttrCountAttrValue(
        tagXmlState* state, int kind, std::string_view text, std::optional<std::string_view> namespaceURI,
        int attrCount, const unsigned char** attrValue);

    // Adds to a new node the attribute ("xmlns", namespaceURI) when the URI is given, then the
    // `attrCount` attributes of libxml2's SAX2 array (five pointers each: local name, prefix,
    // URI, value start, value end), keyed by local name, values decoded with URLDecode. A null
    // array adds no attributes (the namespace still is added).
    static void XmlParseAttrnamespaceURIAttrCountAttrValue(tagXmlNode* node,
                                                           std::optional<std::string_view> namespaceURI,
                                                           int attrCount, const unsigned char** attrValue);

    // Adds the dictionary's entries as attributes in its order (values in their string form),
    // then ("xmlns", namespaceURI) when the URI is given and not empty.
    static void XmlParseAttrnamespaceURIAttrList(tagXmlNode* node, std::optional<std::string_view> namespaceURI,
                                                 const ns::Dictionary& attrList);

    // Decodes, in place and in one pass, the references that libxml2 leaves in attribute
    // values: "&amp;" and "&#38;" to '&', "&apos;" to '\'', "&gt;" and "&#62;" to '>',
    // "&lt;" and "&#60;" to '<', "&quot;" to '"'. Every other byte stays. Returns 1 for a null
    // pointer (nothing done), else 0.
    [[nodiscard]] static int URLDecode(char* text);

    // The value of the first attribute keyed `key`; nil for a null node or an empty key.
    static std::optional<std::string> XmlGetAttrValueMyKey(const tagXmlNode* node, std::string_view key);

    // The n-th (from 1) direct child named `tag`; nullptr for a null node, an empty tag, n < 1
    // or fewer matches. The result is owned by the tree.
    static tagXmlNode* XmlGetNthChildNodeTagDepth(const tagXmlNode* node, std::string_view tag, int n);
    static tagXmlNode* XmlGetChildNodeTag(const tagXmlNode* node, std::string_view tag);

    // The first direct child named `tag` whose attribute `attrKey` is exactly `attrValue`;
    // nullptr for a null node or an empty tag, key or value.
    static tagXmlNode* XmlGetChildWithGivenAttrValueNodeTagAttrKeyAttrValue(const tagXmlNode* node,
                                                                            std::string_view tag,
                                                                            std::string_view attrKey,
                                                                            std::string_view attrValue);

    // When `child` is among `parent`'s children (by identity), takes it out of the list and
    // frees it with its subtree; nothing otherwise.
    static void XmlRemoveChildMyNodeChildNode(tagXmlState* state, tagXmlNode* parent, tagXmlNode* child);

    // Frees the node's subtree, attributes, text and name, and then the node itself unless it
    // is the state's root (which is left zero-filled). A non-root node must already be out of
    // its parent's list (XmlRemoveChild... does both).
    static void XmlFreeNodeMyNode(tagXmlState* state, tagXmlNode* node);

    // Frees everything the state's root holds; handlers stay registered.
    static void XmlDestroyState(tagXmlState* state);
};
