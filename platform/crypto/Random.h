#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace crypto {

// `count` bytes from OpenSSL's cryptographic generator (RAND_bytes). Any thread.
// Returns an empty vector if the generator cannot supply them (never partly filled bytes);
// randomBytes(0) is empty too.
std::vector<std::uint8_t> randomBytes(std::size_t count);

// A fresh random (version 4) UUID as upper-case text, "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX"
// with Y one of 8, 9, A, B. Any thread. Returns an empty string if the generator fails.
std::string uuidString();

}  // namespace crypto
