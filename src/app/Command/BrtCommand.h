#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/Command/Command.h"

class CEIMBrtMsg;
class CEIMToInfo;

// What a broadcast command asks its screen. `tos` must be answered; the rest is optional and
// answers empty (notice type 0) by default.
class BrtCommandDelegate {
public:
    virtual ~BrtCommandDelegate() = default;
    // The recipients, or null to leave the message's own.
    virtual std::shared_ptr<CEIMToInfo> tos() = 0;
    // The body of `message` (being built or sent again).
    virtual std::string contentOfBrtWithObject(CEIMBrtMsg& /*message*/) { return {}; }
    virtual std::string subjectOfBrt() { return {}; }
    // The notice type (CEIMNcType).
    virtual std::int16_t ncTypeOfBrt() { return 0; }
};

// Builds a broadcast, or a reply to the broadcast in userInfo. A broadcast the user wrote
// (BrtType 1) that is still sending (4) or failed (5) is sent again as it is, with the new
// content; anything else (or nothing) gets a new broadcast that quotes it.
class BrtCommand : public Command {
public:
    BrtCommand() = default;
    explicit BrtCommand(std::weak_ptr<BrtCommandDelegate> delegate) : delegate_(std::move(delegate)) {}
    const char* className() const override { return "BrtCommand"; }

    std::shared_ptr<BrtCommandDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<BrtCommandDelegate> delegate) { delegate_ = std::move(delegate); }

    // The CEIMBrtMsg to send: userInfo itself in the resend case, else a new one.
    std::shared_ptr<CEIMUserMsg> excute() override;

private:
    std::weak_ptr<BrtCommandDelegate> delegate_;
};
