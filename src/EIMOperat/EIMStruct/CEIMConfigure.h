#pragma once

#include <cstdint>

#include "EIMObject/CEIMBase.h"

// The server configuration from the "tavor:gconf" answer (event 5): limits and switches of
// text messaging, file transfer, chat, offline messages, keep-alive, mail and the user-defined
// group service. Every field is 0 (switched off, no limit given) after construction; the
// answer's parser applies its own defaults for attributes missing inside a present element.
// A copy carries every field.
//
// Ownership across threads: built by the answer's parser on an engine thread, handed over
// whole and not changed after the hand-over; holders read it, or change their own copy().
class CEIMConfigure : public CEIMBase {
public:
#define CEIMConfigure_FIELDS(F)                                                                \
    F(bool, SMS_Enabled, false, ns::Copy) /* sms "enabled" */                                  \
    F(std::int32_t, SMS_Multi_Num, 0, ns::Copy) /* sms "multi-num" */                          \
    F(std::int32_t, SMS_Max_Char, 0, ns::Copy) /* sms "max-char" */                            \
    F(std::int32_t, SMS_Limit, 0, ns::Copy) /* sms "limit" */                                  \
    F(std::int32_t, SMS_Mobile_Len, 0, ns::Copy) /* sms "mobile-len" */                        \
    F(bool, File_Enabled, false, ns::Copy) /* fil "enabled" */                                 \
    F(std::int32_t, File_Max_Count, 0, ns::Copy) /* fil "max-count" */                         \
    F(float, File_Max_Size, 0, ns::Copy) /* fil "max-size", sent as an integer */              \
    F(bool, File_Encrypt, false, ns::Copy) /* fil "encrypt" */                                 \
    F(bool, Cha_Enabled, false, ns::Copy) /* cha "enabled" */                                  \
    F(std::int32_t, Cha_Max_Char, 0, ns::Copy) /* cha "max-char" */                            \
    F(bool, Off_Enabled, false, ns::Copy) /* off "enabled" */                                  \
    F(std::int32_t, Off_Wait_Life, 0, ns::Copy) /* off "wait-life" */                          \
    F(bool, Ping_Enabled, false, ns::Copy) /* png "enabled" */                                 \
    F(std::int32_t, Ping_Interval, 0, ns::Copy) /* png "interval" */                           \
    F(bool, Mail_Enabled, false, ns::Copy) /* mail "enabled" */                                \
    F(bool, GroupEnabled, false, ns::Copy) /* group "enabled": user-defined groups available */

    NS_FIELDS(CEIMConfigure, CEIMBase, CEIMConfigure_FIELDS)
};
