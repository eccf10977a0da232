// A loopback HTTP peer for harnesses whose input is what a server answers: it listens on
// 127.0.0.1 on a free port for the life of the process and answers each request, in order, with
// the next of the responses the harness scripted for the present input (the whole bytes of the
// response, head and body), closing the connection after it. A request beyond the script gets a
// 404. The real HTTP client of the product talks to it, so the product reads the answers the way
// it reads a server's.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fuzzsupport {

class LoopbackHttp {
public:
    // The process-wide peer (started on first use, never stopped).
    static LoopbackHttp& shared()
    {
        static LoopbackHttp* peer = new LoopbackHttp();
        return *peer;
    }

    // "http://127.0.0.1:PORT".
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // The responses to the next requests, in order (replacing what was left of the last script).
    void script(std::vector<std::string> responses)
    {
        std::lock_guard lock(mutex_);
        responses_.assign(responses.begin(), responses.end());
    }

    // A response with `status`, the extra head lines `headers` (each ending "\r\n") and `body`
    // sent chunked, so that any Content-Length among the headers travels as the server wrote it.
    static std::string chunked(int status, const std::string& headers, const std::string& body)
    {
        std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers +
                          "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        if (!body.empty()) {
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", body.size());
            out += size;
            out += body;
            out += "\r\n";
        }
        out += "0\r\n\r\n";
        return out;
    }

private:
    LoopbackHttp()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        port_ = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach();
    }

    void serve()
    {
        for (;;) {
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) continue;
            answer(connection);
            ::close(connection);
        }
    }

    // Reads the request's head and body (by its Content-Length), then writes the next response.
    void answer(int connection)
    {
        std::string request;
        char buffer[4096];
        std::size_t headEnd = std::string::npos;
        std::size_t wanted = 0;
        for (;;) {
            if (headEnd != std::string::npos && request.size() >= headEnd + 4 + wanted) break;
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, static_cast<std::size_t>(n));
            if (headEnd == std::string::npos && (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
                const std::string head = lower(request.substr(0, headEnd));
                const std::size_t at = head.find("\r\ncontent-length:");
                if (at != std::string::npos) wanted = std::strtoul(head.c_str() + at + 17, nullptr, 10);
            }
        }
        std::string response = "HTTP/1.1 404 X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        {
            std::lock_guard lock(mutex_);
            if (!responses_.empty()) {
                response = std::move(responses_.front());
                responses_.pop_front();
            }
        }
        for (std::size_t sent = 0; sent < response.size();) {
            const ssize_t n = ::send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(connection, SHUT_WR);
    }

    static std::string lower(std::string text)
    {
        for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return text;
    }

    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::deque<std::string> responses_;
};

}  // namespace fuzzsupport
