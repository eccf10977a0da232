#include "XmlParser/XmlNodeOperat.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "XmlParser/XmlAscii.h"
#include "platform/foundation/Value.h"

namespace {

constexpr std::size_t kArrayStep = 20;  // child arrays grow by this many entries

struct Reference {
    std::string_view text;
    char decoded;
};

// The references that libxml2 leaves in attribute values, and the older escapes peers send.
constexpr Reference kReferences[] = {
    {"&amp;", '&'}, {"&#38;", '&'}, {"&apos;", '\''}, {"&gt;", '>'}, {"&#62;", '>'},
    {"&lt;", '<'},  {"&#60;", '<'}, {"&quot;", '"'},
};

// Decodes the references of kReferences in [text, text + length) in place, one pass; returns
// the new length.
std::size_t decodeInPlace(char* text, std::size_t length)
{
    std::size_t out = 0;
    std::size_t in = 0;
    while (in < length) {
        if (text[in] == '&') {
            const std::string_view rest(text + in, length - in);
            const Reference* hit = nullptr;
            for (const Reference& r : kReferences) {
                if (rest.starts_with(r.text)) {
                    hit = &r;
                    break;
                }
            }
            if (hit != nullptr) {
                text[out++] = hit->decoded;
                in += hit->text.size();
                continue;
            }
        }
        text[out++] = text[in++];
    }
    return out;
}

void setString(std::string& s, const char* p, std::size_t n);

// Whether [p, p + n) holds a '&', eight bytes at a time.
bool hasAmpersand(const char* p, std::size_t n)
{
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t amps = ones * '&';
    const auto wordHas = [&](const char* at) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, sizeof word);
        word ^= amps;  // a '&' byte becomes zero
        return ((word - ones) & ~word & (ones << 7)) != 0;
    };
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i) {
            if (p[i] == '&') return true;
        }
        return false;
    }
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        if (wordHas(p + i)) return true;
    }
    return wordHas(p + n - 8);  // the last bytes again, as one word
}

// Copies an attribute value into `value` (reusing its room), decoding the references when there
// are any.
void assignValue(std::string& value, const char* p, std::size_t n)
{
    setString(value, p, n);
    if (hasAmpersand(p, n)) value.resize(decodeInPlace(value.data(), value.size()));
}

// s == t, for short names: a few word compares rather than a library call.
bool sameText(const std::string& s, std::string_view t)
{
    const std::size_t n = t.size();
    if (s.size() != n) return false;
    const char* a = s.data();
    const char* b = t.data();
    const auto word = [](const char* p) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 <= n; i += 8) {
            if (word(a + i) != word(b + i)) return false;
        }
        return word(a + n - 8) == word(b + n - 8);  // the last bytes again, as one word
    }
    if (n >= 4) {
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        std::uint32_t u = 0;
        std::uint32_t v = 0;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        std::memcpy(&u, a + n - 4, 4);
        std::memcpy(&v, b + n - 4, 4);
        return x == y && u == v;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}


// Spare nodes (and spare text buffers) a state keeps at most.
constexpr std::size_t kSpareNodes = 32;
// A spare node keeps the strings of its attributes and a spare text its buffer up to this size;
// larger ones are freed, so that one large stanza does not keep its memory for the stream's life.
constexpr std::size_t kSpareBytes = 1024;
// ... and its attributes when it had no more than this many.
constexpr std::size_t kSpareAttrs = 32;

void freeSpare(tagXmlState* state)
{
    for (tagXmlNode* n : state->spare) delete n;
    std::vector<tagXmlNode*>().swap(state->spare);
    std::vector<std::string>().swap(state->spareText);
}

// A node for a new element: a spare one when the state has one, else a new one.
std::unique_ptr<tagXmlNode> takeNode(tagXmlState* state)
{
    if (state->spare.empty()) return std::make_unique<tagXmlNode>();
    std::unique_ptr<tagXmlNode> node(state->spare.back());
    state->spare.pop_back();
    return node;
}

// Frees a node that left the tree with its subtree: each node is emptied and kept spare (its
// strings and arrays keep their room) while the state has room for it, else deleted.
//
// A spare node keeps its attributes as they are (the reader overwrites them in place when it
// reuses the node, see fillAttrs; nobody else sees a spare node), so that their strings keep
// their room too; its text buffer goes to the state's spare texts.
void releaseNode(tagXmlState* state, tagXmlNode* node)
{
    // Last child first and the node itself last, so that the next element of the same shape
    // takes back, element by element, the node that had its place (with strings of the sizes
    // it needs).
    for (auto it = node->child.rbegin(); it != node->child.rend(); ++it) releaseNode(state, *it);
    node->child.clear();
    if (node->text) {
        if (state->spareText.size() < kSpareNodes && node->text->capacity() <= kSpareBytes)
            state->spareText.push_back(std::move(*node->text));
        node->text.reset();
    }
    if (state->spare.size() >= kSpareNodes) {
        delete node;
        return;
    }
    node->name.clear();
    if (node->attr.size() > kSpareAttrs) {
        std::vector<tagXmlAttr>().swap(node->attr);
    } else {
        for (tagXmlAttr& a : node->attr) {
            if (a.key.capacity() > kSpareBytes) std::string().swap(a.key);
            if (a.value.capacity() > kSpareBytes) std::string().swap(a.value);
        }
    }
    node->depth = 0;
    node->state = 0;
    node->givenUp = false;
    state->spare.push_back(node);
}

// Sets `s` to [p, p + n), keeping its room (the reader rewrites the strings of reused nodes).
void setString(std::string& s, const char* p, std::size_t n)
{
    s.clear();
    s.append(p, n);
}

// The same for a name: a reused node mostly had the same name in the same place (the same
// element, attribute or namespace of the same kind of stanza), and comparing short names costs
// less than copying them.
inline void setName(std::string& s, std::string_view name)
{
    if (!sameText(s, name)) setString(s, name.data(), name.size());
}

// Sets `s` to the NUL-terminated name `p` unless it is that already (as in a reused node it
// mostly is): compared byte by byte up to the first difference, measured only when it differs.
void setName(std::string& s, const char* p)
{
    const char* q = s.c_str();
    std::size_t i = 0;
    while (p[i] != '\0' && p[i] == q[i]) ++i;
    if (p[i] == '\0' && i == s.size()) return;
    s.assign(p);
}

// Writes the attributes of a new element into node->attr from index `first` on: ("xmlns", URI)
// when the URI is given, then the `attrCount` attributes of libxml2's SAX2 array (see
// XmlParseAttr...), values decoded. Entries already there from `first` on are stale (a reused
// node's) and are overwritten in place; those left over are removed.
void fillAttrs(tagXmlNode* node, std::size_t first, std::optional<std::string_view> namespaceURI, int attrCount,
               const unsigned char** attrValue)
{
    const std::size_t count = (attrValue != nullptr && attrCount > 0) ? static_cast<std::size_t>(attrCount) : 0;
    const std::size_t total = first + count + (namespaceURI ? 1 : 0);
    if (node->attr.size() < total) node->attr.resize(total);
    tagXmlAttr* out = node->attr.data() + first;
    if (namespaceURI) {
        setName(out->key, "xmlns");
        setName(out->value, *namespaceURI);
        ++out;
    }
    for (std::size_t i = 0; i < count; ++i, ++out) {
        const unsigned char* const* a = attrValue + 5 * i;
        setName(out->key, reinterpret_cast<const char*>(a[0]));
        if (a[3] != nullptr && a[4] != nullptr && a[4] > a[3])
            assignValue(out->value, reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
        else
            out->value.clear();
    }
    node->attr.resize(total);
}

// Appends a child, growing the array by kArrayStep entries when it is full.
void appendChild(tagXmlNode* parent, std::unique_ptr<tagXmlNode> node)
{
    if (parent->child.size() == parent->child.capacity()) parent->child.reserve(parent->child.size() + kArrayStep);
    parent->child.push_back(node.release());
}

void closeSlot(const tagXmlState* state, int depth, XmlParseDelegate*& handler, void*& userData)
{
    if (depth == 1) {
        handler = state->callback1_close;
        userData = state->userdata1_close;
    } else if (depth == 2) {
        handler = state->callback2_close;
        userData = state->userdata2_close;
    }
}

void openSlot(const tagXmlState* state, int depth, XmlParseDelegate*& handler, void*& userData)
{
    if (depth == 1) {
        handler = state->callback1_open;
        userData = state->userdata1_open;
    } else if (depth == 2) {
        handler = state->callback2_open;
        userData = state->userdata2_open;
    }
}

// Removes `node` from `parent`'s list (searching from the end, where a closing element sits)
// and frees it. Nothing when a handler already took it out.
void dropChild(tagXmlState* state, tagXmlNode* parent, tagXmlNode* node)
{
    for (auto it = parent->child.rbegin(); it != parent->child.rend(); ++it) {
        if (*it == node) {
            parent->child.erase(std::next(it).base());
            releaseNode(state, node);
            return;
        }
    }
}

// Calls the close handler of a closed node's depth. When one was called, or the node was given
// up, the node leaves the tree. Returns false when the handler threw.
bool deliverClose(tagXmlState* state, tagXmlNode* parent, tagXmlNode* node)
{
    if (node->givenUp) {
        dropChild(state, parent, node);
        return true;
    }
    XmlParseDelegate* handler = nullptr;
    void* userData = nullptr;
    closeSlot(state, node->depth, handler, userData);
    if (handler == nullptr) return true;
    bool ok = true;
    try {
        handler->handleXmlNodeuserdata(node, userData);
    } catch (...) {
        ok = false;  // the element is given up: it is freed below like a delivered one
    }
    dropChild(state, parent, node);
    return ok;
}

}  // namespace

void CXmlNodeOperat::XmlInitStateSetCallbackNil(tagXmlState* state, bool setCallbackNil)
{
    if (state == nullptr) return;
    state->root.clear();
    freeSpare(state);
    if (setCallbackNil) {
        state->callback1_open = nullptr;
        state->callback1_close = nullptr;
        state->callback2_open = nullptr;
        state->callback2_close = nullptr;
        state->userdata1_open = nullptr;
        state->userdata1_close = nullptr;
        state->userdata2_open = nullptr;
        state->userdata2_close = nullptr;
    }
}

bool CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(tagXmlState* state, int depth, int kind,
                                                                          XmlParseDelegate* callback, void* userData)
{
    if (state == nullptr) return false;
    XmlParseDelegate** slot = nullptr;
    void** data = nullptr;
    if (depth == 1 && kind == kXmlCallbackOpen) {
        slot = &state->callback1_open;
        data = &state->userdata1_open;
    } else if (depth == 1 && kind == kXmlCallbackClose) {
        slot = &state->callback1_close;
        data = &state->userdata1_close;
    } else if (depth == 2 && kind == kXmlCallbackOpen) {
        slot = &state->callback2_open;
        data = &state->userdata2_open;
    } else if (depth == 2 && kind == kXmlCallbackClose) {
        slot = &state->callback2_close;
        data = &state->userdata2_close;
    } else {
        return false;
    }
    *slot = callback;
    *data = userData;
    return true;
}

bool CXmlNodeOperat::XmlProcessElemThisElemTypeThisElemTextnamespaceURIAttrCountAttrValue(
    tagXmlState* state, int kind, std::string_view text, std::optional<std::string_view> namespaceURI,
    int attrCount, const unsigned char** attrValue)
{
    if (state == nullptr) return false;
    if (kind == kXmlElemStart && equalsIgnoringAsciiCase(text, "?xml")) return true;

    // The deepest open element, and its parent.
    tagXmlNode* parent = nullptr;
    tagXmlNode* current = &state->root;
    while (!current->child.empty() && current->child.back()->state == 0) {
        parent = current;
        current = current->child.back();
    }
    if (current->state != 0) return false;

    switch (kind) {
    case kXmlElemStart:
    case kXmlElemEmpty: {
        auto owned = takeNode(state);
        tagXmlNode* node = owned.get();
        node->depth = current->depth + 1;
        setName(node->name, text);
        fillAttrs(node, 0, namespaceURI, attrCount, attrValue);
        appendChild(current, std::move(owned));
        if (kind == kXmlElemEmpty) {
            node->state = 1;
            return deliverClose(state, current, node);
        }
        XmlParseDelegate* handler = nullptr;
        void* userData = nullptr;
        openSlot(state, node->depth, handler, userData);
        if (handler == nullptr) return true;
        try {
            handler->handleXmlNodeuserdata(node, userData);
        } catch (...) {
            // Give the element up, unless the handler already took it out of the tree.
            if (!current->child.empty() && current->child.back() == node) node->givenUp = true;
            return false;
        }
        return true;
    }
    case kXmlElemEnd:
        if (parent == nullptr || !sameText(current->name, text)) return false;  // nothing open, or a stray end
        current->state = 1;
        return deliverClose(state, parent, current);
    case kXmlElemText: {
        // Text directly inside an element whose children go to a close handler is the filler
        // between stanzas of a stream; keeping it would grow the tree with the stream.
        const int childDepth = current->depth + 1;
        if ((childDepth == 1 && state->callback1_close != nullptr) ||
            (childDepth == 2 && state->callback2_close != nullptr))
            return true;
        if (current->text) {
            current->text->append(text);
        } else if (!state->spareText.empty()) {
            current->text.emplace(std::move(state->spareText.back()));
            state->spareText.pop_back();
            setString(*current->text, text.data(), text.size());
        } else {
            current->text.emplace(text);
        }
        return true;
    }
    default: return false;
    }
}

void CXmlNodeOperat::XmlParseAttrnamespaceURIAttrCountAttrValue(tagXmlNode* node,
                                                                std::optional<std::string_view> namespaceURI,
                                                                int attrCount, const unsigned char** attrValue)
{
    if (node == nullptr) return;
    fillAttrs(node, node->attr.size(), namespaceURI, attrCount, attrValue);
}

void CXmlNodeOperat::XmlParseAttrnamespaceURIAttrList(tagXmlNode* node, std::optional<std::string_view> namespaceURI,
                                                      const ns::Dictionary& attrList)
{
    if (node == nullptr) return;
    node->attr.reserve(node->attr.size() + attrList.size() + 1);
    for (const ns::DictionaryEntry& entry : attrList) node->attr.push_back({entry.key, entry.value.stringValue()});
    if (namespaceURI && !namespaceURI->empty()) node->attr.push_back({"xmlns", std::string(*namespaceURI)});
}

int CXmlNodeOperat::URLDecode(char* text)
{
    if (text == nullptr) return 1;
    const std::size_t length = std::strlen(text);
    text[decodeInPlace(text, length)] = '\0';
    return 0;
}

std::optional<std::string> CXmlNodeOperat::XmlGetAttrValueMyKey(const tagXmlNode* node, std::string_view key)
{
    if (node == nullptr || key.empty()) return std::nullopt;
    for (const tagXmlAttr& a : node->attr) {
        if (a.key == key) return a.value;
    }
    return std::nullopt;
}

tagXmlNode* CXmlNodeOperat::XmlGetNthChildNodeTagDepth(const tagXmlNode* node, std::string_view tag, int n)
{
    if (node == nullptr || tag.empty() || n < 1) return nullptr;
    for (tagXmlNode* c : node->child) {
        if (c->name == tag && --n == 0) return c;
    }
    return nullptr;
}

tagXmlNode* CXmlNodeOperat::XmlGetChildNodeTag(const tagXmlNode* node, std::string_view tag)
{
    return XmlGetNthChildNodeTagDepth(node, tag, 1);
}

tagXmlNode* CXmlNodeOperat::XmlGetChildWithGivenAttrValueNodeTagAttrKeyAttrValue(const tagXmlNode* node,
                                                                                 std::string_view tag,
                                                                                 std::string_view attrKey,
                                                                                 std::string_view attrValue)
{
    if (node == nullptr || tag.empty() || attrKey.empty() || attrValue.empty()) return nullptr;
    for (tagXmlNode* c : node->child) {
        if (c->name != tag) continue;
        for (const tagXmlAttr& a : c->attr) {
            if (a.key == attrKey) {
                if (a.value == attrValue) return c;
                break;  // only the first attribute of that key counts
            }
        }
    }
    return nullptr;
}

void CXmlNodeOperat::XmlRemoveChildMyNodeChildNode(tagXmlState* state, tagXmlNode* parent, tagXmlNode* child)
{
    if (parent == nullptr || child == nullptr) return;
    for (auto it = parent->child.begin(); it != parent->child.end(); ++it) {
        if (*it == child) {
            parent->child.erase(it);
            XmlFreeNodeMyNode(state, child);
            return;
        }
    }
}

void CXmlNodeOperat::XmlFreeNodeMyNode(tagXmlState* state, tagXmlNode* node)
{
    if (node == nullptr) return;
    if (state != nullptr && node == &state->root) {
        node->clear();
        return;
    }
    delete node;
}

void CXmlNodeOperat::XmlDestroyState(tagXmlState* state)
{
    if (state == nullptr) return;
    state->root.clear();
    freeSpare(state);
}

tagXmlState::~tagXmlState()
{
    for (tagXmlNode* n : spare) delete n;
}
