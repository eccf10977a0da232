#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace kvtest {

// Splits the bytes a client sends on an XMPP stream into the stream head, the complete depth-2
// elements and the stream end, without a full XML parser: it tracks tag depth, honours quoted
// attribute values, and skips the XML declaration, comments and CDATA. Bytes may arrive split
// anywhere. A '<' followed by something that cannot start a tag marks the input as malformed;
// an element still unfinished after kMaxPendingBytes marks it as oversized.
// Used by ImServer on one connection thread; not thread-safe.
class ImXmlScanner {
public:
    enum class Kind { Head, Stanza, End };
    struct Element {
        Kind kind = Kind::Stanza;
        std::string name;
        std::map<std::string, std::string> attributes;
        std::string text;
    };

    static constexpr std::size_t kMaxPendingBytes = std::size_t{1} << 20;

    void feed(std::string_view bytes)
    {
        buffer_.append(bytes);
        if (buffer_.size() - elementStartOrScan() > kMaxPendingBytes) oversized_ = true;
    }
    // Takes the next complete element into `out`; false when more bytes are needed (or the
    // input is malformed or oversized).
    bool next(Element& out);
    bool malformed() const { return malformed_; }
    bool oversized() const { return oversized_; }

    // The decoded text of the first <tag> ... </tag> inside `xml` ("" when absent or empty).
    static std::string childText(const std::string& xml, const std::string& tag);
    // Replaces the five predefined entities and numeric character references.
    static std::string decode(std::string_view text);
    // `text` with the five characters that need it written as predefined entities and a
    // carriage return as "&#13;" (so that the reader keeps it), fit for element text and quoted
    // attribute values.
    static std::string encode(std::string_view text);
    // The name and attributes of the start tag `tag` ("<name a='1' b=\"2\"/>").
    static void parseTag(std::string_view tag, std::string& name, std::map<std::string, std::string>& attributes);

private:
    std::string buffer_;
    std::size_t pos_ = 0;        // scanning position in buffer_
    std::size_t elementStart_ = 0;  // start of the depth-2 element being collected
    int depth_ = 0;
    bool malformed_ = false;
    bool oversized_ = false;

    // Where the bytes still needed begin: the element being collected, else the scan position.
    std::size_t elementStartOrScan() const { return depth_ >= 2 ? elementStart_ : pos_; }
};

}  // namespace kvtest
