#pragma once

#include "KMPObject/KMPWorklogPlan.h"
#include "KMPObject/KMPWorklogReview.h"
#include "KMPObject/KMPWorklogSummary.h"

// A user's work log for one day, one page at a time: the request, the reply with the day's
// plans, work records, supplements, attachment entries, reviews and summary, and their three
// small records. `log_type` is the server's code of a kind of content.

class KMPWorklogList_DataType : public ns::Object {
public:
#define KMPWorklogList_DataType_FIELDS(F)                                                      \
    F(std::int32_t, log_type, 0, ns::Copy)                                                     \
    F(std::int32_t, with_attachment, 0, ns::Copy)
    NS_FIELDS(KMPWorklogList_DataType, ns::Object, KMPWorklogList_DataType_FIELDS)
};

class KMPWorklogList_MaxWord : public ns::Object {
public:
#define KMPWorklogList_MaxWord_FIELDS(F)                                                       \
    F(std::int32_t, log_type, 0, ns::Copy)                                                     \
    F(std::int32_t, max, 0, ns::Copy)
    NS_FIELDS(KMPWorklogList_MaxWord, ns::Object, KMPWorklogList_MaxWord_FIELDS)
};

class KMPWorklogList_TypeCount : public ns::Object {
public:
#define KMPWorklogList_TypeCount_FIELDS(F)                                                     \
    F(std::int32_t, log_type, 0, ns::Copy)                                                     \
    F(std::int32_t, count, 0, ns::Copy)
    NS_FIELDS(KMPWorklogList_TypeCount, ns::Object, KMPWorklogList_TypeCount_FIELDS)
};

// One page of a day's work log; `page_max` pieces at most (20 unless set). The request has no
// element-class table: its lists are only written.
class KMPWorklogList_RT : public KMPWorklogBase_RT {
public:
#define KMPWorklogList_RT_FIELDS(F)                                                            \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(std::int64_t, log_date, 0, ns::Copy)                                                     \
    F(MgtText, ver, {}, ns::Copy)                                                              \
    F(MgtList<KMPWorklogList_DataType>, log_types, {}, ns::ListCopy)                           \
    F(std::int32_t, page_max, 20, ns::Copy)                                                    \
    F(std::int32_t, last_log_type, 0, ns::Copy)                                                \
    F(MgtTexts, last_log_type_rec_ids, {}, ns::ListCopy)                                       \
    F(MgtList<KMPWorklogList_MaxWord>, max_word, {}, ns::ListCopy)
    NS_FIELDS(KMPWorklogList_RT, KMPWorklogBase_RT, KMPWorklogList_RT_FIELDS)
};

// The day's work log. Its six lists start empty and the reader appends to them; a copy holds
// copies of every element but shares the summary.
class KMPWorklogList : public KMPWorklogBase {
#define KMPWorklogList_FIELDS(F)                                                               \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(MgtText, name, {}, ns::Copy)                                                             \
    F(std::int64_t, log_date, 0, ns::Copy)                                                     \
    F(MgtText, ver, {}, ns::Copy)                                                              \
    F(std::int64_t, refresh_time, 0, ns::Copy)                                                 \
    F(MgtList<KMPWorklogList_TypeCount>, total_count_list, {}, ns::ListCopy)                   \
    F(MgtList<KMPWorklogPlan>, plan_list, {}, ns::ListCopy)                                    \
    F(MgtList<KMPWorklogSegment>, segment_list, {}, ns::ListCopy)                              \
    F(MgtList<KMPWorklogSupplement>, supplement_list, {}, ns::ListCopy)                        \
    F(MgtList<KMPWorklogAttachmentFile>, attach_list, {}, ns::ListCopy)                        \
    F(MgtList<KMPWorklogReview>, review_list, {}, ns::ListCopy)                                \
    F(std::shared_ptr<KMPWorklogSummary>, summary, {}, ns::Share)
    KMP_PARSER_FIELDS(KMPWorklogList, KMPWorklogBase, KMPWorklogList_FIELDS)
};
