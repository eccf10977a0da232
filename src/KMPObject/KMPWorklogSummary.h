#pragma once

#include "KMPObject/KMPWorklogFile.h"

// The work-log bodies of the day's summary (which carries attachments) and of supplements:
// the two records and the request and reply bodies that write, read and add them, and the
// notice that a summary file has been uploaded. A copy shares the nested records; a summary's
// copy holds copies of its attachments.

class KMPWorklogSummary : public KMPWorklogDataBase {
#define KMPWorklogSummary_FIELDS(F)                                                            \
    KMPWorklogContent_FIELDS(F)                                                                \
    F(MgtList<KMPWorklogAttachment>, attach_list, {}, ns::ListCopy)
    KMP_PARSER_FIELDS(KMPWorklogSummary, KMPWorklogDataBase, KMPWorklogSummary_FIELDS)
};

class KMPWorklogSupplement : public KMPWorklogDataBase {
#define KMPWorklogSupplement_FIELDS(F)                                                         \
    F(std::int64_t, log_date, 0, ns::Copy)                                                     \
    F(std::int64_t, create_time, 0, ns::Copy)                                                  \
    KMPWorklogContent_FIELDS(F)
    NS_FIELDS(KMPWorklogSupplement, KMPWorklogDataBase, KMPWorklogSupplement_FIELDS)
};

// ---- Summary -----------------------------------------------------------------------------------------

class KMPWorklogEditSummary_RT : public KMPWorklogBase_RT {
    NS_FIELDS(KMPWorklogEditSummary_RT, KMPWorklogBase_RT, KMPWorklogContentEdit_FIELDS)
};

class KMPWorklogEditSummary : public KMPWorklogBase {
#define KMPWorklogEditSummary_FIELDS(F)                                                        \
    KMPWorklogDayChange_FIELDS(F)                                                              \
    F(std::shared_ptr<KMPWorklogSummary>, summary, {}, ns::Share)
    NS_FIELDS(KMPWorklogEditSummary, KMPWorklogBase, KMPWorklogEditSummary_FIELDS)
};

class KMPWorklogSummaryDetail_RT : public KMPWorklogBase_RT {
public:
#define KMPWorklogSummaryDetail_RT_FIELDS(F)                                                   \
    KMPWorklogRecordQuery_FIELDS(F)                                                            \
    F(std::int32_t, with_attachment, 0, ns::Copy)
    NS_FIELDS(KMPWorklogSummaryDetail_RT, KMPWorklogBase_RT, KMPWorklogSummaryDetail_RT_FIELDS)
};

class KMPWorklogSummaryDetail : public KMPWorklogBase {
#define KMPWorklogSummaryDetail_FIELDS(F)                                                      \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(std::shared_ptr<KMPWorklogSummary>, summary, {}, ns::Share)
    NS_FIELDS(KMPWorklogSummaryDetail, KMPWorklogBase, KMPWorklogSummaryDetail_FIELDS)
};

class KMPWorklogNotifyFinishUploadSummaryFile_RT : public KMPWorklogBase_RT {
public:
#define KMPWorklogNotifyFinishUploadSummaryFile_RT_FIELDS(F)                                   \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    KMPWorklogUploadNotice_FIELDS(F)
    NS_FIELDS(KMPWorklogNotifyFinishUploadSummaryFile_RT, KMPWorklogBase_RT,
              KMPWorklogNotifyFinishUploadSummaryFile_RT_FIELDS)
};

class KMPWorklogNotifyFinishUploadSummaryFile : public KMPWorklogBase {
#define KMPWorklogNotifyFinishUploadSummaryFile_FIELDS(F)                                      \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    KMPWorklogUploadDone_FIELDS(F)                                                             \
    F(std::int64_t, last_time, 0, ns::Copy)
    NS_FIELDS(KMPWorklogNotifyFinishUploadSummaryFile, KMPWorklogBase, KMPWorklogNotifyFinishUploadSummaryFile_FIELDS)
};

// ---- Supplements -------------------------------------------------------------------------------------

class KMPWorklogAddSupplement_RT : public KMPWorklogBase_RT {
public:
#define KMPWorklogAddSupplement_RT_FIELDS(F)                                                   \
    F(std::int64_t, log_date, 0, ns::Copy)                                                     \
    F(MgtText, content, {}, ns::Copy)
    NS_FIELDS(KMPWorklogAddSupplement_RT, KMPWorklogBase_RT, KMPWorklogAddSupplement_RT_FIELDS)
};

// The reply to an addition or a change of a supplement.
#define KMPWorklogSupplementChange_FIELDS(F)                                                   \
    KMPWorklogDayChange_FIELDS(F)                                                              \
    F(std::shared_ptr<KMPWorklogSupplement>, supplement, {}, ns::Share)

class KMPWorklogAddSupplement : public KMPWorklogBase {
    NS_FIELDS(KMPWorklogAddSupplement, KMPWorklogBase, KMPWorklogSupplementChange_FIELDS)
};

class KMPWorklogEditSupplement_RT : public KMPWorklogBase_RT {
    NS_FIELDS(KMPWorklogEditSupplement_RT, KMPWorklogBase_RT, KMPWorklogContentEdit_FIELDS)
};

class KMPWorklogEditSupplement : public KMPWorklogBase {
    NS_FIELDS(KMPWorklogEditSupplement, KMPWorklogBase, KMPWorklogSupplementChange_FIELDS)
};

class KMPWorklogSupplementDetail_RT : public KMPWorklogBase_RT {
    NS_FIELDS(KMPWorklogSupplementDetail_RT, KMPWorklogBase_RT, KMPWorklogRecordQuery_FIELDS)
};

class KMPWorklogSupplementDetail : public KMPWorklogBase {
#define KMPWorklogSupplementDetail_FIELDS(F)                                                   \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(std::shared_ptr<KMPWorklogSupplement>, supplement, {}, ns::Share)
    NS_FIELDS(KMPWorklogSupplementDetail, KMPWorklogBase, KMPWorklogSupplementDetail_FIELDS)
};
