#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace crypto {

using Bytes = std::vector<std::uint8_t>;
using Md5Digest = std::array<std::uint8_t, 16>;
using Sha1Digest = std::array<std::uint8_t, 20>;

// Message digests over OpenSSL's EVP interface. Any thread; no shared state.
//
// The text forms return the digest as lower-case hex (32 characters for MD5, 40 for SHA-1),
// which is what the server protocols compare against. If libcrypto refuses the algorithm
// (a FIPS-only provider, out of memory) the text forms return an empty string and the raw
// forms an all-zero digest; ordinary input never fails.

std::string md5(std::string_view data);
std::string md5(std::span<const std::uint8_t> data);
Md5Digest md5Digest(std::string_view data);
Md5Digest md5Digest(std::span<const std::uint8_t> data);

std::string sha1(std::string_view data);
std::string sha1(std::span<const std::uint8_t> data);
Sha1Digest sha1Digest(std::string_view data);
Sha1Digest sha1Digest(std::span<const std::uint8_t> data);

// Lower-case hex of `data`, two characters per byte.
std::string hexString(std::span<const std::uint8_t> data);

}  // namespace crypto
