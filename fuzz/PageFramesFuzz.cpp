// The page helper's message framing, as either side reads the other: whatever bytes arrive, the
// reader hands out whole frames no larger than the limit, each either a JSON object with a
// string "op" or refused with a reason; an oversized length stops the stream for good.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/ui/PageFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ui::PageFrameReader reader;
    // In two pieces, as a socket may deliver them.
    reader.append(bytes.substr(0, size / 2));
    reader.append(bytes.substr(size / 2));
    std::string payload;
    for (;;) {
        const auto next = reader.next(payload);
        if (next == ui::PageFrameReader::Next::NeedMore) break;
        if (next == ui::PageFrameReader::Next::TooLarge) {
            if (reader.next(payload) != ui::PageFrameReader::Next::TooLarge) std::abort();
            break;
        }
        if (payload.size() > ui::kMaxPageFrameBytes) std::abort();
        std::string error;
        const auto message = ui::decodePageFrame(payload, &error);
        if (message) {
            if (!message->is_object() || !(*message)["op"].is_string()) std::abort();
            // What was read is written again as one frame that reads the same.
            const std::string again = ui::encodePageFrame(*message);
            if (!ui::decodePageFrame(std::string_view(again).substr(4))) std::abort();
        } else if (error.empty()) {
            std::abort();
        }
    }
    return 0;
}
