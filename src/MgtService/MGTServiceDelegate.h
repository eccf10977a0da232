#pragma once

#include <memory>

class MGTHttpRespose;

// The optional listener of the management service. Each operation gets the transport code and
// the response the caller's block got, after that block has run, on the main thread. The
// default bodies do nothing; nothing in the system implements it.
class MGTServiceDelegate {
public:
    virtual ~MGTServiceDelegate() = default;
    // After every login and token-renewal reply.
    virtual void requestLoginwithObject(int code, const std::shared_ptr<MGTHttpRespose>& response)
    {
        (void)code, (void)response;
    }
    virtual void requestVCardwithObject(int code, const std::shared_ptr<MGTHttpRespose>& response)
    {
        (void)code, (void)response;
    }
    virtual void requestAvatarwithObject(int code, const std::shared_ptr<MGTHttpRespose>& response)
    {
        (void)code, (void)response;
    }
    virtual void requestServerTimewithObject(int code, const std::shared_ptr<MGTHttpRespose>& response)
    {
        (void)code, (void)response;
    }
};
