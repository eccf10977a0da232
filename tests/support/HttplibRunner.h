#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/Httplib.h"

namespace kvtest {

// A cpp-httplib server for the loopback test servers: plain or TLS (optionally asking for a
// client certificate signed by `clientCa`), four handler threads, one request per connection
// (a kept-alive connection would hold the stop for seconds), listening on 127.0.0.1 on a free
// port once started (or on the port given to start(), as the sandbox's fixed addresses need).
// Routes go on server() before start(). Throws std::runtime_error, naming `what`, when the TLS
// set-up is bad or nothing can listen (a broken test machine, or a fixed port taken).
class HttplibRunner {
public:
    HttplibRunner(std::string what, bool tls, const std::filesystem::path& certificate = {},
                  const std::filesystem::path& key = {}, const std::filesystem::path& clientCa = {})
        : what_(std::move(what)), tls_(tls)
    {
        if (tls) {
            const std::string ca = clientCa.string();
            server_ = std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str(),
                                                           ca.empty() ? nullptr : ca.c_str());
        } else {
            server_ = std::make_unique<httplib::Server>();
        }
        if (!server_->is_valid()) throw std::runtime_error(what_ + ": bad TLS set-up");
        listenExclusively(*server_);
        server_->new_task_queue = [] { return new httplib::ThreadPool(4); };
        server_->set_keep_alive_max_count(1);
    }
    ~HttplibRunner() { stop(); }
    HttplibRunner(const HttplibRunner&) = delete;
    HttplibRunner& operator=(const HttplibRunner&) = delete;

    httplib::Server& server() { return *server_; }
    // A request body longer than `bytes` is refused with 413 before any route sees it.
    void limitBodies(std::size_t bytes) { server_->set_payload_max_length(bytes); }

    // `port` 0: a free port, or `preferred` while it is free.
    void start(int port = 0, int preferred = 0)
    {
        if (port == 0) {
            port_ = bindLoopbackPreferring(*server_, preferred);
        } else {
            port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
        }
        if (port_ <= 0) {
            throw std::runtime_error(what_ + ": cannot listen on 127.0.0.1" +
                                     (port == 0 ? std::string() : ":" + std::to_string(port)));
        }
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // A stop before the loop runs would be lost (the loop would then never end).
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Stops listening and waits for the handler threads; handlers still waiting must have been
    // released first.
    void stop()
    {
        server_->stop();
        if (thread_.joinable()) thread_.join();
    }

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
    std::string url() const { return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_); }

private:
    std::string what_;
    bool tls_ = false;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace kvtest
