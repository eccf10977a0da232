#pragma once

#include "KMPObject/KMPWorklogBase.h"

// The work-log bodies of day plans and work records (segments): the two records, the day
// versions that a plan change touches, and the request and reply bodies that add, change,
// read and delete them. No field has a default other than empty or zero and none is a list;
// a copy shares the nested records.

// ---- Records -----------------------------------------------------------------------------------------

class KMPWorklogPlan : public KMPWorklogDataBase {
#define KMPWorklogPlan_FIELDS(F)                                                               \
    F(std::int32_t, status, 0, ns::Copy)                                                       \
    F(std::int64_t, estimated_time, 0, ns::Copy)                                               \
    F(std::int64_t, actual_time, 0, ns::Copy)                                                  \
    KMPWorklogContent_FIELDS(F)
    NS_FIELDS(KMPWorklogPlan, KMPWorklogDataBase, KMPWorklogPlan_FIELDS)
};

// The versions of the plan's day and of the day it is transferred to, before and after.
class KMPWorklogPlanTransfer : public ns::Object {
public:
#define KMPWorklogPlanTransfer_FIELDS(F)                                                       \
    F(std::int64_t, log_date, 0, ns::Copy)                                                     \
    F(MgtText, worklog_list_old_ver, {}, ns::Copy)                                             \
    F(MgtText, worklog_list_new_ver, {}, ns::Copy)                                             \
    F(std::int64_t, transfer_log_date, 0, ns::Copy)                                            \
    F(MgtText, transfer_worklog_list_old_ver, {}, ns::Copy)                                    \
    F(MgtText, transfer_worklog_list_new_ver, {}, ns::Copy)
    NS_FIELDS(KMPWorklogPlanTransfer, ns::Object, KMPWorklogPlanTransfer_FIELDS)
};

// A work record; `begin` and `end` are the server's texts.
class KMPWorklogSegment : public KMPWorklogDataBase {
#define KMPWorklogSegment_FIELDS(F)                                                            \
    F(MgtText, begin, {}, ns::Copy)                                                            \
    F(MgtText, end, {}, ns::Copy)                                                              \
    KMPWorklogContent_FIELDS(F)
    NS_FIELDS(KMPWorklogSegment, KMPWorklogDataBase, KMPWorklogSegment_FIELDS)
};

// ---- Plans ---------------------------------------------------------------------------------------------

class KMPWorklogAddPlan_RT : public KMPWorklogBase_RT {
public:
#define KMPWorklogAddPlan_RT_FIELDS(F)                                                         \
    F(std::int64_t, log_date, 0, ns::Copy)                                                     \
    F(std::int64_t, estimated_time, 0, ns::Copy)                                               \
    F(MgtText, content, {}, ns::Copy)
    NS_FIELDS(KMPWorklogAddPlan_RT, KMPWorklogBase_RT, KMPWorklogAddPlan_RT_FIELDS)
};

// The reply to an addition or a change of a plan: the plan as stored and the versions touched.
#define KMPWorklogPlanChange_FIELDS(F)                                                         \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(std::shared_ptr<KMPWorklogPlan>, plan, {}, ns::Share)                                    \
    F(std::shared_ptr<KMPWorklogPlanTransfer>, transfer, {}, ns::Share)

class KMPWorklogAddPlan : public KMPWorklogBase {
    NS_FIELDS(KMPWorklogAddPlan, KMPWorklogBase, KMPWorklogPlanChange_FIELDS)
};

class KMPWorklogEditPlanContent_RT : public KMPWorklogBase_RT {
public:
#define KMPWorklogEditPlanContent_RT_FIELDS(F)                                                 \
    F(std::int64_t, log_date, 0, ns::Copy)                                                     \
    F(MgtText, rec_id, {}, ns::Copy)                                                           \
    F(MgtText, rec_ver, {}, ns::Copy)                                                          \
    F(std::int32_t, replace, 0, ns::Copy)                                                      \
    F(std::int32_t, status, 0, ns::Copy)                                                       \
    F(std::int64_t, estimated_time, 0, ns::Copy)                                               \
    F(MgtText, content, {}, ns::Copy)
    NS_FIELDS(KMPWorklogEditPlanContent_RT, KMPWorklogBase_RT, KMPWorklogEditPlanContent_RT_FIELDS)
};

class KMPWorklogEditPlanContent : public KMPWorklogBase {
    NS_FIELDS(KMPWorklogEditPlanContent, KMPWorklogBase, KMPWorklogPlanChange_FIELDS)
};

class KMPWorklogEditPlanStatus_RT : public KMPWorklogBase_RT {
public:
#define KMPWorklogEditPlanStatus_RT_FIELDS(F)                                                  \
    F(std::int64_t, log_date, 0, ns::Copy)                                                     \
    F(MgtText, rec_id, {}, ns::Copy)                                                           \
    F(std::int32_t, status, 0, ns::Copy)
    NS_FIELDS(KMPWorklogEditPlanStatus_RT, KMPWorklogBase_RT, KMPWorklogEditPlanStatus_RT_FIELDS)
};

class KMPWorklogEditPlanStatus : public KMPWorklogBase {
#define KMPWorklogEditPlanStatus_FIELDS(F)                                                     \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(MgtText, rec_id, {}, ns::Copy)                                                           \
    F(std::int32_t, status, 0, ns::Copy)                                                       \
    F(std::int64_t, actual_time, 0, ns::Copy)                                                  \
    F(std::shared_ptr<KMPWorklogPlanTransfer>, transfer, {}, ns::Share)
    NS_FIELDS(KMPWorklogEditPlanStatus, KMPWorklogBase, KMPWorklogEditPlanStatus_FIELDS)
};

class KMPWorklogPlanDetail_RT : public KMPWorklogBase_RT {
    NS_FIELDS(KMPWorklogPlanDetail_RT, KMPWorklogBase_RT, KMPWorklogRecordQuery_FIELDS)
};

class KMPWorklogPlanDetail : public KMPWorklogBase {
#define KMPWorklogPlanDetail_FIELDS(F)                                                         \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(std::shared_ptr<KMPWorklogPlan>, plan, {}, ns::Share)
    NS_FIELDS(KMPWorklogPlanDetail, KMPWorklogBase, KMPWorklogPlanDetail_FIELDS)
};

class KMPWorklogDelPlan_RT : public KMPWorklogBase_RT {
public:
#define KMPWorklogDelPlan_RT_FIELDS(F)                                                         \
    F(std::int64_t, log_date, 0, ns::Copy)                                                     \
    F(MgtText, rec_id, {}, ns::Copy)
    NS_FIELDS(KMPWorklogDelPlan_RT, KMPWorklogBase_RT, KMPWorklogDelPlan_RT_FIELDS)
};

class KMPWorklogDelPlan : public KMPWorklogBase {
#define KMPWorklogDelPlan_FIELDS(F)                                                            \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(MgtText, rec_id, {}, ns::Copy)                                                           \
    F(std::shared_ptr<KMPWorklogPlanTransfer>, transfer, {}, ns::Share)
    NS_FIELDS(KMPWorklogDelPlan, KMPWorklogBase, KMPWorklogDelPlan_FIELDS)
};

// ---- Work records ----------------------------------------------------------------------------------

class KMPWorklogAddSegment_RT : public KMPWorklogBase_RT {
public:
#define KMPWorklogAddSegment_RT_FIELDS(F) F(MgtText, content, {}, ns::Copy)
    NS_FIELDS(KMPWorklogAddSegment_RT, KMPWorklogBase_RT, KMPWorklogAddSegment_RT_FIELDS)
};

// The reply to an addition or a change of a work record.
#define KMPWorklogSegmentChange_FIELDS(F)                                                      \
    KMPWorklogDayChange_FIELDS(F)                                                              \
    F(std::shared_ptr<KMPWorklogSegment>, segment, {}, ns::Share)

class KMPWorklogAddSegment : public KMPWorklogBase {
    NS_FIELDS(KMPWorklogAddSegment, KMPWorklogBase, KMPWorklogSegmentChange_FIELDS)
};

class KMPWorklogEditSegment_RT : public KMPWorklogBase_RT {
    NS_FIELDS(KMPWorklogEditSegment_RT, KMPWorklogBase_RT, KMPWorklogContentEdit_FIELDS)
};

class KMPWorklogEditSegment : public KMPWorklogBase {
    NS_FIELDS(KMPWorklogEditSegment, KMPWorklogBase, KMPWorklogSegmentChange_FIELDS)
};

class KMPWorklogSegDetail_RT : public KMPWorklogBase_RT {
    NS_FIELDS(KMPWorklogSegDetail_RT, KMPWorklogBase_RT, KMPWorklogRecordQuery_FIELDS)
};

// One work record of an owner's work log.
#define KMPWorklogSegmentOf_FIELDS(F)                                                          \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(std::shared_ptr<KMPWorklogSegment>, segment, {}, ns::Share)

class KMPWorklogSegDetail : public KMPWorklogBase {
    NS_FIELDS(KMPWorklogSegDetail, KMPWorklogBase, KMPWorklogSegmentOf_FIELDS)
};

class KMPWorklogCurSegInfo_RT : public KMPWorklogBase_RT {
    NS_OBJECT(KMPWorklogCurSegInfo_RT, KMPWorklogBase_RT)
};

class KMPWorklogCurSegInfo : public KMPWorklogBase {
    NS_FIELDS(KMPWorklogCurSegInfo, KMPWorklogBase, KMPWorklogSegmentOf_FIELDS)
};
