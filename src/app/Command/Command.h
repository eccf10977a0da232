#pragma once

#include <memory>

#include "platform/foundation/Object.h"

class CEIMBase;
class CEIMContact;
class CEIMLocContact;
class CEIMUserMsg;

// A send command: turns what the user wrote on a conversation screen into a new outgoing
// message, ready for the messaging service. The screen owns one command for its conversation
// (the command's userInfo) and asks it for a message at each send; the command asks its
// delegate, the screen, for the content. It only builds the message: sending, storing and the
// status changes that follow are the service's.
//
// The kinds: SucCommand (single chat), MucCommand (room), BrtCommand (broadcast). Each keeps its
// delegate weakly. Main thread (where the screens send).
class Command : public ns::Object {
public:
    Command() = default;
    const char* className() const override { return "Command"; }

    // The conversation's object (owned).
    const std::shared_ptr<CEIMBase>& userInfo() const { return userInfo_; }
    void setUserInfo(std::shared_ptr<CEIMBase> userInfo) { userInfo_ = std::move(userInfo); }

    // A new message for the current content; the base class builds nothing (null). Never fails:
    // a question the delegate does not answer (or a delegate gone) yields an empty text.
    virtual std::shared_ptr<CEIMUserMsg> excute();

protected:
    // The signed-in user's contact (the messaging service's), or null when nobody is signed in.
    static std::shared_ptr<CEIMLocContact> ownContact();
    // From fields (JID, Name, ObjID) taken from `contact`; left empty without one.
    static void setSender(CEIMUserMsg& message, const CEIMContact* contact);
    // What every outgoing message starts as: stamped now in local time (Stamp and MTime),
    // sending (4), of kind `msgType`, sub-type sent (1).
    static void markOutgoing(CEIMUserMsg& message, int msgType);

private:
    std::shared_ptr<CEIMBase> userInfo_;
};
