#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EIMOperat/EIMStruct/EIMOBJECT.h"
#include "EIMOperat/EIMStruct/LoginRecords.h"
#include "platform/foundation/Date.h"

// Records of what the service says to the client as a whole: the general system notice
// (event 33), the stop-service instruction with its reset information (event 54), the
// multilingual system message (event 112) and the announcements of a service upgrade
// (event 110) and of a service halt (event 111). Every class copies all its fields; the
// sub-records and the list of language versions are copied, never shared.
//
// Ownership across threads: immutable after the hand-over (see EIMOBJECT.h). Each record owns
// the sub-records it creates with itself.

// The general system notice (event 33).
class EIM_CMNMsg_SysSendInfo : public EIMOBJECT {
public:
#define EIM_CMNMsg_SysSendInfo_FIELDS(F)                                                       \
    F(std::optional<ns::Date>, Stamp, {}, ns::Copy) /* local-shifted */                        \
    F(std::string, Subject, {}, ns::Copy)                                                      \
    F(std::string, Body, {}, ns::Copy)

    NS_FIELDS(EIM_CMNMsg_SysSendInfo, EIMOBJECT, EIM_CMNMsg_SysSendInfo_FIELDS)
};

// The reset information of a stop-service instruction: the IM servers to use from now on.
class EIM_ResetInfo : public EIMOBJECT {
public:
#define EIM_ResetInfo_FIELDS(F)                                                                \
    F(std::shared_ptr<EIM_EIMServer_Address>, eimaddr, std::make_shared<EIM_EIMServer_Address>(), ns::Copy) \
    F(std::int32_t, wait_login, 0, ns::Copy)                                                   \
    F(std::int32_t, keep_status, 0, ns::Copy)

    NS_FIELDS(EIM_ResetInfo, EIMOBJECT, EIM_ResetInfo_FIELDS)
};

// StopFlag of a stop-service instruction.
inline constexpr std::uint8_t kStopOther = 0;
inline constexpr std::uint8_t kStopNow = 1;            // "stop-now"
inline constexpr std::uint8_t kStopKeepToLogout = 2;   // "keep-to-logout"
inline constexpr std::uint8_t kStopUserConflict = 3;   // "user-conflict": logged in elsewhere
inline constexpr std::uint8_t kStopStopped = 4;        // "stopped"
inline constexpr std::uint8_t kStopReset = 5;          // "reset": move to resetInfo's servers
inline constexpr std::uint8_t kStopChangePasswd = 6;   // "change-passwd"

// The stop-service instruction (event 54).
class EIM_StopServiceInfo : public EIMOBJECT {
public:
#define EIM_StopServiceInfo_FIELDS(F)                                                          \
    F(std::uint8_t, StopFlag, kStopOther, ns::Copy)                                            \
    F(std::shared_ptr<EIM_ResetInfo>, resetInfo, std::make_shared<EIM_ResetInfo>(), ns::Copy) /* with kStopReset */

    NS_FIELDS(EIM_StopServiceInfo, EIMOBJECT, EIM_StopServiceInfo_FIELDS)
};

// Lang of a system message version.
inline constexpr std::uint8_t kSysMsgLangChs = 0;  // "chs", simplified Chinese
inline constexpr std::uint8_t kSysMsgLangCht = 1;  // "cht", traditional Chinese
inline constexpr std::uint8_t kSysMsgLangEn = 2;   // "en"

// One language version of a system message.
class EIM_SysMsg_Info : public EIMOBJECT {
public:
#define EIM_SysMsg_Info_FIELDS(F)                                                              \
    F(std::uint8_t, Lang, kSysMsgLangChs, ns::Copy)                                            \
    F(std::string, Title, {}, ns::Copy)                                                        \
    F(std::string, Url, {}, ns::Copy)                                                          \
    F(std::string, Text, {}, ns::Copy)

    NS_FIELDS(EIM_SysMsg_Info, EIMOBJECT, EIM_SysMsg_Info_FIELDS)
};

// The multilingual system message (event 112), one entry per language in the order received.
class EIM_SysMsg : public EIMOBJECT {
public:
    using Infos = std::vector<std::shared_ptr<EIM_SysMsg_Info>>;

#define EIM_SysMsg_FIELDS(F)                                                                   \
    F(std::optional<ns::Date>, Stamp, {}, ns::Copy)                                            \
    F(Infos, MsgInfoList, {}, ns::ListCopy)

    NS_FIELDS(EIM_SysMsg, EIMOBJECT, EIM_SysMsg_FIELDS)
};

// The announcement of a service upgrade (event 110).
class EIM_SysMsg_ServiceUpgrade : public EIMOBJECT {
public:
#define EIM_SysMsg_ServiceUpgrade_FIELDS(F)                                                    \
    F(std::optional<ns::Date>, SendTime, {}, ns::Copy)                                         \
    F(std::string, Mid, {}, ns::Copy)                                                          \
    F(std::optional<ns::Date>, StartTime, {}, ns::Copy) /* the upgrade window */               \
    F(std::optional<ns::Date>, EndTime, {}, ns::Copy)                                          \
    F(std::string, Url, {}, ns::Copy)                                                          \
    F(std::string, Reason, {}, ns::Copy) /* "maintain" when the server gives none */

    NS_FIELDS(EIM_SysMsg_ServiceUpgrade, EIMOBJECT, EIM_SysMsg_ServiceUpgrade_FIELDS)
};

// The announcement of a service halt (event 111).
class EIM_SysMsg_ServiceHalt : public EIMOBJECT {
public:
#define EIM_SysMsg_ServiceHalt_FIELDS(F)                                                       \
    F(std::optional<ns::Date>, SendTime, {}, ns::Copy)                                         \
    F(std::string, Mid, {}, ns::Copy)                                                          \
    F(std::int32_t, TimeOut, 0, ns::Copy)                                                      \
    F(std::optional<ns::Date>, ResumeTime, {}, ns::Copy) /* when the service returns */        \
    F(std::string, Url, {}, ns::Copy)                                                          \
    F(std::string, Reason, {}, ns::Copy) /* "maintain" when the server gives none */

    NS_FIELDS(EIM_SysMsg_ServiceHalt, EIMOBJECT, EIM_SysMsg_ServiceHalt_FIELDS)
};
