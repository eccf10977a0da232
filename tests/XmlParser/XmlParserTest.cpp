#include <gtest/gtest.h>

#include <libxml/xmlerror.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "XmlRecorder.h"
#include "XmlParser/XmlNodeOperat.h"
#include "XmlParser/XmlParser.h"

namespace {

using xmltest::RecordingReader;

// A message body of more than 300 bytes of multi-byte text: long enough that libxml2 reads it
// before it has seen the following '<'.
std::string longBody()
{
    std::string s;
    for (int i = 0; i < 80; ++i) s += "长文本";
    return s;
}

// An XMPP stream as a server sends it, never closed: features, a chat message with references
// and a multi-byte body, a whitespace keep-alive, a pretty-printed message with CDATA, an IQ
// result with nested items ('>' inside an attribute value), a comment, an empty presence and a
// long multi-byte body.
std::string xmppStream()
{
    return "<?xml version='1.0' encoding='UTF-8'?>"
           "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='s1' "
           "from='es' version='1.0' xml:lang='zh_CN'>"
           "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/></stream:features>"
           "<message id='m1' from='alice@es/pad' to='bob@es' type='chat'>"
           "<body>你好, &lt;world&gt; &amp; more</body>"
           "<x xmlns='tavor:msg' note='1&amp;2' q='&#34;x&#34;' deep='&amp;lt;'/></message>"
           " "
           "<message id='m2' type='chat'>\n  <body><![CDATA[<b>bold</b> & 文字]]></body>\n  <thread>t-1</thread>\n"
           "</message>"
           "<iq type='result' id='pip_7'><query xmlns='tavor:dept'>"
           "<item id='1' name='研发 > 测试'/><item id='2' name='a&apos;b'/></query></iq>"
           "<!-- a comment -->"
           "<presence from='carol@es/pad'/>"
           "<message id='m3'><body>" +
           longBody() + "</body></message>";
}

std::vector<std::string> readWhole(const std::string& stream)
{
    RecordingReader r;
    EXPECT_EQ(r.push(stream), kXmlParseOk);
    return r.log;
}

TEST(XmlStreamReader, DeliversStanzasOfAnOpenStreamAsTheyClose)
{
    const std::vector<std::string> log = readWhole(xmppStream());
    const std::vector<std::string> expected = {
        "open1 <stream xmlns='http://etherx.jabber.org/streams' id='s1' from='es' version='1.0' lang='zh_CN'></stream>",
        "open2 <features xmlns='http://etherx.jabber.org/streams'></features>",
        "close2 <features xmlns='http://etherx.jabber.org/streams'>"
        "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'></starttls></features>",
        "open2 <message xmlns='jabber:client' id='m1' from='alice@es/pad' to='bob@es' type='chat'></message>",
        "close2 <message xmlns='jabber:client' id='m1' from='alice@es/pad' to='bob@es' type='chat'>"
        "<body xmlns='jabber:client'>[你好, <world> & more]</body>"
        "<x xmlns='tavor:msg' note='1&2' q='\"x\"' deep='&lt;'></x></message>",
        "open2 <message xmlns='jabber:client' id='m2' type='chat'></message>",
        "close2 <message xmlns='jabber:client' id='m2' type='chat'>[\n  \n  \n]"
        "<body xmlns='jabber:client'>[<b>bold</b> & 文字]</body>"
        "<thread xmlns='jabber:client'>[t-1]</thread></message>",
        "open2 <iq xmlns='jabber:client' type='result' id='pip_7'></iq>",
        "close2 <iq xmlns='jabber:client' type='result' id='pip_7'><query xmlns='tavor:dept'>"
        "<item xmlns='tavor:dept' id='1' name='研发 > 测试'></item>"
        "<item xmlns='tavor:dept' id='2' name='a\'b'></item></query></iq>",
        "open2 <presence xmlns='jabber:client' from='carol@es/pad'></presence>",
        "close2 <presence xmlns='jabber:client' from='carol@es/pad'></presence>",
        "open2 <message xmlns='jabber:client' id='m3'></message>",
        "close2 <message xmlns='jabber:client' id='m3'><body xmlns='jabber:client'>[" + longBody() +
            "]</body></message>",
    };
    EXPECT_EQ(log, expected);
}

TEST(XmlStreamReader, SameCallbacksWhereverTheBytesAreSplit)
{
    const std::string stream = xmppStream();
    const std::vector<std::string> whole = readWhole(stream);
    ASSERT_EQ(whole.size(), 13u);

    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE("split at " + std::to_string(cut));
        RecordingReader r;
        ASSERT_EQ(r.push(std::string_view(stream).substr(0, cut)), kXmlParseOk);
        ASSERT_EQ(r.push(std::string_view(stream).substr(cut)), kXmlParseOk);
        ASSERT_EQ(r.log, whole);
    }
    for (std::size_t step : {1u, 3u, 7u}) {
        SCOPED_TRACE("pieces of " + std::to_string(step));
        RecordingReader r;
        for (std::size_t at = 0; at < stream.size(); at += step)
            ASSERT_EQ(r.push(std::string_view(stream).substr(at, step)), kXmlParseOk);
        EXPECT_EQ(r.log, whole);
    }
}

// The same bytes give the same calls and the same outcome however they are split (each case
// was found split-dependent once, most by fuzzing):
// - a stream whose first bytes are not an encoding libxml2 reads used to be swallowed in silence
//   when pushed in small pieces; the UTF-8 byte-order mark still passes;
// - a byte that cannot stand in UTF-8 XML used to end the stream at a point that depended on
//   the split;
// - libxml2 decides from the bytes it holds whether a tag is complete, so a tag whose quotes do
//   not pair up used to fail at once when pushed whole but wait for more bytes in pieces.
TEST(XmlStreamReader, BytesReadAlikeWhateverTheSplit)
{
    const auto repeated = [](std::string_view piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += piece;
        return out;
    };
    // A stream head and one stanza, together longer than 64 bytes.
    const std::string kLongStanza = "<r><m id='" + std::string(70, 'p') + "'/>";
    struct Case {
        const char* name;
        std::string bytes;
        int outcome;
        std::size_t calls;
    };
    const Case cases[] = {
        {"NUL bytes first", std::string("\0\0\0<r><a/><b/></r>", 18), kXmlParseMalformed, 0},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF<r><a/><b/></r>", kXmlParseOk, 6},
        {"short pushes of a plain stream", "<r><a/><b/></r>", kXmlParseOk, 6},
        // r and a are seen before the bad byte.
        {"invalid UTF-8 inside", "<r><a/>\xF6\xF6<b/></r>", kXmlParseMalformed, 3},
        {"NUL inside", std::string("<r><a/>\0<b/></r>", 16), kXmlParseMalformed, 3},
        {"control character inside", "<r><a/>\x01<b/></r>", kXmlParseMalformed, 3},
        {"unpaired quote, then nothing more", "<stream:stream xmlns='rsion='1.0'?><stream:j", kXmlParseOk, 0},
        {"unpaired quote, then another tag", "<stream:stream xmlns='rsion='1.0'?><stream:j<m/>", kXmlParseMalformed, 0},
        {"byte-order mark and an instruction first", "\xEF\xBB\xBF<?xBml ve'?><stream:stream xmlns='rsion='1.0'?><m/>",
         kXmlParseMalformed, 0},
        {"'>' inside attribute values", "<stream:stream a='>' xmlns='c'><m x='1>2'/><a:m y=\"'>\"/><m/>",
         kXmlParseOk, 7},
        // More bytes without a '>' than the reader holds back before handing them on.
        {"a body longer than the reader holds back", "<r><m>" + std::string(70000, 'x') + "</m><m/>", kXmlParseOk, 5},
        // A '>' that ends no tag, and quotes that pair up only across tags, where the reader
        // must cut the stream as it does at every other '>'.
        {"'>' in text and a comment with one quote", "<r><m>a > b</m><!-- don't > stop --><m x=\"1\">c</m><m/>",
         kXmlParseOk, 7},
        {"unpaired quote ended by a later tag", "<r><m x='1>2' y='></m><m/><m z='3'>", kXmlParseMalformed, 1},
        // Pushed whole, streams longer than 64 bytes take the reader's fast road (64 bytes at a
        // time); in pieces they are read byte by byte: the two must agree.
        {"UTF-8 sequences across 64-byte blocks", "<r><m>" + repeated("a\xE6\x8A\xA5\xC3\xA9\xF0\x9D\x84\x9E", 30) + "</m><m/>",
         kXmlParseOk, 5},
        {"a sequence complete at a block's end", "<r><m>" + std::string(56, 'a') + "\xE6\x8A\xA5</m><m/>", kXmlParseOk, 5},
        {"a sequence cut short at a block's end", "<r><m>" + std::string(56, 'a') + "\xE6\x8A" "a</m><m/>", kXmlParseMalformed,
         2},
        {"invalid UTF-8 far in", kLongStanza + "<m>\xED\xA0\x80</m><m/>" + std::string(64, 'x'), kXmlParseMalformed, 4},
        {"control character far in", kLongStanza + "<m>ok\x01</m><m/>" + std::string(64, 'x'), kXmlParseMalformed, 4},
        {"'>' in text and nested quotes far in",
         kLongStanza + "\n\t<m x=\"it's\" y='say \"hi\"'>\r\na > b</m><m z='>'/>" + std::string(64, ' '), kXmlParseOk, 7},
    };
    const std::vector<std::vector<std::size_t>> splits = {{1}, {2}, {3}, {4}, {2, 4}, {5, 1, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingReader whole;
        EXPECT_EQ(whole.push(c.bytes), c.outcome);
        EXPECT_EQ(whole.log.size(), c.calls);
        for (const auto& pieces : splits) {
            SCOPED_TRACE("pieces of " + std::to_string(pieces[0]) + (pieces.size() > 1 ? "..." : ""));
            RecordingReader split;
            int result = kXmlParseOk;
            for (std::size_t at = 0, i = 0; at < c.bytes.size(); at += pieces[i++ % pieces.size()])
                result = split.push(std::string_view(c.bytes).substr(at, pieces[i % pieces.size()]));
            EXPECT_EQ(result, c.outcome);
            EXPECT_EQ(split.log, whole.log);
        }
    }
}

// The stream as UTF-16 code units (ASCII text only), little- or big-endian.
std::string asUtf16(std::string_view ascii, bool bigEndian)
{
    std::string out;
    for (const char c : ascii) {
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

// A stream is read as UTF-8 only. A head that announces another encoding (by its first bytes or
// in its declaration) is refused before anything of the stream reaches a handler, the same way
// whole or split: libxml2 used to switch to a declared encoding and fail or not on bytes that
// encoding cannot convert depending on where the pieces ended (a fuzz finding, the first row).
// A reader of answer documents reads a labelled one as UTF-8 instead (the last rows).
TEST(XmlStreamReader, OnlyUtf8StreamsAreReadWhateverTheSplit)
{
    const std::string stream =
        "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='s1'>"
        "<message id='m1'><body>\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87</body></message>";
    const std::string asciiStream =
        "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='s1'>"
        "<message id='m1'><body>hi</body></message>";
    const std::vector<std::string> delivered = {
        "open1 <stream xmlns='http://etherx.jabber.org/streams' id='s1'></stream>",
        "open2 <message xmlns='jabber:client' id='m1'></message>",
        "close2 <message xmlns='jabber:client' id='m1'><body xmlns='jabber:client'>[\xC3\xA9t\xC3\xA9 "
        "\xE4\xB8\xAD\xE6\x96\x87]</body></message>",
    };
    const std::vector<std::string> refused;
    const std::vector<std::string> opened(delivered.begin(), delivered.begin() + 2);
    const auto declared = [](std::string_view encoding) {
        return "<?xml version='1.0' encoding='" + std::string(encoding) + "'?>";
    };
    struct Case {
        const char* name;
        std::string bytes;
        int outcome;
        int error;  // lastXmlError()
        const std::vector<std::string>& log;
        bool answerDocument = false;  // declared encodings read as UTF-8, not refused
    };
    const Case cases[] = {
        {"ISO-2022-JP declared, UTF-8 text and a mismatched end tag (fuzz finding)",
         "<?xml version='1.0' encoding='ISO-2022-JP'?><strF-8am xmlns='jabber:clienp://etherx.jabber.org/streams' "
         "from='es' id='s1' version='1.0'><messagE type='chat' id=%m1'><body7\xC3\xA9\xE4\xB8\xAD</body></mescage>",
         kXmlParseMalformed, XML_ERR_UNSUPPORTED_ENCODING, refused},
        {"ISO-2022-JP declared, UTF-8 text", declared("ISO-2022-JP") + stream, kXmlParseMalformed,
         XML_ERR_UNSUPPORTED_ENCODING, refused},
        {"ISO-2022-JP declared, its own shifted text",
         declared("iso-2022-jp") + "<stream:stream xmlns='jabber:client' xmlns:stream='s'><message id='m1'><body>"
                                   "\x1B$BCfJ8\x1B(B</body></message>",
         kXmlParseMalformed, XML_ERR_UNSUPPORTED_ENCODING, refused},
        {"ISO-2022-KR declared, its own shifted text",
         declared("ISO-2022-KR") + "<stream:stream xmlns='jabber:client' xmlns:stream='s'><message id='m1'><body>"
                                   "\x1B$)C\x0EGQ1[\x0F</body></message>",
         kXmlParseMalformed, XML_ERR_UNSUPPORTED_ENCODING, refused},
        {"EUC-JP declared, its own text",
         declared("EUC-JP") + "<stream:stream xmlns='jabber:client' xmlns:stream='s'><message id='m1'><body>"
                              "\xC3\xE6\xCA\xB8</body></message>",
         kXmlParseMalformed, XML_ERR_UNSUPPORTED_ENCODING, refused},
        {"ISO-8859-1 declared, ASCII text only", declared("ISO-8859-1") + asciiStream, kXmlParseMalformed,
         XML_ERR_UNSUPPORTED_ENCODING, refused},
        {"UTF-16 declared in a one-byte head", declared("UTF-16") + asciiStream, kXmlParseMalformed,
         XML_ERR_UNSUPPORTED_ENCODING, refused},
        {"UTF-16LE with its mark", "\xFF\xFE" + asUtf16(declared("UTF-16") + asciiStream, false), kXmlParseMalformed,
         XML_ERR_UNSUPPORTED_ENCODING, refused},
        {"UTF-16BE with its mark", "\xFE\xFF" + asUtf16(declared("UTF-16") + asciiStream, true), kXmlParseMalformed,
         XML_ERR_UNSUPPORTED_ENCODING, refused},
        {"UTF-16LE without a mark", asUtf16(declared("UTF-16") + asciiStream, false), kXmlParseMalformed,
         XML_ERR_UNSUPPORTED_ENCODING, refused},
        {"UTF-16BE without a mark", asUtf16(declared("UTF-16") + asciiStream, true), kXmlParseMalformed,
         XML_ERR_UNSUPPORTED_ENCODING, refused},
        // Nothing announces UTF-16 here: the NUL after the first '<' is a byte UTF-8 XML cannot hold.
        {"UTF-16LE without a mark or a declaration", asUtf16(asciiStream, false), kXmlParseMalformed,
         XML_ERR_INVALID_CHAR, refused},
        {"an encoding named after a long run of blanks",
         "<?xml version='1.0'" + std::string(2000, ' ') + "encoding='ISO-8859-1'?>" + asciiStream, kXmlParseMalformed,
         XML_ERR_UNSUPPORTED_ENCODING, refused},
        {"a declaration longer than the reader holds back",
         "<?xml version='1.0'" + std::string(70000, ' ') + "encoding='UTF-8'?>" + asciiStream,
         kXmlParseMalformed, XML_ERR_XMLDECL_NOT_FINISHED, refused},
        {"no declaration", stream, kXmlParseOk, XML_ERR_OK, delivered},
        {"a declaration without an encoding", "<?xml version='1.0'?>" + stream, kXmlParseOk, XML_ERR_OK, delivered},
        {"UTF-8 declared", declared("UTF-8") + stream, kXmlParseOk, XML_ERR_OK, delivered},
        {"utf-8 declared in double quotes, standalone",
         "<?xml version=\"1.0\" encoding=\"utf-8\" standalone='yes' ?>" + stream, kXmlParseOk, XML_ERR_OK, delivered},
        {"UTF-8 mark and declaration", "\xEF\xBB\xBF" + declared("UTF-8") + stream, kXmlParseOk, XML_ERR_OK, delivered},
        {"an instruction that only starts like a declaration", "<?xml-stylesheet href='s.css'?>" + stream,
         kXmlParseOk, XML_ERR_OK, delivered},
        {"an answer labelled ISO-8859-1, UTF-8 text", declared("ISO-8859-1") + stream, kXmlParseOk, XML_ERR_OK,
         delivered, true},
        {"an answer labelled GB2312, GB2312 text",
         declared("GB2312") + "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
                              "id='s1'><message id='m1'><body>\xD6\xD0\xCE\xC4</body></message>",
         kXmlParseMalformed, XML_ERR_INVALID_CHAR, opened, true},
        {"an answer in UTF-16", "\xFF\xFE" + asUtf16(declared("UTF-16") + asciiStream, false), kXmlParseMalformed,
         XML_ERR_UNSUPPORTED_ENCODING, refused, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingReader whole;
        whole.parser->setRefusesDeclaredEncodings(!c.answerDocument);
        EXPECT_EQ(whole.push(c.bytes), c.outcome);
        EXPECT_EQ(whole.parser->lastXmlError(), c.error);
        EXPECT_EQ(whole.log, c.log);
        {
            SCOPED_TRACE("a byte at a time");
            RecordingReader split;
            split.parser->setRefusesDeclaredEncodings(!c.answerDocument);
            int result = kXmlParseOk;
            for (std::size_t at = 0; at < c.bytes.size(); ++at) result = split.push(std::string_view(c.bytes).substr(at, 1));
            EXPECT_EQ(result, c.outcome);
            EXPECT_EQ(split.parser->lastXmlError(), c.error);
            EXPECT_EQ(split.log, c.log);
        }
        // Two pushes cut at every offset (at a few hundred offsets of the longest rows).
        for (std::size_t cut = 1; cut < c.bytes.size(); cut += 1 + c.bytes.size() / 512) {
            RecordingReader split;
            split.parser->setRefusesDeclaredEncodings(!c.answerDocument);
            (void)split.push(std::string_view(c.bytes).substr(0, cut));
            const int result = split.push(std::string_view(c.bytes).substr(cut));
            if (result != c.outcome || split.log != c.log) {
                ADD_FAILURE() << "cut at " << cut << ": outcome " << result << ", " << split.log.size() << " calls";
                break;
            }
        }
    }
}

TEST(XmlStreamReader, ElementIsDeliveredByThePushThatCompletesIt)
{
    RecordingReader r;
    ASSERT_EQ(r.push("<stream:stream xmlns:stream='s'><message id='1'><body>hi</body></mess"), kXmlParseOk);
    EXPECT_EQ(r.log.size(), 2u);  // stream and message opened, nothing closed
    ASSERT_EQ(r.push("age>"), kXmlParseOk);
    ASSERT_EQ(r.log.size(), 3u);
    EXPECT_EQ(r.log.back(), "close2 <message id='1'><body>[hi]</body></message>");
}

TEST(XmlStreamReader, TreeDoesNotGrowWithTheStream)
{
    RecordingReader r;
    ASSERT_EQ(r.push("<stream:stream xmlns:stream='s' xmlns='jabber:client'>"), kXmlParseOk);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(r.push("<message id='x'><body>text</body></message> \n stray text "), kXmlParseOk);
    ASSERT_EQ(r.state.root.numChild(), 1);
    const tagXmlNode* stream = r.state.root.child[0];
    EXPECT_EQ(stream->numChild(), 0);
    EXPECT_FALSE(stream->text.has_value());  // the filler between stanzas is not collected
    EXPECT_LE(stream->maxNumChild(), 20);
}

// The reader reuses the nodes of delivered stanzas with their strings: every stanza must still
// look exactly as it does to a reader that never read anything before it.
TEST(XmlStreamReader, ReusedNodesCarryNothingOver)
{
    std::string many;
    for (int i = 0; i < 40; ++i) many += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    const std::string head = "<stream:stream xmlns:stream='s' xmlns='jabber:client'>";
    const std::vector<std::string> stanzas = {
        "<message id='1' type='chat' to='bob'><body>hi &amp; bye</body><x xmlns='t:m' ts='2024'/></message>",
        "<message id='2'><x xmlns='t:m'/><body/></message>",
        "<iq type='get' id='333333333333333333'><query xmlns='q' a='&lt;&amp;&gt;'/></iq>",
        "<message><body>" + std::string(3000, 'b') + "</body></message>",
        "<message id='" + std::string(2000, 'i') + "' type='chat'><body>x</body></message>",
        "<presence" + many + "/>",
        "<message id='4' type='chat' to='bob'><body>second</body><x xmlns='t:m' ts='2025'/></message>",
        "<message id='5'/>",
        "<message id='6' type='&#38;'>text<body>x</body>tail</message>",
    };
    RecordingReader stream;
    ASSERT_EQ(stream.push(head), kXmlParseOk);
    for (int round = 0; round < 2; ++round) {
        for (const std::string& stanza : stanzas) ASSERT_EQ(stream.push(stanza), kXmlParseOk);
    }
    std::vector<std::string> fresh;
    for (const std::string& stanza : stanzas) {
        RecordingReader alone;
        ASSERT_EQ(alone.push(head + stanza), kXmlParseOk);
        fresh.insert(fresh.end(), alone.log.begin() + 1, alone.log.end());  // without the stream's open1
    }
    std::vector<std::string> expected(stream.log.begin(), stream.log.begin() + 1);
    for (int round = 0; round < 2; ++round) expected.insert(expected.end(), fresh.begin(), fresh.end());
    EXPECT_EQ(stream.log, expected);
}

TEST(XmlStreamReader, ElementsWithoutACloseHandlerStayInTheTree)
{
    RecordingReader r(/*closeHandlers=*/false, /*openHandlers=*/false);
    ASSERT_EQ(r.push("<s><a>x<b>y</b>z</a><c/>"), kXmlParseOk);
    ASSERT_EQ(r.state.root.numChild(), 1);
    EXPECT_EQ(xmltest::dump(r.state.root.child[0]), "<s><a>[xz]<b>[y]</b></a><c></c></s>");
    EXPECT_EQ(r.state.root.child[0]->state, 0);
    EXPECT_EQ(r.state.root.child[0]->child[0]->state, 1);
}

TEST(XmlStreamReader, FirstElementsWithoutAttributesStillGetTheirNamespace)
{
    // libxml2 hands no attribute array until some element has attributes; the namespace must
    // not depend on that.
    RecordingReader r;
    ASSERT_EQ(r.push("<body xmlns='http://jabber.org/protocol/httpbind'><iq xmlns='jabber:client'/></body>"),
              kXmlParseOk);
    ASSERT_EQ(r.log.size(), 4u);
    EXPECT_EQ(r.log[1], "open2 <iq xmlns='jabber:client'></iq>");
    EXPECT_EQ(r.log[3], "close1 <body xmlns='http://jabber.org/protocol/httpbind'></body>");
}

struct MalformedCase {
    const char* what;
    std::string input;
    std::vector<std::string> delivered;  // ids of the stanzas closed before the fault
};

// Inputs a broken or hostile peer can send, each after two good stanzas where possible.
std::vector<MalformedCase> malformedCases()
{
    const std::string head = "<stream:stream xmlns:stream='s' xmlns='jabber:client'><m id='1'/><m id='2'>ok</m>";
    std::string deep = head;
    for (int i = 0; i < 300; ++i) deep += "<d>";
    return {
        {"mismatched end tag", head + "<m id='3'></x>", {"1", "2"}},
        {"unquoted attribute", head + "<m id=3/>", {"1", "2"}},
        {"repeated attribute", head + "<m id='3' id='4'/>", {"1", "2"}},
        {"'<' in an attribute value", head + "<m id='<'/><m id='4'/>", {"1", "2"}},
        {"undeclared entity", head + "<m id='3'>&nbsp;</m>", {"1", "2"}},
        {"entity of an internal subset is not expanded",
         "<!DOCTYPE s [<!ENTITY e 'boom'>]><s><m id='1'/><m id='2'>&e;</m>", {"1"}},
        {"bytes that are not UTF-8", head + "<m id='3'>\xff\xfe</m>", {"1", "2"}},
        {"control character", head + "<m id='3'>\x01</m>", {"1", "2"}},
        {"NUL byte", head + std::string("<m id='3'>\0</m>", 15), {"1", "2"}},
        {"element name starting with a digit", head + "<1m/>", {"1", "2"}},
        {"second document element", "<s><m id='1'/></s><t/>", {"1"}},
        {"text before the document element", "hello<s><m id='1'/>", {}},
        {"nesting deeper than 256", deep, {"1", "2"}},
    };
}

std::vector<std::string> closedIds(const std::vector<std::string>& log)
{
    std::vector<std::string> ids;
    for (const std::string& line : log) {
        if (!line.starts_with("close2 <m ")) continue;
        const auto at = line.find("id='") + 4;
        ids.push_back(line.substr(at, line.find('\'', at) - at));
    }
    return ids;
}

TEST(XmlStreamReader, MalformedInputGivesAnErrorAndKeepsEarlierElements)
{
    for (const MalformedCase& c : malformedCases()) {
        SCOPED_TRACE(c.what);
        {
            RecordingReader r;
            EXPECT_EQ(r.push(c.input), kXmlParseMalformed);
            EXPECT_NE(r.parser->lastXmlError(), XML_ERR_OK);
            EXPECT_EQ(closedIds(r.log), c.delivered);
            // The reader stays broken and says so; nothing more is delivered.
            const std::size_t seen = r.log.size();
            EXPECT_EQ(r.push("<m id='9'/>"), kXmlParseMalformed);
            EXPECT_EQ(r.log.size(), seen);
        }
        {
            RecordingReader r;  // the same bytes one at a time
            int result = kXmlParseOk;
            for (std::size_t i = 0; i < c.input.size() && result == kXmlParseOk; ++i)
                result = r.push(std::string_view(c.input).substr(i, 1));
            EXPECT_EQ(result, kXmlParseMalformed);
            EXPECT_NE(r.parser->lastXmlError(), XML_ERR_OK);
            EXPECT_EQ(closedIds(r.log), c.delivered);
        }
    }
}

TEST(XmlStreamReader, UndeclaredPrefixIsNotAFault)
{
    RecordingReader r;
    ASSERT_EQ(r.push("<stream:stream><m id='1'/>"), kXmlParseOk);
    ASSERT_EQ(r.push("<m id='2'/>"), kXmlParseOk);
    EXPECT_EQ(closedIds(r.log), (std::vector<std::string>{"1", "2"}));
}

const char* const kThreeStanzas = "<s><m id='1'/><m id='2'><b/></m><m id='3'/></s>";

TEST(XmlStreamReaderStop, StopFromACloseHandlerEndsTheRunningPush)
{
    RecordingReader r;
    r.close2.action = [&](tagXmlNode* node) {
        if (CXmlNodeOperat::XmlGetAttrValueMyKey(node, "id") == "2") r.parser->StopParse();
    };
    EXPECT_EQ(r.push(kThreeStanzas), kXmlParseStopped);
    EXPECT_EQ(closedIds(r.log), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(r.log.back(), "close2 <m id='2'><b></b></m>");  // m3 was not even opened
    EXPECT_EQ(r.push("<m id='4'/>"), kXmlParseStopped);
    EXPECT_EQ(r.log.back(), "close2 <m id='2'><b></b></m>");
}

TEST(XmlStreamReaderStop, StopFromAnOpenHandlerSkipsTheRestOfThatElement)
{
    RecordingReader r;
    r.open2.action = [&](tagXmlNode* node) {
        if (CXmlNodeOperat::XmlGetAttrValueMyKey(node, "id") == "2") r.parser->StopParse();
    };
    EXPECT_EQ(r.push(kThreeStanzas), kXmlParseStopped);
    EXPECT_EQ(r.log.back(), "open2 <m id='2'></m>");
    EXPECT_EQ(closedIds(r.log), (std::vector<std::string>{"1"}));
}

TEST(XmlStreamReaderStop, StopBeforeAPushReadsNothing)
{
    RecordingReader r;
    r.parser->StopParse();
    EXPECT_EQ(r.push(kThreeStanzas), kXmlParseStopped);
    EXPECT_TRUE(r.log.empty());
}

TEST(XmlStreamReaderFailure, ThrowingCloseHandlerLosesOnlyItsElement)
{
    RecordingReader r;
    r.close2.action = [](tagXmlNode* node) {
        if (CXmlNodeOperat::XmlGetAttrValueMyKey(node, "id") == "2") throw std::runtime_error("handler failed");
    };
    EXPECT_EQ(r.push("<s><m id='1'/><m id='2'><b/></m><m id='3'/>"), kXmlParseHandlerFailed);
    EXPECT_EQ(closedIds(r.log), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(r.push("<m id='4'/>"), kXmlParseOk);  // later bytes go on being read
    EXPECT_EQ(closedIds(r.log).back(), "4");
    EXPECT_EQ(r.state.root.child[0]->numChild(), 0);  // the failed element was freed too
}

TEST(XmlStreamReaderFailure, ThrowingOpenHandlerGivesTheElementUp)
{
    RecordingReader r;
    r.open2.action = [](tagXmlNode* node) {
        if (CXmlNodeOperat::XmlGetAttrValueMyKey(node, "id") == "2") throw std::runtime_error("handler failed");
    };
    EXPECT_EQ(r.push("<s><m id='1'/><m id='2'><b/></m><m id='3'/>"), kXmlParseHandlerFailed);
    EXPECT_EQ(closedIds(r.log), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(r.state.root.child[0]->numChild(), 0);

    // Given up at depth 1: its depth-2 children are still delivered; its own close is not.
    RecordingReader d;
    d.open1.action = [](tagXmlNode*) { throw std::runtime_error("handler failed"); };
    EXPECT_EQ(d.push("<s><m id='1'/></s>"), kXmlParseHandlerFailed);
    EXPECT_EQ(closedIds(d.log), (std::vector<std::string>{"1"}));
    EXPECT_FALSE(d.log.back().starts_with("close1"));
    EXPECT_EQ(d.state.root.numChild(), 0);
}

TEST(XmlStreamReaderFailure, PushFromAHandlerIsRefused)
{
    RecordingReader r;
    int nested = kXmlParseOk;
    r.close2.action = [&](tagXmlNode*) { nested = r.parser->ParseData(std::string_view("<m id='x'/>")); };
    EXPECT_EQ(r.push("<s><m id='1'/><m id='2'/>"), kXmlParseOk);
    EXPECT_EQ(nested, kXmlParseBusy);
    EXPECT_EQ(closedIds(r.log), (std::vector<std::string>{"1", "2"}));
}

TEST(XmlStreamReader, ParseStringTakesAsciiOnly)
{
    RecordingReader r;
    EXPECT_EQ(r.parser->ParseString("<s><m id='1'/>"), kXmlParseOk);
    EXPECT_EQ(r.parser->ParseString("<m id='你'/>"), kXmlParseNotAscii);
    EXPECT_EQ(closedIds(r.log), (std::vector<std::string>{"1"}));
}

TEST(XmlStreamReader, ReaderWithoutStateOnlyChecksTheBytes)
{
    auto parser = std::make_shared<CXmlParser>();
    EXPECT_EQ(parser->ParseData(std::string_view("<s><m/>")), kXmlParseOk);
    EXPECT_EQ(parser->ParseData(std::string_view("</x>")), kXmlParseMalformed);
}

}  // namespace
