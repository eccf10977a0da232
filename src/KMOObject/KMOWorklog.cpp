/*
 * Supplies the out-of-line part of the work-log model and its date arithmetic. The three date
 * methods read a stored date that may be absent and compare it with the caller's date as a span of
 * seconds, without consulting a calendar or time zone.
 */
#include "KMOObject/KMOWorklog.h"

#include <cmath>
#include <limits>

// The base has no fields, so it pairs with NS_OBJECT; the classes below pass the list their header
// gave to NS_FIELDS.
NS_OBJECT_IMPL(KMOWorklogBase)
NS_FIELDS_IMPL(KMOWorklogObject, KMOWorklogObject_FIELDS)
NS_FIELDS_IMPL(KMOWorklogPlan, KMOWorklogPlan_FIELDS)
NS_FIELDS_IMPL(KMOWorklogSegment, KMOWorklogSegment_FIELDS)
NS_FIELDS_IMPL(KMOWorklogSummary, KMOWorklogSummary_FIELDS)
NS_FIELDS_IMPL(KMOWorklogSupplement, KMOWorklogSupplement_FIELDS)
NS_FIELDS_IMPL(KMOWorklogReview, KMOWorklogReview_FIELDS)
NS_FIELDS_IMPL(KMOWorklogDate, KMOWorklogDate_FIELDS)
NS_FIELDS_IMPL(KMOWorklogList, KMOWorklogList_FIELDS)
NS_FIELDS_IMPL(KMOWorklogCfg, KMOWorklogCfg_FIELDS)
NS_FIELDS_IMPL(KMOWorklogReviewedUser, KMOWorklogReviewedUser_FIELDS)
NS_FIELDS_IMPL(KMOWorklogReviewedUserList, KMOWorklogReviewedUserList_FIELDS)
NS_FIELDS_IMPL(KMOWorklogUnReadMsg, KMOWorklogUnReadMsg_FIELDS)
NS_FIELDS_IMPL(KMOWorklogBGImage, KMOWorklogBGImage_FIELDS)
NS_FIELDS_IMPL(KMOWorklogDownDateInfo, KMOWorklogDownDateInfo_FIELDS)

namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr std::int64_t kWholeSecondsPerDay = 86400;
// Just under 2^63 (about 9.22e18), so a double inside this limit converts to int64 without
// overflow.
constexpr double kLimitSeconds = 9.2e18;

}  // namespace

std::int32_t KMOWorklogPlan::remainDays(const ns::Date& date) const
{
    const KMODate& estimated = estimatedTime();
    const double interval = estimated ? estimated->timeIntervalSinceDate(date) : 0.0;
    // Whole seconds toward zero, then a quotient rounded up when a part of a day remains.
    // An interval beyond the int64 range (only from absurd dates) is held at its ends.
    std::int64_t seconds = 0;
    if (interval >= kLimitSeconds) {
        seconds = std::numeric_limits<std::int64_t>::max();
    } else if (interval <= -kLimitSeconds) {
        seconds = std::numeric_limits<std::int64_t>::min();
    } else if (!std::isnan(interval)) {
        // NaN fails both comparisons above and must not be cast, so it leaves the count at 0.
        seconds = static_cast<std::int64_t>(interval);
    }
    // 90000 s gives 1 + 1 = 2 days; -90000 s gives -1, because a negative remainder adds nothing;
    // 0.5 s was already cut to 0 and gives 0.
    const std::int64_t days = seconds / kWholeSecondsPerDay + (seconds % kWholeSecondsPerDay > 0 ? 1 : 0);
    return static_cast<std::int32_t>(days);
}

bool KMOWorklogDate::isToday(const ns::Date& date) const
{
    const KMODate& day = logDate();
    if (!day) return false;
    const double interval = date.timeIntervalSinceDate(*day);
    // Half-open range: 86399 s after logDate is inside, 86400 s belongs to the next day.
    return interval >= 0.0 && interval < kSecondsPerDay;
}

bool KMOWorklogDate::isDispDay(const ns::Date& date) const
{
    const KMODate& day = logDate();
    return day && date.timeIntervalSinceDate(*day) == 0.0;
}
