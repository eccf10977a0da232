/*
 * Connects a task to its file server, runs the handshake on a worker thread, and provides the
 * cancellable waits, sends, HTTP requests and delegate reports that a transfer builds on.
 * connectFileServer opens the socket and sends the greeting, then starts handshakeThread, which
 * answers the server's replies and reports the outcome. The loops poll the atomic cancel and stop
 * flags, while poke() wakes threads sleeping in waitCancellable. setIdentity has to come before
 * connectFileServer, because the handshake thread reads uid_ without a lock.
 */
#include "FileTransfer/FileTransferTask.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "FileTransfer/FTWireFormat.h"
#include "FileTransfer/FileTransferDelegate.h"
#include "FileTransfer/FileTransferRecords.h"
#include "platform/foundation/SystemLog.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpSession.h"

// How a failure is contained. Every socket call's result is checked; a failed connection,
// handshake or transfer ends in one report (or, where the caller learns it from a return
// value, none) and never in an exception. The handshake thread gathers each reply to its full
// length before judging it and never reads past it, so the first bytes of a transfer that
// follow the reply at once stay in the socket for the transfer's own thread. Waits are
// bounded and wake at once on cancel, so a cancelled task's threads end within a poll step.

namespace {

// Raised before a thread is created and lowered as its last act, so a worker that has not yet
// begun to run is counted too.
std::atomic<int> gRunningWorkers{0};

int pollMillis(double seconds)
{
    // The negated test also sends NaN to 0. Rounding up keeps a short wait from becoming a busy
    // poll (0.0004 s gives 1 ms), and the cap of one hour keeps the cast within int.
    if (!(seconds > 0)) return 0;
    return static_cast<int>(std::min(std::ceil(seconds * 1000.0), 3'600'000.0));
}

}  // namespace

FileTransferTask::FileTransferTask(int taskType, std::shared_ptr<FileTaskInfo> info, FileTransferSettings settings)
    : settings_(std::move(settings)), taskType_(taskType), taskInfo_(std::move(info))
{
}

FileTransferTask::~FileTransferTask()
{
    // No worker body can still be running here, since each holds a reference to the task; only a
    // socket that nobody took is left to close.
    cancelled_.store(true);
    closeSocket();
}

void FileTransferTask::setIdentity(std::string taskID, std::string sid, std::string fileName, std::string uid,
                                   int connectMode)
{
    // These strings have no lock, so they must be in place before a worker reads them.
    // connectFileServer later replaces sid_ with the server's.
    taskID_ = std::move(taskID);
    sid_ = std::move(sid);
    fileName_ = std::move(fileName);
    uid_ = std::move(uid);
    connectMode_ = connectMode;
}

void FileTransferTask::setDelegate(std::weak_ptr<FileTransferTaskDelegate> delegate)
{
    std::lock_guard<std::recursive_mutex> guard(reportLock_);
    delegate_ = std::move(delegate);
}

void FileTransferTask::clearDelegate()
{
    std::lock_guard<std::recursive_mutex> guard(reportLock_);
    delegate_.reset();
}

void FileTransferTask::cancelTask()
{
    // The flag must be set before http_ is looked at: if performHttp creates the session just
    // after that look, it sees the flag and cancels the session itself.
    cancelled_.store(true);
    {
        std::lock_guard<std::mutex> lock(httpMutex_);
        if (http_) http_->cancel();
    }
    poke();
}

net::HttpResponse FileTransferTask::performHttp(net::HttpRequest request)
{
    std::shared_ptr<net::HttpSession> session;
    {
        std::lock_guard<std::mutex> lock(httpMutex_);
        if (!http_) http_ = std::make_shared<net::HttpSession>(net::HttpClient::shared());
        // The copy lets perform() run without httpMutex_; otherwise cancelTask would block on the
        // mutex until the request it wants to stop had ended.
        session = http_;
    }
    // A cancel that came before the session existed did not reach it.
    if (cancelled_.load() || stopThreads_.load()) session->cancel();
    return session->perform(std::move(request));
}

void FileTransferTask::failBeforeStart()
{
    ns::logWarning("file transfer {}: size or offset out of range", taskID_);
    reportResult(kFTResultFailed);
}

int FileTransferTask::runningWorkers() { return gRunningWorkers.load(); }

void FileTransferTask::runWorker(std::function<void()> body)
{
    // Taken on the caller's thread, so the task cannot vanish before the worker starts. The task
    // must already be owned by a shared_ptr, which rules out a call from a constructor.
    auto self = std::static_pointer_cast<FileTransferTask>(shared_from_this());
    ++gRunningWorkers;
    std::thread([self = std::move(self), body = std::move(body)]() mutable {
        body();
        // Whatever the body captured is destroyed while the task is still alive.
        body = nullptr;
        // The last reference may go here, on this thread: the destructor never joins.
        self.reset();
        // Lowered after the reference is dropped, so a count of 0 means that any destructor run by
        // a worker has finished too.
        --gRunningWorkers;
    }).detach();
}

bool FileTransferTask::waitCancellable(double seconds)
{
    if (!(seconds > 0)) return cancelled_.load() || stopThreads_.load();
    std::unique_lock<std::mutex> lock(waitMutex_);
    // Only a poke made after this point ends the wait; an earlier one is not remembered.
    const std::uint64_t pokes = pokes_;
    const auto stopped = [&] { return cancelled_.load() || stopThreads_.load() || pokes_ != pokes; };
    waitCv_.wait_for(lock, std::chrono::duration<double>(std::min(seconds, 3600.0)), stopped);
    // A poke or a timeout gives false, so the caller carries on; only the flags give true.
    return cancelled_.load() || stopThreads_.load();
}

void FileTransferTask::poke()
{
    {
        // cancelTask sets its flag outside this mutex. Taking the mutex here keeps the wake from
        // falling between a waiter's test of the flags and its going to sleep, where it would be
        // lost.
        std::lock_guard<std::mutex> lock(waitMutex_);
        ++pokes_;
    }
    waitCv_.notify_all();
}

template <class Fn>
void FileTransferTask::withDelegate(Fn&& fn)
{
    // Held for the whole call, which is what makes clearDelegate wait; the mutex is recursive so
    // that the delegate can call back in on the same thread.
    std::lock_guard<std::recursive_mutex> guard(reportLock_);
    if (auto delegate = delegate_.lock()) fn(*delegate);
}

void FileTransferTask::reportProgress(std::int32_t length, std::int32_t total, std::int32_t expected)
{
    withDelegate([&](FileTransferTaskDelegate& d) {
        d.fileTransferTaskdidTransferBodyDatatotalBytesTranferedtotalBytesExpectedToTranfer(*this, length, total,
                                                                                            expected);
    });
}

void FileTransferTask::reportResult(int code)
{
    withDelegate([&](FileTransferTaskDelegate& d) { d.finishFileTransferTaskcode(*this, code); });
}

void FileTransferTask::reportFileSize(std::int32_t size)
{
    withDelegate([&](FileTransferTaskDelegate& d) { d.fileTransferTaskfileSize(*this, size); });
}

void FileTransferTask::reportConnectResult(int errorCode)
{
    auto result = std::make_shared<FT_ConnectServer_Result>();
    result->settaskID(taskID_);
    result->settaskType(taskType_);
    result->seterrorCode(errorCode);
    if (errorCode == 0) {
        result->setsid(sid_);
        result->sethostID(fsHostID_);
    }
    withDelegate([&](FileTransferTaskDelegate& d) { d.fileTransferTaskconnectFileServerResult(*this, result); });
}

void FileTransferTask::closeSocket()
{
    // The exchange gives the descriptor to one caller only, so two threads closing at once cannot
    // close it twice.
    const int fd = takeSocket();
    if (fd >= 0) ::close(fd);
}

int FileTransferTask::connectFileServer(const FT_FileServerInfo& server)
{
    fsPort_ = server.fsPort();
    sid_ = server.sid();
    fsHost_ = server.fsHost();
    fsHostID_ = server.fsHostID();

    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid. Both
    // attempts use the first address found.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (fsHost_.empty() || ::getaddrinfo(fsHost_.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        if (found != nullptr) ::freeaddrinfo(found);
        ns::logWarning("file transfer {}: file server host does not resolve", taskID_);
        return -1;
    }
    sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);
    // The lookup was given no service name, so the port has to be filled in here.
    address.sin_port = htons(static_cast<std::uint16_t>(fsPort_));

    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0 && !cancelled_.load(); ++attempt) {
        // Each attempt gets a fresh socket, non-blocking so that connect() returns at once and the
        // wait can be cut into steps.
        const int candidate = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (candidate < 0) {
            ns::logWarning("file transfer {}: no socket (errno {})", taskID_, errno);
            return -1;
        }
        bool connected = ::connect(candidate, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (!connected && errno == EINPROGRESS) {
            // Wait for the connection in short steps so that a cancel ends the wait at once.
            const auto deadline = std::chrono::steady_clock::now() +
                                  std::chrono::duration<double>(std::max(settings_.connectWaitSeconds, 0.0));
            while (!cancelled_.load()) {
                const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
                if (left <= 0) break;
                pollfd p{candidate, POLLOUT, 0};
                // With 10 s left this polls for 50 ms, with 0.0123 s left for 13 ms.
                const int ready = ::poll(&p, 1, std::min(pollMillis(left), 50));
                if (ready < 0 && errno != EINTR) break;
                if (ready > 0) {
                    int error = 0;
                    socklen_t length = sizeof error;
                    // Writable means only that the attempt has ended; SO_ERROR tells whether it
                    // succeeded.
                    connected = ::getsockopt(candidate, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
                    break;
                }
            }
        }
        if (connected)
            fd = candidate;
        else
            ::close(candidate);
    }
    // A cancel during the attempts also ends here, with a report and -2; the -1 returns below
    // cover a cancel seen after connecting.
    if (fd < 0) {
        ns::logWarning("file transfer {}: cannot connect to the file server", taskID_);
        reportConnectResult(1);
        return -2;
    }
    if (cancelled_.load()) {
        ::close(fd);
        return -1;
    }
    // Blocking from here on, with the send limit; SIGPIPE is avoided per send (MSG_NOSIGNAL).
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // A zero SO_SNDTIMEO would mean no limit at all, hence the floor of 1 ms. A limit of 2.5 s
    // splits into 2 s and 500000 us.
    const double limit = std::max(settings_.sendTimeoutSeconds, 0.001);
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(limit);
    timeout.tv_usec = static_cast<suseconds_t>((limit - static_cast<double>(timeout.tv_sec)) * 1e6);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    socket_.store(fd);
    // Catches a cancel that arrived between the check above and the store.
    if (cancelled_.load()) {
        closeSocket();
        return -1;
    }
    const std::string hello = ftwire::greeting();
    (void)sendBytes(hello.data(), hello.size());   // a lost greeting shows as a reply that never comes
    // Stored before the worker starts, so it cannot overwrite a later state set by that thread.
    status_.store(kFTHandshakeGreetingSent);
    runWorker([this] { handshakeThread(); });
    return 0;
}

int FileTransferTask::sendBytes(const char* data, std::size_t length)
{
    if (data == nullptr || length == 0) return 1;
    int retries = 0;
    std::size_t sent = 0;
    while (sent < length) {
        // A cancel returns the same 0 as success, so a caller that must tell them apart checks the
        // flag.
        if (cancelled_.load()) return 0;
        const int fd = socket_.load();
        if (fd < 0) return -1;
        const ssize_t n = ::send(fd, data + sent, length - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        // The count covers the whole call and is not reset by progress: the twelfth interruption
        // fails. With the 5 s default, a stalled peer can hold the call for about 60 s.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) && retries < 11) {
            ++retries;
            sched_yield();
            continue;
        }
        return -1;
    }
    return 0;
}

void FileTransferTask::handshakeThread()
{
    ftwire::HandshakeReplyReader reader;
    // At least 1 ms, since a zero timeout would make the loop spin.
    const int pollStep = std::max(pollMillis(settings_.handshakePollSeconds), 1);
    char buffer[ftwire::kConnectReplyLength];
    while (!stopThreads_.load() && !cancelled_.load()) {
        const int fd = socket_.load();
        // Once the socket has been taken or closed, the thread ends without a report.
        if (fd < 0) break;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, pollStep);
        if (ready < 0) {
            if (errno == EINTR) continue;
            stopThreads_.store(true);
            break;
        }
        if (ready == 0) continue;
        // needed() must never exceed kConnectReplyLength, the size of buffer.
        const ssize_t n = ::recv(fd, buffer, reader.needed(), 0);
        if (n <= 0) {
            // A closed or failing connection: no reply will come. Wait a cycle rather than
            // spinning on a socket that stays readable; the owner cancels the task.
            if (waitCancellable(settings_.handshakePollSeconds)) break;
            continue;
        }
        switch (reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) {
        case ftwire::HandshakeReplyReader::Verdict::NeedMore: break;
        case ftwire::HandshakeReplyReader::Verdict::GreetingAccepted: {
            const std::string request = ftwire::connectRequest(sid_, uid_);
            (void)sendBytes(request.data(), request.size());
            status_.store(kFTHandshakeRequestSent);
            break;
        }
        case ftwire::HandshakeReplyReader::Verdict::GreetingRefused:
            // Not final: the server may still change its mind; the owner ends the task.
            reportConnectResult(1);
            break;
        case ftwire::HandshakeReplyReader::Verdict::ConnectAccepted:
            // Set before the report, so a delegate that asks for status() sees the accepted state.
            // The socket stays open for the transfer.
            status_.store(kFTHandshakeAccepted);
            reportConnectResult(0);
            return;
        case ftwire::HandshakeReplyReader::Verdict::ConnectRefused:
            reportConnectResult(1);
            return;
        }
    }
}
