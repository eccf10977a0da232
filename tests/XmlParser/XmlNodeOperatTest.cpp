/*
 * Checks the node operations of CXmlNodeOperat apart from the streaming reader's own tests:
 * looking up children and attributes, removing and freeing nodes, decoding entities, registering
 * handlers and feeding element events. The query tests each build an AnswerTree, which parses one
 * fixed answer without handlers and exposes its nodes as raw pointers into the reader's state. The
 * state tests call the operations directly on a tagXmlState and compare slots, the tree or the
 * recorder's log. The last test needs the leak checker and skips itself in builds without it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// GCC announces the address sanitizer through a predefined macro, Clang through __has_feature, so
// each needs its own branch.
#define KV_HAS_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
// The __has_feature call sits in a nested #if because a preprocessor that lacks it could not parse
// the call, even after a defined() test on the same line.
#define KV_HAS_LEAK_CHECK 1
#endif
#endif
#ifndef KV_HAS_LEAK_CHECK
#define KV_HAS_LEAK_CHECK 0
#endif

#include "XmlRecorder.h"
#include "XmlParser/XmlNodeOperat.h"
#include "platform/foundation/Value.h"

namespace {

using xmltest::RecordingReader;

// An IQ answer as the protocol parsers see it: repeated names, a child of another name in
// between, an attribute repeated across siblings.
constexpr std::string_view kAnswer =
    "<iq type='result' id='pip_3'><query xmlns='tavor:sync'>"
    "<item id='a' kind='dept'/><group id='g'/><item id='b' kind='user'/><item id='c' kind='user'/>"
    "<empty/></query></iq>";

// Reads kAnswer with no handlers, so the whole tree stays for querying.
struct AnswerTree {
    // The indexes follow kAnswer: iq is the only top-level element and query its only child. A
    // test that changes kAnswer's shape must change these too.
    AnswerTree()
    {
        EXPECT_EQ(reader.push(kAnswer), kXmlParseOk);
        iq = reader.state.root.child.at(0);
        query = iq->child.at(0);
    }
    // The reader's state holds the tree, so iq and query are borrowed pointers, valid only while
    // this object lives and their nodes have not been removed.
    RecordingReader reader{false, false};
    tagXmlNode* iq = nullptr;
    tagXmlNode* query = nullptr;
};

// Turns a lookup result into a comparable string and keeps two outcomes apart: "nil" means no node
// was found, "(no id)" means a node was found that lacks the attribute.
std::string idOf(const tagXmlNode* node)
{
    if (node == nullptr) return "nil";
    return CXmlNodeOperat::XmlGetAttrValueMyKey(node, "id").value_or("(no id)");
}

TEST(XmlNodeQuery, NthChildCountsOnlyChildrenOfThatName)
{
    AnswerTree t;
    struct Case {
        const tagXmlNode* node;
        std::string_view tag;
        int n;
        std::string_view expected;
    };
    // Positions count from 1, so 0 and -1 find nothing. query's children are a, g, b, c and empty:
    // item number 2 is b although it is the third child, and child.at(4) is the empty element,
    // which has no children to search.
    const Case cases[] = {
        {t.query, "item", 1, "a"},   {t.query, "item", 2, "b"},  // skips the group between
        {t.query, "item", 3, "c"},   {t.query, "item", 4, "nil"}, {t.query, "group", 1, "g"},
        {t.query, "item", 0, "nil"}, {t.query, "item", -1, "nil"}, {t.query, "", 1, "nil"},
        {t.query, "Item", 1, "nil"}, {nullptr, "item", 1, "nil"}, {t.query->child.at(4), "item", 1, "nil"},
        {t.iq, "item", 1, "nil"},  // grandchildren are not direct children
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " #" + std::to_string(c.n));
        EXPECT_EQ(idOf(CXmlNodeOperat::XmlGetNthChildNodeTagDepth(c.node, c.tag, c.n)), c.expected);
    }
    EXPECT_EQ(CXmlNodeOperat::XmlGetChildNodeTag(t.iq, "query"), t.query);
}

TEST(XmlNodeQuery, ChildWithGivenAttrValue)
{
    AnswerTree t;
    struct Case {
        const tagXmlNode* node;
        std::string_view tag, key, value, expected;
    };
    // The first match wins: b and c both have kind 'user' and b is returned. Values must match in
    // full, so "use" does not find "user", and an empty tag, key or value finds nothing.
    const Case cases[] = {
        {t.query, "item", "kind", "user", "b"},  {t.query, "item", "kind", "dept", "a"},
        {t.query, "item", "kind", "use", "nil"}, {t.query, "group", "kind", "user", "nil"},
        {t.query, "item", "", "user", "nil"},    {t.query, "item", "kind", "", "nil"},
        {t.query, "", "kind", "user", "nil"},    {nullptr, "item", "kind", "user", "nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + std::string(c.key) + "=" + std::string(c.value));
        EXPECT_EQ(idOf(CXmlNodeOperat::XmlGetChildWithGivenAttrValueNodeTagAttrKeyAttrValue(c.node, c.tag, c.key,
                                                                                            c.value)),
                  c.expected);
    }
}

TEST(XmlNodeQuery, AttrValue)
{
    AnswerTree t;
    // A namespace declaration is stored among the attributes under the key xmlns, so the ordinary
    // lookup finds it.
    EXPECT_EQ(CXmlNodeOperat::XmlGetAttrValueMyKey(t.query, "xmlns"), "tavor:sync");
    EXPECT_EQ(CXmlNodeOperat::XmlGetAttrValueMyKey(t.iq, "type"), "result");
    EXPECT_EQ(CXmlNodeOperat::XmlGetAttrValueMyKey(t.iq, "missing"), std::nullopt);
    EXPECT_EQ(CXmlNodeOperat::XmlGetAttrValueMyKey(t.iq, ""), std::nullopt);
    EXPECT_EQ(CXmlNodeOperat::XmlGetAttrValueMyKey(nullptr, "type"), std::nullopt);

    tagXmlNode node;  // an empty value is a value, not nil
    node.attr.push_back({"type", ""});
    // With a repeated key the first entry is the answer, here the empty string and not "second".
    node.attr.push_back({"type", "second"});
    EXPECT_EQ(CXmlNodeOperat::XmlGetAttrValueMyKey(&node, "type"), "");
}

TEST(XmlNodeQuery, RemoveChildKeepsTheOthersInOrder)
{
    AnswerTree t;
    tagXmlNode* b = CXmlNodeOperat::XmlGetNthChildNodeTagDepth(t.query, "item", 2);
    CXmlNodeOperat::XmlRemoveChildMyNodeChildNode(&t.reader.state, t.iq, b);  // not a child of iq
    // b is a grandchild of iq, so the call above must leave query's five children untouched.
    EXPECT_EQ(t.query->numChild(), 5);
    CXmlNodeOperat::XmlRemoveChildMyNodeChildNode(&t.reader.state, t.query, b);
    std::string ids;
    for (const tagXmlNode* c : t.query->child) ids += c->name + ":" + idOf(c) + " ";
    EXPECT_EQ(ids, "item:a group:g item:c empty:(no id) ");
}

TEST(XmlNodeDecode, UrlDecodeTable)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"1&amp;2", "1&2"},
        {"&#38;&apos;&gt;&#62;&lt;&#60;&quot;", "&'>><<\""},
        {"&#34;x&#34;", "&#34;x&#34;"},  // no other numeric reference is decoded
        {"&amp;lt;", "&lt;"},            // one pass: the result is not decoded again
        {"&&amp;&", "&&&"},
        {"&am", "&am"},
        {"&AMP;", "&AMP;"},
        {"", ""},
        {"中&lt;文", "中<文"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // Decoding rewrites the text in place, so each case gets a writable copy. The + 1 copies
        // the terminating NUL too: "1&amp;2" takes 8 chars, and its result "1&2" ends at an
        // earlier NUL.
        std::vector<char> buffer(c.in, c.in + std::strlen(c.in) + 1);
        // The return value is a status, 0 for decoded text and 1 for a null pointer; the result
        // itself is in the buffer.
        EXPECT_EQ(CXmlNodeOperat::URLDecode(buffer.data()), 0);
        EXPECT_STREQ(buffer.data(), c.out);
    }
    EXPECT_EQ(CXmlNodeOperat::URLDecode(nullptr), 1);
}

TEST(XmlNodeState, CallbackSlots)
{
    tagXmlState state;
    std::vector<std::string> log;
    xmltest::Recorder r("r", log);
    struct Case {
        int depth, kind;
        bool accepted;
        // Names the member of tagXmlState that an accepted depth and kind must fill; null for
        // refused rows, where it must not be dereferenced.
        XmlParseDelegate* tagXmlState::*slot;
    };
    // Depths 1 and 2 are accepted, with kind 0 for open and 1 for close. The refused rows lie just
    // outside those ranges.
    const Case cases[] = {
        {1, 0, true, &tagXmlState::callback1_open},  {1, 1, true, &tagXmlState::callback1_close},
        {2, 0, true, &tagXmlState::callback2_open},  {2, 1, true, &tagXmlState::callback2_close},
        {0, 0, false, nullptr},                      {3, 1, false, nullptr},
        {1, 2, false, nullptr},                      {2, -1, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + "/" + std::to_string(c.kind));
        // The state is shared by all rows, so the slots are cleared first; otherwise the count
        // below would include handlers from earlier rows.
        CXmlNodeOperat::XmlInitStateSetCallbackNil(&state, true);
        EXPECT_EQ(CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(&state, c.depth, c.kind, &r, &r),
                  c.accepted);
        // Counting all four slots also catches a handler stored in a second place, or one stored
        // by a call that returned false.
        const int set = (state.callback1_open != nullptr) + (state.callback1_close != nullptr) +
                        (state.callback2_open != nullptr) + (state.callback2_close != nullptr);
        EXPECT_EQ(set, c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_EQ(state.*c.slot, &r);
        }
    }
    EXPECT_FALSE(CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(nullptr, 1, 0, &r, &r));

    // Initialising without clearing keeps the handlers but frees the tree.
    ASSERT_TRUE(CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(&state, 2, 1, &r, &r));
    // The state takes ownership of this node: the initialisation below frees it, so the test must
    // not delete it.
    state.root.child.push_back(new tagXmlNode);
    CXmlNodeOperat::XmlInitStateSetCallbackNil(&state, false);
    EXPECT_EQ(state.root.numChild(), 0);
    EXPECT_EQ(state.callback2_close, &r);
    EXPECT_EQ(state.userdata2_close, &r);
}

TEST(XmlNodeState, ProcessElemEvents)
{
    RecordingReader r;
    // Feeds one element event straight into the state, with no namespace and no attributes, so no
    // XML text is parsed.
    auto process = [&](int kind, std::string_view text) {
        return CXmlNodeOperat::XmlProcessElemThisElemTypeThisElemTextnamespaceURIAttrCountAttrValue(
            &r.state, kind, text, std::nullopt, 0, nullptr);
    };
    EXPECT_FALSE(process(CXmlNodeOperat::kXmlElemEnd, ""));  // nothing open: the root never closes
    // The XML declaration is accepted but adds no node, so s below still opens at depth 1.
    EXPECT_TRUE(process(CXmlNodeOperat::kXmlElemStart, "?XML"));
    EXPECT_EQ(r.state.root.numChild(), 0);
    EXPECT_TRUE(process(CXmlNodeOperat::kXmlElemStart, "s"));
    // An empty element fed this way reports only its close, as the expected log shows: close2 for
    // presence with no open2 before it.
    EXPECT_TRUE(process(CXmlNodeOperat::kXmlElemEmpty, "presence"));
    EXPECT_TRUE(process(CXmlNodeOperat::kXmlElemStart, "m"));
    EXPECT_TRUE(process(CXmlNodeOperat::kXmlElemText, "a"));
    // Consecutive texts are joined, so m closes with "ab".
    EXPECT_TRUE(process(CXmlNodeOperat::kXmlElemText, "b"));
    EXPECT_FALSE(process(CXmlNodeOperat::kXmlElemEnd, "x"));  // a stray end tag changes nothing
    EXPECT_FALSE(process(4, "m"));
    // This end tag succeeds only because the two refused events above left m open.
    EXPECT_TRUE(process(CXmlNodeOperat::kXmlElemEnd, "m"));
    const std::vector<std::string> expected = {"open1 <s></s>", "close2 <presence></presence>", "open2 <m></m>",
                                               "close2 <m>[ab]</m>"};
    EXPECT_EQ(r.log, expected);
    EXPECT_FALSE(CXmlNodeOperat::XmlProcessElemThisElemTypeThisElemTextnamespaceURIAttrCountAttrValue(
        nullptr, CXmlNodeOperat::kXmlElemStart, "s", std::nullopt, 0, nullptr));
}

TEST(XmlNodeState, AttributesFromADictionary)
{
    tagXmlNode node;
    ns::Dictionary attrs;
    attrs.set("to", ns::Value(std::string("bob@es")));
    attrs.set("seq", ns::Value(std::int64_t{7}));
    CXmlNodeOperat::XmlParseAttrnamespaceURIAttrList(&node, "jabber:client", attrs);
    // The node was never given a name, hence the space right after '<'. The integer 7 is stored as
    // text, and the namespace is added as xmlns after the dictionary's entries.
    EXPECT_EQ(xmltest::dump(&node), "< to='bob@es' seq='7' xmlns='jabber:client'></>");
    tagXmlNode bare;
    CXmlNodeOperat::XmlParseAttrnamespaceURIAttrList(&bare, "", attrs);
    // An empty namespace adds no xmlns, which leaves just the two dictionary entries.
    EXPECT_EQ(bare.numAttr(), 2);
}

TEST(XmlNodeState, DestroyAndFreeLeaveNothingBehind)
{
#if KV_HAS_LEAK_CHECK
    // Every node, attribute and text goes with the state: the leak checker, run here and not
    // only at exit, finds no unreachable block once the tree is freed.
    ASSERT_EQ(__lsan_do_recoverable_leak_check(), 0) << "leaks from earlier tests";
    {
        // Without handlers the parsed elements stay in the tree, so there are nodes left for the
        // calls below to free.
        RecordingReader r(false, false);
        ASSERT_EQ(r.push("<s a='1'><m id='1'>t<b>u</b></m><m/>"), kXmlParseOk);
        {
            tagXmlNode* detached = r.state.root.child[0]->child[1];
            // The node is unlinked before it is freed; left in the list, it would be freed a
            // second time along with the root.
            r.state.root.child[0]->child.pop_back();
            CXmlNodeOperat::XmlFreeNodeMyNode(&r.state, detached);
        }
        // The root is a member of the state and not a separate allocation, so this call empties it
        // and the state can still be used and destroyed afterwards.
        CXmlNodeOperat::XmlFreeNodeMyNode(&r.state, &r.state.root);
        EXPECT_EQ(r.state.root.numChild(), 0);
        CXmlNodeOperat::XmlDestroyState(&r.state);
    }
    // Runs after the block has ended, so the reader is gone too and no local pointer to a freed
    // tree remains in scope.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#else
    GTEST_SKIP() << "needs the leak checker of the address-sanitizer build";
#endif
}

}  // namespace
