#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json_fwd.hpp>

namespace ui {

// The client's end of one page helper program (kovalt-webpage): the process, started with an
// argument vector (its socket's descriptor and the client window's X id, nothing else), and the
// socket the two talk over in frames (PageFrames.h). A thread reads the helper's messages and
// hands each to `onMessage` on the main queue; when the helper ends, closes the socket or sends
// what cannot be read, `onGone` is called there once with the reason (and the helper is killed).
// Destroying the object closes the socket, which ends the helper; it is reaped in the
// background (killed when it has not ended within a few seconds). Main thread only.
class PageHelper {
public:
    using MessageHandler = std::function<void(const nlohmann::json&)>;
    using GoneHandler = std::function<void(const std::string& reason)>;

    // The helper program: set at start-up, else kovalt-webpage in the running program's folder.
    static void setProgramPath(std::string path);
    static std::string programPath();
    // Whether the program is there to be started.
    static bool programAvailable();

    // Starts the helper. Null, with the reason in *error, when it cannot be started.
    static std::unique_ptr<PageHelper> start(unsigned long parentXid, MessageHandler onMessage, GoneHandler onGone,
                                             std::string* error);
    ~PageHelper();
    PageHelper(const PageHelper&) = delete;
    PageHelper& operator=(const PageHelper&) = delete;

    // Sends one message; false once the helper is gone.
    bool send(const nlohmann::json& message);
    pid_t pid() const { return pid_; }

private:
    struct Shared;
    PageHelper() = default;
    void readLoop();

    pid_t pid_ = -1;
    int fd_ = -1;
    std::shared_ptr<Shared> shared_;
    std::atomic<bool> closing_{false};  // the socket is being closed here: its end is no news
    std::thread reader_;
};

}  // namespace ui
