#pragma once

#include <optional>
#include <string>

namespace gfx {
class Image;
}
class CEIMSysMsg;

// Whether the system message was read (Status 2).
bool isReaded(const CEIMSysMsg& msg);

// The list answers of a system message (dispatched from CEIMMsgBase+ZKHelpers.h).
namespace CEIMSysMsgUtils {

// Subject, or the text of "STR_Broadcast_NoneSubject".
std::optional<std::string> subject(const CEIMSysMsg& msg);
// Escaped text: a partner-company message joins subject and text through "STR_PUBLIC_Msg".
std::optional<std::string> detailText(const CEIMSysMsg& msg);
// "STR_PUBLIC_KovaltTeam", none for a memo.
std::optional<std::string> publisher(const CEIMSysMsg& msg);
std::optional<std::string> stampInMsgList(const CEIMSysMsg& msg);
// "<STR_Ext_Time>:<dateWithString>".
std::optional<std::string> date(const CEIMSysMsg& msg);

}  // namespace CEIMSysMsgUtils
