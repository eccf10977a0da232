/*
 * Splits a server URL into its parts and keeps the state the transports share: server name, parsed
 * address and a weakly held delegate, read and written under one lock. The getters return copies,
 * or a strong reference for the delegate, so a caller works on without the lock. The connect and
 * write here are refusals for a concrete transport to override.
 */
#include "XServer/XSConnection.h"

#include <charconv>

#include "XServer/XSConnectionDelegate.h"
#include "platform/net/SocketError.h"

XSAddress XSAddress::parse(const std::string& url)
{
    XSAddress out;
    out.text = url;
    std::string_view rest(url);
    if (const auto colon = rest.find("://"); colon != std::string_view::npos) {
        out.scheme = std::string(rest.substr(0, colon));
        rest.remove_prefix(colon + 3);
    }
    rest = rest.substr(0, rest.find_first_of("/?#"));
    std::string_view port;
    if (!rest.empty() && rest.front() == '[') {  // an IPv6 literal
        const auto close = rest.find(']');
        // Without the closing bracket the host stays empty and the port 0.
        if (close == std::string_view::npos) return out;
        out.host = std::string(rest.substr(1, close - 1));
        rest.remove_prefix(close + 1);
        if (!rest.empty() && rest.front() == ':') port = rest.substr(1);
    } else {
        const auto colon = rest.rfind(':');
        out.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) port = rest.substr(colon + 1);
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // "80x" stops before the end and 70000 is out of range, so both leave the port 0.
    if (ec == std::errc() && end == port.data() + port.size() && value > 0 && value <= 65535) {
        out.port = static_cast<std::uint16_t>(value);
    }
    return out;
}

std::string XSConnection::serverName() const
{
    std::lock_guard lock(fieldMutex_);
    return serverName_;
}

void XSConnection::setServerName(const std::string& name)
{
    std::lock_guard lock(fieldMutex_);
    serverName_ = name;
}

XSAddress XSConnection::serverAddress() const
{
    std::lock_guard lock(fieldMutex_);
    return serverAddress_;
}

void XSConnection::setServerAddress(const std::string& url)
{
    std::lock_guard lock(fieldMutex_);
    serverAddress_ = XSAddress::parse(url);
}

std::shared_ptr<XSConnectionDelegate> XSConnection::connectionDelegate() const
{
    std::lock_guard lock(fieldMutex_);
    return delegate_.lock();
}

void XSConnection::setConnectionDelegate(std::weak_ptr<XSConnectionDelegate> delegate)
{
    std::lock_guard lock(fieldMutex_);
    delegate_ = std::move(delegate);
}

bool XSConnection::connectServererror(const std::string& /*address*/, net::SocketError* error)
{
    if (error) *error = {net::SocketError::Kind::Other, "this transport cannot connect"};
    return false;
}

void XSConnection::writeDatatag(const std::string& /*data*/, long /*tag*/) {}
