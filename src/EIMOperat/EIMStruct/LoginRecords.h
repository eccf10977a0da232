#pragma once

#include <cstdint>
#include <string>

#include "EIMOperat/EIMStruct/EIMOBJECT.h"

// Records of login and server information: the redirect addresses, the results of the HTTP
// and TCP logins, the report of an existing session, and the client description sent with the
// client version. Every class copies all its fields (EIMOBJECT's convention).
//
// Ownership across threads: immutable after the hand-over (see EIMOBJECT.h). A result record
// is filled by a login parser before its event is reported; the client description is filled
// by the service before the request and only read by the engine afterwards.

// Server addresses of a redirect or a reset order, from the items of an "eimserver" element.
class EIM_EIMServer_Address : public EIMOBJECT {
public:
#define EIM_EIMServer_Address_FIELDS(F)                                                        \
    F(std::string, tcp_host, {}, ns::Copy)                                                     \
    F(std::int32_t, tcp_port, -1, ns::Copy) /* -1: not given */                                \
    F(std::string, http_host, {}, ns::Copy)                                                    \
    F(std::int32_t, http_port, -1, ns::Copy)                                                   \
    F(std::string, https_host, {}, ns::Copy)                                                   \
    F(std::int32_t, https_port, -1, ns::Copy)

    NS_FIELDS(EIM_EIMServer_Address, EIMOBJECT, EIM_EIMServer_Address_FIELDS)
};

// Result of event 2, the HTTP sign-in.
class EIM_HttpLoginResult : public EIMOBJECT {
public:
#define EIM_HttpLoginResult_FIELDS(F)                                                          \
    F(std::string, JID, {}, ns::Copy)                                                          \
    F(std::string, Resource, {}, ns::Copy)                                                     \
    F(std::string, Account, {}, ns::Copy) /* from the answer's auth element */                 \
    F(std::int32_t, IdleTime, 0, ns::Copy)                                                     \
    F(std::int32_t, WaitTime, 0, ns::Copy)

    NS_FIELDS(EIM_HttpLoginResult, EIMOBJECT, EIM_HttpLoginResult_FIELDS)
};

// Result of event 1, the TCP login. Account is empty after a SASL login.
class EIM_TCPLoginResult : public EIMOBJECT {
public:
#define EIM_TCPLoginResult_FIELDS(F)                                                           \
    F(std::string, JID, {}, ns::Copy)                                                          \
    F(std::string, Resource, {}, ns::Copy)                                                     \
    F(std::string, Account, {}, ns::Copy)

    NS_FIELDS(EIM_TCPLoginResult, EIMOBJECT, EIM_TCPLoginResult_FIELDS)
};

// Result of event 3: the server reports an existing session of the account.
class EIM_ExistSession : public EIMOBJECT {
public:
#define EIM_ExistSession_FIELDS(F)                                                             \
    F(std::string, JID, {}, ns::Copy)                                                          \
    F(std::string, Resource, {}, ns::Copy)

    NS_FIELDS(EIM_ExistSession, EIMOBJECT, EIM_ExistSession_FIELDS)
};

// The client and device description sent with the client version; filled by the service.
class EIM_ClinteVersionInfo : public EIMOBJECT {
public:
#define EIM_ClinteVersionInfo_FIELDS(F)                                                        \
    F(std::string, version, {}, ns::Copy)                                                      \
    F(std::string, deviceID, {}, ns::Copy)                                                     \
    F(std::string, model, {}, ns::Copy)                                                        \
    F(std::string, manufacturers, {}, ns::Copy)                                                \
    F(std::string, os_ver, {}, ns::Copy)                                                       \
    F(std::string, network_carrier, {}, ns::Copy)                                              \
    F(std::string, network_type, {}, ns::Copy)                                                 \
    F(std::string, proxy_address, {}, ns::Copy)                                                \
    F(std::string, proxy_port, {}, ns::Copy)                                                   \
    F(float, screen_width, 0, ns::Copy) /* pixels */                                           \
    F(float, screen_height, 0, ns::Copy)                                                       \
    F(std::string, supportGroupVersion, {}, ns::Copy)                                          \
    F(std::string, chatRecvID, {}, ns::Copy)                                                   \
    F(std::int32_t, timezone, 0, ns::Copy) /* offset from GMT in whole hours, negative west of it */

    NS_FIELDS(EIM_ClinteVersionInfo, EIMOBJECT, EIM_ClinteVersionInfo_FIELDS)
};
