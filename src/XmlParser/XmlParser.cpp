#include "XmlParser/XmlParser.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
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

    parsing_ = true;
    handlerFailed_ = false;
    const bool badByte = feed(data);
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

namespace {

// What the reader's scan of the stream looks at, by byte: most bytes are plain.
enum ByteClass : std::uint8_t {
    kPlain = 0,
    kOpen,       // '<'
    kClose,      // '>'
    kQuote,      // ' or "
    kLead2,      // starts a 2-byte UTF-8 sequence
    kLead3,      // starts a 3-byte sequence (E0 and ED narrow the next byte's range)
    kLead4,      // starts a 4-byte sequence (F0 and F4 narrow it)
    kBad,        // cannot stand in UTF-8 XML: control characters, stray continuation bytes, C0, C1, F5..FF
};

constexpr std::array<std::uint8_t, 256> makeClasses()
{
    std::array<std::uint8_t, 256> c{};
    for (int b = 0; b < 0x20; ++b) c[b] = kBad;
    c['\t'] = c['\n'] = c['\r'] = kPlain;
    c['<'] = kOpen;
    c['>'] = kClose;
    c['\''] = c['"'] = kQuote;
    for (int b = 0x80; b < 0x100; ++b) c[b] = kBad;
    for (int b = 0xC2; b <= 0xDF; ++b) c[b] = kLead2;
    for (int b = 0xE0; b <= 0xEF; ++b) c[b] = kLead3;
    for (int b = 0xF0; b <= 0xF4; ++b) c[b] = kLead4;
    return c;
}
constexpr std::array<std::uint8_t, 256> kClasses = makeClasses();

#if defined(__SSE2__)
// The bytes of the 16 at `p` that need a look, as a bit mask: '<', '>', quotes, and control or
// non-ASCII bytes.
inline unsigned lookMask(const std::uint8_t* p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i m = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
    m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\'')), _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
    m = _mm_or_si128(m, _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));  // signed: every byte from 0x80 as well
    return static_cast<unsigned>(_mm_movemask_epi8(m));
}
#endif

}  // namespace

// Checks the bytes and hands libxml2 those before the first bad one; true when a bad one came.
//
// The check. The stream is UTF-8 XML. libxml2 finds a byte that cannot stand in it (invalid
// UTF-8, NUL or another control character) at different moments depending on where the pieces
// end, so the check is made here, byte by byte across pushes: only the bytes before the first
// bad one reach libxml2, and the stream is malformed from there, however it was split.
//
// The chunks. libxml2 decides when to try a tag from the bytes it holds: it takes the last '<'
// it holds, and looks for the first '>' after it outside paired quotes; the tags before that '>'
// are tried, the rest waits for more bytes. So where a chunk ends can change what libxml2 does
// with a tag whose quotes do not pair up (tried at once, or waiting), or with a '>' that is not
// the end of a tag. The reader therefore cuts the stream only at places that depend on the bytes
// alone, and ends a chunk freely only where that makes no difference:
// - a '>' that closes the tag opened by the last '<' (the first '>' after it outside paired
//   quotes): libxml2 sees every tag up to it as complete, so the stream reads the same whether a
//   chunk ends there or not. Such a cut is made only at the end of a push, so that every tag the
//   push completes is read before ParseData returns;
// - any other '>' (inside quotes, after a closed tag, before any '<'): always a cut;
// - kMaxSegment bytes without a '>': always a cut.
// The bytes after the last cut wait in pending_ for the next push (text waits only for the next
// tag, which is also when the reader hands text on).
bool CXmlParser::feed(std::span<const std::uint8_t> data)
{
    const std::uint8_t* const bytes = data.data();
    const std::size_t size = data.size();
    std::size_t from = 0;       // the first byte not handed on (pending_ holds earlier ones)
    std::size_t freeCut = 0;    // just after the last '>' that closed a tag, when past `from`
    std::size_t i = 0;
    bool bad = false;
    bool stopped = false;  // libxml2 or a handler ended the reading

    // Hands bytes [from, to) to libxml2 as one chunk, after what pending_ holds.
    const auto push = [&](std::size_t to) {
        if (stopped || to == from) return;
        const char* chunk = reinterpret_cast<const char*>(bytes + from);
        std::size_t length = to - from;
        if (!pending_.empty()) {
            pending_.append(chunk, length);
            chunk = pending_.data();
            length = pending_.size();
        }
        xmlParseChunk(parserContext_, chunk, static_cast<int>(length), 0);
        pending_.clear();
        from = to;
        stopped = stopParse_.load(std::memory_order_acquire) || outOfMemory_ || tooDeep_ ||
                  parserContext_->wellFormed == 0;
    };
    // The forced cuts, kMaxSegment bytes after the last '>' or forced cut, up to `to` (a '>' at
    // `to` itself comes after them). A '>' that closed a tag before a forced cut is cut first.
    const auto segmentCuts = [&](std::size_t to) {
        while (!stopped && streamOffset_ + to - segmentStart_ >= kMaxSegment) {
            const auto cut = static_cast<std::size_t>(segmentStart_ + kMaxSegment - streamOffset_);
            if (freeCut > from && freeCut <= cut) push(freeCut);
            push(cut);
            segmentStart_ = streamOffset_ + cut;
        }
    };

    // A '<', '>' or quote at `at`.
    const auto mark = [&](std::size_t at, std::uint8_t b) {
        if (b == '<') {
            tagScan_ = TagScan::Open;
            quote_ = 0;
        } else if (b != '>') {
            if (tagScan_ == TagScan::Open) {
                if (quote_ == 0) quote_ = b;
                else if (quote_ == b) quote_ = 0;
            }
        } else {
            segmentCuts(at);
            if (tagScan_ == TagScan::Open && quote_ == 0) {
                tagScan_ = TagScan::Closed;
                freeCut = at + 1;
            } else {
                if (freeCut > from) push(freeCut);
                push(at + 1);
            }
            segmentStart_ = streamOffset_ + at + 1;
        }
    };

    while (i < size && !stopped) {
        if (utf8Due_ == 0) {
#if defined(__SSE2__)
            // 16 bytes at a time: the marks among them in turn; a control or non-ASCII byte is
            // left to the byte-by-byte road below.
            if (size - i >= 16) {
                unsigned mask = lookMask(bytes + i);
                const std::size_t block = i;
                i += 16;
                while (mask != 0 && !stopped) {
                    const std::size_t at = block + static_cast<std::size_t>(__builtin_ctz(mask));
                    mask &= mask - 1;
                    const std::uint8_t b = bytes[at];
                    if (b < 0x20 || b >= 0x80) {
                        i = at;
                        break;
                    }
                    mark(at, b);
                }
                if (i != block + 16 || stopped) {
                    if (stopped) break;
                } else {
                    continue;
                }
            }
#endif
            while (i < size && kClasses[bytes[i]] == kPlain && bytes[i] >= 0x20) ++i;
            if (i >= size) break;
        }
        const std::uint8_t b = bytes[i];
        if (utf8Due_ > 0) {
            if (b < utf8Low_ || b > utf8High_) {
                bad = true;
                break;
            }
            --utf8Due_;
            utf8Low_ = 0x80;
            utf8High_ = 0xBF;
            ++i;
            continue;
        }
        switch (kClasses[b]) {
        case kPlain: break;
        case kOpen:
        case kQuote:
        case kClose: mark(i, b); break;
        case kLead2: utf8Due_ = 1; break;
        case kLead3:
            utf8Due_ = 2;
            if (b == 0xE0) utf8Low_ = 0xA0;   // no overlong forms
            if (b == 0xED) utf8High_ = 0x9F;  // no surrogates
            break;
        case kLead4:
            utf8Due_ = 3;
            if (b == 0xF0) utf8Low_ = 0x90;
            if (b == 0xF4) utf8High_ = 0x8F;  // nothing beyond U+10FFFF
            break;
        default: bad = true; break;
        }
        if (bad) break;
        ++i;
    }
    // i: the bytes checked (all of them, or up to the bad one).
    segmentCuts(i);
    if (freeCut > from) push(freeCut);
    if (stopped) return bad;
    pending_.append(reinterpret_cast<const char*>(bytes + from), i - from);
    streamOffset_ += size;
    return bad;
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
