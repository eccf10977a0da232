// The work-log model objects: the defaults that are easy to get wrong and the four derived
// answers, at the edges of their intervals.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "JsonSerializer/MgtClassList.h"
#include "KMOObject/KMOWorklogDraft.h"
#include "platform/foundation/ClassRegistry.h"

namespace {

struct DefaultCase {
    const char* className;
    const char* key;
    std::int64_t value;
};

// Constructor values that differ from zero, or that a subclass constructor changes, or that a
// wire body of the same name holds differently.
constexpr DefaultCase kDefaults[] = {
    {"KMOWorklogCfg", "plan", 140},
    {"KMOWorklogCfg", "logSegment", 500},
    {"KMOWorklogCfg", "summary", 5000},
    {"KMOWorklogCfg", "supplementEnabled", 1},
    {"KMOWorklogCfg", "supplement", 500},
    {"KMOWorklogCfg", "review", 500},
    {"KMOWorklogCfg", "voiceReview", 60},
    {"KMOWorklogCfg", "fileSize", 20},
    {"KMOWorklogCfg", "totalStorage", -1},
    {"KMOWorklogCfg", "consumeSpace", -1},
    {"KMOWorklogCfg", "freeSpace", -1},
    {"KMOWorklogDate", "haveWorklog", 1},
    {"KMOWorklogReviewedUser", "awoke", 1},
    {"KMOWorklogDraftPlan", "worklogType", 10},
    {"KMOWorklogDraftSegment", "worklogType", 20},
    {"KMOWorklogDraftSummary", "worklogType", 30},
    {"KMOWorklogDraftSupplement", "worklogType", 40},
    {"KMOWorklogDraftReview", "worklogType", 60},
    {"KMOWorklogFTTask", "worklogType", 0},
    {"KMOWorklogAttachment", "fileObjType", 0},
    {"KMOWorklogAttachment_Image", "fileObjType", 2},
    {"KMOWorklogAttachment_Voice", "fileObjType", 3},
    {"KMPWorklogCfg_WordLimit", "logSegment", 5000},
    {"KMPWorklogCfg_FileLimit", "file_size", 5},
    {"KMPWorklogSetMsgRead_RT", "worklog", 500},
    {"KMPWorklogReviewedUserList_RT", "page_max", 100},
    {"KMPWorklogReviewedUserList_RT", "page_no", 1},
    {"KMPWorklogSetReviewAwoke", "new_awoke", 1},
    {"KMPENC_UserInfo", "relat_type", 1},
    {"KMPENC_CorpInfo", "relat_type", 0},
    {"KMPMWebContactList", "total", 0},
};

}  // namespace

TEST(WorklogModel, NewObjectsHoldTheirOwnDefaults)
{
    registerMgtClasses();
    for (const DefaultCase& c : kDefaults) {
        SCOPED_TRACE(std::string(c.className) + "." + c.key);
        const auto object = ns::ClassRegistry::shared().create(c.className);
        ASSERT_NE(object, nullptr);
        const ns::Value value = object->valueForKey(c.key);
        ASSERT_TRUE(value.isNumber());
        EXPECT_EQ(value.intValue(), c.value);
    }
    // Lists start empty, not absent; the day and the file start absent.
    const KMOWorklogList day;
    EXPECT_TRUE(day.planList().empty() && day.worklogDateList().empty() && day.summaryAttachList().empty());
    EXPECT_EQ(day.logDate(), nullptr);
    EXPECT_EQ(KMOWorklogFTTask().fileInfo(), nullptr);
    EXPECT_TRUE(KMOWorklogUnReadMsg().unreadMsgDateList().empty());
}

namespace {

constexpr double kDayStart = 1418515200.0;  // 2014-12-14 00:00 GMT

struct DayCase {
    double offset;  // seconds from logDate to the date asked about
    bool today;
    bool dispDay;
};

constexpr DayCase kDayCases[] = {
    {0.0, true, true},
    {1.0, true, false},
    {86399.5, true, false},
    {86400.0, false, false},
    {-1.0, false, false},
};

struct RemainCase {
    double interval;  // estimatedTime minus the date asked about
    std::int32_t days;
};

// A begun day counts whole, toward positive infinity, after the fraction of a second is dropped.
constexpr RemainCase kRemainCases[] = {
    {1.0, 1},          {0.9, 0},         {86400.0, 1},      {86401.0, 2},        {-1.0, 0},
    {-86399.0, 0},     {-86400.0, -1},   {-129600.0, -1},   {-172800.0, -2},     {-0.9, 0},
};

}  // namespace

TEST(WorklogModel, DayAnswersWhetherADateFallsInIt)
{
    KMOWorklogDate day;
    day.setlogDate(ns::Date(kDayStart));
    for (const DayCase& c : kDayCases) {
        SCOPED_TRACE(c.offset);
        const ns::Date date(kDayStart + c.offset);
        EXPECT_EQ(day.isToday(date), c.today);
        EXPECT_EQ(day.isDispDay(date), c.dispDay);
    }
    // A day that was never set holds no date.
    const KMOWorklogDate unset;
    EXPECT_FALSE(unset.isToday(ns::Date(0)));
    EXPECT_FALSE(unset.isDispDay(ns::Date(0)));
}

TEST(WorklogModel, PlanCountsTheDaysLeftRoundingUp)
{
    const ns::Date now(kDayStart + 3600.0);
    for (const RemainCase& c : kRemainCases) {
        SCOPED_TRACE(c.interval);
        KMOWorklogPlan plan;
        plan.setestimatedTime(ns::Date(now.timeIntervalSince1970() + c.interval));
        EXPECT_EQ(plan.remainDays(now), c.days);
    }
    EXPECT_EQ(KMOWorklogPlan().remainDays(now), 0);  // no estimated time
    EXPECT_EQ(KMOWorklogPlan().isAllContent(), false);
    KMOWorklogReview review;
    review.setisallcontent(1);
    EXPECT_TRUE(review.isAllContent());
}
