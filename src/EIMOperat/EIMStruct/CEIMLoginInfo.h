#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EIMObject/CEIMBase.h"
#include "platform/foundation/Date.h"

// The record of one account's login: what the user typed, what the service derived from it,
// where the account's servers are, and what the server answered at the last login.
//
// Ownership across threads: copied at the hand-over. The service builds the record for a login
// and the engine's Open keeps its own copy(); from then on the engine writes only its copy (JID,
// Resource, UID, Account from the login results) and the service only its own record. The
// record takes no lock; each copy is used by one side at a time.
//
// Secrets: Pswd is the password as typed. The service sets it only when the user typed one,
// and the engine reads it only when the server asks for a plain password; a copy carries it so
// that the engine's copy can answer such a server. Pswd_Hash (SHA-1 of the password) and
// securityCode (the application's lock code) are secrets too. description() never shows any
// of the three, and nothing in this class writes them to a log.
class CEIMLoginInfo : public CEIMBase {
public:
#define CEIMLoginInfo_FIELDS(F)                                                                \
    F(std::string, LoginName, {}, ns::Copy)                                                    \
    F(std::string, Pswd, {}, ns::Copy) /* secret: the password as typed */                     \
    F(std::string, Pswd_Hash, {}, ns::Copy) /* secret: lower-case hex SHA-1 of Pswd */         \
    F(std::string, Resource, {}, ns::Copy) /* "pip" before login, the server's after it */     \
    F(std::string, Account, {}, ns::Copy)                                                      \
    F(std::string, JID, {}, ns::Copy) /* the account's bare JID */                             \
    F(std::string, UID, {}, ns::Copy) /* the part of JID before "@" */                         \
    F(std::string, Name, {}, ns::Copy | ns::Observed)                                          \
    F(bool, SavePswd, false, ns::Copy)                                                         \
    F(std::int16_t, LastLoginResult, 0, ns::Copy) /* 0 never, 1 succeeded, 2 failed */         \
    F(std::string, Http_ServerHost, {}, ns::Copy)                                              \
    F(std::int32_t, Http_ServerPort, 0, ns::Copy)                                              \
    F(std::string, Https_ServerHost, {}, ns::Copy)                                             \
    F(std::int32_t, Https_ServerPort, 0, ns::Copy)                                             \
    F(std::string, Tcp_ServerHost, {}, ns::Copy) /* also the TLS peer name */                  \
    F(std::int32_t, Tcp_ServerPort, 0, ns::Copy)                                               \
    F(std::string, MgtWapAddress, {}, ns::Copy)                                                \
    F(std::string, MgtWebAddress, {}, ns::Copy)                                                \
    F(std::string, UserPhotoFilePath, {}, ns::Copy | ns::Observed)                             \
    F(std::optional<ns::Date>, LastTime, {}, ns::Copy)                                         \
    F(std::string, securityCode, {}, ns::Copy) /* secret: the application's lock code */

    NS_FIELDS(CEIMLoginInfo, CEIMBase, CEIMLoginInfo_FIELDS)

    // A one-line text of the record for logs and debugging: the class name and every field
    // by its key, in declaration order. Pswd, Pswd_Hash and securityCode never appear with
    // their values: a set one reads "(hidden)", an empty one "(null)". Any thread, as long as
    // no other thread writes the record meanwhile.
    std::string description() const;
};
