#pragma once

#include <optional>
#include <string>

class Channel;

// Who hears the web-app token the channel module asked for: code 0 with the token, 1 when the
// server answered with an error, otherwise the engine's status (1 failed, 2 timed out), with
// no token. Called on the net center's worker that delivered the answer. The account data
// store is the module's delegate; it passes the token on to the facade.
class ChannelDelegate {
public:
    virtual ~ChannelDelegate() = default;
    virtual void channeldidReceiveWapTokentoken(Channel& channel, int code, const std::optional<std::string>& token) = 0;
};
