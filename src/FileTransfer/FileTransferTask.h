#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "FileTransfer/FileTransferSettings.h"
#include "platform/foundation/Object.h"

class FileTransferTaskDelegate;
class FileTaskInfo;
class FT_FileServerInfo;
namespace net {
class HttpSession;
struct HttpRequest;
struct HttpResponse;
}  // namespace net

// Handshake states (FileTransferTask::status()).
inline constexpr int kFTHandshakeNone = 0;
inline constexpr int kFTHandshakeGreetingSent = 2;
inline constexpr int kFTHandshakeRequestSent = 3;
inline constexpr int kFTHandshakeAccepted = 4;

// One transfer of one file: the base of FTDownloadTask and FTUploadTask. It holds the task's
// identity, the file server it connects to, the cancel flag, and the TCP connection with its
// handshake; the kinds add the transfer itself.
//
// Threads: the owner calls the public operations from its threads; each transfer runs on
// worker threads of the task, started with runWorker(). A worker holds a reference to its
// task until it ends, and no thread ever joins another: a task whose last reference goes while
// a worker runs lives on until that worker returns. The flags the owner sets and the workers
// read (cancel, stop, pause) are atomic words, and a waiting worker is woken by them at once.
//
// Reports go to the delegate (the facade, held weakly) through report(), under the task's
// report lock: once clearDelegate() has returned, no report of this task is running or will
// run. A report may call back into the facade (even clearDelegate on its own task).
//
// The socket: plain blocking IPv4 TCP, owned by whichever thread uses it last; it is closed
// by that thread, or by the destructor when still open. Every send passes MSG_NOSIGNAL.
class FileTransferTask : public ns::Object {
public:
    FileTransferTask(int taskType, std::shared_ptr<FileTaskInfo> info, FileTransferSettings settings);
    ~FileTransferTask() override;
    const char* className() const override { return "FileTransferTask"; }

    // ---- identity, fixed at creation by the facade ----
    const std::string& taskID() const { return taskID_; }
    const std::string& sid() const { return sid_; }
    const std::string& fileName() const { return fileName_; }
    const std::string& uid() const { return uid_; }
    int taskType() const { return taskType_; }
    int connectMode() const { return connectMode_; }
    const std::shared_ptr<FileTaskInfo>& taskInfo() const { return taskInfo_; }
    void setIdentity(std::string taskID, std::string sid, std::string fileName, std::string uid, int connectMode);

    // The facade the task reports to (not owned). clearDelegate waits for a report running on
    // another thread to end.
    void setDelegate(std::weak_ptr<FileTransferTaskDelegate> delegate);
    void clearDelegate();

    // ---- the file server (connection data copied at connect) ----
    const std::string& fsHost() const { return fsHost_; }
    const std::string& fsHostID() const { return fsHostID_; }
    int fsPort() const { return fsPort_; }
    int status() const { return status_.load(); }
    bool isCancelled() const { return cancelled_.load(); }

    // Connects to the file server and starts the handshake, blocking the caller for up to two
    // attempts of settings.connectWaitSeconds. Returns 0 (connected, greeting sent, handshake
    // thread running), -1 (no socket, the host does not resolve, or cancelled once connected;
    // nothing reported) or -2 (no connection; reported with errorCode 1). Called once.
    [[nodiscard]] int connectFileServer(const FT_FileServerInfo& server);

    // ---- control; the kinds extend these ----
    virtual void startTask() {}
    virtual void pauseTask() { paused_.store(true); }
    virtual void resumeTask() {}
    virtual void cancelTask();

    // Ends the task with result 1 before it starts (a size or offset the engine cannot hold).
    void failBeforeStart();

    // Worker threads of every task that are still running (tests wait for 0).
    static int runningWorkers();

protected:
    // Starts `body` on a new detached thread that holds this task alive until it returns.
    void runWorker(std::function<void()> body);

    // Waits `seconds` or until the task is cancelled or stopped (or poked); true when the task
    // was cancelled or stopped.
    bool waitCancellable(double seconds);
    // Wakes waitCancellable without cancelling (resume).
    void poke();

    // Reports through the delegate, under the report lock; a task without delegate drops it.
    void reportProgress(std::int32_t length, std::int32_t total, std::int32_t expected);
    void reportResult(int code);
    void reportFileSize(std::int32_t size);
    void reportConnectResult(int errorCode);

    // The connected socket, or -1; takeSocket() hands it over (the caller closes it).
    int socket() const { return socket_.load(); }
    int takeSocket() { return socket_.exchange(-1); }
    void closeSocket();

    // Runs one HTTP request on this thread, in the task's session on the shared client: the
    // task's requests follow one another over one kept connection. A cancel (or stop) stops
    // the request in flight at once, and every later one; the answer is then Cancelled.
    net::HttpResponse performHttp(net::HttpRequest request);

    // Sends every byte of `bytes` on the socket: 0 sent (or cancelled before a send call),
    // 1 nothing to send, -1 a send error. An interrupted or timed-out send is retried up to 11
    // times per call.
    int sendBytes(const char* data, std::size_t length);

    std::atomic<bool> stopThreads_{false};
    std::atomic<bool> paused_{false};
    const FileTransferSettings settings_;

private:
    void handshakeThread();
    template <class Fn>
    void withDelegate(Fn&& fn);

    const int taskType_;
    const std::shared_ptr<FileTaskInfo> taskInfo_;
    std::string taskID_, sid_, fileName_, uid_;
    int connectMode_ = 1;
    std::string fsHost_, fsHostID_;
    int fsPort_ = 0;

    std::atomic<bool> cancelled_{false};
    std::atomic<int> socket_{-1};
    std::atomic<int> status_{kFTHandshakeNone};
    std::mutex httpMutex_;
    std::shared_ptr<net::HttpSession> http_;   // made by the first request; guarded by httpMutex_

    std::recursive_mutex reportLock_;
    std::weak_ptr<FileTransferTaskDelegate> delegate_;   // guarded by reportLock_

    std::mutex waitMutex_;
    std::condition_variable waitCv_;
    std::uint64_t pokes_ = 0;   // guarded by waitMutex_
};
