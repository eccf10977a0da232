#include "app/Models/CEIMSysMsg+CEIMSysMsgUtils.h"

#include <fmt/format.h>

#include "CommonKits/Additions/NSStringAdditions.h"
#include "EIMObject/CEIMSysMsg.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/NSDate+NSDateUtils.h"

namespace {

constexpr std::int32_t kSysPartnerRelation = 1;  // MsgSubType of partner-company messages

// `format` with each "%@" in turn replaced by the next argument (what is put in is not read
// again); a "%@" beyond the arguments stays.
std::string fillSysFormat(std::string format, std::initializer_list<std::string_view> args)
{
    std::size_t from = 0;
    for (std::string_view arg : args) {
        const std::size_t at = format.find("%@", from);
        if (at == std::string::npos) break;
        format.replace(at, 2, arg);
        from = at + arg.size();
    }
    return format;
}

}  // namespace

bool isReaded(const CEIMSysMsg& msg) { return msg.Status() == kMsgStatusRead; }

namespace CEIMSysMsgUtils {

std::optional<std::string> subject(const CEIMSysMsg& msg)
{
    return msg.Subject().empty() ? stringWithKey("STR_Broadcast_NoneSubject") : msg.Subject();
}

std::optional<std::string> detailText(const CEIMSysMsg& msg)
{
    if (msg.MsgSubType() == kSysPartnerRelation) {
        if (msg.Msg().empty()) return NSStringAdditions::escapeHTML(msg.Subject());
        return NSStringAdditions::escapeHTML(fillSysFormat(stringWithKey("STR_PUBLIC_Msg"), {msg.Subject(), msg.Msg()}));
    }
    return NSStringAdditions::escapeHTML(msg.Msg());
}

std::optional<std::string> publisher(const CEIMSysMsg& msg)
{
    if (msg.SysMsgType() == kSysMemo) return std::nullopt;
    return stringWithKey("STR_PUBLIC_KovaltTeam");
}

std::optional<std::string> stampInMsgList(const CEIMSysMsg& msg)
{
    if (!msg.Stamp()) return std::nullopt;
    return dateForList(*msg.Stamp());
}

std::optional<std::string> date(const CEIMSysMsg& msg)
{
    if (!msg.Stamp()) return std::nullopt;
    return fmt::format("{}:{}", stringWithKey("STR_Ext_Time"), dateWithString(*msg.Stamp()));
}

}  // namespace CEIMSysMsgUtils
