#pragma once

#include <cstdint>
#include <span>
#include <string>

// Digests of raw bytes, as lower-case hex. Any thread; no state.
namespace NSDataAdditions {

// MD5 of the bytes: 32 hex digits.
std::string md5Hash(std::span<const std::uint8_t> data);
// SHA-1 of the bytes: 40 hex digits.
std::string sha1Hash(std::span<const std::uint8_t> data);

}  // namespace NSDataAdditions
