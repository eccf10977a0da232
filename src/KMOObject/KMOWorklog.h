#pragma once

#include "KMOObject/KMOBase.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

// The work-log model objects: a day's work log with its entries (plans, work records, the
// summary, supplements, reviews), the days of a calendar, the limits, the reviewed users and
// the unread counters. Dates are in-memory dates, absent until set, shared by a copy. The
// lists declare no element class: they hold loose values whose object elements a copy copies
// with their own copy(). Flags are int8 fields holding 1 or 0.

using KMODate = std::optional<ns::Date>;

class KMOWorklogBase : public KMOMgtBase {
    NS_OBJECT(KMOWorklogBase, KMOMgtBase)
};

// Base of the entries of a day's work log (one server record each).
class KMOWorklogObject : public KMOWorklogBase {
public:
#define KMOWorklogObject_FIELDS(F)                                                             \
    F(std::optional<std::string>, recID, {}, ns::Copy)                                         \
    F(std::optional<std::string>, recVersion, {}, ns::Copy)                                    \
    F(KMODate, lastTime, {}, ns::Share)                                                        \
    F(std::int32_t, fOrder, 0, ns::Copy) /* position in its list */
    NS_FIELDS(KMOWorklogObject, KMOWorklogBase, KMOWorklogObject_FIELDS)
};

// The text of an entry and whether it is whole; every entry class answers isAllContent().
#define KMOWorklogContent_FIELDS(F)                                                            \
    F(std::int32_t, allContentWordCount, 0, ns::Copy)                                          \
    F(std::int8_t, isallcontent, 0, ns::Copy)                                                  \
    F(std::optional<std::string>, content, {}, ns::Copy)
#define KMOWorklogContent_ANSWERS                                                              \
    bool isAllContent() const { return isallcontent() != 0; }

class KMOWorklogPlan : public KMOWorklogObject {
public:
#define KMOWorklogPlan_FIELDS(F)                                                               \
    F(std::int32_t, status, 0, ns::Copy)                                                       \
    F(std::uint8_t, statusRequestUpdate, 0, ns::Copy)                                          \
    F(KMODate, estimatedTime, {}, ns::Share)                                                   \
    F(KMODate, actualTime, {}, ns::Share)                                                      \
    KMOWorklogContent_FIELDS(F)
    NS_FIELDS(KMOWorklogPlan, KMOWorklogObject, KMOWorklogPlan_FIELDS)
    KMOWorklogContent_ANSWERS

    // Whole days from `date` to `estimatedTime`, a begun day counting as a whole one: the
    // interval's whole seconds divided by 86400, rounded toward positive infinity. 0 without
    // `estimatedTime`.
    std::int32_t remainDays(const ns::Date& date) const;
};

class KMOWorklogSegment : public KMOWorklogObject {
public:
#define KMOWorklogSegment_FIELDS(F)                                                            \
    F(std::optional<std::string>, begin, {}, ns::Copy)                                         \
    F(std::optional<std::string>, end, {}, ns::Copy)                                           \
    KMOWorklogContent_FIELDS(F)
    NS_FIELDS(KMOWorklogSegment, KMOWorklogObject, KMOWorklogSegment_FIELDS)
    KMOWorklogContent_ANSWERS
};

class KMOWorklogSummary : public KMOWorklogObject {
public:
#define KMOWorklogSummary_FIELDS(F)                                                            \
    KMOWorklogContent_FIELDS(F)                                                                \
    F(std::vector<ns::Value>, attachmentList, {}, ns::ListCopy)
    NS_FIELDS(KMOWorklogSummary, KMOWorklogObject, KMOWorklogSummary_FIELDS)
    KMOWorklogContent_ANSWERS
};

class KMOWorklogSupplement : public KMOWorklogObject {
public:
#define KMOWorklogSupplement_FIELDS(F)                                                         \
    F(KMODate, logDate, {}, ns::Share)                                                         \
    F(KMODate, createTime, {}, ns::Share)                                                      \
    KMOWorklogContent_FIELDS(F)
    NS_FIELDS(KMOWorklogSupplement, KMOWorklogObject, KMOWorklogSupplement_FIELDS)
    KMOWorklogContent_ANSWERS
};

class KMOWorklogReview : public KMOWorklogObject {
public:
#define KMOWorklogReview_FIELDS(F)                                                             \
    F(std::optional<std::string>, jid, {}, ns::Copy)                                           \
    F(KMODate, logDate, {}, ns::Share)                                                         \
    F(std::int32_t, reviewType, 0, ns::Copy)                                                   \
    F(std::optional<std::string>, reviewerJID, {}, ns::Copy)                                   \
    F(std::optional<std::string>, reviewerName, {}, ns::Copy)                                  \
    F(std::optional<std::string>, reviewerPhotoFilePathName, {}, ns::Copy)                     \
    F(KMODate, createTime, {}, ns::Share)                                                      \
    KMOWorklogContent_FIELDS(F)                                                                \
    F(std::vector<ns::Value>, attachmentList, {}, ns::ListCopy)
    NS_FIELDS(KMOWorklogReview, KMOWorklogObject, KMOWorklogReview_FIELDS)
    KMOWorklogContent_ANSWERS
};

// One day of the calendar; `logDate` is the instant at which the day begins.
class KMOWorklogDate : public KMOWorklogBase {
public:
#define KMOWorklogDate_FIELDS(F)                                                               \
    F(KMODate, logDate, {}, ns::Share)                                                         \
    F(std::optional<std::string>, version, {}, ns::Copy)                                       \
    F(std::int32_t, haveWorklog, 1, ns::Copy)                                                  \
    F(std::int32_t, unreadMsgCount, 0, ns::Copy)
    NS_FIELDS(KMOWorklogDate, KMOWorklogBase, KMOWorklogDate_FIELDS)

    // Whether `date` lies in the 86400 seconds that begin at `logDate`; no without `logDate`.
    bool isToday(const ns::Date& date) const;
    // Whether `date` is the instant `logDate`; no without `logDate`.
    bool isDispDay(const ns::Date& date) const;
};

// A user's work log for one day. A copy holds its own copy of `logDate` (not a shared one)
// and copies of the list elements.
class KMOWorklogList : public KMOWorklogBase {
public:
#define KMOWorklogList_FIELDS(F)                                                               \
    F(std::optional<std::string>, jid, {}, ns::Copy)                                           \
    F(std::optional<std::string>, name, {}, ns::Copy)                                          \
    F(std::shared_ptr<KMOWorklogDate>, logDate, {}, ns::Copy)                                  \
    F(std::optional<std::string>, version, {}, ns::Copy)                                       \
    F(KMODate, lastRefreshTime, {}, ns::Share)                                                 \
    F(std::int32_t, totalPlanCount, 0, ns::Copy)                                               \
    F(std::int32_t, totalSegmentCount, 0, ns::Copy)                                            \
    F(std::int32_t, totalSummaryCount, 0, ns::Copy)                                            \
    F(std::int32_t, totalSummaryAttachmentCount, 0, ns::Copy)                                  \
    F(std::int32_t, totalSupplementCount, 0, ns::Copy)                                         \
    F(std::int32_t, totalReviewCount, 0, ns::Copy)                                             \
    F(std::int32_t, totalReviewAttachmentCount, 0, ns::Copy)                                   \
    F(std::int8_t, isLastPage, 0, ns::Copy)                                                    \
    F(std::vector<ns::Value>, planList, {}, ns::ListCopy)                                      \
    F(std::vector<ns::Value>, segmentList, {}, ns::ListCopy)                                   \
    F(std::vector<ns::Value>, summaryList, {}, ns::ListCopy)                                   \
    F(std::vector<ns::Value>, supplementList, {}, ns::ListCopy)                                \
    F(std::vector<ns::Value>, summaryAttachList, {}, ns::ListCopy)                             \
    F(std::vector<ns::Value>, reviewList, {}, ns::ListCopy)                                    \
    F(std::vector<ns::Value>, worklogDateList, {}, ns::ListCopy)
    NS_FIELDS(KMOWorklogList, KMOWorklogBase, KMOWorklogList_FIELDS)
};

// The model's own limits (not those of the limits reply): -1 storage figures mean "no figure".
class KMOWorklogCfg : public KMOWorklogBase {
public:
#define KMOWorklogCfg_FIELDS(F)                                                                \
    F(std::int32_t, plan, 140, ns::Copy)                                                       \
    F(std::int32_t, logSegment, 500, ns::Copy)                                                 \
    F(std::int32_t, summary, 5000, ns::Copy)                                                   \
    F(std::int8_t, supplementEnabled, 1, ns::Copy)                                             \
    F(std::int32_t, supplement, 500, ns::Copy)                                                 \
    F(std::int32_t, review, 500, ns::Copy)                                                     \
    F(std::int32_t, voiceReview, 60, ns::Copy)                                                 \
    F(std::int32_t, fileSize, 20, ns::Copy)                                                    \
    F(std::int32_t, totalStorage, -1, ns::Copy)                                                \
    F(std::int32_t, consumeSpace, -1, ns::Copy)                                                \
    F(std::int32_t, freeSpace, -1, ns::Copy)
    NS_FIELDS(KMOWorklogCfg, KMOWorklogBase, KMOWorklogCfg_FIELDS)
};

class KMOWorklogReviewedUser : public KMOWorklogBase {
public:
#define KMOWorklogReviewedUser_FIELDS(F)                                                       \
    F(std::optional<std::string>, jid, {}, ns::Copy)                                           \
    F(std::optional<std::string>, name, {}, ns::Copy)                                          \
    F(std::int32_t, awoke, 1, ns::Copy)                                                        \
    F(std::int32_t, unreadMsgCount, 0, ns::Copy)                                               \
    F(std::optional<std::string>, photoFilePathName, {}, ns::Copy)
    NS_FIELDS(KMOWorklogReviewedUser, KMOWorklogBase, KMOWorklogReviewedUser_FIELDS)
};

class KMOWorklogReviewedUserList : public KMOWorklogBase {
public:
#define KMOWorklogReviewedUserList_FIELDS(F)                                                   \
    F(std::optional<std::string>, version, {}, ns::Copy)                                       \
    F(std::int32_t, total, 0, ns::Copy)                                                        \
    F(std::int8_t, isLastPage, 0, ns::Copy)                                                    \
    F(std::vector<ns::Value>, userList, {}, ns::ListCopy)
    NS_FIELDS(KMOWorklogReviewedUserList, KMOWorklogBase, KMOWorklogReviewedUserList_FIELDS)
};

// A user's unread messages; a copy holds its own dictionary (the entries are shared).
class KMOWorklogUnReadMsg : public KMOWorklogBase {
public:
#define KMOWorklogUnReadMsg_FIELDS(F)                                                          \
    F(std::optional<std::string>, jid, {}, ns::Copy)                                           \
    F(std::int32_t, unreadMsgCount, 0, ns::Copy)                                               \
    F(ns::Dictionary, unreadMsgDateList, {}, ns::Copy)
    NS_FIELDS(KMOWorklogUnReadMsg, KMOWorklogBase, KMOWorklogUnReadMsg_FIELDS)
};

class KMOWorklogBGImage : public KMOWorklogBase {
public:
#define KMOWorklogBGImage_FIELDS(F)                                                            \
    F(std::optional<std::string>, recID, {}, ns::Copy)                                         \
    F(std::optional<std::string>, version, {}, ns::Copy)                                       \
    F(std::optional<std::string>, fileName, {}, ns::Copy)                                      \
    F(std::optional<std::string>, filePathName, {}, ns::Copy)                                  \
    F(std::optional<std::string>, url, {}, ns::Copy)
    NS_FIELDS(KMOWorklogBGImage, KMOWorklogBase, KMOWorklogBGImage_FIELDS)
};

// A user with a page number of fetched days; a root class of its own, not a model object.
class KMOWorklogDownDateInfo : public ns::Object {
public:
#define KMOWorklogDownDateInfo_FIELDS(F)                                                       \
    F(std::optional<std::string>, jid, {}, ns::Copy)                                           \
    F(std::int32_t, downPage, 0, ns::Copy)
    NS_FIELDS(KMOWorklogDownDateInfo, ns::Object, KMOWorklogDownDateInfo_FIELDS)
};
