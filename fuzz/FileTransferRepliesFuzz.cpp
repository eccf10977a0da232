// What the file server sends the engine: handshake replies in reads of any size, the
// Content-Range values of HTTP answers, and (from the peer's offer) the file name that goes
// into an upload's multipart head and the address whose host names X-Online-Host.
// The first byte picks the split of the replies; the rest is the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FileTransfer/FTWireFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 64 + 1;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    // Replies gathered from reads of `piece` bytes, each read no longer than what is missing.
    ftwire::HandshakeReplyReader reader;
    std::size_t at = 0;
    while (at < input.size() && reader.needed() > 0) {
        const std::size_t take = std::min({piece, reader.needed(), input.size() - at});
        const auto verdict = reader.feed(input.substr(at, take));
        at += take;
        if (verdict == ftwire::HandshakeReplyReader::Verdict::ConnectRefused ||
            verdict == ftwire::HandshakeReplyReader::Verdict::ConnectAccepted) {
            if (reader.needed() != 0) std::abort();
        }
    }

    if (const auto total = ftwire::contentRangeTotal(input); total && *total < 0) std::abort();

    const std::string name = ftwire::multipartFileName(input);
    if (name.find_first_of(std::string_view("\"\r\n\0/", 5)) != std::string::npos) std::abort();
    const std::string head = ftwire::segmentHead(name);
    if (head.find("\r\n\r\n") != head.size() - 4) std::abort();   // the name cannot end the head early

    (void)ftwire::onlineHostFor(input);
    (void)ftwire::uploadAddress(input, input, input);
    return 0;
}
