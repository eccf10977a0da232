#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Date.h"

namespace ns {

// A time zone: GMT, a named zone ("Asia/Shanghai", "America/New_York") or the local zone.
//
// The local zone is not fixed when the object is made: it is resolved from the C library's
// setting (TZ, else /etc/localtime) on first use and kept until resetLocal() says the setting
// changed, so that the many date conversions of a page of messages do not re-read the
// environment each time. A process that changes TZ (setenv + tzset) calls resetLocal(); the
// next call on any thread sees the new zone. A plain value; copy it across threads.
class TimeZone {
public:
    // The zone the process runs in, resolved at each use.
    static TimeZone local();
    // Greenwich, offset 0, no daylight saving; its name is "GMT".
    static TimeZone gmt();
    // A zone by its identifier ("Asia/Shanghai", "UTC", "GMT+08:00"); nullopt when the
    // identifier is unknown to the zone database.
    static std::optional<TimeZone> named(std::string_view identifier);
    // Forgets the resolved local zone: the next use reads the C library's setting again.
    static void resetLocal();

    bool isLocal() const { return id_.empty(); }

    // The zone's identifier. For the local zone, the identifier in effect now; when the
    // C library's setting names no zone the database knows (a POSIX rule such as "CST-8"),
    // a fixed-offset identifier "GMT+hh:mm" built from the C library's current offset.
    std::string name() const;

    // Offset from GMT in seconds (east positive, daylight saving included) now, and at the
    // given instant. A non-finite date gives the zone's standard offset.
    int secondsFromGMT() const;
    int secondsFromGMTForDate(Date date) const;

    bool operator==(const TimeZone&) const = default;

private:
    explicit TimeZone(std::string id) : id_(std::move(id)) {}

    std::string id_;  // empty for the local zone
};

}  // namespace ns
