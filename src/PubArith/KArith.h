#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Date.h"

// Stateless helpers used by every layer: identifiers and digests, base64, protocol and local
// times, XML and URL escaping, zlib inflation, zip extraction, the device identifier and
// storage figures. Every method may be called from any thread.
//
// Local-shifted dates: the system keeps dates in memory as the instant plus the local zone's
// offset from GMT at that instant (daylight saving included), so that a date keeps its wall
// time after a clock change. UTCToLocalData / localDateToUTC are the one pair that adds and
// removes that shift; nothing else re-derives it.
//
// The protocol time format is the 17-character "yyyyMMdd'T'HH:mm:ss" in GMT.
class KArith {
public:
    using Bytes = std::vector<std::uint8_t>;

    // ---- identifiers and digests ----
    // A new UUID, upper-case, 8-4-4-4-12.
    static std::string StringWithGUID();
    // MD5 / SHA-1 of the text's UTF-8 bytes as lower-case hex.
    static std::string ComputeMD5(std::string_view text);
    static std::string ComputeSHA(std::string_view text);
    // MD5 of a file's content as lower-case hex; nullopt (and a system-log line) when the file
    // cannot be opened or read.
    static std::optional<std::string> FileMD5(const std::string& path);
    // The device identifier: the keychain item "KJUUID", created with a new UUID on first use.
    // Empty when the keychain can neither give nor keep one.
    static std::string DeviceID();

    // ---- times ----
    static std::string CurrentTime();                 // now, "yyyy-MM-dd HH:mm:ss", local zone
    static std::string TimeString(ns::Date date);     // the date, same format, local zone
    static std::string LocalTimeToProtocalFormat(ns::Date date);  // protocol format, GMT
    // The instant a protocol-format text denotes in GMT; nullopt unless exactly 17 characters
    // of that form (digits, "T" and ":" in their places) that parse.
    static std::optional<ns::Date> IsoToUnixTime(std::string_view text);
    // As IsoToUnixTime, local-shifted.
    static std::optional<ns::Date> IsoToLocalTime(std::string_view text);
    // The instant a server's time stamp denotes: the protocol format (GMT), or the XMPP date-time
    // form "yyyy-MM-dd'T'HH:mm:ss" with optional fractions of a second and a zone ("Z" or
    // "+hh:mm"/"-hh:mm", required), as "urn:xmpp:delay" stamps carry. Nullopt for anything else,
    // a field out of range (month 13, 30 February, hour 24) included.
    static std::optional<ns::Date> StampToUnixTime(std::string_view text);
    // As StampToUnixTime, local-shifted.
    static std::optional<ns::Date> StampToLocalTime(std::string_view text);
    // Seconds since 1970 (GMT) as a local-shifted date; nullopt for 0.
    static std::optional<ns::Date> UTCTimeToLocalTime(std::int64_t seconds);
    static ns::Date UTCToLocalData(ns::Date date);    // date + local offset at that instant
    static ns::Date localDateToUTC(ns::Date date);    // the instant whose shifted form is date
    static ns::Date localCurrentData();               // now + local offset
    // The local zone's current offset from GMT in whole seconds.
    static double timeInterval();
    // The date moved by `days` calendar days (local zone); with includeCurDay, one day less
    // far in the direction of the move. 0 days leaves the date unchanged.
    static ns::Date getPreviousDateFromDatewithDayincludeCurDay(ns::Date date, int days, bool includeCurDay);

    // ---- text ----
    // XML escaping (despite the name): & ' > < " in that order, then a carriage return as
    // "&#13;" (a reader keeps it, where it turns a written one into "\n").
    static std::string URLEncode(std::string_view text);
    // The reverse, in the order &amp; &apos; &gt; &lt; &quot; &#13;.
    static std::string URLDecode(std::string_view text);
    // Percent-encoding of UTF-8 bytes >= 0x80 and of  "#%&()+,/:;<=>?@\| as %XX (upper-case).
    static std::string escapedURLString(std::string_view text);
    // Splits a JID at its first "@" into user id and company id (each out-parameter optional).
    // false for an empty JID.
    static bool getIDFromJIDUIDCID(std::string_view jid, std::string* uid, std::string* cid);
    // The whole text transliterated from Han characters to Latin letters, tone marks removed.
    static std::string firstLatter(std::string_view text);
    static bool isPureInt(std::string_view text);
    static bool isPureFloat(std::string_view text);
    // A size text: "999B", "0.9K", "1.4M", "2.0G" (one decimal, rounded down).
    static std::string formatedWithByte(std::int64_t bytes);

    // ---- data and files ----
    static std::string base64Encoding(const Bytes& data);
    static std::string base64Encoding(std::string_view data);
    // Decodes base64, skipping white space and "=" anywhere; nullopt for a character outside
    // the alphabet, a non-ASCII text or a dangling single character.
    static std::optional<Bytes> dataWithBase64EncodedString(std::string_view text);
    // The most bytes one inflation or one archive may expand to (the largest organisation
    // document or archive the client accepts): 256 MiB unless set. A setting of the process,
    // read by every inflating call on any thread.
    static constexpr std::uint64_t kDefaultMaxInflatedBytes = 256ull * 1024 * 1024;
    static std::uint64_t maxInflatedBytes();
    static void setMaxInflatedBytes(std::uint64_t bytes);
    // Inflates zlib- or gzip-wrapped data; empty input comes back unchanged; nullopt for a
    // corrupt or truncated stream and for one that expands beyond maxInflatedBytes().
    static std::optional<Bytes> unCompressZipData(const Bytes& data);
    // Extracts every entry of a zip archive into the folder, replacing existing files. Refuses
    // the whole archive, extracting nothing, when any entry would land outside the folder or
    // the entries declare more than maxInflatedBytes() in all; stops with false when they
    // expand beyond it while being extracted.
    static bool unzipFiletoPath(const std::string& archivePath, const std::string& folder);

    // ---- device ----
    // The emulated system's version and its major number (one platform version, 8.0).
    static std::string DeviceSystemVersion();
    static int DeviceSystemMajorVersion();
    // Free bytes (blocks reserved for the superuser included) of the file system holding the
    // data root, as the file manager reports them (a test may play a full disk there); -1 when
    // they cannot be read.
    static std::int64_t freeDiskSpaceInBytes();

    // The keychain identifier of the device identifier item.
    static constexpr std::string_view kDeviceIDItem = "KJUUID";
};
