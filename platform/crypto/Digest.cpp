#include "platform/crypto/Digest.h"

#include <openssl/evp.h>

namespace crypto {
namespace {

// Hashes `size` bytes at `data` with `md` into `out`, which must hold exactly the digest
// size of `md`. Returns false, leaving `out` zeroed, if libcrypto fails.
template <std::size_t N>
bool digestInto(const EVP_MD* md, const void* data, std::size_t size, std::array<std::uint8_t, N>& out)
{
    out.fill(0);
    if (md == nullptr || static_cast<std::size_t>(EVP_MD_get_size(md)) != N) {
        return false;
    }
    unsigned int length = 0;
    // EVP_Digest reads nothing when size is 0, but a null pointer still upsets some
    // providers, so hand it a valid address for empty input.
    static const std::uint8_t kEmpty = 0;
    if (EVP_Digest(size == 0 ? &kEmpty : data, size, out.data(), &length, md, nullptr) != 1 ||
        length != N) {
        out.fill(0);
        return false;
    }
    return true;
}

template <std::size_t N>
std::string hexOrEmpty(bool ok, const std::array<std::uint8_t, N>& digest)
{
    return ok ? hexString(digest) : std::string();
}

}  // namespace

std::string hexString(std::span<const std::uint8_t> data)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(data.size() * 2, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        text[2 * i] = kDigits[data[i] >> 4];
        text[2 * i + 1] = kDigits[data[i] & 0x0F];
    }
    return text;
}

Md5Digest md5Digest(std::string_view data)
{
    Md5Digest digest;
    digestInto(EVP_md5(), data.data(), data.size(), digest);
    return digest;
}

Md5Digest md5Digest(std::span<const std::uint8_t> data)
{
    Md5Digest digest;
    digestInto(EVP_md5(), data.data(), data.size(), digest);
    return digest;
}

std::string md5(std::string_view data)
{
    Md5Digest digest;
    const bool ok = digestInto(EVP_md5(), data.data(), data.size(), digest);
    return hexOrEmpty(ok, digest);
}

std::string md5(std::span<const std::uint8_t> data)
{
    Md5Digest digest;
    const bool ok = digestInto(EVP_md5(), data.data(), data.size(), digest);
    return hexOrEmpty(ok, digest);
}

Sha1Digest sha1Digest(std::string_view data)
{
    Sha1Digest digest;
    digestInto(EVP_sha1(), data.data(), data.size(), digest);
    return digest;
}

Sha1Digest sha1Digest(std::span<const std::uint8_t> data)
{
    Sha1Digest digest;
    digestInto(EVP_sha1(), data.data(), data.size(), digest);
    return digest;
}

std::string sha1(std::string_view data)
{
    Sha1Digest digest;
    const bool ok = digestInto(EVP_sha1(), data.data(), data.size(), digest);
    return hexOrEmpty(ok, digest);
}

std::string sha1(std::span<const std::uint8_t> data)
{
    Sha1Digest digest;
    const bool ok = digestInto(EVP_sha1(), data.data(), data.size(), digest);
    return hexOrEmpty(ok, digest);
}

}  // namespace crypto
