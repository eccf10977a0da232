#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Date.h"

// The storage form of dates, used by every table operation. In memory a date is local-shifted
// (the instant plus the local zone's current offset, KArith); in the database it is the UTC
// text "yyyy-MM-dd HH:mm:ss +0000".

// A shifted date as stored text; nullopt in, nullopt out.
std::optional<std::string> LocalDateToUTC(std::optional<ns::Date> date);

// Stored text back to a shifted date; nullopt in, nullopt out. Text that does not parse counts
// as 0 seconds, giving 1970-01-01 00:00:00 plus the current offset.
std::optional<ns::Date> UTCToLocalDate(const std::optional<std::string>& text);

// An instant (unshifted, e.g. Date::now()) in the same stored text form.
std::string DBStoredTextOfInstant(ns::Date instant);
// The current instant in that form.
inline std::string DBStoredTextOfNow() { return DBStoredTextOfInstant(ns::Date::now()); }
