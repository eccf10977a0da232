#pragma once

#include <memory>
#include <string>

#include "app/Command/Command.h"

class CEIMMUCMsg;

// What a room command asks its screen. Optional: the default answers an empty body.
class MucCommandDelegate {
public:
    virtual ~MucCommandDelegate() = default;
    // The body of `message` (being built), emoticon phrases turned into codes.
    virtual std::string contentOfMsgWithObject(CEIMMUCMsg& /*message*/) { return {}; }
};

// Builds a room message for the room in userInfo, written by the signed-in user.
class MucCommand : public Command {
public:
    MucCommand() = default;
    explicit MucCommand(std::weak_ptr<MucCommandDelegate> delegate) : delegate_(std::move(delegate)) {}
    const char* className() const override { return "MucCommand"; }

    std::shared_ptr<MucCommandDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MucCommandDelegate> delegate) { delegate_ = std::move(delegate); }

    // A new CEIMMUCMsg: From fields the user's own, the room's RoomID, IsMe, sending (4), type 2,
    // sub-type 1, stamped now (local time); no SenderContact.
    std::shared_ptr<CEIMUserMsg> excute() override;

private:
    std::weak_ptr<MucCommandDelegate> delegate_;
};
