#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "XmlParser/XmlErrorLog.h"
#include "platform/foundation/Object.h"

struct tagXmlState;
struct _xmlParserCtxt;

// Results of CXmlParser::ParseData and ParseString.
enum : int {
    kXmlParseOk = 0,               // every byte was taken; handlers ran without failure
    kXmlParseNoContext = -1,       // the libxml2 context could not be made; the reader is unusable
    kXmlParseStopped = -2,         // StopParse was called; no more bytes are read
    kXmlParseMalformed = -3,       // the input is not well-formed UTF-8 XML (lastXmlError() has
                                   // libxml2's error number); elements completed before the fault
                                   // were delivered (none when the stream's head announces another
                                   // encoding: XML_ERR_UNSUPPORTED_ENCODING); the reader must be
                                   // replaced
    kXmlParseHandlerFailed = -4,   // a handler threw; its element was given up and the rest of
                                   // the bytes were read; the reader stays usable
    kXmlParseBusy = -5,            // called from a handler of this same reader; nothing done
    kXmlParseNotAscii = -6,        // ParseString: the text is not 7-bit ASCII; nothing done
    kXmlParseOutOfMemory = -7,     // memory ran out while building the tree; the reader is stopped
};

// The incremental XML reader: bytes that arrive in arbitrary pieces go through libxml2's SAX2
// push parser into the attached tagXmlState, whose depth-1 and depth-2 handlers are called as
// elements open and close (CXmlNodeOperat builds the tree and calls them). The stream is read
// as UTF-8 only: one whose first bytes announce another encoding (UTF-16, UCS-4) is refused
// before any of it is read, and so, unless told otherwise, is one whose XML declaration names
// another encoding.
//
// Text of an element is the character data directly inside it, pieces before, between and after
// its children joined in document order.
//
// Threads: no lock of its own. The user serialises ParseData/ParseString and the destruction;
// handlers run on the thread that pushes. StopParse may come from any thread.
// Ownership: the state is not owned (it must outlive the reader's use of it); the libxml2
// context is owned. The reader derives from ns::Object so its users can hold it shared and
// synchronise on it.
class CXmlParser : public ns::Object {
public:
    // Creates the libxml2 push-parser context (no initial bytes, no file name).
    CXmlParser();
    ~CXmlParser() override;

    const char* className() const override { return "CXmlParser"; }

    // Attaches the state that the reader feeds (nullptr detaches: bytes are then only checked).
    void SetXmlProState(tagXmlState* state);

    // Whether an XML declaration that names an encoding other than UTF-8 is refused (the
    // default: a stream that must be UTF-8, as XMPP's is) or its label ignored and the bytes read
    // as UTF-8 all the same (a server's answer document, which reads as it should when it is
    // ASCII, and fails as malformed otherwise unless it is UTF-8). Set before the first push.
    void setRefusesDeclaredEncodings(bool refuses) { refusesDeclaredEncodings_ = refuses; }

    // Pushes the bytes into the parser (never as the end of the document: a stream stays open).
    // Every element completed by these bytes reaches its handlers before this returns.
    // Returns one of the kXmlParse codes above. Any number of bytes, including none, may be given.
    [[nodiscard]] int ParseData(std::span<const std::uint8_t> data);
    [[nodiscard]] int ParseData(std::string_view data);

    // Pushes the text when it is 7-bit ASCII; kXmlParseNotAscii (nothing pushed) otherwise.
    [[nodiscard]] int ParseString(std::string_view text);

    // Stops the reader for good. Called from a handler, no later event of the bytes being pushed
    // reaches a handler (libxml2's own stop call ends the running ParseData once the handler
    // returns); from elsewhere, the next event does not. Later ParseData calls return
    // kXmlParseStopped without reading.
    void StopParse();

    // Elements may nest this deep; a deeper element is refused as malformed input (libxml2
    // checks depth only when it builds a document itself, which the reader does not do).
    static constexpr int kMaxDepth = 256;

    // libxml2's error number (xmlParserErrors) left by the fault that made the input malformed
    // (XML_ERR_INTERNAL_ERROR for nesting deeper than kMaxDepth), or 0.
    int lastXmlError() const { return xmlError_; }

    // SAX2 events, forwarded from libxml2's C callbacks (public for those callbacks only).
    void handleStartDocument();
    void handleEndDocument();
    void handleCharacters(const unsigned char* chars, int length);
    void handleStartElement(const unsigned char* localName, const unsigned char* uri, int attrCount,
                            const unsigned char** attributes);
    void handleEndElement(const unsigned char* localName);

private:
    // judgeHead's verdicts besides a libxml2 error number (which are positive).
    static constexpr int kHeadIncomplete = -1;
    static constexpr int kHeadRead = 0;
    // The longest XML declaration the reader waits for; a longer one is refused.
    static constexpr std::size_t kMaxDeclaration = 64 * 1024;
    static int judgeHead(std::string_view head, std::size_t searchFrom, bool refusesDeclaredEncodings);
    bool feed(std::span<const std::uint8_t> data);
    bool stopRequested();
    void flushText();
    void noteResult(bool ok);

    // What libxml2 wrote to its generic channel while this reader's stream was read.
    XmlErrorLog errorLog_{"XML stream"};
    _xmlParserCtxt* parserContext_ = nullptr;
    tagXmlState* xmlProState_ = nullptr;  // not owned
    std::string nodeText_;                // character data collected since the last tag
    bool justReadText_ = false;
    int openNodeCount_ = 0;               // elements open
    std::atomic<bool> stopParse_{false};
    bool parsing_ = false;                // inside ParseData
    bool handlerFailed_ = false;          // a handler failed during the running ParseData
    bool outOfMemory_ = false;
    bool tooDeep_ = false;
    // libxml2's code when it halted the reading on its own (see feed); 0 while it has not.
    int haltedCode_ = 0;
    int xmlError_ = 0;
    // The first bytes of the stream, held back until they tell what the stream announces (see
    // judgeHead); emptied for good once they have been pushed or refused.
    std::string head_;
    bool headPushed_ = false;
    bool refusesDeclaredEncodings_ = true;
    // The cutting of the stream into libxml2's chunks (see feed): the bytes after the last cut,
    // waiting for the next (bounded by kMaxSegment); the stream offset of the bytes of the next
    // push, and that of the last '>' or forced cut; where the scan stands after the last '<'
    // (outside a tag, inside the tag it opened, or inside it with a ' or a " open; see feed).
    static constexpr std::size_t kMaxSegment = 64 * 1024;
    std::string pending_;
    std::uint64_t streamOffset_ = 0;
    std::uint64_t segmentStart_ = 0;
    std::uint8_t scan_ = 0;
    // The UTF-8 check of the bytes pushed so far (see feed): continuation bytes still due,
    // and the range the next one must lie in.
    int utf8Due_ = 0;
    unsigned char utf8Low_ = 0x80;
    unsigned char utf8High_ = 0xBF;
};
