/*
 * Builds the outgoing broadcast from two sources, the message in userInfo and the screen behind
 * the delegate, and returns it without sending it here. userInfo decides whether an existing
 * object is reused or a new one is filled in and given a quote. Both paths then meet to take the
 * recipients from the screen.
 */
#include "app/Command/BrtCommand.h"

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMBrtReMsg.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMToInfo.h"

std::shared_ptr<CEIMUserMsg> BrtCommand::excute()
{
    // Locking once keeps the screen alive through all the calls below.
    const auto screen = delegate();
    // The cast gives null for an empty userInfo and for another message class alike; both lead to
    // a new broadcast with an empty quote.
    const auto original = std::dynamic_pointer_cast<CEIMBrtMsg>(userInfo());
    std::shared_ptr<CEIMBrtMsg> message;
    if (original && original->BrtType() == kBrtSent &&
        (original->Status() == kMsgStatusFailed || original->Status() == kMsgStatusSending)) {
        // The user's own broadcast that has not gone out: the same object goes again.
        message = original;
        // markOutgoing and setSender are not run again here, so only content, subject, notice type
        // and perhaps recipients change.
        message->setMsg(screen ? screen->contentOfBrtWithObject(*message) : std::string());
        message->setSubject(screen ? screen->subjectOfBrt() : std::string());
        message->setNcType(screen ? screen->ncTypeOfBrt() : std::int16_t{0});
    } else {
        message = std::make_shared<CEIMBrtMsg>();
        message->setMsgType(kMsgTypeBrt);
        message->setMsgSubType(kMsgSubTypeSent);
        // The screen sees the new message with only its type and subtype set.
        message->setMsg(screen ? screen->contentOfBrtWithObject(*message) : std::string());
        message->setSubject(screen ? screen->subjectOfBrt() : std::string());
        setSender(*message, ownContact().get());
        message->setFormType(kBrtFormMulti);
        markOutgoing(*message, kMsgTypeBrt);
        message->setBrtType(kBrtSent);
        message->setNcType(screen ? screen->ncTypeOfBrt() : std::int16_t{0});
        // Every new broadcast carries a quote: the broadcast answered, or an empty one.
        auto quote = std::make_shared<CEIMBrtReMsg>();
        quote->setRoomID(original ? original->RoomID() : std::string());
        // An own broadcast (BrtType 1) whose status is neither 4 nor 5 is quoted here too.
        if (original) {
            quote->setMid(original->Mid());
            quote->setStamp(original->Stamp());
            quote->setFormType(original->FormType());
            quote->setFace(static_cast<std::int16_t>(original->Face()));
            quote->setSubject(original->Subject());
            quote->setMsg(original->Msg());
        }
        message->setReBrtMsg(quote);
    }
    if (screen) {
        // On a resend, null keeps the earlier recipients.
        if (auto recipients = screen->tos()) message->setTos(std::move(recipients));
    }
    return message;
}
