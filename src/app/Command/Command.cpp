/*
 * Supplies the steps that the concrete send commands share: finding the signed-in contact, copying
 * a contact's identity into the From fields, and giving a new message its time, status and type.
 */
#include "app/Command/Command.h"

#include "EIMObject/CEIMBase.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMUserMsg.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "PubArith/KArith.h"

std::shared_ptr<CEIMUserMsg> Command::excute() { return nullptr; }

std::shared_ptr<CEIMLocContact> Command::ownContact() { return KovaltService::sharedKovaltService().curContact(); }

void Command::setSender(CEIMUserMsg& message, const CEIMContact* contact)
{
    if (!contact) return;
    message.setFromJID(contact->JID());
    message.setFromName(contact->Name());
    message.setFromUID(contact->ObjID());
}

void Command::markOutgoing(CEIMUserMsg& message, int msgType)
{
    // Read once, so that Stamp and MTime hold the same instant.
    const ns::Date now = KArith::localCurrentData();
    message.setStamp(now);
    message.setMTime(now);
    message.setStatus(kMsgStatusSending);
    message.setMsgType(msgType);
    message.setMsgSubType(kMsgSubTypeSent);
}
