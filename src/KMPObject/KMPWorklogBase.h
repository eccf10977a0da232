#pragma once

#include "KMPObject/KMPProtocolBase.h"

// The work-log family of bodies, namespace "kovalt.mobile.mgt.worklog": its three bases, the
// limits and storage figures, and the list of the days of a user's work log. Every reply body
// and content record derives from KMPWorklogBase (element-class table, no fields); every
// request body from KMPWorklogBase_RT, which carries no `ns`; the content records the server
// keeps with an identity from KMPWorklogDataBase, whose three fields come first in their JSON.
// Time values are int64 numbers as the server sends them; nothing converts them. Fields in
// declared order, which is their order in the JSON text. Bodies with lists declare their
// fields with KMP_PARSER_FIELDS (which enters the element classes), the others with NS_FIELDS.

class KMPWorklogBase : public KMPParserBase {
    NS_OBJECT(KMPWorklogBase, KMPParserBase)
};

class KMPWorklogBase_RT : public ns::Object {
    NS_OBJECT(KMPWorklogBase_RT, ns::Object)
};

class KMPWorklogDataBase : public KMPWorklogBase {
#define KMPWorklogDataBase_FIELDS(F)                                                           \
    F(MgtText, rec_id, {}, ns::Copy)                                                           \
    F(MgtText, rec_ver, {}, ns::Copy)                                                          \
    F(std::int64_t, last_time, 0, ns::Copy)
    NS_FIELDS(KMPWorklogDataBase, KMPWorklogBase, KMPWorklogDataBase_FIELDS)
};

// ---- Limits and storage ----------------------------------------------------------------------------

// Length limits per kind of content; the key `logSegment` is mixed case on the wire.
class KMPWorklogCfg_WordLimit : public ns::Object {
public:
#define KMPWorklogCfg_WordLimit_FIELDS(F)                                                      \
    F(std::int32_t, plan, 140, ns::Copy)                                                       \
    F(std::int32_t, logSegment, 5000, ns::Copy)                                                \
    F(std::int32_t, summary, 5000, ns::Copy)                                                   \
    F(std::int32_t, supplement, 5000, ns::Copy)                                                \
    F(std::int32_t, review, 500, ns::Copy)                                                     \
    F(std::int32_t, voice_review, 60, ns::Copy)
    NS_FIELDS(KMPWorklogCfg_WordLimit, ns::Object, KMPWorklogCfg_WordLimit_FIELDS)
};

class KMPWorklogCfg_FileLimit : public ns::Object {
public:
#define KMPWorklogCfg_FileLimit_FIELDS(F) F(std::int32_t, file_size, 5, ns::Copy)
    NS_FIELDS(KMPWorklogCfg_FileLimit, ns::Object, KMPWorklogCfg_FileLimit_FIELDS)
};

// Whether supplements may be added (1 unless the server says otherwise).
class KMPWorklogCfg_Supplement : public ns::Object {
public:
#define KMPWorklogCfg_Supplement_FIELDS(F) F(std::int32_t, enabled, 1, ns::Copy)
    NS_FIELDS(KMPWorklogCfg_Supplement, ns::Object, KMPWorklogCfg_Supplement_FIELDS)
};

class KMPWorklogCfg_CorpInfo_Space : public ns::Object {
public:
#define KMPWorklogCfg_CorpInfo_Space_FIELDS(F)                                                 \
    F(std::int32_t, total_storage, 0, ns::Copy)                                                \
    F(std::int32_t, consume_space, 0, ns::Copy)
    NS_FIELDS(KMPWorklogCfg_CorpInfo_Space, ns::Object, KMPWorklogCfg_CorpInfo_Space_FIELDS)
};

class KMPWorklogCfg_CorpInfo : public ns::Object {
public:
#define KMPWorklogCfg_CorpInfo_FIELDS(F)                                                       \
    F(std::shared_ptr<KMPWorklogCfg_CorpInfo_Space>, storage, {}, ns::Share)
    NS_FIELDS(KMPWorklogCfg_CorpInfo, ns::Object, KMPWorklogCfg_CorpInfo_FIELDS)
};

class KMPWorklogCfg_RT : public KMPWorklogBase_RT {
    NS_OBJECT(KMPWorklogCfg_RT, KMPWorklogBase_RT)
};

// The limits reply. The nested records stay absent unless the reply holds them (a missing
// `file_limit` is no record, not one of 5), and a copy shares them.
class KMPWorklogCfg : public KMPWorklogBase {
#define KMPWorklogCfg_FIELDS(F)                                                                \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(std::shared_ptr<KMPWorklogCfg_WordLimit>, word_limit, {}, ns::Share)                     \
    F(std::shared_ptr<KMPWorklogCfg_FileLimit>, file_limit, {}, ns::Share)                     \
    F(std::shared_ptr<KMPWorklogCfg_Supplement>, supplement, {}, ns::Share)                    \
    F(std::shared_ptr<KMPWorklogCfg_CorpInfo>, corp_info, {}, ns::Share)
    NS_FIELDS(KMPWorklogCfg, KMPWorklogBase, KMPWorklogCfg_FIELDS)
};

// ---- Days of a work log ----------------------------------------------------------------------------

class KMPWorklogDate : public ns::Object {
public:
#define KMPWorklogDate_FIELDS(F)                                                               \
    F(std::int64_t, log_date, 0, ns::Copy)                                                     \
    F(MgtText, ver, {}, ns::Copy)                                                              \
    F(std::int32_t, have_worklog, 1, ns::Copy)
    NS_FIELDS(KMPWorklogDate, ns::Object, KMPWorklogDate_FIELDS)
};

// The owner and the span of days around a given day, as asked and as answered.
#define KMPWorklogDateSpan_FIELDS(F)                                                           \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(std::int64_t, base_date, 0, ns::Copy)                                                    \
    F(std::int32_t, before_offset, 0, ns::Copy)                                                \
    F(std::int32_t, after_offset, 0, ns::Copy)

class KMPWorklogDateList_RT : public KMPWorklogBase_RT {
    NS_FIELDS(KMPWorklogDateList_RT, KMPWorklogBase_RT, KMPWorklogDateSpan_FIELDS)
};

class KMPWorklogDateList : public KMPWorklogBase {
#define KMPWorklogDateList_FIELDS(F)                                                           \
    KMPWorklogDateSpan_FIELDS(F)                                                               \
    F(MgtList<KMPWorklogDate>, date_list, {}, ns::ListCopy)
    KMP_PARSER_FIELDS(KMPWorklogDateList, KMPWorklogBase, KMPWorklogDateList_FIELDS)
};

// ---- Field groups that several work-log bodies share ---------------------------------------------

// The text of a content record and whether it is whole.
#define KMPWorklogContent_FIELDS(F)                                                            \
    F(std::int32_t, all_content_word_count, 0, ns::Copy)                                       \
    F(std::int32_t, is_all_content, 0, ns::Copy)                                               \
    F(MgtText, content, {}, ns::Copy)

// A change of one day's work log: its owner, the day and the day's versions around the change.
#define KMPWorklogDayChange_FIELDS(F)                                                          \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(std::int64_t, log_date, 0, ns::Copy)                                                     \
    F(MgtText, worklog_list_old_ver, {}, ns::Copy)                                             \
    F(MgtText, worklog_list_new_ver, {}, ns::Copy)

// A request for one record of an owner's work log.
#define KMPWorklogRecordQuery_FIELDS(F)                                                        \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(MgtText, rec_id, {}, ns::Copy)                                                           \
    F(MgtText, rec_ver, {}, ns::Copy)

// A new text for a record (a work record, the summary, a supplement).
#define KMPWorklogContentEdit_FIELDS(F)                                                        \
    F(MgtText, rec_id, {}, ns::Copy)                                                           \
    F(MgtText, rec_ver, {}, ns::Copy)                                                          \
    F(std::int32_t, replace, 0, ns::Copy)                                                      \
    F(MgtText, content, {}, ns::Copy)
