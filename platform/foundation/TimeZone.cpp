#include "platform/foundation/TimeZone.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace ns {

namespace {

constexpr std::string_view kZoneInfoDir = "zoneinfo/";

icu::UnicodeString zoneIdToUnicode(std::string_view s)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

// True when the zone database knows the identifier (system zones and "GMT+hh:mm" forms).
bool isKnownZone(std::string_view id)
{
    if (id.empty() || id.size() > 256) return false;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString canonical;
    icu::TimeZone::getCanonicalID(zoneIdToUnicode(id), canonical, status);
    return U_SUCCESS(status);
}

// "Asia/Shanghai" from "/usr/share/zoneinfo/Asia/Shanghai" (also under posix/ or right/);
// empty when the path is not inside a zoneinfo tree.
std::string zoneIdFromPath(std::string_view path)
{
    const auto pos = path.rfind(kZoneInfoDir);
    if (pos == std::string_view::npos) return {};
    std::string_view id = path.substr(pos + kZoneInfoDir.size());
    for (std::string_view prefix : {std::string_view("posix/"), std::string_view("right/")})
        if (id.starts_with(prefix)) id.remove_prefix(prefix.size());
    return std::string(id);
}

// A fixed-offset identifier ("GMT+08:00") from the C library's offset now. Used when the
// C library follows a rule the zone database has no name for.
std::string offsetZoneIdFromLibc()
{
    ::tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr) return "GMT";
    long offset = local.tm_gmtoff;
    const char sign = offset < 0 ? '-' : '+';
    offset = std::labs(offset);
    char buf[32];
    std::snprintf(buf, sizeof buf, "GMT%c%02ld:%02ld", sign, offset / 3600, (offset % 3600) / 60);
    return buf;
}

// The identifier named by the TZ value, or empty when the database does not know it.
std::string zoneIdFromTzValue(std::string_view tz)
{
    if (tz.starts_with(':')) tz.remove_prefix(1);
    std::string id = tz.starts_with('/') ? zoneIdFromPath(tz) : std::string(tz);
    return isKnownZone(id) ? id : std::string();
}

// The identifier of the zone the C library uses now: TZ when set, else the system's
// /etc/localtime (or /etc/timezone).
std::string resolveLocalZoneId()
{
    if (const char* tz = std::getenv("TZ")) {
        // The C library treats an empty TZ as UTC.
        if (*tz == '\0') return "UTC";
        std::string id = zoneIdFromTzValue(tz);
        return id.empty() ? offsetZoneIdFromLibc() : id;
    }
    char link[512];
    const ssize_t n = ::readlink("/etc/localtime", link, sizeof link - 1);
    if (n > 0) {
        std::string id = zoneIdFromPath(std::string_view(link, static_cast<std::size_t>(n)));
        if (isKnownZone(id)) return id;
    }
    std::ifstream file("/etc/timezone");
    std::string line;
    if (file && std::getline(file, line) && isKnownZone(line)) return line;
    return offsetZoneIdFromLibc();
}

// Bumped by TimeZone::resetLocal(); each thread re-resolves its local zone when it sees a new
// value. Starts at 1 so that a thread's empty cache (generation 0) is always stale.
std::atomic<std::uint64_t> localGeneration{1};

// The local zone as this thread last resolved it.
struct LocalZone {
    std::uint64_t generation = 0;
    std::string id;
};

const std::string& currentLocalZoneId()
{
    thread_local LocalZone local;
    const std::uint64_t generation = localGeneration.load(std::memory_order_acquire);
    if (local.generation != generation) {
        local.id = resolveLocalZoneId();
        local.generation = generation;
    }
    return local.id;
}

// The ICU zone for an identifier, kept per thread for the next call with the same zone.
const icu::TimeZone& icuZone(const std::string& id)
{
    thread_local std::string cachedId;
    thread_local std::unique_ptr<icu::TimeZone> cached;
    if (!cached || cachedId != id) {
        cached.reset(icu::TimeZone::createTimeZone(zoneIdToUnicode(id)));
        if (!cached) cached.reset(icu::TimeZone::getGMT()->clone());
        cachedId = id;
    }
    return *cached;
}

}  // namespace

TimeZone TimeZone::local()
{
    return TimeZone(std::string());
}

TimeZone TimeZone::gmt()
{
    return TimeZone("GMT");
}

std::optional<TimeZone> TimeZone::named(std::string_view identifier)
{
    if (!isKnownZone(identifier)) return std::nullopt;
    return TimeZone(std::string(identifier));
}

void TimeZone::resetLocal()
{
    localGeneration.fetch_add(1, std::memory_order_acq_rel);
}

std::string TimeZone::name() const
{
    return isLocal() ? currentLocalZoneId() : id_;
}

int TimeZone::secondsFromGMT() const
{
    return secondsFromGMTForDate(Date::now());
}

int TimeZone::secondsFromGMTForDate(Date date) const
{
    const icu::TimeZone& zone = icuZone(isLocal() ? currentLocalZoneId() : id_);
    const double seconds = date.timeIntervalSince1970();
    if (!std::isfinite(seconds)) return zone.getRawOffset() / 1000;
    int32_t rawOffset = 0;
    int32_t dstOffset = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone.getOffset(seconds * 1000.0, false, rawOffset, dstOffset, status);
    if (U_FAILURE(status)) return zone.getRawOffset() / 1000;
    return (rawOffset + dstOffset) / 1000;
}

}  // namespace ns
