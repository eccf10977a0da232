#include "platform/ui/PageHelper.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/PageFrames.h"
#include "platform/ui/PageHelperFolder.h"

extern char** environ;

namespace ui {

namespace {

// The descriptor number the helper finds its socket at.
constexpr int kHelperSocketFd = 3;
// How long an ended connection's helper gets to exit before it is killed.
constexpr auto kReapGrace = std::chrono::seconds(3);
// How often the folder an ended helper left is tried to be removed (100 ms apart).
constexpr int kFolderAttempts = 50;

std::mutex pathMutex;
std::string& configuredPath()
{
    static std::string path;
    return path;
}

// Waits for the helper in the background; kills it when it outstays the grace. Once it has
// ended, the folder of a helper that could not remove its own (killed) goes.
void reap(pid_t pid)
{
    std::thread([pid, folders = pageHelperFolderBase()] {
        const auto deadline = std::chrono::steady_clock::now() + kReapGrace;
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            ended = ::waitpid(pid, nullptr, WNOHANG) != 0;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        for (int attempt = 0; attempt < kFolderAttempts && removeEndedPageHelperFolders(folders) > 0; ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }).detach();
}

}  // namespace

// What the reader thread shares with the main thread: the handlers (cleared when the helper
// object goes, so that a message already queued finds nobody).
struct PageHelper::Shared {
    MessageHandler onMessage;
    GoneHandler onGone;
    bool gone = false;
};

void PageHelper::setProgramPath(std::string path)
{
    std::lock_guard lock(pathMutex);
    configuredPath() = std::move(path);
}

std::string PageHelper::programPath()
{
    {
        std::lock_guard lock(pathMutex);
        if (!configuredPath().empty()) return configuredPath();
    }
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return (self.parent_path() / "kovalt-webpage").string();
}

bool PageHelper::programAvailable()
{
    const std::string path = programPath();
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

std::unique_ptr<PageHelper> PageHelper::start(unsigned long parentXid, MessageHandler onMessage, GoneHandler onGone,
                                              std::string* error)
{
    auto fail = [&](const std::string& why) -> std::unique_ptr<PageHelper> {
        if (error) *error = why;
        return nullptr;
    };
    const std::string program = programPath();
    if (program.empty() || ::access(program.c_str(), X_OK) != 0) return fail("no page helper program at " + program);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return fail(std::string("socketpair: ") + std::strerror(errno));
    // The child's end moves to a fixed number above the standard three; every other descriptor
    // of this process is closed in the child.
    const int childEnd = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    ::close(fds[1]);
    if (childEnd < 0) {
        ::close(fds[0]);
        return fail(std::string("fcntl: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childEnd, kHelperSocketFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, kHelperSocketFd + 1);
    const std::string fdArg = std::to_string(kHelperSocketFd);
    const std::string xidArg = std::to_string(parentXid);
    char* argv[] = {const_cast<char*>("kovalt-webpage"), const_cast<char*>(fdArg.c_str()),
                    const_cast<char*>(xidArg.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(childEnd);
    if (rc != 0) {
        ::close(fds[0]);
        return fail("the page helper did not start: " + std::string(std::strerror(rc)));
    }
    std::unique_ptr<PageHelper> helper(new PageHelper());
    helper->pid_ = pid;
    helper->fd_ = fds[0];
    helper->shared_ = std::make_shared<Shared>();
    helper->shared_->onMessage = std::move(onMessage);
    helper->shared_->onGone = std::move(onGone);
    helper->reader_ = std::thread([h = helper.get()] { h->readLoop(); });
    return helper;
}

PageHelper::~PageHelper()
{
    shared_->onMessage = nullptr;
    shared_->onGone = nullptr;
    shared_->gone = true;
    closing_ = true;
    // The reader wakes with end-of-file; the helper sees its socket close and ends.
    ::shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    ::close(fd_);
    reap(pid_);
}

bool PageHelper::send(const nlohmann::json& message)
{
    if (shared_->gone) return false;
    const std::string frame = encodePageFrame(message);
    std::size_t done = 0;
    while (done < frame.size()) {
        const ssize_t n = ::send(fd_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // the reader reports the end
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void PageHelper::readLoop()
{
    const std::weak_ptr<Shared> weak = shared_;
    const pid_t pid = pid_;
    auto post = [weak](std::function<void(Shared&)> work) {
        dispatch::onMain([weak, work = std::move(work)] {
            if (auto shared = weak.lock()) work(*shared);
        });
    };
    auto gone = [&](std::string reason) {
        // A helper that sends nonsense is not listened to again.
        if (!closing_) ::kill(pid, SIGKILL);
        post([reason = std::move(reason)](Shared& shared) {
            if (shared.gone) return;
            shared.gone = true;
            if (shared.onGone) shared.onGone(reason);
        });
    };
    PageFrameReader frames;
    std::string payload;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            gone(frames.pending() > 0 ? "the page helper ended in the middle of a message" : "the page helper ended");
            return;
        }
        frames.append(std::string_view(buffer, static_cast<std::size_t>(n)));
        for (;;) {
            const auto next = frames.next(payload);
            if (next == PageFrameReader::Next::NeedMore) break;
            if (next == PageFrameReader::Next::TooLarge) return gone("the page helper sent an oversized message");
            std::string why;
            auto message = decodePageFrame(payload, &why);
            if (!message) return gone("the page helper sent a message that could not be read (" + why + ")");
            post([message = std::move(*message)](Shared& shared) {
                if (!shared.gone && shared.onMessage) shared.onMessage(message);
            });
        }
    }
}

}  // namespace ui
