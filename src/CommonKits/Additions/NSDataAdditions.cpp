/*
 * Forwards the bytes to the platform's MD5 and SHA-1 functions and returns their strings as they
 * come.
 */
#include "CommonKits/Additions/NSDataAdditions.h"

#include "platform/crypto/Digest.h"

namespace NSDataAdditions {

std::string md5Hash(std::span<const std::uint8_t> data) { return crypto::md5(data); }

std::string sha1Hash(std::span<const std::uint8_t> data) { return crypto::sha1(data); }

}  // namespace NSDataAdditions
