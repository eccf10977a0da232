#pragma once

#include "KMPObject/KMPWorklogBase.h"

// The work-log bodies of unread counts (per day of one user, for one user and day, and per
// reviewed user) and of marking messages read. The request for the reviewed users' counts is
// KMPWorklogReviewedUserUnReadMsg_RT; its reply is KMPWorklogUnReadMsg_ReviewedUser.

// Unread counts by kind.
class KMPWorklogUserUnReadMsg_MsgCount : public ns::Object {
public:
#define KMPWorklogUserUnReadMsg_MsgCount_FIELDS(F)                                             \
    F(std::int32_t, plan, 0, ns::Copy)                                                         \
    F(std::int32_t, worklog, 0, ns::Copy)                                                      \
    F(std::int32_t, review, 0, ns::Copy)
    NS_FIELDS(KMPWorklogUserUnReadMsg_MsgCount, ns::Object, KMPWorklogUserUnReadMsg_MsgCount_FIELDS)
};

// One day's counts; a copy shares the count record.
class KMPWorklogUnReadMsg_Date_Info : public ns::Object {
public:
#define KMPWorklogUnReadMsg_Date_Info_FIELDS(F)                                                \
    F(std::int64_t, log_date, 0, ns::Copy)                                                     \
    F(std::shared_ptr<KMPWorklogUserUnReadMsg_MsgCount>, msg_count, {}, ns::Share)
    NS_FIELDS(KMPWorklogUnReadMsg_Date_Info, ns::Object, KMPWorklogUnReadMsg_Date_Info_FIELDS)
};

class KMPWorklogUnReadMsg_ReviewedUser_Info : public ns::Object {
public:
#define KMPWorklogUnReadMsg_ReviewedUser_Info_FIELDS(F)                                        \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(std::int32_t, count, 0, ns::Copy)
    NS_FIELDS(KMPWorklogUnReadMsg_ReviewedUser_Info, ns::Object, KMPWorklogUnReadMsg_ReviewedUser_Info_FIELDS)
};

#define KMPWorklogUser_FIELDS(F) F(MgtText, jid, {}, ns::Copy)

class KMPWorklogUnReadMsg_Date_RT : public KMPWorklogBase_RT {
    NS_FIELDS(KMPWorklogUnReadMsg_Date_RT, KMPWorklogBase_RT, KMPWorklogUser_FIELDS)
};

class KMPWorklogUnReadMsg_Date : public KMPWorklogBase {
#define KMPWorklogUnReadMsg_Date_FIELDS(F)                                                     \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(MgtList<KMPWorklogUnReadMsg_Date_Info>, date_list, {}, ns::ListCopy)
    KMP_PARSER_FIELDS(KMPWorklogUnReadMsg_Date, KMPWorklogBase, KMPWorklogUnReadMsg_Date_FIELDS)
};

class KMPWorklogUnReadMsg_User_RT : public KMPWorklogBase_RT {
public:
#define KMPWorklogUnReadMsg_User_RT_FIELDS(F)                                                  \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(std::int64_t, log_date, 0, ns::Copy)
    NS_FIELDS(KMPWorklogUnReadMsg_User_RT, KMPWorklogBase_RT, KMPWorklogUnReadMsg_User_RT_FIELDS)
};

class KMPWorklogUnReadMsg_User : public KMPWorklogBase {
#define KMPWorklogUnReadMsg_User_FIELDS(F)                                                     \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(std::shared_ptr<KMPWorklogUserUnReadMsg_MsgCount>, msg_count, {}, ns::Share)
    NS_FIELDS(KMPWorklogUnReadMsg_User, KMPWorklogBase, KMPWorklogUnReadMsg_User_FIELDS)
};

class KMPWorklogReviewedUserUnReadMsg_RT : public KMPWorklogBase_RT {
    NS_FIELDS(KMPWorklogReviewedUserUnReadMsg_RT, KMPWorklogBase_RT, KMPWorklogUser_FIELDS)
};

class KMPWorklogUnReadMsg_ReviewedUser : public KMPWorklogBase {
#define KMPWorklogUnReadMsg_ReviewedUser_FIELDS(F)                                             \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(MgtList<KMPWorklogUnReadMsg_ReviewedUser_Info>, user_list, {}, ns::ListCopy)
    KMP_PARSER_FIELDS(KMPWorklogUnReadMsg_ReviewedUser, KMPWorklogBase, KMPWorklogUnReadMsg_ReviewedUser_FIELDS)
};

// Marks messages read: all of the day's unless `all_msg` is 0. `worklog` reads 500, the
// server's value for the work-log messages beside the plans and reviews; the two lists are
// the server's loose values and never filled by the client.
class KMPWorklogSetMsgRead_RT : public KMPWorklogBase_RT {
public:
#define KMPWorklogSetMsgRead_RT_FIELDS(F)                                                      \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(std::int64_t, log_date, 0, ns::Copy)                                                     \
    F(std::int32_t, all_msg, 1, ns::Copy)                                                      \
    F(MgtTexts, plan_list, {}, ns::ListCopy)                                                   \
    F(std::int32_t, worklog, 500, ns::Copy)                                                    \
    F(MgtTexts, review_list, {}, ns::ListCopy)
    NS_FIELDS(KMPWorklogSetMsgRead_RT, KMPWorklogBase_RT, KMPWorklogSetMsgRead_RT_FIELDS)
};

// The marking's reply carries nothing.
class KMPWorklogSetMsgRead : public KMPWorklogBase {
    NS_OBJECT(KMPWorklogSetMsgRead, KMPWorklogBase)
};
