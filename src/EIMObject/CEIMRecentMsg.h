#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "EIMObject/CEIMMsgBase.h"
#include "platform/foundation/Date.h"

class CEIMBase;

// MsgRecordID of the one broadcast entry and the one system-message entry of the recent list.
inline constexpr const char* kExtMsgRecordID = "kExtMsgRecordID";
inline constexpr const char* kSystemRecordID = "kSystemRecordID";
// MsgRecordID of the one group-notice entry.
inline constexpr const char* kGroupNotifyRecordID = "kGroupNotifyRecordID";

// An entry of the recent-conversation list. MsgType is the conversation's kind; MsgObj its object
// (a CEIMSUC, a CEIMMUC, the broadcast, or the latest message), copied with the entry.
class CEIMRecentMsg : public CEIMMsgBase {
public:
#define CEIMRecentMsg_FIELDS(F)                                                      \
    F(std::int32_t, UnReadMsgCount, 0, ns::Copy)                                     \
    F(std::string, FromJID, {}, ns::Copy)                                            \
    F(std::string, FromName, {}, ns::Copy)                                           \
    F(std::string, MsgRecordID, {}, ns::Copy) /* conversation key within its kind */ \
    F(std::optional<ns::Date>, MsgStamp, {}, ns::Copy)                               \
    F(std::shared_ptr<CEIMBase>, MsgObj, {}, ns::Copy)

    NS_FIELDS(CEIMRecentMsg, CEIMMsgBase, CEIMRecentMsg_FIELDS)
};
