#include "XmlParser/XmlParser.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "XmlParser/XmlNodeOperat.h"

// How a failure is contained.
//
// - Stop: StopParse sets a flag; the SAX callbacks check it first, and after every event the
//   reader calls libxml2's xmlStopParser when the flag is set, so xmlParseChunk returns as soon as
//   the handler that asked for the stop has returned. No exception crosses libxml2's C frames.
// - Handler failure: CXmlNodeOperat catches whatever a handler throws and gives that element up
//   (a failed close handler's element is freed as a delivered one is; an element whose open
//   handler failed gets no close call and is dropped when it closes). libxml2 is never
//   interrupted: it finishes the chunk, later elements of the same chunk are delivered, and later
//   bytes can be pushed. ParseData reports kXmlParseHandlerFailed for that chunk.
// - Our own failure (memory ran out while building the tree): the reader stops itself with
//   xmlStopParser and reports kXmlParseOutOfMemory from then on.
// - Malformed input: libxml2 stops calling back after its first fatal error; the reader keeps the
//   error number and reports kXmlParseMalformed from then on. Nesting deeper than kMaxDepth is
//   refused the same way (the reader's own check, since libxml2 only limits depth when it
//   builds a document), which bounds the tree and the recursion that frees it. Our SAX handler
//   has no error callbacks, so libxml2 prints nothing.

namespace {

CXmlParser* readerOf(void* ctx)
{
    return static_cast<CXmlParser*>(ctx);
}

void onStartDocument(void* ctx)
{
    readerOf(ctx)->handleStartDocument();
}

void onEndDocument(void* ctx)
{
    readerOf(ctx)->handleEndDocument();
}

void onCharacters(void* ctx, const xmlChar* chars, int length)
{
    readerOf(ctx)->handleCharacters(chars, length);
}

void onStartElementNs(void* ctx, const xmlChar* localName, const xmlChar* /*prefix*/, const xmlChar* uri,
                      int /*nbNamespaces*/, const xmlChar** /*namespaces*/, int nbAttributes, int /*nbDefaulted*/,
                      const xmlChar** attributes)
{
    // nbAttributes counts the defaulted ones too (they come last in the array).
    readerOf(ctx)->handleStartElement(localName, uri, nbAttributes, attributes);
}

void onEndElementNs(void* ctx, const xmlChar* localName, const xmlChar* /*prefix*/, const xmlChar* /*uri*/)
{
    readerOf(ctx)->handleEndElement(localName);
}

// The SAX2 handler: exactly these five callbacks. Without a CDATA callback libxml2 hands CDATA
// content to `characters`; without error callbacks it reports nothing (the code is kept in the
// context); without entity callbacks a document cannot declare or expand its own entities.
xmlSAXHandler makeHandler()
{
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startDocument = onStartDocument;
    sax.endDocument = onEndDocument;
    sax.characters = onCharacters;
    sax.startElementNs = onStartElementNs;
    sax.endElementNs = onEndElementNs;
    return sax;
}

const char* asChars(const xmlChar* s)
{
    return reinterpret_cast<const char*>(s);
}

}  // namespace

CXmlParser::CXmlParser()
{
    static std::once_flag initOnce;
    std::call_once(initOnce, [] { xmlInitParser(); });
    xmlSAXHandler sax = makeHandler();
    parserContext_ = xmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr);
}

CXmlParser::~CXmlParser()
{
    if (parserContext_ == nullptr) return;
    // A DOCTYPE with declarations makes libxml2 start a document of its own even in SAX mode;
    // the context does not free it.
    if (parserContext_->myDoc != nullptr) xmlFreeDoc(parserContext_->myDoc);
    xmlFreeParserCtxt(parserContext_);
}

void CXmlParser::SetXmlProState(tagXmlState* state)
{
    xmlProState_ = state;
}

int CXmlParser::ParseData(std::string_view data)
{
    return ParseData(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

int CXmlParser::ParseData(std::span<const std::uint8_t> data)
{
    if (parserContext_ == nullptr) return kXmlParseNoContext;
    if (parsing_) return kXmlParseBusy;
    if (stopParse_.load(std::memory_order_acquire)) return kXmlParseStopped;
    if (outOfMemory_) return kXmlParseOutOfMemory;
    if (xmlError_ != 0) return kXmlParseMalformed;

    // libxml2 tells the encoding from the first four bytes of the stream, but only when they
    // arrive together: pushed in smaller pieces, a stream starting with a NUL byte would end the
    // document in silence instead of failing as it does when pushed whole, and a multi-byte
    // encoding fails or not depending on where the pieces end. So the first bytes are held back
    // until four are known, and a stream whose first bytes announce anything but UTF-8 (with or
    // without its byte-order mark) is refused here, the same way however it is split.
    constexpr std::size_t kEncodingHead = 4;
    std::string joined;
    if (!headPushed_) {
        head_.append(reinterpret_cast<const char*>(data.data()), data.size());
        if (head_.size() < kEncodingHead) return kXmlParseOk;
        joined = std::move(head_);
        head_ = std::string();
        headPushed_ = true;
        const xmlCharEncoding announced =
            xmlDetectCharEncoding(reinterpret_cast<const xmlChar*>(joined.data()), static_cast<int>(kEncodingHead));
        if (announced != XML_CHAR_ENCODING_NONE && announced != XML_CHAR_ENCODING_UTF8) {
            xmlError_ = XML_ERR_UNSUPPORTED_ENCODING;
            return kXmlParseMalformed;
        }
        data = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size());
    }

    // The stream is UTF-8 XML. libxml2 finds a byte that cannot stand in it (invalid UTF-8, NUL or
    // another control character) at different moments depending on where the pieces end, so the
    // check is made here, byte by byte across pushes: only the bytes before the first bad one
    // reach libxml2, and the stream is malformed from there, however it was split.
    const std::size_t good = validPrefix(data);
    const bool badByte = good < data.size();
    data = data.first(good);

    // libxml2 decides from the bytes it holds, and from whether the latest chunk brought a '>',
    // when to try a tag; a tag whose quotes do not pair up is tried at once or waits for more
    // bytes depending on where the chunks end. So libxml2 gets the stream in chunks that depend
    // on the bytes alone: each chunk ends just after a '>', or once kMaxSegment bytes have come
    // without one. The bytes after the last cut wait in pending_ for the next push. Every event
    // still comes in the push that completes its tag, as a tag ends with '>'; text waits only
    // for the next tag, which is also when the reader hands text on.
    parsing_ = true;
    handlerFailed_ = false;
    const auto broken = [this] {
        return stopParse_.load(std::memory_order_acquire) || outOfMemory_ || tooDeep_ ||
               parserContext_->wellFormed == 0;
    };
    std::size_t offset = 0;
    while (offset < data.size() && !broken()) {
        const std::size_t room = kMaxSegment - pending_.size();
        const std::size_t span = std::min(room, data.size() - offset);
        const void* gt = std::memchr(data.data() + offset, '>', span);
        const std::size_t take =
            gt != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(gt) - (data.data() + offset)) + 1
                          : span;
        const char* bytes = reinterpret_cast<const char*>(data.data() + offset);
        offset += take;
        if (gt == nullptr && take < room) {
            pending_.append(bytes, take);  // no cut yet: wait for the rest of the segment
            break;
        }
        if (pending_.empty()) {
            xmlParseChunk(parserContext_, bytes, static_cast<int>(take), 0);
        } else {
            pending_.append(bytes, take);
            xmlParseChunk(parserContext_, pending_.data(), static_cast<int>(pending_.size()), 0);
            pending_.clear();
        }
    }
    parsing_ = false;

    if (stopParse_.load(std::memory_order_acquire)) return kXmlParseStopped;
    if (outOfMemory_) return kXmlParseOutOfMemory;
    if (tooDeep_) {
        xmlError_ = XML_ERR_INTERNAL_ERROR;
        return kXmlParseMalformed;
    }
    if (badByte && parserContext_->wellFormed != 0) {
        xmlError_ = XML_ERR_INVALID_CHAR;
        return kXmlParseMalformed;
    }
    // Only a fatal error clears wellFormed; namespace errors (an undeclared prefix) leave a code
    // in errNo but parsing goes on, so errNo alone does not mean the input is broken.
    if (parserContext_->wellFormed == 0) {
        xmlError_ = parserContext_->errNo != 0 ? parserContext_->errNo : XML_ERR_INTERNAL_ERROR;
        return kXmlParseMalformed;
    }
    return handlerFailed_ ? kXmlParseHandlerFailed : kXmlParseOk;
}

// How many of the bytes, continuing the stream's earlier ones, are well-formed UTF-8 of
// characters XML allows (tab, line feed and carriage return the only control characters).
std::size_t CXmlParser::validPrefix(std::span<const std::uint8_t> data)
{
    for (std::size_t i = 0; i < data.size(); ++i) {
        const unsigned char b = data[i];
        if (utf8Due_ > 0) {
            if (b < utf8Low_ || b > utf8High_) return i;
            --utf8Due_;
            utf8Low_ = 0x80;
            utf8High_ = 0xBF;
            continue;
        }
        if (b < 0x20) {
            if (b != '\t' && b != '\n' && b != '\r') return i;
        } else if (b < 0x80) {
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            utf8Due_ = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            utf8Due_ = 2;
            if (b == 0xE0) utf8Low_ = 0xA0;   // no overlong forms
            if (b == 0xED) utf8High_ = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            utf8Due_ = 3;
            if (b == 0xF0) utf8Low_ = 0x90;
            if (b == 0xF4) utf8High_ = 0x8F;  // nothing beyond U+10FFFF
        } else {
            return i;
        }
    }
    return data.size();
}

int CXmlParser::ParseString(std::string_view text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) > 0x7f) return kXmlParseNotAscii;
    }
    return ParseData(text);
}

void CXmlParser::StopParse()
{
    stopParse_.store(true, std::memory_order_release);
    // From a handler (on the parsing thread) the event that called it finishes first; the
    // callback then halts libxml2 (see stopRequested). From another thread the context is left
    // alone: it may be in use, and the next callback or ParseData sees the flag.
}

// True when a stop was asked for; halts libxml2 so that it makes no further callbacks.
// Parsing thread only.
bool CXmlParser::stopRequested()
{
    if (!stopParse_.load(std::memory_order_acquire)) return false;
    if (parsing_ && parserContext_->instate != XML_PARSER_EOF) xmlStopParser(parserContext_);
    return true;
}

void CXmlParser::noteResult(bool ok)
{
    if (!ok) handlerFailed_ = true;
}

// Hands the collected character data to the innermost open element.
void CXmlParser::flushText()
{
    if (!justReadText_) return;
    if (xmlProState_ != nullptr) {
        noteResult(CXmlNodeOperat::XmlProcessElemThisElemTypeThisElemTextnamespaceURIAttrCountAttrValue(
            xmlProState_, CXmlNodeOperat::kXmlElemText, nodeText_, std::nullopt, 0, nullptr));
    }
    nodeText_.clear();
    justReadText_ = false;
}

void CXmlParser::handleStartDocument()
{
    if (stopRequested()) return;
    nodeText_.clear();
    justReadText_ = false;
    openNodeCount_ = 0;
}

void CXmlParser::handleEndDocument()
{
    if (stopRequested()) return;
    nodeText_.clear();
    justReadText_ = false;
    openNodeCount_ = 0;
}

void CXmlParser::handleCharacters(const unsigned char* chars, int length)
{
    if (stopRequested() || length <= 0) return;
    try {
        nodeText_.append(asChars(chars), static_cast<std::size_t>(length));
        justReadText_ = true;
    } catch (...) {
        outOfMemory_ = true;
        xmlStopParser(parserContext_);
    }
}

void CXmlParser::handleStartElement(const unsigned char* localName, const unsigned char* uri, int attrCount,
                                    const unsigned char** attributes)
{
    if (stopRequested()) return;
    if (++openNodeCount_ > kMaxDepth) {
        tooDeep_ = true;
        xmlStopParser(parserContext_);
        return;
    }
    try {
        // Text that stood before this start tag belongs to the parent.
        flushText();
        if (xmlProState_ != nullptr) {
            std::optional<std::string_view> ns;
            if (uri != nullptr) ns = asChars(uri);
            noteResult(CXmlNodeOperat::XmlProcessElemThisElemTypeThisElemTextnamespaceURIAttrCountAttrValue(
                xmlProState_, CXmlNodeOperat::kXmlElemStart, asChars(localName), ns, attrCount, attributes));
        }
    } catch (...) {
        outOfMemory_ = true;
        xmlStopParser(parserContext_);
        return;
    }
    stopRequested();
}

void CXmlParser::handleEndElement(const unsigned char* localName)
{
    if (stopRequested()) return;
    --openNodeCount_;
    try {
        flushText();
        if (xmlProState_ != nullptr) {
            noteResult(CXmlNodeOperat::XmlProcessElemThisElemTypeThisElemTextnamespaceURIAttrCountAttrValue(
                xmlProState_, CXmlNodeOperat::kXmlElemEnd, asChars(localName), std::nullopt, 0, nullptr));
        }
    } catch (...) {
        outOfMemory_ = true;
        xmlStopParser(parserContext_);
        return;
    }
    stopRequested();
}
