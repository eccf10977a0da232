#pragma once

#include "KMPObject/KMPProtocolBase.h"

// The enterprise-contact bodies, namespace "kovalt.mobile.mgt.enc": finding other companies
// and users, applying to add them, restoring relations, opening a user to a company and
// listing the administrators. Each operation has a request body (`_RT`) and a reply body;
// the three replies with lists have element-class tables, the two requests with lists leave
// them absent until a caller sets them. The codes (`type`, `query_perm`, `relat_type`) are
// the server's. Fields in declared order, which is their order in the JSON text.

// ---- Plain records -------------------------------------------------------------------------------

class KMPENC_AdminUser : public ns::Object {
public:
#define KMPENC_AdminUser_FIELDS(F)                                                             \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(MgtText, name, {}, ns::Copy)                                                             \
    F(MgtText, title_name, {}, ns::Copy)
    NS_FIELDS(KMPENC_AdminUser, ns::Object, KMPENC_AdminUser_FIELDS)
};

// One company found; its relation to the user's own company reads 0 unless the server says.
class KMPENC_CorpInfo : public ns::Object {
public:
#define KMPENC_CorpInfo_FIELDS(F)                                                              \
    F(std::int32_t, cid, 0, ns::Copy)                                                          \
    F(MgtText, code, {}, ns::Copy)                                                             \
    F(std::int32_t, relat_type, 0, ns::Copy)                                                   \
    F(MgtText, full_name, {}, ns::Copy)                                                        \
    F(MgtText, short_name, {}, ns::Copy)                                                       \
    F(MgtText, area, {}, ns::Copy)
    NS_FIELDS(KMPENC_CorpInfo, ns::Object, KMPENC_CorpInfo_FIELDS)
};

// One search entry, as asked and as answered.
#define KMPENC_SearchEntry_FIELDS(F)                                                           \
    F(std::int32_t, type, 0, ns::Copy)                                                         \
    F(MgtText, value, {}, ns::Copy)                                                            \
    F(std::int32_t, query_perm, 0, ns::Copy)

class KMPENC_SearchUserInfo_RT : public ns::Object {
    NS_FIELDS(KMPENC_SearchUserInfo_RT, ns::Object, KMPENC_SearchEntry_FIELDS)
};

// The user found; the relation to the searching user reads 1 unless the server says (unlike
// a company's).
class KMPENC_UserInfo : public ns::Object {
public:
#define KMPENC_UserInfo_FIELDS(F)                                                              \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(MgtText, name, {}, ns::Copy)                                                             \
    F(std::int32_t, relat_type, 1, ns::Copy)                                                   \
    F(MgtText, company_code, {}, ns::Copy)
    NS_FIELDS(KMPENC_UserInfo, ns::Object, KMPENC_UserInfo_FIELDS)
};

// One search result: the entry, then the user found (shared by a copy).
class KMPENC_SearchUserInfo : public ns::Object {
public:
#define KMPENC_SearchUserInfo_FIELDS(F)                                                        \
    KMPENC_SearchEntry_FIELDS(F)                                                               \
    F(std::shared_ptr<KMPENC_UserInfo>, user, {}, ns::Share)
    NS_FIELDS(KMPENC_SearchUserInfo, ns::Object, KMPENC_SearchUserInfo_FIELDS)
};

// ---- Administrators ------------------------------------------------------------------------------

class KMPENC_AdminUserList_RT : public ns::Object {
    NS_OBJECT(KMPENC_AdminUserList_RT, ns::Object)
};

class KMPENC_AdminUserList : public KMPParserBase {
#define KMPENC_AdminUserList_FIELDS(F) F(MgtList<KMPENC_AdminUser>, user_list, {}, ns::ListCopy)
    KMP_PARSER_FIELDS(KMPENC_AdminUserList, KMPParserBase, KMPENC_AdminUserList_FIELDS)
};

// ---- Company search ------------------------------------------------------------------------------

#define KMPENC_CorpQuery_FIELDS(F)                                                             \
    F(std::int32_t, type, 0, ns::Copy)                                                         \
    F(MgtText, value, {}, ns::Copy)                                                            \
    F(std::int32_t, page_num, 0, ns::Copy)                                                     \
    F(std::int32_t, page_max, 0, ns::Copy)

class KMPENC_SearchCorp_RT : public ns::Object {
public:
#define KMPENC_SearchCorp_RT_FIELDS(F)                                                         \
    KMPENC_CorpQuery_FIELDS(F)                                                                 \
    F(std::optional<MgtTexts>, search_result_cids, {}, ns::ListCopy)
    NS_FIELDS(KMPENC_SearchCorp_RT, ns::Object, KMPENC_SearchCorp_RT_FIELDS)
};

class KMPENC_SearchCorp : public KMPParserBase {
#define KMPENC_SearchCorp_FIELDS(F)                                                            \
    KMPENC_CorpQuery_FIELDS(F)                                                                 \
    F(std::int32_t, total, 0, ns::Copy)                                                        \
    F(MgtList<KMPENC_CorpInfo>, corp_list, {}, ns::ListCopy)
    KMP_PARSER_FIELDS(KMPENC_SearchCorp, KMPParserBase, KMPENC_SearchCorp_FIELDS)
};

// ---- Applications, restorations and openings -----------------------------------------------------

// The two companies of an application or a restoration.
#define KMPENC_CorpPair_FIELDS(F)                                                              \
    F(std::int32_t, source_cid, 0, ns::Copy)                                                   \
    F(std::int32_t, dest_cid, 0, ns::Copy)

// The two users of an application or a restoration.
#define KMPENC_UserPair_FIELDS(F)                                                              \
    F(MgtText, source_jid, {}, ns::Copy)                                                       \
    F(MgtText, dest_jid, {}, ns::Copy)

#define KMPENC_Opening_FIELDS(F)                                                               \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(std::int32_t, dest_cid, 0, ns::Copy)

class KMPENC_ApplyAddCorp_RT : public ns::Object {
public:
#define KMPENC_ApplyAddCorp_RT_FIELDS(F)                                                       \
    KMPENC_CorpPair_FIELDS(F)                                                                  \
    F(MgtText, authen_info, {}, ns::Copy)
    NS_FIELDS(KMPENC_ApplyAddCorp_RT, ns::Object, KMPENC_ApplyAddCorp_RT_FIELDS)
};

class KMPENC_ApplyAddCorp : public ns::Object {
    NS_FIELDS(KMPENC_ApplyAddCorp, ns::Object, KMPENC_CorpPair_FIELDS)
};

class KMPENC_RestoreEnc_RT : public ns::Object {
    NS_FIELDS(KMPENC_RestoreEnc_RT, ns::Object, KMPENC_CorpPair_FIELDS)
};

class KMPENC_RestoreEnc : public ns::Object {
    NS_FIELDS(KMPENC_RestoreEnc, ns::Object, KMPENC_CorpPair_FIELDS)
};

class KMPENC_ApplyAddUser_RT : public ns::Object {
public:
#define KMPENC_ApplyAddUser_RT_FIELDS(F)                                                       \
    KMPENC_UserPair_FIELDS(F)                                                                  \
    F(MgtText, authen_info, {}, ns::Copy)
    NS_FIELDS(KMPENC_ApplyAddUser_RT, ns::Object, KMPENC_ApplyAddUser_RT_FIELDS)
};

class KMPENC_ApplyAddUser : public ns::Object {
    NS_FIELDS(KMPENC_ApplyAddUser, ns::Object, KMPENC_UserPair_FIELDS)
};

class KMPENC_OpenUserToEnc_RT : public ns::Object {
    NS_FIELDS(KMPENC_OpenUserToEnc_RT, ns::Object, KMPENC_Opening_FIELDS)
};

class KMPENC_OpenUserToEnc : public ns::Object {
    NS_FIELDS(KMPENC_OpenUserToEnc, ns::Object, KMPENC_Opening_FIELDS)
};

class KMPENC_RestoreEncUser_RT : public ns::Object {
    NS_FIELDS(KMPENC_RestoreEncUser_RT, ns::Object, KMPENC_UserPair_FIELDS)
};

class KMPENC_RestoreEncUser : public ns::Object {
    NS_FIELDS(KMPENC_RestoreEncUser, ns::Object, KMPENC_UserPair_FIELDS)
};

// ---- User search ---------------------------------------------------------------------------------

// The search entries travel as loose values (KMPENC_SearchUserInfo_RT objects); absent until set.
class KMPENC_SearchUser_RT : public ns::Object {
public:
#define KMPENC_SearchUser_RT_FIELDS(F) F(std::optional<MgtTexts>, search_list, {}, ns::ListCopy)
    NS_FIELDS(KMPENC_SearchUser_RT, ns::Object, KMPENC_SearchUser_RT_FIELDS)
};

class KMPENC_SearchUser : public KMPParserBase {
#define KMPENC_SearchUser_FIELDS(F) F(MgtList<KMPENC_SearchUserInfo>, result_list, {}, ns::ListCopy)
    KMP_PARSER_FIELDS(KMPENC_SearchUser, KMPParserBase, KMPENC_SearchUser_FIELDS)
};
