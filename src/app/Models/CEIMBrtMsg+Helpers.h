#pragma once

#include <optional>
#include <string>

namespace gfx {
class Image;
}
class CEIMBrtMsg;

// The broadcast's time for a list (dateForList), none without a time.
std::optional<std::string> dateTime(const CEIMBrtMsg& msg);

// The list answers of a broadcast (dispatched from CEIMMsgBase+ZKHelpers.h).
namespace CEIMBrtMsgHelpers {

// Subject, or the text of "STR_Broadcast_NoneSubject".
std::optional<std::string> subject(const CEIMBrtMsg& msg);
// The subject escaped for markup, or the text of "STR_Broadcast_NoneSubject" as it stands.
std::optional<std::string> detailText(const CEIMBrtMsg& msg);
// "<STR_Ext_Publisher>:<sender's name>".
std::optional<std::string> publisher(const CEIMBrtMsg& msg);
// "<STR_Ext_Time>:<dateWithString>".
std::optional<std::string> date(const CEIMBrtMsg& msg);

}  // namespace CEIMBrtMsgHelpers
