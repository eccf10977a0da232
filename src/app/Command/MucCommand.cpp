/*
 * Builds a room message by asking the delegate for the body first, then filling in sender, room
 * and outgoing state.
 */
#include "app/Command/MucCommand.h"

#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"

std::shared_ptr<CEIMUserMsg> MucCommand::excute()
{
    auto message = std::make_shared<CEIMMUCMsg>();
    if (const auto screen = delegate()) message->setMsg(screen->contentOfMsgWithObject(*message));
    setSender(*message, ownContact().get());
    // With no CEIMMUCRoom in userInfo, setRoomID is skipped.
    if (const auto* room = dynamic_cast<const CEIMMUCRoom*>(userInfo().get())) message->setRoomID(room->RoomID());
    message->setIsMe(true);
    markOutgoing(*message, kMsgTypeMUC);
    return message;
}
