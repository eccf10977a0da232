#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "XServer/XSConnection.h"

// The HTTP(S) long-poll transport of a group-server facade. Every stanza is one POST (its
// response may carry the server's answer); once the server's session id is known a poll runs
// without pause and carries what the server sends on its own.
//
// - request: POST to the address, or to the address, "?" and the session id once known;
//   headers "User-Agent" "dIvizeZOdivez" and "Connection" "Keep-Alive"; requestTimeout
//   (10 s); a non-empty response body is delivered with tag 0; a failed one is dropped;
// - poll: POST "<body/>" to the address, "?sid=" and the session id, with "Accept" "*/*" and
//   "Content-Type" "text/xml; charset=uft-8" besides (the server may read that spelling);
//   pollTimeout (100 s); every response body is delivered, an empty one too, and the next
//   poll starts; a failed poll ends the polling;
// - the session id is escaped as a query value; HTTPS validates the chain and the host name
//   (system store plus the configured CA file).
//
// It connects at once (no socket of its own), never reports completed writes or a disconnect,
// and cannot start TLS. Completions arrive on the main queue.
class XSHTTPConnection : public XSConnection {
public:
    XSHTTPConnection();
    ~XSHTTPConnection() override;
    const char* className() const override { return "XSHTTPConnection"; }

    static constexpr double kRequestTimeout = 10.0;
    static constexpr double kPollTimeout = 100.0;

    // Reports itself connected at once and says yes; the address is not used (requests go to
    // serverAddress).
    [[nodiscard]] bool connectServererror(const std::string& address, net::SocketError* error) override;
    void writeDatatag(const std::string& data, long tag) override;
    void disconnect() override;
    // Every request to an https address runs over a validated TLS session of its own.
    bool isSecure() const override;

    std::string sessionid() const override;
    // Keeps the id and starts the poll.
    void setSessionid(const std::string& sessionid) override;

    // Sends one poll (see above).
    void poll();

    double requestTimeout() const;
    void setRequestTimeout(double seconds);
    double pollTimeout() const;
    void setPollTimeout(double seconds);

private:
    struct State;
    std::shared_ptr<State> state_;
};
