/*
 * Feeds markup and plain text to CSTextParser and compares a textual dump of the resulting tree
 * with the expected one. The table cases go through dumpOf, which sets the two switches on a new
 * parser before parsing and then dumps the root node. The remaining tests cover phone numbers,
 * which depend on the shared device's model, the limit on nesting, and several parse calls on one
 * parser.
 */
#include "app/Views/CSLabel/Text/TextParser/CSTextParser.h"

#include <gtest/gtest.h>

#include "platform/ui/Device.h"
#include "tests/app/Views/CSLabel/RichTextTestSupport.h"

using richtext_test::dump;

namespace {

// Selects the call under test: Markup goes to parseXHTML, PlainText to parseText.
enum Entry { Markup, PlainText };

struct ParseCase {
    const char* name;
    Entry entry;
    std::string input;
    bool lineBreaks;
    bool urls;
    std::string expected;  // dump of the tree
    bool complete = true;  // parseXHTML read the markup to its end
};

// A new parser for each call keeps one case's tree out of the next. Plain text has no result to
// report, so it counts as complete.
std::string dumpOf(const ParseCase& c, bool* complete = nullptr)
{
    CSTextParser parser;
    parser.setParseLineBreaks(c.lineBreaks);
    parser.setParseURLs(c.urls);
    if (c.entry == Markup) {
        const bool read = parser.parseXHTML(c.input);
        if (complete) *complete = read;
    } else {
        parser.parseText(c.input);
        if (complete) *complete = true;
    }
    // Dumped even after a failed parse, because the malformed cases check which nodes were kept.
    return dump(parser.rootNode());
}

// In the dump, A.l[u]{"t"} is a link of class l with address u and the child text "t"; siblings
// are separated by a space. Numbers are read as far as they make a decimal: "12.5px" gives 12.5,
// "1e" gives 1 and "0x10" gives 0, while "abc", "inf" and "nan" give 0. A missing recv counts as
// received. Where a parse stops early, pending text is lost: "<b>x</i>y" keeps the bold node but
// not its "x".
const ParseCase kCases[] = {
    // Structure.
    {"empty body", Markup, "", false, false, ""},
    {"bare text around bold", Markup, "a<b>x</b>c", false, false, R"("a" B{"x"} "c")"},
    {"upper-case names and classes", Markup, R"(<SPAN class="k">t</SPAN><IMG src="x.png"/>)", false, false,
     R"(SPAN.k{"t"} IMG[x.png,0,0,,0,0])"},
    {"unlisted element inside a span keeps the span open", Markup, "<span>a<q>b</q>c</span>d", false, false,
     R"(SPAN{"a" "b" "c"} "d")"},
    {"every element of the table", Markup,
     R"(<p class="c">p</p><div>d</div><strong>s</strong><em>e</em><i>i</i><a href="u" class="l">t</a>)"
     R"(<button href="h">b</button><br class="n"/>)",
     false, false, R"(DIV.c{"p"} DIV{"d"} B{"s"} I{"e"} I{"i"} A.l[u]{"t"} BUTTON[h]{"b"} BR.n)"},
    {"media attributes", Markup,
     R"(<audio src="wait" guid="g" width="20" height="10" lenght="3.5"/>)"
     R"(<audio src="c.amr" recv="NO"/><file fileName="f.doc" filePath="/p/f.doc" guid="g2" size="1 KB" progress="0.5"/>)"
     R"(<position src="Location,1,2,A" formatedName="Addr" type="2" latitude="31.5" longitude="121.25"/>)",
     false, false,
     "AUDIO[wait,g,20,10,recv,3.5] AUDIO[c.amr,,0,0,sent,0] FILE[f.doc,/p/f.doc,g2,1 KB,0.5] "
     "POS[Location,1,2,A,Addr,2,31.5,121.25]"},
    // Entities and escapes.
    {"entities in text, nbsp a plain space", Markup, "a&nbsp;b&amp;&lt;&gt;&quot;", false, false, "\"a b&<>\"\""},
    {"escapes in attribute values", Markup, R"(<file fileName="a&amp;b&lt;&gt;&quot;.txt" filePath="/p/&nbsp;"/>)",
     false, false, R"(FILE[a&b<>".txt,/p/ ,,,0])"},
    {"an unknown entity stops the parse", Markup, "<b>x</b>a&copy;b", false, false, R"(B{"x"})", false},
    // Numbers and booleans.
    {"numeric attributes read as decimals", Markup,
     R"(<img width="12.5px" height=" 7" progress="abc" size="inf"/><img width="0x10" height="-3e2" progress="1e" size="nan"/>)",
     false, false, "IMG[,12.5,7,,0,0] IMG[,0,-300,,1,0]"},
    {"booleans", Markup, R"(<audio recv="YES"/><audio recv="0"/><audio recv=" 007"/><audio recv="no"/><audio/>)", false,
     false, "AUDIO[,,0,0,recv,0] AUDIO[,,0,0,sent,0] AUDIO[,,0,0,recv,0] AUDIO[,,0,0,sent,0] AUDIO[,,0,0,recv,0]"},
    // Malformed markup: what was made stays, the characters since the last tag go.
    {"cut inside an open element", Markup, "<span>a<b>b</b>c", false, false, R"(SPAN{"a" B{"b"}})", false},
    {"cut inside a tag", Markup, "<b>x</b>y<img src=", false, false, R"(B{"x"})", false},
    {"cut after text only", Markup, "ab<b", false, false, "", false},
    {"mismatched end tag", Markup, "<b>x</i>y", false, false, R"(B)", false},
    {"a document type is refused", Markup, "<!DOCTYPE x [<!ENTITY e \"boom\">]>&e;", false, false, "", false},
    // Links.
    {"link in upper case, in the middle", Markup, "see WWW.Example.COM/a?b=1 now", false, true,
     R"("see " A[WWW.Example.COM/a?b=1]{"WWW.Example.COM/a?b=1"} " now")"},
    {"link at the end leaves no trailing text", PlainText, "go http://x.cn:8080/p", false, true,
     R"("go " A[http://x.cn:8080/p]{"http://x.cn:8080/p"})"},
    {"link in the middle of CJK text", PlainText, "请看www.abc.com网站", false, true,
     R"("请看" A[www.abc.com]{"www.abc.com"} "网站")"},
    {"two links", PlainText, "https://a.b and www.c.d", false, true,
     R"(A[https://a.b]{"https://a.b"} " and " A[www.c.d]{"www.c.d"})"},
    {"eight digits on the tablet stay text", PlainText, "call 12345678 now", false, true, R"("call 12345678 now")"},
    {"no detection without the switch", PlainText, "www.a.com", false, false, R"("www.a.com")"},
    // Line breaks.
    {"two lines", PlainText, "a\nb", true, false, R"("a" BR "b")"},
    {"carriage return and line feed give two breaks", PlainText, "a\r\nb", true, false, R"("a" BR "" BR "b")"},
    {"line separator", PlainText, "a\u2028b", true, false, R"("a" BR "b")"},
    {"trailing newline", PlainText, "a\n", true, false, R"("a" BR "")"},
    {"trailing newline with links", PlainText, "a\n", true, true, R"("a" BR)"},
    {"newlines kept without the switch", PlainText, "a\nb", false, false, "\"a\nb\""},
    {"breaks and links in markup", Markup, "<span>x\nwww.q.cn</span>", true, true,
     R"(SPAN{"x" BR A[www.q.cn]{"www.q.cn"}})"},
};

TEST(CSTextParser, BuildsTheTreeOfEveryCase)
{
    for (const ParseCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Starts as false, so a complete case passes only if dumpOf has written the result.
        bool complete = false;
        EXPECT_EQ(dumpOf(c, &complete), c.expected);
        EXPECT_EQ(complete, c.complete);
    }
}

TEST(CSTextParser, FindsPhoneNumbersOnlyOnAPhone)
{
    // The device is shared, and the table's eight-digit case needs the tablet model, so the model
    // is saved here and restored at the end.
    ui::Device& device = ui::Device::currentDevice();
    const std::string model = device.model();
    device.setModel("iPhone");
    // Eight digits in a row and a number with a space inside both become links. The text between
    // them stays in nodes of its own.
    const ParseCase c{"phone", PlainText, "call 12345678 or 021 5555555 at www.a.cn", false, true, ""};
    EXPECT_EQ(dumpOf(c), R"("call " A[12345678]{"12345678"} " or " A[021 5555555]{"021 5555555"} " at " A[www.a.cn]{"www.a.cn"})");
    // A web address starting at the same place as a number wins.
    const ParseCase tie{"tie", PlainText, "www.12345678.cn", false, true, ""};
    // The eight digits inside the address make no link of their own.
    EXPECT_EQ(dumpOf(tie), R"(A[www.12345678.cn]{"www.12345678.cn"})");
    device.setModel(model);
}

TEST(CSTextParser, StopsAtTheSixtyFifthNestedElement)
{
    std::string markup;
    // One level more than the 64 that are accepted.
    for (int i = 0; i < 65; ++i) markup += "<span>";
    markup += "deep";
    for (int i = 0; i < 65; ++i) markup += "</span>";
    CSTextParser parser;
    EXPECT_FALSE(parser.parseXHTML(markup));
    int depth = 0;
    std::shared_ptr<CSNode> node = parser.rootNode();
    // Follows first children until something other than an element comes up. Had the text "deep"
    // been kept, the walk would end on a text node instead of null.
    while (auto element = std::dynamic_pointer_cast<CSElement>(node)) {
        ++depth;
        node = element->firstChild();
    }
    EXPECT_EQ(depth, 64);
    EXPECT_EQ(node, nullptr);  // the text inside the refused element is dropped

    // Sixty-four levels are read whole.
    markup.clear();
    // Exactly at the limit, the same kind of nesting must succeed, which pins the boundary from
    // both sides.
    for (int i = 0; i < 64; ++i) markup += "<b>";
    for (int i = 0; i < 64; ++i) markup += "</b>";
    EXPECT_TRUE(CSTextParser().parseXHTML(markup));
}

TEST(CSTextParser, ParseTextAfterMarkupAppendsToTheSameChain)
{
    // The root stays the bold node while later calls add behind the last sibling. "y" and "z"
    // remain two text nodes; neighbouring texts are not merged.
    CSTextParser parser;
    parser.parseXHTML("<b>x</b>");
    parser.parseText("y");
    parser.parseText("z");
    EXPECT_EQ(dump(parser.rootNode()), R"(B{"x"} "y" "z")");
}

}  // namespace
