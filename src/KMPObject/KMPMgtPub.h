/*
 * Gives the common management requests and replies their typed shape, as plain data with no logic
 * in the class bodies. Each class hands NS_FIELDS or KMP_PARSER_FIELDS its own name, its base and
 * a field-list macro, whose entries state type, name, starting value and copy rule. Requests build
 * on KMPMgtPubBase_RT and replies on KMPMgtPubBase, while the nested records hang below some
 * replies through shared pointers and lists. Records stand ahead of the classes that hold them,
 * since a field can name only a type already declared.
 */
#pragma once

#include "KMPObject/KMPProtocolBase.h"

// The common bodies of every management application, under the namespace
// "kovalt.mobile.mgt.pub": login and token renewal, the applications' unread counters, the
// user card, the user photo, the server time, the client configuration and the notice of an
// invalid token. Fields in declared order, which is their order in the JSON text. Time values
// are int64 milliseconds since 1970 GMT.

// ---- Plain records ---------------------------------------------------------------------------

// One application's unread counter in an app-list reply.
class KMPMgtPubAppInfo : public ns::Object {
public:
// Both numbers start at 0 and have no absent state, so a counter the server left out looks the
// same as one that is really 0.
#define KMPMgtPubAppInfo_FIELDS(F)                                                             \
    F(std::int32_t, app_id, 0, ns::Copy)                                                       \
    F(std::int32_t, msg_unread, 0, ns::Copy)
    // The arguments repeat the class, its direct base and its list, so a class made by copying
    // another needs all three changed. The list macro is not confined to the class: it stays
    // defined for whatever includes this header, which is why its name carries the full class
    // name.
    NS_FIELDS(KMPMgtPubAppInfo, ns::Object, KMPMgtPubAppInfo_FIELDS)
};

class KMPMgtPubvCard_Tel_Fixed : public ns::Object {
public:
// The backslashes join these lines before comments are removed, so a note inside a list must be
// written as a block comment; a line comment would swallow the entries after it. The last entry
// has no backslash, or the list would run on into the next line. Number and extension are text,
// which keeps leading zeros: "012" as an integer would become 12.
#define KMPMgtPubvCard_Tel_Fixed_FIELDS(F)                                                     \
    F(MgtText, landline, {}, ns::Copy)                                                         \
    F(MgtText, ext, {}, ns::Copy)
    NS_FIELDS(KMPMgtPubvCard_Tel_Fixed, ns::Object, KMPMgtPubvCard_Tel_Fixed_FIELDS)
};

class KMPMgtPubvCard_Company : public ns::Object {
public:
// The company id is text here, whereas KMPENC_CorpInfo holds its cid as a 32-bit integer;
// comparing the two needs a conversion.
#define KMPMgtPubvCard_Company_FIELDS(F)                                                       \
    F(MgtText, cid, {}, ns::Copy)                                                              \
    F(MgtText, full_name, {}, ns::Copy)                                                        \
    F(MgtText, short_name, {}, ns::Copy)
    NS_FIELDS(KMPMgtPubvCard_Company, ns::Object, KMPMgtPubvCard_Company_FIELDS)
};

class KMPMgtPubvCard_Title : public ns::Object {
public:
// The title of the user's card proper. Part-time posts do not use this record:
// KMPMgtPubvCard_ParttimeTitle carries its own tid and tname.
#define KMPMgtPubvCard_Title_FIELDS(F)                                                         \
    F(MgtText, tid, {}, ns::Copy)                                                              \
    F(MgtText, name, {}, ns::Copy)
    NS_FIELDS(KMPMgtPubvCard_Title, ns::Object, KMPMgtPubvCard_Title_FIELDS)
};

// A picture: a JPEG file in base64 with its size.
class KMPMgtPubPhoto : public ns::Object {
public:
// The text has to be decoded from base64 before an image reader can take it. Base64 turns 3 bytes
// into 4 characters, so a JPEG of 30000 bytes fills 40000 characters here. Width and height are
// separate fields, not computed from the picture, so code that replaces the picture must set them
// too.
#define KMPMgtPubPhoto_FIELDS(F)                                                               \
    F(std::int32_t, photo_w, 0, ns::Copy)                                                      \
    F(std::int32_t, photo_h, 0, ns::Copy)                                                      \
    F(MgtText, photo, {}, ns::Copy)
    NS_FIELDS(KMPMgtPubPhoto, ns::Object, KMPMgtPubPhoto_FIELDS)
};

// The four addresses of a configuration reply share one shape: over http and over https.
#define KMPMgtPubCfgAddress_FIELDS(F)                                                          \
    F(MgtText, http, {}, ns::Copy)                                                             \
    F(MgtText, https, {}, ns::Copy)

// This class and the next three expand the same address list, so an entry added there appears in
// all four. They remain unrelated types, and a pointer to one does not fit a field declared for
// another.
class KMPMgtPubCfgPersonalSetting : public ns::Object {
    NS_FIELDS(KMPMgtPubCfgPersonalSetting, ns::Object, KMPMgtPubCfgAddress_FIELDS)
};

class KMPMgtPubCfgFileServer : public ns::Object {
    NS_FIELDS(KMPMgtPubCfgFileServer, ns::Object, KMPMgtPubCfgAddress_FIELDS)
};

class KMPMgtPubCfgHelp : public ns::Object {
    NS_FIELDS(KMPMgtPubCfgHelp, ns::Object, KMPMgtPubCfgAddress_FIELDS)
};

class KMPMgtPubCfgScore : public ns::Object {
    NS_FIELDS(KMPMgtPubCfgScore, ns::Object, KMPMgtPubCfgAddress_FIELDS)
};

class KMPMgtPubCfgURL : public ns::Object {
public:
// Each pointer starts out null and has to be tested before its http or https text is read. A copy
// points to the same address records, so a change made through one copy shows in the other.
#define KMPMgtPubCfgURL_FIELDS(F)                                                              \
    F(std::shared_ptr<KMPMgtPubCfgPersonalSetting>, personal_setting, {}, ns::Share)           \
    F(std::shared_ptr<KMPMgtPubCfgFileServer>, file_server, {}, ns::Share)                     \
    F(std::shared_ptr<KMPMgtPubCfgHelp>, help, {}, ns::Share)                                  \
    F(std::shared_ptr<KMPMgtPubCfgScore>, score, {}, ns::Share)
    NS_FIELDS(KMPMgtPubCfgURL, ns::Object, KMPMgtPubCfgURL_FIELDS)
};

// ---- Nested records with lists -----------------------------------------------------------------

class KMPMgtPubvCard_Tel : public KMPParserBase {
// Mobile numbers are bare texts, while a fixed line needs a record because its extension is held
// apart from the number.
#define KMPMgtPubvCard_Tel_FIELDS(F)                                                           \
    F(MgtTexts, mobiles, {}, ns::ListCopy)                                                     \
    F(MgtList<KMPMgtPubvCard_Tel_Fixed>, fixed_tel, {}, ns::ListCopy)
    KMP_PARSER_FIELDS(KMPMgtPubvCard_Tel, KMPParserBase, KMPMgtPubvCard_Tel_FIELDS)
};

// Department ids and their names, in the same order.
class KMPMgtPubvCard_Dept : public KMPParserBase {
// An id and its name are tied only by their position: with dids "3", "8" and names "Sales",
// "Legal", index 1 pairs "8" with "Legal". Code that inserts, removes or sorts in one list must do
// the same in the other, and should check both lengths before using one index for both.
#define KMPMgtPubvCard_Dept_FIELDS(F)                                                          \
    F(MgtTexts, dids, {}, ns::ListCopy)                                                        \
    F(MgtTexts, names, {}, ns::ListCopy)
    KMP_PARSER_FIELDS(KMPMgtPubvCard_Dept, KMPParserBase, KMPMgtPubvCard_Dept_FIELDS)
};

// A part-time post: its title and its departments (ids and names in the same order).
class KMPMgtPubvCard_ParttimeTitle : public KMPParserBase {
// Unlike the main post, whose title and departments are two records of the card, one part-time
// post keeps both together. Entry n of dids belongs to entry n of dnames, so the two lists must
// change together.
#define KMPMgtPubvCard_ParttimeTitle_FIELDS(F)                                                 \
    F(MgtText, tid, {}, ns::Copy)                                                              \
    F(MgtText, tname, {}, ns::Copy)                                                            \
    F(MgtTexts, dids, {}, ns::ListCopy)                                                        \
    F(MgtTexts, dnames, {}, ns::ListCopy)
    KMP_PARSER_FIELDS(KMPMgtPubvCard_ParttimeTitle, KMPParserBase, KMPMgtPubvCard_ParttimeTitle_FIELDS)
};

class KMPMgtPubvCardInfo : public KMPParserBase {
// Two copy rules meet here. The emails and part-time titles are lists held by the card, whereas
// tel, company, dept, title and photo are shared, so editing one of those through a copied card
// also alters the original. Those five pointers are null until filled; a card without a picture,
// for instance, can leave photo null.
#define KMPMgtPubvCardInfo_FIELDS(F)                                                           \
    F(MgtText, name, {}, ns::Copy)                                                             \
    F(MgtText, account, {}, ns::Copy)                                                          \
    F(MgtText, gender, {}, ns::Copy)                                                           \
    F(MgtTexts, emails, {}, ns::ListCopy)                                                      \
    F(MgtList<KMPMgtPubvCard_ParttimeTitle>, parttime_titles, {}, ns::ListCopy)                \
    F(std::shared_ptr<KMPMgtPubvCard_Tel>, tel, {}, ns::Share)                                 \
    F(std::shared_ptr<KMPMgtPubvCard_Company>, company, {}, ns::Share)                         \
    F(std::shared_ptr<KMPMgtPubvCard_Dept>, dept, {}, ns::Share)                               \
    F(std::shared_ptr<KMPMgtPubvCard_Title>, title, {}, ns::Share)                             \
    F(std::shared_ptr<KMPMgtPubPhoto>, photo, {}, ns::Share)
    KMP_PARSER_FIELDS(KMPMgtPubvCardInfo, KMPParserBase, KMPMgtPubvCardInfo_FIELDS)
};

// ---- Request bodies ----------------------------------------------------------------------------

// Login and token renewal. `pswd` is the password's SHA-1 digest; `old_token` is absent
// (null) when the client holds none.
class KMPMgtPubLogin_RT : public KMPMgtPubBase_RT {
public:
// The digest must be computed before pswd is set, as nothing in this class hashes it. It stands in
// for the password at login, so it needs the same care in logs as the password itself.
#define KMPMgtPubLogin_RT_FIELDS(F)                                                            \
    F(MgtText, login_name, {}, ns::Copy)                                                       \
    F(MgtText, pswd, {}, ns::Copy)                                                             \
    F(MgtText, old_token, {}, ns::Copy)
    NS_FIELDS(KMPMgtPubLogin_RT, KMPMgtPubBase_RT, KMPMgtPubLogin_RT_FIELDS)
};

class KMPMgtPubAppList_RT : public KMPMgtPubBase_RT {
public:
// The ids are sent as texts, but KMPMgtPubAppInfo returns app_id as an integer: matching "7" from
// the request with 7 in the reply takes a conversion. The list is not optional, unlike those in
// the KMPENC requests, so it cannot tell "not set" from "empty".
#define KMPMgtPubAppList_RT_FIELDS(F) F(MgtTexts, app_ids, {}, ns::ListCopy)
    NS_FIELDS(KMPMgtPubAppList_RT, KMPMgtPubBase_RT, KMPMgtPubAppList_RT_FIELDS)
};

class KMPMgtPubvCard_RT : public KMPMgtPubBase_RT {
public:
// Here photo is an integer, not a picture; the picture itself comes back as a KMPMgtPubPhoto
// inside the card of the reply. It starts at 0, as do the width and height.
#define KMPMgtPubvCard_RT_FIELDS(F)                                                            \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(std::int32_t, photo, 0, ns::Copy)                                                        \
    F(std::int32_t, photo_w, 0, ns::Copy)                                                      \
    F(std::int32_t, photo_h, 0, ns::Copy)                                                      \
    F(MgtText, ver, {}, ns::Copy)
    NS_FIELDS(KMPMgtPubvCard_RT, KMPMgtPubBase_RT, KMPMgtPubvCard_RT_FIELDS)
};

class KMPMgtPubUserPhoto_RT : public KMPMgtPubBase_RT {
public:
// Differs from the card request in having no photo number, since the picture is the whole subject
// of this one.
#define KMPMgtPubUserPhoto_RT_FIELDS(F)                                                        \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(std::int32_t, photo_w, 0, ns::Copy)                                                      \
    F(std::int32_t, photo_h, 0, ns::Copy)                                                      \
    F(MgtText, ver, {}, ns::Copy)
    NS_FIELDS(KMPMgtPubUserPhoto_RT, KMPMgtPubBase_RT, KMPMgtPubUserPhoto_RT_FIELDS)
};

class KMPMgtPubCfgInfo_RT : public KMPMgtPubBase_RT {
public:
// The version is text, and plain text order is not numeric order: "10" sorts before "9".
#define KMPMgtPubCfgInfo_RT_FIELDS(F) F(MgtText, version, {}, ns::Copy)
    NS_FIELDS(KMPMgtPubCfgInfo_RT, KMPMgtPubBase_RT, KMPMgtPubCfgInfo_RT_FIELDS)
};

// ---- Reply bodies ------------------------------------------------------------------------------

class KMPMgtPubLogin : public KMPMgtPubBase {
// The time needs 64 bits: a signed 32-bit count of milliseconds runs out at 2147483647, less than
// 25 days after the start of 1970. token_duration reads 30 when the server gives none, so a reader
// cannot tell that case from a 30 that was sent. The two file server addresses are flat texts
// here, whereas KMPMgtPubCfgURL nests such a pair in its file_server record.
#define KMPMgtPubLogin_FIELDS(F)                                                               \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(MgtText, account, {}, ns::Copy)                                                          \
    F(MgtText, name, {}, ns::Copy)                                                             \
    F(std::int64_t, mgt_time, 0, ns::Copy)                                                     \
    F(MgtText, token, {}, ns::Copy)                                                            \
    F(std::int32_t, token_duration, 30, ns::Copy)                                              \
    F(MgtText, mgt_file_server_http, {}, ns::Copy)                                             \
    F(MgtText, mgt_file_server_https, {}, ns::Copy)
    KMP_PARSER_FIELDS(KMPMgtPubLogin, KMPMgtPubBase, KMPMgtPubLogin_FIELDS)
};

class KMPMgtPubAppList : public KMPMgtPubBase {
// The counters arrive as a list and not as a table by id, so finding one application means
// searching for its app_id.
#define KMPMgtPubAppList_FIELDS(F)                                                             \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(MgtList<KMPMgtPubAppInfo>, appinfo_list, {}, ns::ListCopy)
    KMP_PARSER_FIELDS(KMPMgtPubAppList, KMPMgtPubBase, KMPMgtPubAppList_FIELDS)
};

class KMPMgtPubvCard : public KMPMgtPubBase {
// The user's details lie one level down, behind a pointer that is null until set, and several
// parts of the card are pointers again. Reaching the company name, for example, takes a test of
// vcard and then of company.
#define KMPMgtPubvCard_FIELDS(F)                                                               \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(MgtText, ver, {}, ns::Copy)                                                              \
    F(std::shared_ptr<KMPMgtPubvCardInfo>, vcard, {}, ns::Share)
    KMP_PARSER_FIELDS(KMPMgtPubvCard, KMPMgtPubBase, KMPMgtPubvCard_FIELDS)
};

class KMPMgtPubUserPhoto : public KMPMgtPubBase {
// The outer photo is a pointer to the record and the inner photo is its base64 text, so the
// picture is read as photo->photo once the pointer has been tested.
#define KMPMgtPubUserPhoto_FIELDS(F)                                                           \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(MgtText, ver, {}, ns::Copy)                                                              \
    F(std::shared_ptr<KMPMgtPubPhoto>, photo, {}, ns::Share)
    KMP_PARSER_FIELDS(KMPMgtPubUserPhoto, KMPMgtPubBase, KMPMgtPubUserPhoto_FIELDS)
};

class KMPMgtServerTime : public KMPMgtPubBase {
// A value of 0 is the starting value and would read as the first moment of 1970, so it should not
// be taken for a real clock reading.
#define KMPMgtServerTime_FIELDS(F) F(std::int64_t, server_time, 0, ns::Copy)
    KMP_PARSER_FIELDS(KMPMgtServerTime, KMPMgtPubBase, KMPMgtServerTime_FIELDS)
};

// A notice that the token is invalid; `type` is a code of the notice, not the envelope's type.
class KMPMgtInvalideToken : public KMPMgtPubBase {
// The code starts at 0, while KMPMWebInvalideToken, the web page's notice of the same kind, starts
// at 10; the two defaults are not interchangeable.
#define KMPMgtInvalideToken_FIELDS(F)                                                          \
    F(std::int32_t, type, 0, ns::Copy)                                                         \
    F(std::int64_t, server_time, 0, ns::Copy)
    KMP_PARSER_FIELDS(KMPMgtInvalideToken, KMPMgtPubBase, KMPMgtInvalideToken_FIELDS)
};

class KMPMgtPubCfgInfo : public KMPMgtPubBase {
// An address sits behind two pointers, url_info and then the record for the service, and either
// may be null. Getting the https address of the help page means testing url_info, then help, and
// then the text itself.
#define KMPMgtPubCfgInfo_FIELDS(F)                                                             \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(MgtText, version, {}, ns::Copy)                                                          \
    F(std::shared_ptr<KMPMgtPubCfgURL>, url_info, {}, ns::Share)
    KMP_PARSER_FIELDS(KMPMgtPubCfgInfo, KMPMgtPubBase, KMPMgtPubCfgInfo_FIELDS)
};
