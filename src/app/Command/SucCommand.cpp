#include "app/Command/SucCommand.h"

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMSUCMsg.h"

std::shared_ptr<CEIMUserMsg> SucCommand::excute()
{
    auto message = std::make_shared<CEIMSUCMsg>();
    if (const auto screen = delegate()) message->setMsg(screen->contentOfMsgWithObject(*message));
    // Filed under the peer whichever way it goes; the sender is the user.
    setSender(*message, dynamic_cast<const CEIMContact*>(userInfo().get()));
    message->setSenderContact(ownContact());
    markOutgoing(*message, kMsgTypeSUC);
    return message;
}
