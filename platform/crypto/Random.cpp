/*
 * Draws bytes from OpenSSL's generator, either as a raw buffer or shaped into UUID text; both
 * functions signal generator failure with an empty result, so callers must check for it.
 */
#include "platform/crypto/Random.h"

#include <algorithm>
#include <climits>

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace crypto {

std::vector<std::uint8_t> randomBytes(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    // RAND_bytes takes an int length, so very large requests go in slices.
    std::size_t done = 0;
    while (done < count) {
        const std::size_t slice = std::min<std::size_t>(count - done, INT_MAX);
        if (RAND_bytes(bytes.data() + done, static_cast<int>(slice)) != 1) {
            // Earlier slices may already hold random output, so the whole buffer is wiped before
            // it is freed.
            OPENSSL_cleanse(bytes.data(), bytes.size());
            return {};
        }
        done += slice;
    }
    return bytes;
}

std::string uuidString()
{
    std::uint8_t raw[16];
    if (RAND_bytes(raw, sizeof raw) != 1) {
        return {};
    }
    // Only the high nibble is replaced: 0xF7 becomes 0x47, so the third group starts with 4.
    raw[6] = static_cast<std::uint8_t>((raw[6] & 0x0F) | 0x40);  // version 4: random
    raw[8] = static_cast<std::uint8_t>((raw[8] & 0x3F) | 0x80);  // variant 10xx

    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Hyphens before these bytes give groups of 8-4-4-4-12 digits, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(kDigits[raw[i] >> 4]);
        text.push_back(kDigits[raw[i] & 0x0F]);
    }
    return text;
}

}  // namespace crypto
