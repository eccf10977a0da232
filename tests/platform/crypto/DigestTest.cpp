/*
 * Checks MD5 and SHA-1 against known digests. Each algorithm has a table of inputs with their
 * expected lowercase hex, and its test runs every row through four calls: text or bytes as input,
 * and hex directly or a raw digest converted by hexString. All four must agree with the table, so
 * a fault in one overload or in the conversion shows up on its own.
 */
#include "platform/crypto/Digest.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::string_view_literals;

// The input owns its bytes and may contain NULs. The hex is only a view, which is fine for the
// string literals used here.
struct DigestCase {
    std::string input;
    std::string_view hex;
};

// The result is a view into the text, which must outlive it.
std::span<const std::uint8_t> digestBytesOf(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The whole RFC 1321 test suite, plus input with NULs and a high byte, which would expose a
// digest taken up to the first NUL or over signed chars.
const std::vector<DigestCase>& md5Cases()
{
    // Built once and kept until the program ends, so the returned reference stays valid. In the
    // last row the sv suffix keeps the full 14 bytes, where a plain C string would end at the
    // first NUL.
    static const std::vector<DigestCase> cases = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string("key\0with\0nuls\xff"sv), "6568c3591200bf416fdfc54d3a4e8a34"},
    };
    return cases;
}

// The FIPS 180 examples (one block, two blocks, one million 'a'), the empty message, and the
// same binary input as above.
const std::vector<DigestCase>& sha1Cases()
{
    // The 56-byte input needs a second 64-byte block, because padding adds at least nine bytes: 56
    // + 9 = 65.
    static const std::vector<DigestCase> cases = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1'000'000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {std::string("key\0with\0nuls\xff"sv), "1ec8d48b5633e0b8d1da3ff10da5fe637dd50e32"},
    };
    return cases;
}

TEST(Digest, Md5MatchesReferenceVectorsInEveryForm)
{
    for (const DigestCase& c : md5Cases()) {
        // The label is cut to 80 characters to keep failure messages readable.
        SCOPED_TRACE(c.input.size() > 80 ? c.input.substr(0, 80) : c.input);
        EXPECT_EQ(crypto::md5(std::string_view(c.input)), c.hex);
        EXPECT_EQ(crypto::md5(digestBytesOf(c.input)), c.hex);
        EXPECT_EQ(crypto::hexString(crypto::md5Digest(std::string_view(c.input))), c.hex);
        EXPECT_EQ(crypto::hexString(crypto::md5Digest(digestBytesOf(c.input))), c.hex);
    }
}

TEST(Digest, Sha1MatchesReferenceVectorsInEveryForm)
{
    for (const DigestCase& c : sha1Cases()) {
        // Without the cut, a failure on the third row would print a million characters.
        SCOPED_TRACE(c.input.size() > 80 ? c.input.substr(0, 80) : c.input);
        EXPECT_EQ(crypto::sha1(std::string_view(c.input)), c.hex);
        EXPECT_EQ(crypto::sha1(digestBytesOf(c.input)), c.hex);
        EXPECT_EQ(crypto::hexString(crypto::sha1Digest(std::string_view(c.input))), c.hex);
        EXPECT_EQ(crypto::hexString(crypto::sha1Digest(digestBytesOf(c.input))), c.hex);
    }
}

}  // namespace
