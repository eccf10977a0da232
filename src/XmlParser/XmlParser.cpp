#include "XmlParser/XmlParser.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <new>
#include <optional>
#include <string>

#include "XmlParser/XmlAscii.h"
#include "XmlParser/XmlErrorLog.h"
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
//   builds a document), which bounds the tree and the recursion that frees it. A head that
//   announces an encoding other than UTF-8 is refused the same way before libxml2 sees any of
//   the stream (judgeHead). Our SAX handler has no error callbacks, so libxml2 reports parser
//   errors to no one; what it writes to its generic channel goes to the debug log, once for the
//   reader's stream (XmlErrorLog.h), never to the standard error stream.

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
    xmlLibraryReady();
    const XmlErrorScope scope(errorLog_);
    xmlSAXHandler sax = makeHandler();
    parserContext_ = xmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr);
    // libxml2 reads every byte as UTF-8 and never switches to the encoding a declaration names:
    // such a stream is refused first (judgeHead), or its owner asked for it to be read as UTF-8.
    if (parserContext_ != nullptr) parserContext_->options |= XML_PARSE_IGNORE_ENC;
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

namespace {

bool isXmlBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The value of the declaration's encoding pseudo-attribute ("encoding", blanks, '=', blanks, a
// quoted name), or nothing when the declaration names none in that form. The declaration runs
// up to its first '>'.
std::optional<std::string_view> declaredEncoding(std::string_view declaration)
{
    constexpr std::string_view kKeyword = "encoding";
    for (std::size_t at = declaration.find(kKeyword); at != std::string_view::npos;
         at = declaration.find(kKeyword, at + 1)) {
        std::size_t i = at + kKeyword.size();
        while (i < declaration.size() && isXmlBlank(declaration[i])) ++i;
        if (i >= declaration.size() || declaration[i] != '=') continue;
        ++i;
        while (i < declaration.size() && isXmlBlank(declaration[i])) ++i;
        if (i >= declaration.size() || (declaration[i] != '\'' && declaration[i] != '"')) continue;
        const std::size_t end = declaration.find(declaration[i], i + 1);
        if (end == std::string_view::npos) continue;
        return declaration.substr(i + 1, end - i - 1);
    }
    return std::nullopt;
}

}  // namespace

// What the stream's first bytes announce: kHeadIncomplete while they do not yet tell, kHeadRead
// for UTF-8, else the libxml2 error number the stream is refused with. `searchFrom` is how much of
// the head an earlier call has seen (the search for the declaration's end resumes there).
// `refusesDeclaredEncodings` false: the declaration is not looked at (CXmlParser's setting).
//
// A stream is UTF-8 (with or without its byte-order mark). Two things can announce another
// encoding, and libxml2 would switch to either: the first four bytes (UTF-16 and UCS-4, with or
// without a mark, EBCDIC) and the XML declaration's encoding. libxml2 reads the first four bytes
// only when they arrive together, and converts a declared encoding byte by byte as the pieces
// come, so that a stream could fail or not, with more or fewer stanzas delivered, depending on
// where the pieces ended. So the head is held back until four bytes are known and, when it
// starts with a declaration ("<?xml" and a blank), until the declaration's '>' has come: a
// declaration that names any encoding but UTF-8 is refused, and so is one that does not end
// within kMaxDeclaration bytes. libxml2 itself ignores declared encodings (the constructor), so
// that what passes here, a declaration a reader of answer documents does not look at included,
// is read as UTF-8.
int CXmlParser::judgeHead(std::string_view head, std::size_t searchFrom, bool refusesDeclaredEncodings)
{
    constexpr std::size_t kEncodingHead = 4;
    if (head.size() < kEncodingHead) return kHeadIncomplete;
    const xmlCharEncoding announced =
        xmlDetectCharEncoding(reinterpret_cast<const xmlChar*>(head.data()), static_cast<int>(kEncodingHead));
    if (announced != XML_CHAR_ENCODING_NONE && announced != XML_CHAR_ENCODING_UTF8) return XML_ERR_UNSUPPORTED_ENCODING;
    if (!refusesDeclaredEncodings) return kHeadRead;

    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    const std::size_t start = head.starts_with(kMark) ? kMark.size() : 0;
    const std::string_view rest = head.substr(start);
    constexpr std::string_view kDeclarationStart = "<?xml";
    const std::size_t known = std::min(rest.size(), kDeclarationStart.size());
    if (rest.substr(0, known) != kDeclarationStart.substr(0, known)) return kHeadRead;
    if (rest.size() <= kDeclarationStart.size()) return kHeadIncomplete;
    if (!isXmlBlank(rest[kDeclarationStart.size()])) return kHeadRead;  // an instruction such as <?xml-stylesheet

    // The declaration must end (its first '>') within kMaxDeclaration bytes, which decides the
    // same whether the bytes after them have come or not.
    const std::size_t limit = start + kMaxDeclaration;
    const std::size_t end = head.find('>', std::max(searchFrom, start + kDeclarationStart.size()));
    if (end >= limit) return head.size() >= limit ? XML_ERR_XMLDECL_NOT_FINISHED : kHeadIncomplete;
    const std::optional<std::string_view> encoding = declaredEncoding(head.substr(start, end + 1 - start));
    if (encoding && !equalsIgnoringAsciiCase(*encoding, "UTF-8")) return XML_ERR_UNSUPPORTED_ENCODING;
    return kHeadRead;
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

    // The stream is UTF-8, and nothing else is read: the head is held back until it shows what
    // the stream announces (see judgeHead), and a stream that announces anything else is refused
    // before a byte of it reaches libxml2, the same way however it is split.
    std::string joined;
    if (!headPushed_) {
        const std::size_t seen = head_.size();
        head_.append(reinterpret_cast<const char*>(data.data()), data.size());
        const int verdict = judgeHead(head_, seen, refusesDeclaredEncodings_);
        if (verdict == kHeadIncomplete) return kXmlParseOk;
        joined = std::move(head_);
        head_ = std::string();
        headPushed_ = true;
        if (verdict != kHeadRead) {
            xmlError_ = verdict;
            return kXmlParseMalformed;
        }
        data = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size());
    }

    parsing_ = true;
    handlerFailed_ = false;
    bool badByte = false;
    {
        const XmlErrorScope scope(errorLog_);
        badByte = feed(data);
    }
    parsing_ = false;

    if (stopParse_.load(std::memory_order_acquire)) return kXmlParseStopped;
    if (outOfMemory_) return kXmlParseOutOfMemory;
    if (tooDeep_) {
        xmlError_ = XML_ERR_INTERNAL_ERROR;
        return kXmlParseMalformed;
    }
    if (haltedCode_ != 0 && parserContext_->wellFormed != 0) {
        xmlError_ = haltedCode_;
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

// The UTF-8 check across pushes: continuation bytes still due, and the range the next one must
// lie in (CXmlParser's utf8 members).
//
// Starts a sequence at `b`; false when `b` cannot start one (it then is not plain ASCII either).
inline bool startSequence(std::uint8_t b, int& due, unsigned char& low, unsigned char& high)
{
    switch (kClasses[b]) {
    case kLead2: due = 1; return true;
    case kLead3:
        due = 2;
        if (b == 0xE0) low = 0xA0;   // no overlong forms
        if (b == 0xED) high = 0x9F;  // no surrogates
        return true;
    case kLead4:
        due = 3;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
        return true;
    default: return false;
    }
}

// Takes `b` as the next continuation byte; false when it is out of range.
inline bool continueSequence(std::uint8_t b, int& due, unsigned char& low, unsigned char& high)
{
    if (b < low || b > high) return false;
    --due;
    low = 0x80;
    high = 0xBF;
    return true;
}

// Checks the UTF-8 sequences among the 64 bytes at `p` (`highBytes`: those from 0x80) before
// byte `limit`, with the state carried in due/low/high. Returns how many bytes from `p` are sound:
// `limit` when all before it are (a sequence may stay open only at the end of the 64), else where
// the first unsound sequence begins (0 when it began before `p`), with the state as it was there.
inline std::size_t checkSequences(const std::uint8_t* p, std::uint64_t highBytes, std::size_t limit, int& due,
                                  unsigned char& low, unsigned char& high)
{
    const int dueBefore = due;
    const unsigned char lowBefore = low;
    const unsigned char highBefore = high;
    std::size_t start = 0;      // where the open sequence began
    bool startedHere = false;   // ... among these bytes
    std::size_t next = 0;       // where its next continuation byte must stand
    const auto unsound = [&]() -> std::size_t {
        if (startedHere) {
            due = 0;
            low = 0x80;
            high = 0xBF;
            return start;
        }
        due = dueBefore;
        low = lowBefore;
        high = highBefore;
        return 0;
    };
    if (limit < 64) highBytes &= (std::uint64_t{1} << limit) - 1;
    while (highBytes != 0) {
        const auto at = static_cast<std::size_t>(__builtin_ctzll(highBytes));
        highBytes &= highBytes - 1;
        if (due > 0) {
            if (at != next || !continueSequence(p[at], due, low, high)) return unsound();
            ++next;
            continue;
        }
        start = at;
        startedHere = true;
        if (!startSequence(p[at], due, low, high)) return unsound();
        next = at + 1;
    }
    if (due > 0 && (next < limit || limit < 64)) return unsound();
    return limit;
}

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

// The 64 bytes at a point of the stream as bit masks, bit n for byte n.
struct Block {
    std::uint64_t open = 0;     // '<'
    std::uint64_t close = 0;    // '>'
    std::uint64_t apos = 0;     // '
    std::uint64_t quote = 0;    // "
    std::uint64_t high = 0;     // from 0x80: parts of UTF-8 sequences
    std::uint64_t control = 0;  // below 0x20 but for tab, line feed and carriage return

    explicit Block(const std::uint8_t* p)
    {
        for (unsigned part = 0; part < 4; ++part) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
            const unsigned shift = 16 * part;
            open |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('<'))) << shift;
            close |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('>'))) << shift;
            apos |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\''))) << shift;
            quote |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('"'))) << shift;
            high |= bits(v) << shift;
            // Signed, so from 0x80 as well: those are taken out below.
            const __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
            const __m128i space = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                               _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                                                            _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
            control |= bits(_mm_andnot_si128(space, low)) << shift;
        }
        control &= ~high;
    }
    static std::uint64_t bits(__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }
};

// Bit n of the result: the parity of bits 0..n of x.
inline std::uint64_t prefixXor(std::uint64_t x)
{
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}
#endif

// Where CXmlParser::feed's tag scan stands (CXmlParser::scan_): outside any tag (no '<' seen yet,
// or the tag opened by the last '<' was closed by a '>'), inside the tag opened by the last '<'
// with no quote open, or inside it with a ' or a " open.
enum ScanState : std::uint8_t { kScanOutside, kScanOpen, kScanInApos, kScanInQuote };

// A mark's column in kScanMoves, by byte: '<' 0, ' 1, " 2, '>' 3.
constexpr std::array<std::uint8_t, 256> makeMarkColumns()
{
    std::array<std::uint8_t, 256> c{};
    c['\''] = 1;
    c['"'] = 2;
    c['>'] = 3;
    return c;
}
constexpr std::array<std::uint8_t, 256> kMarkColumn = makeMarkColumns();

// What a mark does to the scan: the next state in the low two bits, and
constexpr unsigned kScanClosesTag = 4;  // a '>' that closed the open tag (a free cut may follow)
constexpr unsigned kScanForcesCut = 8;  // any other '>' (the state stays)

// The moves by state and mark, four bits each at (state * 4 + column) * 4, in one word so that
// a move is a shift rather than a load.
constexpr std::uint64_t makeScanMoves()
{
    constexpr unsigned moves[4][4] = {
        /* outside  */ {kScanOpen, kScanOutside, kScanOutside, kScanForcesCut | kScanOutside},
        /* open     */ {kScanOpen, kScanInApos, kScanInQuote, kScanClosesTag | kScanOutside},
        /* in '     */ {kScanOpen, kScanOpen, kScanInApos, kScanForcesCut | kScanInApos},
        /* in "     */ {kScanOpen, kScanInQuote, kScanOpen, kScanForcesCut | kScanInQuote},
    };
    std::uint64_t word = 0;
    for (unsigned state = 0; state < 4; ++state) {
        for (unsigned column = 0; column < 4; ++column)
            word |= static_cast<std::uint64_t>(moves[state][column]) << ((state * 4 + column) * 4);
    }
    return word;
}
constexpr std::uint64_t kScanMoves = makeScanMoves();

inline unsigned scanMove(unsigned state, std::uint8_t mark)
{
    return static_cast<unsigned>(kScanMoves >> ((state * 4 + kMarkColumn[mark]) * 4)) & 0xF;
}

}  // namespace

// Checks the bytes and hands libxml2 those before the first bad one; true when a bad one came.
//
// The check. The stream is UTF-8 XML. libxml2 finds a byte that cannot stand in it (invalid
// UTF-8, NUL or another control character) at different moments depending on where the pieces
// end, so the check is made here, carried across pushes: only the bytes before the first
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
        const int code = xmlParseChunk(parserContext_, chunk, static_cast<int>(length), 0);
        pending_.clear();
        from = to;
        // libxml2 may end the reading without clearing wellFormed: a failed input buffer (bytes
        // an encoding cannot convert; only UTF-8 reaches it here, so this is a safeguard) or a
        // halt of its own. Either way the reading has ended, unless the reader stopped it itself.
        const xmlParserInputBufferPtr buffer = parserContext_->input ? parserContext_->input->buf : nullptr;
        if (haltedCode_ == 0 && buffer && buffer->error != 0) haltedCode_ = buffer->error;
        if (haltedCode_ == 0 && parserContext_->instate == XML_PARSER_EOF && !stopParse_.load(std::memory_order_acquire))
            haltedCode_ = code != 0 ? code : XML_ERR_INTERNAL_ERROR;
        stopped = stopParse_.load(std::memory_order_acquire) || outOfMemory_ || tooDeep_ || haltedCode_ != 0 ||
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
        const unsigned move = scanMove(scan_, b);
        scan_ = static_cast<std::uint8_t>(move & 3);
        if (b != '>') return;
        segmentCuts(at);
        if ((move & kScanForcesCut) == 0) {
            freeCut = at + 1;
        } else {
            if (freeCut > from) push(freeCut);
            push(at + 1);
        }
        segmentStart_ = streamOffset_ + at + 1;
    };

    while (i < size && !stopped) {
#if defined(__SSE2__)
        // The fast road, 64 bytes at a time while no control character or unsound UTF-8 is
        // among them and no forced cut by length can fall among them: the UTF-8 sequences are
        // checked on their own, and the marks in one go (or, when they take an unusual course,
        // one by one as mark() moves them). Anything else is left to the road below, a byte or
        // a block at a time, and the fast road takes over again after it.
        if (size - i >= 64) {
            unsigned scan = scan_;
            std::uint64_t segment = segmentStart_;
            while (size - i >= 64 && streamOffset_ + i + 64 - segment < kMaxSegment) {
                // The bytes mostly come fresh from memory, and this scan is the first to read
                // them: ask for those a little ahead (a hint only, never a fault).
                __builtin_prefetch(bytes + i + 1024);
                Block block(bytes + i);
                std::size_t span = 64;
                if ((block.high | block.control) != 0 || utf8Due_ != 0) {
                    const std::size_t limit =
                        block.control != 0 ? static_cast<std::size_t>(__builtin_ctzll(block.control)) : 64;
                    span = checkSequences(bytes + i, block.high, limit, utf8Due_, utf8Low_, utf8High_);
                }
                if (span < 64) {
                    const std::uint64_t before = (std::uint64_t{1} << span) - 1;
                    block.open &= before;
                    block.close &= before;
                    block.apos &= before;
                    block.quote &= before;
                }
                // The whole block at once, when its marks take the plain course: '<' and '>'
                // take turns (so every '>' closes the tag the '<' before it opened), and inside
                // tags the quotes pair up without nesting, with no '<' or '>' between a pair.
                // Then the scan inside a tag and inside a quoted value is the parity of the marks
                // before, and the last '>' is a free cut. Checked on the parities themselves:
                // they are right up to the first mark that breaks the course, and that mark
                // always shows as a '<' outside, a '>' inside, or a mark inside a value.
                const std::uint64_t all = ~std::uint64_t{0};
                const std::uint64_t inTag = prefixXor(block.open | block.close) ^ (scan != kScanOutside ? all : 0);
                const std::uint64_t apos = block.apos & inTag;
                const std::uint64_t quote = block.quote & inTag;
                const std::uint64_t inApos = prefixXor(apos) ^ (scan == kScanInApos ? all : 0);
                const std::uint64_t inQuote = prefixXor(quote) ^ (scan == kScanInQuote ? all : 0);
                const std::uint64_t broken = (block.open & ~inTag) | (block.close & inTag) | (apos & inQuote) |
                                             (quote & inApos) | ((block.open | block.close) & (inApos | inQuote));
                if (broken == 0) {
                    if (span > 0) {
                        const std::uint64_t last = std::uint64_t{1} << (span - 1);
                        scan = (inTag & last) == 0    ? kScanOutside
                               : (inApos & last) != 0 ? kScanInApos
                               : (inQuote & last) != 0 ? kScanInQuote
                                                       : kScanOpen;
                    }
                    if (block.close != 0) {
                        const std::size_t at = i + 63 - static_cast<std::size_t>(__builtin_clzll(block.close));
                        freeCut = at + 1;
                        segment = streamOffset_ + at + 1;
                    }
                } else {
                    // Mark by mark, as mark() does.
                    std::uint64_t marks = block.open | block.close | block.apos | block.quote;
                    while (marks != 0) {
                        const std::size_t at = i + static_cast<std::size_t>(__builtin_ctzll(marks));
                        marks &= marks - 1;
                        const unsigned move = scanMove(scan, bytes[at]);
                        if ((move & kScanForcesCut) != 0) {
                            scan_ = static_cast<std::uint8_t>(scan);
                            segmentStart_ = segment;
                            mark(at, bytes[at]);
                            scan = scan_;
                            segment = segmentStart_;
                            if (stopped) break;
                            continue;
                        }
                        scan = move & 3;
                        if ((move & kScanClosesTag) != 0) {
                            freeCut = at + 1;
                            segment = streamOffset_ + at + 1;
                        }
                    }
                    if (stopped) break;
                }
                i += span;
                if (span < 64) break;
            }
            scan_ = static_cast<std::uint8_t>(scan);
            segmentStart_ = segment;
            if (stopped || i >= size) break;
        }
#endif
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
            if (!continueSequence(b, utf8Due_, utf8Low_, utf8High_)) {
                bad = true;
                break;
            }
            ++i;
            continue;
        }
        switch (kClasses[b]) {
        case kPlain: break;
        case kOpen:
        case kQuote:
        case kClose: mark(i, b); break;
        default: bad = !startSequence(b, utf8Due_, utf8Low_, utf8High_); break;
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
