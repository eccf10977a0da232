#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/imserver/ImServer.h"
#include "tests/support/imserver/ImXmlScanner.h"

namespace demotest {

// A second IM session for the tests, next to the engine (of which a process has one): a plain
// TCP connection to the loopback IM server that logs in with the digest and then sends and
// reads raw stanzas. Blocking, one thread.
class RawImClient {
public:
    using Element = kvtest::ImXmlScanner::Element;

    ~RawImClient()
    {
        if (fd_ >= 0) ::close(fd_);
    }

    // Connects and opens the stream; false when the server does not answer with a head.
    bool connect(std::uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
        write("<stream:stream to='es' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
        const auto head = next([](const Element& e) { return e.kind == kvtest::ImXmlScanner::Kind::Head; });
        if (!head) return false;
        streamId_ = head->attributes.count("id") ? head->attributes.at("id") : std::string();
        return true;
    }

    // The digest login; the answer's text ("" when none came).
    std::string login(const std::string& name, const std::string& password)
    {
        write("<iq type='get' id='a1'><query xmlns='jabber:iq:auth'><loginname>" + name + "</loginname></query></iq>");
        if (!reply("a1")) return {};
        write("<iq type='set' id='a2'><query xmlns='jabber:iq:auth'><loginname>" + name + "</loginname><digest>" +
              kvtest::ImServer::sha1Hex(streamId_ + kvtest::ImServer::sha1Hex(password)) +
              "</digest><resource>raw</resource></query></iq>");
        const auto answer = reply("a2");
        return answer ? answer->text : std::string();
    }

    void write(const std::string& text) { (void)::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }

    // The next element (of the stream's depth-2 elements, unless a head is asked for) that
    // `match` accepts; earlier ones are skipped. Nothing after `seconds`.
    std::optional<Element> next(const std::function<bool(const Element&)>& match, double seconds = 10)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            Element e;
            while (scanner_.next(e)) {
                if (match(e)) return e;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[8192];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return std::nullopt;
            scanner_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
    }
    // The answer with this id.
    std::optional<Element> reply(const std::string& id, double seconds = 10)
    {
        return next([&](const Element& e) { return e.attributes.count("id") && e.attributes.at("id") == id; }, seconds);
    }
    // The next element whose text holds `fragment`.
    std::optional<Element> containing(const std::string& fragment, double seconds = 10)
    {
        return next([&](const Element& e) { return e.text.find(fragment) != std::string::npos; }, seconds);
    }

private:
    int fd_ = -1;
    std::string streamId_;
    kvtest::ImXmlScanner scanner_;
};

}  // namespace demotest
