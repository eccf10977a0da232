#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The byte formats the engine writes and reads on the file server's wire: the handshake
// messages and the reply framing, the HTTP headers' values and the multipart segment head.
// Pure functions and one small state machine; any thread.
namespace ftwire {

inline constexpr std::size_t kBlockSize = 10240;        // TCP reads and writes, HTTP ranges and segments
inline constexpr std::size_t kGreetingReplyLength = 2;
inline constexpr std::size_t kConnectReplyLength = 47;
inline constexpr std::string_view kBoundary = "MULTI-PARTS-FORM-DATA-BOUNDARY";

// The 3-byte greeting 05 01 00.
std::string greeting();

// The 47-byte connect request: 05 01 00 01 28, the lower-case hex SHA-1 of sid followed by uid
// (40 characters), 00 00.
std::string connectRequest(std::string_view sid, std::string_view uid);

// Gathers the server's handshake replies from reads of any size. The caller reads at most
// needed() bytes at a time (so no byte of the transfer that follows is taken), feeds them, and
// acts on the verdict once a reply is whole.
class HandshakeReplyReader {
public:
    enum class Stage { Greeting, Connect, Done };
    enum class Verdict {
        NeedMore,          // the reply is not whole yet
        GreetingAccepted,  // 05 00: send the connect request
        GreetingRefused,   // two other bytes
        ConnectAccepted,   // 47 bytes starting 05 00
        ConnectRefused,    // 47 other bytes
    };

    Stage stage() const { return stage_; }
    // Bytes still missing from the reply of this stage (0 once done).
    std::size_t needed() const;
    // Takes up to needed() bytes of `bytes` and returns the verdict; surplus bytes are ignored
    // (the caller never reads them). A refused greeting starts a new greeting reply.
    Verdict feed(std::string_view bytes);

private:
    Stage stage_ = Stage::Greeting;
    std::string buffer_;
};

// The total after the first "/" of a Content-Range value ("bytes 0-10239/25000" -> 25000).
// Nothing when there is no "/", no digits after it, or the number passes 2^31 - 1.
std::optional<std::int32_t> contentRangeTotal(std::string_view value);

// The X-Online-Host value for `url`: its host with ":80" ("http://h:8080/x" -> "h:80");
// empty when the URL has no host.
std::string onlineHostFor(std::string_view url);

// The multipart file name: the last path component of `path`, with '"' written as %22 and
// CR, LF and NUL dropped, so that the name cannot end the quoted string or the header line.
std::string multipartFileName(std::string_view path);

// The head of one upload segment: boundary line, Content-Disposition with the part name
// "httpfile" and `fileName` (already made safe), Content-Type "*/*", the empty line.
std::string segmentHead(std::string_view fileName);
// The tail after the segment's bytes: CR LF, the closing boundary, CR LF.
std::string segmentTail();

// The upload address: `url` "?challenge=" challenge "&fid=" fid, both escaped as query values.
std::string uploadAddress(std::string_view url, std::string_view challenge, std::string_view fid);

}  // namespace ftwire
