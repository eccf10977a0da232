/*
 * Turns JSON messages into length-prefixed frames and cuts a received byte stream back into
 * payloads. PageFrameReader gathers bytes in append() and yields payloads from next(), which
 * decodePageFrame() then parses and checks. One chunk may hold several frames, so next() is to be
 * called until it stops returning Frame.
 */
#include "platform/ui/PageFrames.h"

#include <nlohmann/json.hpp>

namespace ui {

std::string encodePageFrame(const nlohmann::json& message)
{
    const std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const auto n = static_cast<std::uint32_t>(text.size());
    std::string frame;
    frame.reserve(4 + text.size());
    // High byte first: a text of 300 bytes gets the prefix 00 00 01 2C.
    frame.push_back(static_cast<char>((n >> 24) & 0xFF));
    frame.push_back(static_cast<char>((n >> 16) & 0xFF));
    frame.push_back(static_cast<char>((n >> 8) & 0xFF));
    frame.push_back(static_cast<char>(n & 0xFF));
    frame += text;
    return frame;
}

std::optional<nlohmann::json> decodePageFrame(std::string_view payload, std::string* error)
{
    auto fail = [&](const char* why) -> std::optional<nlohmann::json> {
        if (error) *error = why;
        return std::nullopt;
    };
    // With exceptions turned off, malformed input comes back as a discarded value.
    nlohmann::json message = nlohmann::json::parse(payload, nullptr, false);
    if (message.is_discarded()) return fail("not JSON");
    if (!message.is_object()) return fail("not a JSON object");
    const auto op = message.find("op");
    if (op == message.end() || !op->is_string()) return fail("no \"op\"");
    return message;
}

void PageFrameReader::append(std::string_view bytes)
{
    if (tooLarge_) return;
    // Drop what was handed out before growing, so the buffer holds at most one frame and a bit.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

PageFrameReader::Next PageFrameReader::next(std::string& payload)
{
    if (tooLarge_) return Next::TooLarge;
    if (pending() < 4) return Next::NeedMore;
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + start_);
    const std::size_t length = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
    // Checked before waiting for the body, so an oversized frame is not gathered first; a length
    // equal to the limit passes.
    if (length > kMaxPageFrameBytes) {
        tooLarge_ = true;
        buffer_.clear();
        start_ = 0;
        return Next::TooLarge;
    }
    // start_ has not moved, so the next call reads the same length again once more bytes are in.
    if (pending() - 4 < length) return Next::NeedMore;
    payload.assign(buffer_, start_ + 4, length);
    start_ += 4 + length;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return Next::Frame;
}

}  // namespace ui
