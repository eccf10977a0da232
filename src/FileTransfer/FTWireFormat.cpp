/*
 * Builds and parses the bytes exchanged with the file server. For TCP, the caller sends the
 * greeting, feeds what it reads to the reply reader, sends the connect request once the greeting
 * is accepted, then feeds the reader again until the connect verdict. For HTTP, a segment's body
 * is head, file bytes and tail in that order. Only the reply reader keeps state between calls.
 */
#include "FileTransfer/FTWireFormat.h"

#include <algorithm>

#include "PubArith/KArith.h"
#include "platform/net/HttpForm.h"

namespace ftwire {

// The length is given explicitly because the literal ends in a NUL byte, which a plain C-string
// constructor would drop.
std::string greeting() { return std::string("\x05\x01\x00", 3); }

std::string connectRequest(std::string_view sid, std::string_view uid)
{
    std::string text;
    text.reserve(sid.size() + uid.size());
    text.append(sid).append(uid);
    // Here the NUL sits in the middle, so the explicit 5 matters again. The total is 5 + 40 + 2 =
    // 47 bytes.
    std::string request("\x05\x01\x00\x01\x28", 5);
    request += KArith::ComputeSHA(text);
    request.append(2, '\0');
    return request;
}

std::size_t HandshakeReplyReader::needed() const
{
    switch (stage_) {
    case Stage::Greeting: return kGreetingReplyLength - buffer_.size();
    case Stage::Connect: return kConnectReplyLength - buffer_.size();
    case Stage::Done: return 0;
    }
    return 0;
}

HandshakeReplyReader::Verdict HandshakeReplyReader::feed(std::string_view bytes)
{
    // Clamping to needed() keeps the buffer from growing past one reply; after 1 of the 2 greeting
    // bytes, at most 1 more is taken.
    buffer_.append(bytes.substr(0, needed()));
    // Done is tested first: needed() is 0 there too, and the lines below would index an empty
    // buffer.
    if (stage_ == Stage::Done || needed() > 0) return Verdict::NeedMore;
    const bool accepted = buffer_[0] == '\x05' && buffer_[1] == '\x00';
    // Cleared before the stage changes, so the connect reply is counted from zero and a refused
    // greeting can be read afresh.
    buffer_.clear();
    if (stage_ == Stage::Greeting) {
        if (!accepted) return Verdict::GreetingRefused;
        stage_ = Stage::Connect;
        return Verdict::GreetingAccepted;
    }
    stage_ = Stage::Done;
    return accepted ? Verdict::ConnectAccepted : Verdict::ConnectRefused;
}

std::optional<std::int32_t> contentRangeTotal(std::string_view value)
{
    const auto slash = value.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::size_t i = slash + 1;
    while (i < value.size() && value[i] == ' ') ++i;
    std::int64_t total = 0;
    bool digits = false;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        total = total * 10 + (value[i] - '0');
        if (total > INT32_MAX) return std::nullopt;
        digits = true;
    }
    if (!digits) return std::nullopt;
    return static_cast<std::int32_t>(total);
}

std::string onlineHostFor(std::string_view url)
{
    const auto scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    std::string_view host = rest;
    // A bracketed IPv6 host contains colons itself, so it is cut at the bracket: "[::1]:8080"
    // gives "[::1]:80".
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        host = close == std::string_view::npos ? rest : rest.substr(0, close + 1);
    } else if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
    }
    if (host.empty()) return {};
    return std::string(host) + ":80";
}

std::string multipartFileName(std::string_view path)
{
    const auto slash = path.find_last_of('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::string name;
    name.reserve(last.size());
    for (const char c : last) {
        if (c == '\r' || c == '\n' || c == '\0') continue;
        if (c == '"')
            name += "%22";
        else
            name += c;
    }
    return name;
}

std::string segmentHead(std::string_view fileName)
{
    std::string head;
    head.append("--").append(kBoundary).append("\r\n");
    head.append("Content-Disposition: form-data; name=\"httpfile\"; filename=\"").append(fileName).append("\"\r\n");
    head.append("Content-Type: */*\r\n");
    head.append("\r\n");
    return head;
}

std::string segmentTail()
{
    // The leading CR LF belongs to the boundary, not to the file's bytes, so the segment's data
    // ends exactly where it should.
    std::string tail("\r\n--");
    tail.append(kBoundary).append("--\r\n");
    return tail;
}

std::string uploadAddress(std::string_view url, std::string_view challenge, std::string_view fid)
{
    std::string address(url);
    // The "?" is added unconditionally, so `url` must not carry a query. Escaping keeps an '&' or
    // '=' inside a value from starting another parameter.
    address += "?challenge=";
    address += net::HttpForm::escapeUrlComponent(challenge);
    address += "&fid=";
    address += net::HttpForm::escapeUrlComponent(fid);
    return address;
}

}  // namespace ftwire
