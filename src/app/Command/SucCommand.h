#pragma once

#include <memory>
#include <string>

#include "app/Command/Command.h"

class CEIMSUCMsg;

// What a single-chat command asks its screen. Optional: the default answers an empty body.
class SucCommandDelegate {
public:
    virtual ~SucCommandDelegate() = default;
    // The body of `message` (being built): the typed text with emoticon phrases turned into
    // their codes; the screen may also mark the message's Face here.
    virtual std::string contentOfMsgWithObject(CEIMSUCMsg& /*message*/) { return {}; }
};

// Builds a single-chat message to the peer contact in userInfo. A single-chat message is filed
// under the peer in both directions: its From fields name the peer, its SenderContact is the
// signed-in user.
class SucCommand : public Command {
public:
    SucCommand() = default;
    explicit SucCommand(std::weak_ptr<SucCommandDelegate> delegate) : delegate_(std::move(delegate)) {}
    const char* className() const override { return "SucCommand"; }

    std::shared_ptr<SucCommandDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<SucCommandDelegate> delegate) { delegate_ = std::move(delegate); }

    // A new CEIMSUCMsg: sending (4), type 1, sub-type 1 (sent), stamped now (local time).
    std::shared_ptr<CEIMUserMsg> excute() override;

private:
    std::weak_ptr<SucCommandDelegate> delegate_;
};
