#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ui {

// The framing of the messages between a web view and its page helper program, the same on both
// sides (this file pair has no toolkit in it, so both compile it): a 4-byte big-endian length,
// then that many bytes of a JSON object whose "op" names the message. A frame may hold at most
// kMaxPageFrameBytes.
constexpr std::size_t kMaxPageFrameBytes = std::size_t{4} << 20;

// The frame of one message. Text that is not UTF-8 is written with replacement characters.
std::string encodePageFrame(const nlohmann::json& message);

// The message a frame's bytes hold: a JSON object with a string "op". Nothing (and the reason in
// *error) for anything else.
std::optional<nlohmann::json> decodePageFrame(std::string_view payload, std::string* error = nullptr);

// Cuts a byte stream into frames. Bytes are appended as they arrive; next() hands out one
// frame's bytes at a time. A length above the limit is an error that stays: the stream cannot be
// read further (the connection is to be closed).
class PageFrameReader {
public:
    enum class Next { Frame, NeedMore, TooLarge };

    void append(std::string_view bytes);
    Next next(std::string& payload);
    // Bytes received and not yet handed out (a frame cut at the end of the stream leaves some).
    std::size_t pending() const { return buffer_.size() - start_; }

private:
    std::string buffer_;
    std::size_t start_ = 0;
    bool tooLarge_ = false;
};

}  // namespace ui
