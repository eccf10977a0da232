#include "app/Models/CEIMSUCMsg+Helpers.h"

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMessageActions.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "platform/graphics/Image.h"

std::shared_ptr<CEIMContact> contact(const CEIMSUCMsg& msg)
{
    return msg.MsgSubType() == kMsgSubTypeSent ? toContact(msg) : fromContact(msg);
}

namespace CEIMSUCMsgHelpers {

std::optional<std::string> text(const CEIMSUCMsg& msg)
{
    const auto peer = contact(msg);
    if (!peer) return std::nullopt;
    return peer->Type() == kObjTypeStranger ? stringWithKey("STR_PUBLIC_Stranger") : peer->Name();
}

gfx::Image imageInMsgList(const CEIMSUCMsg& msg)
{
    const auto peer = contact(msg);
    return peer ? avatar(*peer, false) : gfx::Image();
}

gfx::Image stateImage(const CEIMSUCMsg& msg)
{
    const auto peer = contact(msg);
    return peer ? avatarWithStateInMessageView(*peer) : gfx::Image();
}

std::int32_t UnReadMsgCount(const CEIMSUCMsg& msg) { return static_cast<std::int32_t>(unreadMsgCount(msg)); }

}  // namespace CEIMSUCMsgHelpers
