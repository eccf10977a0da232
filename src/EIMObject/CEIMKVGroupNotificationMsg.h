#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EIMObject/CEIMMsgBase.h"
#include "platform/foundation/Date.h"

// MsgSubType of a saved group notice.
inline constexpr std::int32_t kKVNoticeInvitation = 1;

// The user's handling of an invitation (CEIMKVGroupNotificationMsg::processStatus).
enum CEIMKVNoticeProcess : std::int32_t {
    kKVNoticeUnhandled = 0,  // also after a failed answer
    kKVNoticeAnswerSent = 1,
    kKVNoticeAccepted = 2,
    kKVNoticeRefused = 3,
};

// A notice about a user-defined group (an invitation). MsgType stays 0 until the notice is saved
// (then 7, MsgSubType kKVNoticeInvitation).
class CEIMKVGroupNotificationMsg : public CEIMMsgBase {
public:
#define CEIMKVGroupNotificationMsg_FIELDS(F)                                               \
    F(std::string, mid, {}, ns::Copy)                                                      \
    F(std::string, fromJID, {}, ns::Copy)                                                  \
    F(std::string, fromName, {}, ns::Copy)                                                 \
    F(std::string, groupID, {}, ns::Copy)                                                  \
    F(std::optional<ns::Date>, stamp, {}, ns::Copy)                                        \
    F(std::int32_t, processStatus, kKVNoticeUnhandled, ns::Copy) /* CEIMKVNoticeProcess */

    NS_FIELDS(CEIMKVGroupNotificationMsg, CEIMMsgBase, CEIMKVGroupNotificationMsg_FIELDS)
};
