#include "app/Models/CEIMRecentMsg+CEIMRecentMsgUtils.h"

#include <fmt/format.h>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMMUC.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSUC.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Helpers/NSDate+NSDateUtils.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "app/Models/CEIMMUCRoom+CEIMMUCRoomUtils.h"
#include "app/Models/CEIMMsgBase+ZKHelpers.h"
#include "app/Models/CEIMUserMsg+ZKHelpers.h"
#include "platform/graphics/Image.h"

namespace {

constexpr std::int32_t kRecentShownDelivered = 2;  // the state shown for anything not under way
constexpr std::int32_t kRecentTaskKept = 5;    // a task state the transfer service keeps

const CEIMSUC* recentSingleChat(const CEIMRecentMsg& entry) { return dynamic_cast<const CEIMSUC*>(entry.MsgObj().get()); }
const CEIMMUC* recentRoom(const CEIMRecentMsg& entry) { return dynamic_cast<const CEIMMUC*>(entry.MsgObj().get()); }

}  // namespace

// The state a transfer task gives its message: waiting, paused, finished and 5 show as
// delivered; moving shows as sending and failed as failed, for what the user sent; any
// other state as none.
std::int32_t statusOfTask(const CEIMFTTask& task, std::int32_t direction)
{
    const bool sent = direction == kMsgSubTypeSent;
    switch (task.Status()) {
    case kFTStatusWaiting:
    case kFTStatusPaused:
    case kFTStatusFinished:
    case kRecentTaskKept:
        return kRecentShownDelivered;
    case kFTStatusTransferring:
        return sent ? kMsgStatusSending : kRecentShownDelivered;
    case kFTStatusFailed:
        return sent ? kMsgStatusFailed : kRecentShownDelivered;
    default:
        return 0;
    }
}

std::string detailTextWithMsg(const CEIMUserMsg& msg) { return CEIMUserMsgZKHelpers::previewByContentKind(msg, false); }

std::optional<std::string> badgeValue(const CEIMRecentMsg& entry)
{
    if (entry.UnReadMsgCount() == 0) return std::nullopt;
    return fmt::format("{}", entry.UnReadMsgCount());
}

std::int32_t recentMsgStatus(const CEIMRecentMsg& entry)
{
    if (const CEIMMUC* pair = recentRoom(entry)) return statusByMUC(entry, *pair);
    if (const CEIMSUC* pair = recentSingleChat(entry)) return statusBySUC(entry, *pair);
    return entry.Status();
}

std::int32_t statusBySUC(const CEIMRecentMsg& entry, const CEIMSUC& pair)
{
    const auto& msg = pair.SUCMsg();
    const auto task = msg ? msg->FTTask() : nullptr;
    if (!task) return entry.MsgSubType() == kMsgSubTypeSent ? entry.Status() : kRecentShownDelivered;
    return statusOfTask(*task, msg->MsgSubType());
}

std::int32_t statusByMUC(const CEIMRecentMsg&, const CEIMMUC& pair)
{
    const auto& chatRoom = pair.MUCRoom();
    if (!chatRoom || chatRoom->Status() != kRoomStatusIn) return kRecentShownDelivered;
    const auto& msg = pair.MUCMsg();
    if (!msg) return 0;
    const auto& task = msg->FTTask();
    return task ? statusOfTask(*task, msg->MsgSubType()) : msg->Status();
}

namespace CEIMRecentMsgUtils {

std::optional<std::string> text(const CEIMRecentMsg& entry)
{
    switch (entry.MsgType()) {
    case kMsgTypeSUC:
        return entry.FromName();
    case kMsgTypeMUC:
        if (const CEIMMUC* pair = recentRoom(entry); pair && pair->MUCRoom()) return membersNameDescription(*pair->MUCRoom());
        return std::nullopt;
    case kMsgTypeBrt:
        return stringWithKey("STR_Broadcast_Title");
    case kMsgTypeSys:
        return stringWithKey("STR_PUBLIC_SysMessage");
    default:
        return std::nullopt;
    }
}

gfx::Image image(const CEIMRecentMsg& entry)
{
    switch (entry.MsgType()) {
    case kMsgTypeSUC:
        if (const CEIMSUC* pair = recentSingleChat(entry); pair && pair->ToContact()) return avatar(*pair->ToContact());
        return {};
    case kMsgTypeMUC:
        if (const CEIMMUC* pair = recentRoom(entry); pair && pair->MUCRoom()) return ::image(*pair->MUCRoom());
        return {};
    case kMsgTypeBrt:
        return skinImage("msg_ext_readed");
    case kMsgTypeSys:
        return skinImage("msg_system");
    default:
        return {};
    }
}

std::optional<std::string> detailText(const CEIMRecentMsg& entry)
{
    const CEIMBase* object = entry.MsgObj().get();
    if (const auto* pair = dynamic_cast<const CEIMSUC*>(object))
        return pair->SUCMsg() ? detailTextWithMsg(*pair->SUCMsg()) : std::string();
    if (const auto* pair = dynamic_cast<const CEIMMUC*>(object)) {
        const auto& msg = pair->MUCMsg();
        return msg ? fmt::format("{}:{}", msg->FromName(), detailTextWithMsg(*msg)) : std::string();
    }
    if (const auto* sys = dynamic_cast<const CEIMSysMsg*>(object)) return ::detailText(*sys);
    if (const auto* brt = dynamic_cast<const CEIMBrtMsg*>(object))
        return CEIMUserMsgZKHelpers::previewOfText(brt->Msg(), *brt);
    return std::string();
}

std::optional<std::string> stamp(const CEIMRecentMsg& entry)
{
    if (const CEIMMUC* pair = recentRoom(entry); pair && pair->MUCRoom()) {
        if (auto ended = roomStateText(*pair->MUCRoom())) return ended;
    }
    return entry.MsgStamp() ? dateForList(*entry.MsgStamp()) : std::string();
}

gfx::Image stateImage(const CEIMRecentMsg& entry)
{
    if (const CEIMSUC* pair = recentSingleChat(entry); pair && pair->ToContact())
        return avatarWithStateInMessageView(*pair->ToContact());
    return {};
}

std::int32_t UnReadMsgCount(const CEIMRecentMsg& entry) { return entry.UnReadMsgCount(); }

}  // namespace CEIMRecentMsgUtils
