#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Object.h"

class XSConnectionDelegate;
namespace net {
struct SocketError;
}

// A server address URL taken apart: "scheme://host:port/path". Only what the transports use.
struct XSAddress {
    std::string text;    // the URL as given
    std::string scheme;
    std::string host;
    std::uint16_t port = 0;  // 0 when absent or not a number in 1..65535

    static XSAddress parse(const std::string& url);
};

// The abstract transport between a facade (XServer) and one group server. The base cannot
// connect: connectServererror says no, writeDatatag, startTLS and disconnect do nothing.
//
// Threads: the fields may be read and set from any thread (one lock); the transports report to
// their delegate on the main queue. The delegate is held weakly.
class XSConnection : public ns::Object {
public:
    const char* className() const override { return "XSConnection"; }

    // 1 for the TCP transport, 2 for the HTTP transport (HTTP and HTTPS).
    unsigned protocol() const { return protocol_; }

    std::string serverName() const;
    void setServerName(const std::string& name);
    XSAddress serverAddress() const;
    void setServerAddress(const std::string& url);

    std::shared_ptr<XSConnectionDelegate> connectionDelegate() const;
    void setConnectionDelegate(std::weak_ptr<XSConnectionDelegate> delegate);

    // Starts connecting to `address`; false (with `error` filled when given) when it cannot.
    [[nodiscard]] virtual bool connectServererror(const std::string& address, net::SocketError* error);
    // Writes one stanza text with `tag`. Any thread.
    virtual void writeDatatag(const std::string& data, long tag);
    virtual void startTLS() {}
    virtual void disconnect() {}
    // Whether what this transport reads now comes over a validated TLS session (the base:
    // never). Any thread.
    virtual bool isSecure() const { return false; }

    // The HTTP session id; the base has none.
    virtual std::string sessionid() const { return {}; }
    virtual void setSessionid(const std::string& /*sessionid*/) {}

protected:
    explicit XSConnection(unsigned protocol) : protocol_(protocol) {}

    mutable std::mutex fieldMutex_;

private:
    const unsigned protocol_;
    std::string serverName_;
    XSAddress serverAddress_;
    std::weak_ptr<XSConnectionDelegate> delegate_;
};
