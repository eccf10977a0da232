/*
 * Turns a broadcast's subject, sender and time into the texts that lists show. Each function reads
 * the message afresh and changes nothing in it. An empty subject is replaced by a localized text,
 * while a missing time gives no text at all.
 */
#include "app/Models/CEIMBrtMsg+Helpers.h"

#include <fmt/format.h>

#include "CommonKits/Additions/NSStringAdditions.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/NSDate+NSDateUtils.h"

std::optional<std::string> dateTime(const CEIMBrtMsg& msg)
{
    // Must come before the dereference below, which needs a stamp to be present.
    if (!msg.Stamp()) return std::nullopt;
    return dateForList(*msg.Stamp());
}

namespace CEIMBrtMsgHelpers {

std::optional<std::string> subject(const CEIMBrtMsg& msg)
{
    return msg.Subject().empty() ? stringWithKey("STR_Broadcast_NoneSubject") : msg.Subject();
}

std::optional<std::string> detailText(const CEIMBrtMsg& msg)
{
    if (msg.Subject().empty()) return stringWithKey("STR_Broadcast_NoneSubject");
    return NSStringAdditions::escapeHTML(msg.Subject());
}

std::optional<std::string> publisher(const CEIMBrtMsg& msg)
{
    // An empty sender name still yields the label and the colon.
    return fmt::format("{}:{}", stringWithKey("STR_Ext_Publisher"), msg.FromName());
}

std::optional<std::string> date(const CEIMBrtMsg& msg)
{
    if (!msg.Stamp()) return std::nullopt;
    return fmt::format("{}:{}", stringWithKey("STR_Ext_Time"), dateWithString(*msg.Stamp()));
}

}  // namespace CEIMBrtMsgHelpers
