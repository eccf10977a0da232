#pragma once

#include "KMOObject/KMOBase.h"
#include "platform/foundation/Date.h"

// The model objects of the management login and of the common user data. Lists that a
// constructor makes empty (`appinfoList`, `fixedTel`) are plain lists; those it leaves absent
// are optional lists, so that "no list" and "an empty list" stay apart.

using KMOTexts = std::optional<std::vector<ns::Value>>;

class KMOMgtPubBase : public KMOMgtBase {
    NS_OBJECT(KMOMgtPubBase, KMOMgtBase)
};

// One stored management login. `password` is the SHA-1 hash of the password (40 lower-case
// hex digits), empty once the history's password was cleared; `autoLogin` is a truth value.
class KMOMgtPubUser : public KMOMgtPubBase {
public:
#define KMOMgtPubUser_FIELDS(F)                                                                \
    F(std::optional<std::string>, jid, {}, ns::Copy)                                           \
    F(std::optional<std::string>, account, {}, ns::Copy)                                       \
    F(std::optional<std::string>, loginName, {}, ns::Copy)                                     \
    F(std::optional<std::string>, password, {}, ns::Copy)                                      \
    F(std::optional<std::string>, name, {}, ns::Copy)                                          \
    F(std::int8_t, autoLogin, 0, ns::Copy)
    NS_FIELDS(KMOMgtPubUser, KMOMgtPubBase, KMOMgtPubUser_FIELDS)
};

// One hosted application's unread counter.
class KMOMgtPubAppInfo : public KMOMgtPubBase {
public:
#define KMOMgtPubAppInfo_FIELDS(F)                                                             \
    F(std::int32_t, appID, 0, ns::Copy)                                                        \
    F(std::int32_t, unreadMsgCount, 0, ns::Copy)
    NS_FIELDS(KMOMgtPubAppInfo, KMOMgtPubBase, KMOMgtPubAppInfo_FIELDS)
};

// The login data of the logged-in management user. A copy shares `user` and `mgtTime` and
// holds a new `appinfoList` of copied counters.
class KMOMgtPubLoginInfo : public KMOMgtPubBase {
public:
#define KMOMgtPubLoginInfo_FIELDS(F)                                                           \
    F(std::optional<ns::Date>, mgtTime, {}, ns::Share) /* in-memory (local-shifted) date */    \
    F(std::optional<std::string>, token, {}, ns::Copy)                                         \
    F(std::int32_t, tokenDuration, 30, ns::Copy)                                               \
    F(std::optional<std::string>, mgtFileServerHttp, {}, ns::Copy)                             \
    F(std::optional<std::string>, mgtFileServerHttps, {}, ns::Copy)                            \
    F(std::vector<std::shared_ptr<KMOMgtPubAppInfo>>, appinfoList, {}, ns::ListCopy)           \
    F(std::shared_ptr<KMOMgtPubUser>, user, {}, ns::Share)
    NS_FIELDS(KMOMgtPubLoginInfo, KMOMgtPubBase, KMOMgtPubLoginInfo_FIELDS)
};

// A user's cached avatar.
class KMOMgtPubUserPhoto : public KMOMgtPubBase {
public:
#define KMOMgtPubUserPhoto_FIELDS(F)                                                           \
    F(std::optional<std::string>, jid, {}, ns::Copy)                                           \
    F(std::optional<std::string>, name, {}, ns::Copy)                                          \
    F(std::optional<std::string>, ver, {}, ns::Copy)                                           \
    F(std::int32_t, photoWidth, 0, ns::Copy)                                                   \
    F(std::int32_t, photoHeight, 0, ns::Copy)                                                  \
    F(std::optional<std::string>, photoFilePath, {}, ns::Copy)
    NS_FIELDS(KMOMgtPubUserPhoto, KMOMgtPubBase, KMOMgtPubUserPhoto_FIELDS)
};

// ---- The parts of a user card ------------------------------------------------------------------

class KOMMgtPubvCard_Company : public KMOMgtPubBase {
public:
#define KOMMgtPubvCard_Company_FIELDS(F)                                                       \
    F(std::optional<std::string>, cid, {}, ns::Copy)                                           \
    F(std::optional<std::string>, fullName, {}, ns::Copy)                                      \
    F(std::optional<std::string>, shortName, {}, ns::Copy)
    NS_FIELDS(KOMMgtPubvCard_Company, KMOMgtPubBase, KOMMgtPubvCard_Company_FIELDS)
};

// Department ids and their names in the same order; both absent until set.
class KOMMgtPubvCard_Dept : public KMOMgtPubBase {
public:
#define KOMMgtPubvCard_Dept_FIELDS(F)                                                          \
    F(KMOTexts, dids, {}, ns::ListCopy)                                                        \
    F(KMOTexts, names, {}, ns::ListCopy)
    NS_FIELDS(KOMMgtPubvCard_Dept, KMOMgtPubBase, KOMMgtPubvCard_Dept_FIELDS)
};

class KOMMgtPubvCard_ParttimeTitle : public KMOMgtPubBase {
public:
#define KOMMgtPubvCard_ParttimeTitle_FIELDS(F)                                                 \
    F(std::optional<std::string>, tid, {}, ns::Copy)                                           \
    F(std::optional<std::string>, tname, {}, ns::Copy)                                         \
    F(KMOTexts, dids, {}, ns::ListCopy)                                                        \
    F(KMOTexts, dnames, {}, ns::ListCopy)
    NS_FIELDS(KOMMgtPubvCard_ParttimeTitle, KMOMgtPubBase, KOMMgtPubvCard_ParttimeTitle_FIELDS)
};

class KOMMgtPubvCard_TelFixed : public KMOMgtPubBase {
public:
#define KOMMgtPubvCard_TelFixed_FIELDS(F)                                                      \
    F(std::optional<std::string>, landline, {}, ns::Copy)                                      \
    F(std::optional<std::string>, ext, {}, ns::Copy)
    NS_FIELDS(KOMMgtPubvCard_TelFixed, KMOMgtPubBase, KOMMgtPubvCard_TelFixed_FIELDS)
};

// Telephone numbers: `mobiles` absent until set, `fixedTel` made empty.
class KOMMgtPubvCard_Tel : public KMOMgtPubBase {
public:
#define KOMMgtPubvCard_Tel_FIELDS(F)                                                           \
    F(KMOTexts, mobiles, {}, ns::ListCopy)                                                     \
    F(std::vector<std::shared_ptr<KOMMgtPubvCard_TelFixed>>, fixedTel, {}, ns::ListCopy)
    NS_FIELDS(KOMMgtPubvCard_Tel, KMOMgtPubBase, KOMMgtPubvCard_Tel_FIELDS)
};

class KOMMgtPubvCard_Title : public KMOMgtPubBase {
public:
#define KOMMgtPubvCard_Title_FIELDS(F)                                                         \
    F(std::optional<std::string>, tid, {}, ns::Copy)                                           \
    F(std::optional<std::string>, name, {}, ns::Copy)
    NS_FIELDS(KOMMgtPubvCard_Title, KMOMgtPubBase, KOMMgtPubvCard_Title_FIELDS)
};

using KOMParttimeTitles = std::optional<std::vector<std::shared_ptr<KOMMgtPubvCard_ParttimeTitle>>>;

// A user's card. A copy shares its four part objects and copies its part-time posts.
class KMOMgtPubvCard : public KMOMgtPubBase {
public:
#define KMOMgtPubvCard_FIELDS(F)                                                               \
    F(std::optional<std::string>, jid, {}, ns::Copy)                                           \
    F(std::optional<std::string>, ver, {}, ns::Copy)                                           \
    F(std::optional<std::string>, name, {}, ns::Copy)                                          \
    F(std::optional<std::string>, account, {}, ns::Copy)                                       \
    F(std::optional<std::string>, gender, {}, ns::Copy)                                        \
    F(std::optional<std::string>, email, {}, ns::Copy)                                         \
    F(KOMParttimeTitles, parttimeTitles, {}, ns::ListCopy)                                     \
    F(std::shared_ptr<KOMMgtPubvCard_Tel>, tel, {}, ns::Share)                                 \
    F(std::shared_ptr<KOMMgtPubvCard_Company>, company, {}, ns::Share)                         \
    F(std::shared_ptr<KOMMgtPubvCard_Dept>, dept, {}, ns::Share)                               \
    F(std::shared_ptr<KOMMgtPubvCard_Title>, title, {}, ns::Share)
    NS_FIELDS(KMOMgtPubvCard, KMOMgtPubBase, KMOMgtPubvCard_FIELDS)
};
