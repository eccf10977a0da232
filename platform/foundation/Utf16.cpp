#include "platform/foundation/Utf16.h"

#include <algorithm>
#include <cstdint>

#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace ns {

namespace {

constexpr UChar32 kReplacement = 0xFFFD;
// ICU takes int32_t lengths; longer text is converted in pieces of at most this many units.
constexpr std::size_t kMaxPiece = std::size_t{1} << 29;

// Calls fn for consecutive pieces of UTF-8 short enough for ICU, cut before a lead byte
// where the text is well formed so that no character is split between pieces.
template <class Fn>
void forEachUtf8Piece(std::string_view utf8, Fn&& fn)
{
    while (!utf8.empty()) {
        std::size_t n = utf8.size();
        if (n > kMaxPiece) {
            n = kMaxPiece;
            for (int i = 0; i < 3 && (static_cast<std::uint8_t>(utf8[n]) & 0xC0) == 0x80; ++i) --n;
        }
        fn(utf8.substr(0, n));
        utf8.remove_prefix(n);
    }
}

// The UTF-16 length of one piece (at most kMaxPiece bytes).
std::size_t pieceLength(std::string_view piece)
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &length, piece.data(), static_cast<int32_t>(piece.size()),
                         kReplacement, nullptr, &status);
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

}  // namespace

std::size_t utf16Length(std::string_view utf8)
{
    std::size_t total = 0;
    forEachUtf8Piece(utf8, [&](std::string_view piece) { total += pieceLength(piece); });
    return total;
}

std::u16string toUtf16(std::string_view utf8)
{
    std::u16string out;
    forEachUtf8Piece(utf8, [&](std::string_view piece) {
        const std::size_t units = pieceLength(piece);
        if (units == 0) return;
        const std::size_t at = out.size();
        out.resize(at + units);
        UErrorCode status = U_ZERO_ERROR;
        int32_t written = 0;
        u_strFromUTF8WithSub(out.data() + at, static_cast<int32_t>(units), &written, piece.data(),
                             static_cast<int32_t>(piece.size()), kReplacement, nullptr, &status);
        out.resize(at + (U_SUCCESS(status) && written > 0 ? static_cast<std::size_t>(written) : 0));
    });
    return out;
}

std::string fromUtf16(std::u16string_view utf16)
{
    std::string out;
    while (!utf16.empty()) {
        std::size_t n = utf16.size();
        if (n > kMaxPiece) {
            n = kMaxPiece;
            if (U16_IS_LEAD(utf16[n - 1])) --n;  // keep the pair together
        }
        const auto* src = reinterpret_cast<const UChar*>(utf16.data());
        const auto srcLength = static_cast<int32_t>(n);
        UErrorCode status = U_ZERO_ERROR;
        int32_t bytes = 0;
        u_strToUTF8WithSub(nullptr, 0, &bytes, src, srcLength, kReplacement, nullptr, &status);
        if (bytes > 0) {
            const std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(bytes));
            status = U_ZERO_ERROR;
            int32_t written = 0;
            u_strToUTF8WithSub(out.data() + at, bytes, &written, src, srcLength, kReplacement,
                               nullptr, &status);
            const bool ok = U_SUCCESS(status) && written > 0;
            out.resize(at + (ok ? static_cast<std::size_t>(written) : 0));
        }
        utf16.remove_prefix(n);
    }
    return out;
}

std::string utf16Substring(std::string_view utf8, std::size_t start, std::size_t length)
{
    const std::u16string units = toUtf16(utf8);
    const std::size_t size = units.size();
    if (start >= size || length == 0) return {};
    std::size_t end = start + std::min(length, size - start);
    // A range edge between the two halves of a pair leaves that character out.
    const auto splitsPair = [&](std::size_t at) {
        return at > 0 && at < size && U16_IS_LEAD(units[at - 1]) && U16_IS_TRAIL(units[at]);
    };
    if (splitsPair(start)) ++start;
    if (splitsPair(end)) --end;
    if (start >= end) return {};
    return fromUtf16(std::u16string_view(units).substr(start, end - start));
}

std::string utf16Truncate(std::string_view utf8, std::size_t maxUnits)
{
    return utf16Substring(utf8, 0, maxUnits);
}

}  // namespace ns
