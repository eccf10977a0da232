/*
 * Gathers helpers for digests, identifiers, times, text checks and escaping, base64, unpacking and
 * device facts. Parsers and file operations report bad input through their results: nullopt,
 * false, an empty string or -1. Two kinds of date pass through the time methods: a true instant,
 * and a shifted one with the local offset added, so that reading it as GMT shows the local clock.
 * UTCToLocalData makes the shifted kind and localDateToUTC takes it back. State that outlives a
 * call is small: lazily built formatters, table and transliterator, the identifier in the
 * keychain, and one size limit that both unpacking methods read when they start.
 */
#include "PubArith/KArith.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <unicode/translit.h>
#include <unicode/ucal.h>
#include <unicode/unistr.h>
#include <unzip.h>
#include <zlib.h>

#include "platform/crypto/Digest.h"
#include "platform/crypto/Keychain.h"
#include "platform/crypto/Random.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/TimeZone.h"

namespace {

constexpr std::string_view kLocalTimePattern = "yyyy-MM-dd HH:mm:ss";
constexpr std::string_view kProtocolPattern = "yyyyMMdd'T'HH:mm:ss";
// Length of the written text, not of the pattern: "20130405T08:30:00" has 17 characters, while the
// pattern has 19 because of the quotes round the T.
constexpr std::size_t kProtocolLength = 17;

// Built at first use and then shared. The local zone is fetched in that first call only.
const ns::DateFormatter& localTimeFormatter()
{
    static const ns::DateFormatter formatter(kLocalTimePattern, ns::TimeZone::local());
    return formatter;
}

// Bound to GMT, so that protocol stamps read and write the same on a device in any zone.
const ns::DateFormatter& protocolFormatter()
{
    static const ns::DateFormatter formatter(kProtocolPattern, ns::TimeZone::gmt());
    return formatter;
}

// Replaces from left to right. `from` must not be empty: an empty string is found at every
// position and the loop would not end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to)
{
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Steps over the inserted text, so that turning "&" into "&amp;" does not find the new "&"
        // again and loop for ever.
        pos += to.size();
    }
    return text;
}

// Returns a view into the caller's text, so the result is valid only as long as that text is.
std::string_view trimSpaces(std::string_view text)
{
    // The cast matters: isspace is undefined for negative values, which a plain char gives for
    // bytes from 0x80 where char is signed.
    auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Consumes a run of decimal digits from the front of `text`; returns how many.
std::size_t takeDigits(std::string_view& text)
{
    std::size_t n = 0;
    while (n < text.size() && std::isdigit(static_cast<unsigned char>(text[n]))) ++n;
    text.remove_prefix(n);
    return n;
}

// Drops one sign at most. A second one stays in front, so "+-1" then fails the digit checks of the
// callers.
void takeSign(std::string_view& text)
{
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
}

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Outside the range 0 to 63 of real digit values, so it cannot be mistaken for one.
constexpr std::uint8_t kNotInAlphabet = 127;

// 256 entries: each byte's 6-bit value in the alphabet, 127 outside it. Built once.
const std::array<std::uint8_t, 256>& base64DecodeTable()
{
    static const auto table = [] {
        std::array<std::uint8_t, 256> t{};
        t.fill(kNotInAlphabet);
        // Stops at 64 because the array also holds the terminating zero, which must stay outside
        // the alphabet.
        for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
        return t;
    }();
    return table;
}

// True when `name`, an entry of an archive, stays inside the folder it is extracted to.
bool isSafeArchiveEntry(const std::string& name)
{
    // A zero byte would cut the name short once it is passed on as a C string, so the name checked
    // and the name opened would differ. Refusing empty names also lets the extraction loop call
    // name.back().
    if (name.empty() || name.find('\0') != std::string::npos || name.find('\\') != std::string::npos)
        return false;
    const std::filesystem::path path(name);
    if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) return false;
    // Compares whole path parts: "a/../b" is refused even though it ends up inside, while a file
    // called "..a" is accepted.
    for (const auto& part : path)
        if (part == "..") return false;
    return true;
}

}  // namespace

// ---- identifiers and digests ---------------------------------------------------------------

std::string KArith::StringWithGUID() { return crypto::uuidString(); }

std::string KArith::ComputeMD5(std::string_view text) { return crypto::md5(text); }

std::string KArith::ComputeSHA(std::string_view text) { return crypto::sha1(text); }

// Hashes the file in pieces, so memory use does not grow with its size. An empty file gives the
// digest of no bytes; nullopt means that it could not be opened or read.
std::optional<std::string> KArith::FileMD5(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The deleter frees the context on every return path.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!in || !ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) {
        ns::logError("ERROR GETTING FILE MD5");
        return std::nullopt;
    }
    char buffer[1024];
    while (in) {
        in.read(buffer, sizeof buffer);
        // The last, short read sets the stream's fail state but still delivers bytes, so the count
        // is used before the loop tests the stream. A 1500-byte file gives 1024, then 476.
        const std::streamsize got = in.gcount();
        if (got > 0) EVP_DigestUpdate(ctx.get(), buffer, static_cast<std::size_t>(got));
    }
    // End of file also stops the loop; only bad() tells a real read error from it.
    if (in.bad()) {
        ns::logError("ERROR GETTING FILE MD5");
        return std::nullopt;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return crypto::hexString(std::span<const std::uint8_t>(digest, length));
}

// Returns the identifier kept in the keychain, creating it on the first call. An empty string
// means that it could not be stored; nothing is cached here, so the next call tries again.
std::string KArith::DeviceID()
{
    // Serialised so that two first calls at once cannot store two different identifiers.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    auto& keychain = crypto::Keychain::defaultKeychain();
    // An empty stored item counts as absent and is replaced.
    if (auto stored = keychain.item(kDeviceIDItem); stored && !stored->empty())
        return std::string(stored->begin(), stored->end());
    const std::string fresh = StringWithGUID();
    if (keychain.setItem(kDeviceIDItem, fresh) != crypto::kKeychainOk) {
        ns::logError("[KArith] device identifier could not be stored");
        return {};
    }
    // Read back instead of returning `fresh`, so that the caller gets what the keychain really
    // holds.
    auto stored = keychain.item(kDeviceIDItem);
    return stored ? std::string(stored->begin(), stored->end()) : std::string();
}

// ---- times ---------------------------------------------------------------------------------

std::string KArith::CurrentTime() { return localTimeFormatter().stringFromDate(ns::Date::now()); }

// Expects a true instant, since the formatter adds the local offset itself. A date from
// UTCToLocalData would have the offset applied twice.
std::string KArith::TimeString(ns::Date date) { return localTimeFormatter().stringFromDate(date); }

// Writes the date as GMT. IsoToUnixTime reads the same form back, to the whole second.
std::string KArith::LocalTimeToProtocalFormat(ns::Date date) { return protocolFormatter().stringFromDate(date); }

std::optional<ns::Date> KArith::IsoToUnixTime(std::string_view text)
{
    // Exactly "yyyyMMdd'T'HH:mm:ss": the date parser alone skips leading blanks and takes fewer
    // digits, so " 0130405T08:30:00" would give the year 13.
    if (text.size() != kProtocolLength) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // Zero marks a position that must hold a digit. Position 8 must be 'T', and 11 and 14 must
        // be ':'. This checks the shape only, not the range of a month or an hour.
        const char literal = i == 8 ? 'T' : (i == 11 || i == 14) ? ':' : '\0';
        if (literal ? text[i] != literal : !digit) return std::nullopt;
    }
    return protocolFormatter().dateFromString(text);
}

// Gives a shifted date, not an instant: in a zone at +08:00, "20130405T08:30:00" becomes a date
// that reads 16:30:00 in GMT.
std::optional<ns::Date> KArith::IsoToLocalTime(std::string_view text)
{
    auto date = IsoToUnixTime(text);
    if (!date) return std::nullopt;
    return UTCToLocalData(*date);
}

namespace {

// Days from 1970-01-01 to the civil date y-m-d (proleptic Gregorian).
std::int64_t karithDaysFromCivil(std::int64_t y, int m, int d)
{
    // Years are counted from March, so that a leap day falls at the end of the year. January and
    // February therefore belong to the year before.
    y -= m <= 2 ? 1 : 0;
    // Division in C++ rounds towards zero, so negative years need the 399 to round down. January
    // of year 0 becomes year -1, which must fall in era -1 with yoe 399, not in era 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // From March, each five months have 31, 30, 31, 30 and 31 days, 153 in all, and the division
    // reproduces that pattern: March starts at day 0, April at 31, May at 61.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 2013-04-05: era 5, yoe 13, doy 35, doe 4783, so 730485 + 4783 - 719468 = 15800.
    return era * 146097 + doe - 719468;
}

// The value of `count` decimal digits at `at` of `text`; -1 when any is not a digit.
int karithDigits(std::string_view text, std::size_t at, std::size_t count)
{
    // Callers ask for two or four digits, so the value cannot overflow an int.
    if (at + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "yyyy-MM-ddTHH:mm:ss[.fff...](Z|+hh:mm|-hh:mm)", checked field by field.
std::optional<ns::Date> karithXmppDateTime(std::string_view text)
{
    constexpr std::size_t kFixed = 19;   // up to the seconds
    // At least one character must follow the seconds, which makes text[19] readable below. The
    // upper bound limits the length of the fraction.
    if (text.size() < kFixed + 1 || text.size() > 64) return std::nullopt;
    const std::array<std::pair<std::size_t, char>, 5> literals{{{4, '-'}, {7, '-'}, {10, 'T'}, {13, ':'}, {16, ':'}}};
    for (const auto& [at, c] : literals) {
        if (text[at] != c) return std::nullopt;
    }
    const int year = karithDigits(text, 0, 4), month = karithDigits(text, 5, 2), day = karithDigits(text, 8, 2);
    const int hour = karithDigits(text, 11, 2), minute = karithDigits(text, 14, 2), second = karithDigits(text, 17, 2);
    // A missing digit came back as -1, so these range checks catch it too. A leap second, written
    // as 60, is refused.
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59) {
        return std::nullopt;
    }
    static constexpr std::array<int, 12> kMonthDays{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The table gives February 29 days; the second test takes the 29th away outside leap years.
    // 2000 is a leap year, 1900 is not.
    if (day > kMonthDays[static_cast<std::size_t>(month - 1)] || (month == 2 && day == 29 && !leap)) return std::nullopt;
    std::size_t at = kFixed;
    double fraction = 0;
    if (text[at] == '.') {
        double scale = 0.1;
        const std::size_t first = ++at;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10) fraction += (text[at] - '0') * scale;
        // A point must be followed by at least one digit.
        if (at == first) return std::nullopt;
    }
    int offset = 0;
    // The zone must end the text exactly. If the fraction ran to the end, both length tests fail
    // before text[at] is read, and the missing zone is refused.
    if (at + 1 == text.size() && text[at] == 'Z') {
        offset = 0;
    } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') && text[at + 3] == ':') {
        const int hours = karithDigits(text, at + 1, 2), minutes = karithDigits(text, at + 4, 2);
        if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return std::nullopt;
        // The sign comes from the character and not from the hours, so that "-00:30" gives -1800.
        offset = (hours * 3600 + minutes * 60) * (text[at] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // The written time is ahead of GMT by the offset, so the offset is subtracted.
    // "2013-04-05T16:30:00+08:00" is 15800 * 86400 + 59400 - 28800 = 1365150600, which is 08:30:00
    // GMT.
    const std::int64_t seconds = karithDaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    return ns::Date(static_cast<double>(seconds) + fraction);
}

}  // namespace

// Accepts both stamp forms. No text fits both, as the first has exactly 17 characters and the
// second at least 20, so the order of the attempts does not change the result.
std::optional<ns::Date> KArith::StampToUnixTime(std::string_view text)
{
    if (auto protocol = IsoToUnixTime(text)) return protocol;
    return karithXmppDateTime(text);
}

std::optional<ns::Date> KArith::StampToLocalTime(std::string_view text)
{
    auto date = StampToUnixTime(text);
    if (!date) return std::nullopt;
    return UTCToLocalData(*date);
}

std::optional<ns::Date> KArith::UTCTimeToLocalTime(std::int64_t seconds)
{
    // Zero stands for "no time", so the first second of 1970 cannot be expressed here.
    if (seconds == 0) return std::nullopt;
    return UTCToLocalData(ns::Date(static_cast<double>(seconds)));
}

// The shift is the local offset at the instant the date stands for, not the offset now: a
// summer date read in winter keeps its summer offset.
ns::Date KArith::UTCToLocalData(ns::Date date)
{
    return date.dateByAddingTimeInterval(ns::TimeZone::local().secondsFromGMTForDate(date));
}

// The reverse: find the instant whose offset, added to it, gives the shifted date. The offset
// at "shifted - offset at shifted" is right except within an offset's width of a change, where
// a second step settles it. A shifted time inside the hour skipped in spring has no instant;
// it comes back at the offset after the change. One in the hour repeated in autumn gives the
// earlier of its two instants.
ns::Date KArith::localDateToUTC(ns::Date date)
{
    const ns::TimeZone local = ns::TimeZone::local();
    const double shifted = date.timeIntervalSince1970();
    // `date` is the shifted value, so its own offset is only a guess; subtracting it lands near
    // the true instant, where the offset is looked up again.
    const int first = local.secondsFromGMTForDate(ns::Date(shifted - local.secondsFromGMTForDate(date)));
    const int second = local.secondsFromGMTForDate(ns::Date(shifted - first));
    if (first == second) return ns::Date(shifted - first);
    // Between the two offsets: prefer the one that maps back onto the shifted date.
    const int third = local.secondsFromGMTForDate(ns::Date(shifted - second));
    // In the hour skipped in spring the two offsets alternate. With a change from 3600 to 7200 at
    // T and a shifted time of T+5400, first is 3600, second 7200 and third 3600, so the larger one
    // is taken and the result is T-1800.
    return ns::Date(shifted - (third == second ? second : std::max(first, second)));
}

ns::Date KArith::localCurrentData() { return UTCToLocalData(ns::Date::now()); }

double KArith::timeInterval()
{
    // The emulated system is always newer than the oldest version that lacked the offset.
    return static_cast<double>(ns::TimeZone::local().secondsFromGMT());
}

// Moves the date by `days` calendar days in the local zone: forward for positive values, back for
// negative ones.
ns::Date KArith::getPreviousDateFromDatewithDayincludeCurDay(ns::Date date, int days, bool includeCurDay)
{
    if (days == 0) return date;
    // The current day counts as one of the days, so the move is one day shorter in either
    // direction: 7 becomes 6, -7 becomes -6, and 1 or -1 leaves the date as it is.
    if (includeCurDay) days += days > 0 ? -1 : 1;
    if (days == 0) return date;

    const std::string zone = ns::TimeZone::local().name();
    icu::UnicodeString zoneId = icu::UnicodeString::fromUTF8(zone);
    UErrorCode status = U_ZERO_ERROR;
    // A calendar is used because a local day may last 23 or 25 hours: moving by calendar days
    // keeps the clock time where adding 86400 seconds would shift it. The length is passed because
    // getBuffer does not promise a terminating zero.
    UCalendar* cal = ucal_open(zoneId.getBuffer(), zoneId.length(), "en_US_POSIX", UCAL_GREGORIAN, &status);
    if (U_FAILURE(status) || !cal) return date.dateByAddingTimeInterval(days * 86400.0);
    // ICU counts in milliseconds, ns::Date in seconds. ICU calls do nothing once `status` holds a
    // failure, so one check after the calendar is closed covers all three.
    ucal_setMillis(cal, date.timeIntervalSince1970() * 1000.0, &status);
    ucal_add(cal, UCAL_DATE, days, &status);
    const UDate moved = ucal_getMillis(cal, &status);
    ucal_close(cal);
    if (U_FAILURE(status)) return date.dateByAddingTimeInterval(days * 86400.0);
    return ns::Date(moved / 1000.0);
}

// ---- text ----------------------------------------------------------------------------------

// The five XML entities, then the carriage return as a character reference, in the order
// escaping replaces them; unescaping replaces them in the same order, "&amp;" first, so that
// "&amp;lt;" comes back as "<". A reader turns a written "\r\n" or lone "\r" into "\n" (in
// attribute values into a space); only the reference brings the carriage return through.
constexpr std::pair<std::string_view, std::string_view> kXmlEntities[] = {
    {"&", "&amp;"}, {"'", "&apos;"}, {">", "&gt;"}, {"<", "&lt;"}, {"\"", "&quot;"}, {"\r", "&#13;"},
};

// Escapes for XML, not for URLs. "&" has to be replaced first: after "<" had become "&lt;", a
// later pass over "&" would turn it into "&amp;lt;".
std::string KArith::URLEncode(std::string_view text)
{
    std::string out(text);
    for (const auto& [plain, entity] : kXmlEntities) out = replaceAll(std::move(out), plain, entity);
    return out;
}

// Undoes the six XML entities of the table; percent sequences and other character references stay
// as they are.
std::string KArith::URLDecode(std::string_view text)
{
    std::string out(text);
    for (const auto& [plain, entity] : kXmlEntities) out = replaceAll(std::move(out), entity, plain);
    return out;
}

// Percent-encodes byte by byte, so a UTF-8 "é" becomes "%C3%A9". "%" is itself escaped, so text
// must pass through once only: "%20" would become "%2520".
std::string KArith::escapedURLString(std::string_view text)
{
    static constexpr std::string_view kReserved = " \"#%&()+,/:;<=>?@\\|";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        // The smallest byte escaped is the space, 0x20, so the hexadecimal form always has two
        // digits, as a percent sequence needs.
        if (byte >= 0x80 || kReserved.find(ch) != std::string_view::npos)
            out += fmt::format("%{:X}", byte);
        else
            out += ch;
    }
    return out;
}

// Splits at the first "@"; whatever follows it, later "@" signs included, goes to `cid`. Either
// pointer may be null when that part is not wanted. On an empty JID both targets are left
// untouched.
bool KArith::getIDFromJIDUIDCID(std::string_view jid, std::string* uid, std::string* cid)
{
    if (jid.empty()) return false;
    const std::size_t at = jid.find('@');
    // A JID without "@" is all user id, with no company part.
    if (uid) *uid = std::string(jid.substr(0, at));
    if (cid) *cid = at == std::string_view::npos ? std::string() : std::string(jid.substr(at + 1));
    return true;
}

// Returns the whole text in Latin letters without tone marks, not just a first letter: "中" becomes
// "zhong". If the transform could not be built, the text comes back without transliteration.
std::string KArith::firstLatter(std::string_view text)
{
    // Building the transform is costly and using it is not thread-safe: one shared instance
    // behind a lock.
    static std::mutex mutex;
    static std::unique_ptr<icu::Transliterator> transform = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
            "Han-Latin; NFD; [:Nonspacing Mark:] Remove; NFC", UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(t) : nullptr;
    }();
    icu::UnicodeString ustr = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (transform) transform->transliterate(ustr);
    }
    std::string out;
    ustr.toUTF8String(out);
    return out;
}

// Tests the form only, not the range: a number too long for any integer type passes. Outer blanks
// and one sign are allowed; "", "-" and "1 2" are refused.
bool KArith::isPureInt(std::string_view text)
{
    text = trimSpaces(text);
    takeSign(text);
    // The order matters: takeDigits shortens `text`, and only then does empty() tell whether
    // anything was left over.
    return takeDigits(text) > 0 && text.empty();
}

// Accepts a decimal number with an optional exponent: "5.", ".5" and "1e-3" pass, while ".", "e5"
// and "1e" do not.
bool KArith::isPureFloat(std::string_view text)
{
    text = trimSpaces(text);
    takeSign(text);
    // Digits on both sides of the point are added up, because one on either side is enough.
    std::size_t digits = takeDigits(text);
    if (!text.empty() && text.front() == '.') {
        text.remove_prefix(1);
        digits += takeDigits(text);
    }
    if (digits == 0) return false;
    if (!text.empty() && (text.front() == 'e' || text.front() == 'E')) {
        text.remove_prefix(1);
        takeSign(text);
        if (takeDigits(text) == 0) return false;
    }
    return text.empty();
}

// The unit changes at powers of 1000 but the division uses powers of 1024, so values just past a
// threshold show less than one: 1000 gives "0.9K", 999999 gives "976.5K" and 1000000 gives "0.9M".
// Negative sizes are shown as "0B".
std::string KArith::formatedWithByte(std::int64_t bytes)
{
    if (bytes < 0) bytes = 0;
    // Single precision, one decimal rounded down, as the size texts have always been shown.
    auto oneDecimal = [](std::int64_t value, float unit) {
        const float quotient = static_cast<float>(value) / unit;
        return std::floor(quotient * 10.0f) / 10.0f;
    };
    if (bytes < 1000) return fmt::format("{}B", bytes);
    if (bytes < 1000000) return fmt::format("{:.1f}K", oneDecimal(bytes, 1024.0f));
    if (bytes < 1000000000) return fmt::format("{:.1f}M", oneDecimal(bytes, 1048576.0f));
    return fmt::format("{:.1f}G", oneDecimal(bytes, 1073741824.0f));
}

// ---- data and files ------------------------------------------------------------------------

std::string KArith::base64Encoding(const Bytes& data)
{
    return base64Encoding(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::string KArith::base64Encoding(std::string_view data)
{
    std::string out;
    // Each group of three bytes, a partial last one included, takes four characters.
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(data[k]); };
    for (; i + 3 <= data.size(); i += 3) {
        const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += kBase64Alphabet[v & 63];
    }
    const std::size_t rest = data.size() - i;
    // One byte left over gives two characters and two pad signs: "M" is 0x4D, whose bits split
    // into 19 and 16, giving "TQ==".
    if (rest == 1) {
        const unsigned v = byte(i) << 16;
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8);
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// White space and "=" are skipped wherever they stand, so padding is optional: "TQ" and "TQ=="
// both give "M". Any other character outside the alphabet makes the whole text fail.
std::optional<KArith::Bytes> KArith::dataWithBase64EncodedString(std::string_view text)
{
    const auto& table = base64DecodeTable();
    Bytes out;
    out.reserve((text.size() + 3) / 4 * 3);
    unsigned accumulator = 0;
    int pending = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) return std::nullopt;  // not ASCII
        if (std::isspace(c) || c == '=') continue;
        const std::uint8_t value = table[c];
        if (value == kNotInAlphabet) return std::nullopt;
        accumulator = (accumulator << 6) | value;
        if (++pending == 4) {
            // Four digits make 24 bits; each cast keeps the low eight of the shifted value.
            out.push_back(static_cast<std::uint8_t>(accumulator >> 16));
            out.push_back(static_cast<std::uint8_t>(accumulator >> 8));
            out.push_back(static_cast<std::uint8_t>(accumulator));
            accumulator = 0;
            pending = 0;
        }
    }
    // A single digit left over carries six bits, too few for a byte.
    if (pending == 1) return std::nullopt;
    // Two digits hold 12 bits, of which the top eight are the byte: for "TQ", 19 * 64 + 16 = 1232,
    // and 1232 >> 4 = 77, "M". Three digits hold 18 bits, giving two bytes with two bits dropped.
    if (pending == 2) {
        out.push_back(static_cast<std::uint8_t>(accumulator >> 4));
    } else if (pending == 3) {
        out.push_back(static_cast<std::uint8_t>(accumulator >> 10));
        out.push_back(static_cast<std::uint8_t>(accumulator >> 2));
    }
    return out;
}

namespace {
// Relaxed order is enough for it, as the number stands alone and no other data is published with
// it. A change applies to calls that start afterwards, because each unpacking method copies the
// limit once.
std::atomic<std::uint64_t> maxInflated{KArith::kDefaultMaxInflatedBytes};
}  // namespace

std::uint64_t KArith::maxInflatedBytes() { return maxInflated.load(std::memory_order_relaxed); }

void KArith::setMaxInflatedBytes(std::uint64_t bytes) { maxInflated.store(bytes, std::memory_order_relaxed); }

// Inflates one zlib or gzip stream held in memory. Empty input gives empty output; a damaged or
// truncated stream, or one past the limit, gives nullopt and no partial data.
std::optional<KArith::Bytes> KArith::unCompressZipData(const Bytes& data)
{
    if (data.empty()) return data;
    // At least 1, so that the buffer still grows for a one-byte input.
    const std::size_t half = std::max<std::size_t>(data.size() / 2, 1);
    Bytes out(data.size() + half);

    z_stream stream{};
    stream.next_in = const_cast<Bytes::value_type*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    // 47 is 15, the largest window, plus 32, which makes zlib detect the header kind by itself.
    if (inflateInit2(&stream, 47) != Z_OK) return std::nullopt;  // zlib or gzip header

    const std::uint64_t limit = maxInflatedBytes();
    bool done = false;
    while (!done) {
        // inflate needs free room to go on, so a full buffer grows first. For 100 bytes of input
        // it starts at 150 and grows by 50. The output pointer is set again in each round because
        // resize may move the buffer.
        if (stream.total_out >= out.size()) out.resize(out.size() + half);
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
        const int status = inflate(&stream, Z_SYNC_FLUSH);
        // Tested before the status, so that a stream that ends in this same round but is over the
        // limit is refused too.
        if (stream.total_out > limit) {
            ns::logError("[KArith] inflated data exceeds the limit of {} bytes", limit);
            inflateEnd(&stream);
            return std::nullopt;
        }
        if (status == Z_STREAM_END) {
            done = true;
        } else if (status != Z_OK) {
            // Includes Z_BUF_ERROR with all input used: a truncated stream.
            inflateEnd(&stream);
            return std::nullopt;
        }
    }
    if (inflateEnd(&stream) != Z_OK) return std::nullopt;
    // Cuts off the unused end of the buffer.
    out.resize(stream.total_out);
    return out;
}

// Goes through the archive twice: first to check names and declared sizes, then to write. A
// failure in the second pass stops the extraction, and files already written stay in the folder.
bool KArith::unzipFiletoPath(const std::string& archivePath, const std::string& folder)
{
    unzFile zip = unzOpen64(archivePath.c_str());
    if (!zip) return false;
    // Closes the archive on every return path.
    auto closeZip = std::unique_ptr<void, int (*)(unzFile)>(zip, unzClose);

    // Running total kept by currentName. Only the first pass compares it with the limit; the
    // second adds to it again without reading it.
    std::uint64_t declared = 0;
    auto currentName = [&](std::string& name) {
        unz_file_info64 info{};
        char buffer[4096];
        if (unzGetCurrentFileInfo64(zip, &info, buffer, sizeof buffer, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        // The name must leave room for its terminating zero, so one of 4096 bytes or more counts
        // as a failure.
        if (info.size_filename >= sizeof buffer) return false;
        name.assign(buffer, info.size_filename);
        declared += info.uncompressed_size;
        return true;
    };

    // First pass: every entry must stay inside the folder, and the whole must fit the limit, or
    // nothing is extracted.
    const std::uint64_t limit = maxInflatedBytes();
    std::string name;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        if (!currentName(name) || !isSafeArchiveEntry(name)) {
            ns::logError("[KArith] zip archive refused: an entry leaves the target folder");
            return false;
        }
        if (declared > limit) {
            ns::logError("[KArith] zip archive refused: it expands beyond {} bytes", limit);
            return false;
        }
    }

    const std::filesystem::path root(folder);
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    if (ec) return false;

    bool ok = true;
    std::uint64_t written = 0;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK && ok; rc = unzGoToNextFile(zip)) {
        if (!currentName(name)) return false;
        const std::filesystem::path target = root / name;
        // A trailing slash marks a folder entry, which has no content to write.
        if (name.back() == '/') {
            std::filesystem::create_directories(target, ec);
            ok = !ec;
            continue;
        }
        // An archive need not list a folder before the files in it, so the parent is created here
        // as well.
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec || unzOpenCurrentFile(zip) != UNZ_OK) return false;
        // Replace, never write through, whatever is at the target (a link included).
        std::filesystem::remove(target, ec);
        std::FILE* out = std::fopen(target.c_str(), "wb");
        if (!out) {
            unzCloseCurrentFile(zip);
            return false;
        }
        char buffer[16384];
        int got = 0;
        // The declared sizes may lie: the bytes really written count against the limit too.
        while ((got = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) {
            written += static_cast<std::uint64_t>(got);
            if (written > limit ||
                std::fwrite(buffer, 1, static_cast<std::size_t>(got), out) != static_cast<std::size_t>(got)) {
                // Marks the entry as failed and leaves the loop, so that the file and the entry
                // are still closed below.
                got = -1;
                break;
            }
        }
        // Buffered bytes are written out here, so a full disk may show up only at this point.
        if (std::fclose(out) != 0) got = -1;
        // unzCloseCurrentFile checks the entry's CRC.
        if (unzCloseCurrentFile(zip) != UNZ_OK || got < 0) ok = false;
    }
    return ok;
}

// ---- device --------------------------------------------------------------------------------

std::string KArith::DeviceSystemVersion() { return "8.0"; }

int KArith::DeviceSystemMajorVersion()
{
    // atoi stops at the point, so "8.0" gives 8.
    static const int major = std::atoi(DeviceSystemVersion().c_str());
    return major;
}

// Returns -1 when the free space cannot be found out, which keeps that case apart from a full
// disk, 0.
std::int64_t KArith::freeDiskSpaceInBytes()
{
    const auto root = ns::FileManager::defaultManager().dataRoot();
    std::error_code ec;
    // The data folder may not exist yet, so the search climbs to the nearest parent that does and
    // asks about the space there.
    std::filesystem::path probe = root;
    while (!probe.empty() && !std::filesystem::exists(probe, ec)) probe = probe.parent_path();
    const auto space = probe.empty() ? std::nullopt : ns::FileManager::defaultManager().spaceForPath(probe);
    if (!space) return -1;
    // Capped before the conversion, so that a huge unsigned value cannot turn negative and look
    // like the error result.
    return static_cast<std::int64_t>(std::min<std::uint64_t>(space->free, INT64_MAX));
}
