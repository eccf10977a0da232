#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "NetDriver/FileTask.h"
#include "NetDriver/HttpRequest.h"
#include "platform/net/HttpResponse.h"

// The informal delegate of an HttpService; it is stored and never called.
class HttpServiceDelegate {
public:
    virtual ~HttpServiceDelegate() = default;
};

// Sends the management client's JSON requests as HTTP POSTs, one at a time on the network
// queue of HttpRequestQueue, and hands each caller a transport code and the decoded reply on
// the main thread. One per owner (the management service, the file service).
//
// Every request: the body as UTF-8, the extra headers in order, User-Agent "KovaltiPadMGT"
// for a tablet client else "KovaltiPhoneMGT", gzip replies accepted, cookies kept in memory for
// the process, the time-out of this service (10 s unless set). The server certificate is always
// validated (system store plus the configured CA file); redirects are followed only from an
// https address and only to https. A reply is decoded with the charset its Content-Type
// names, as UTF-8 when it names none; the HTTP status is not looked at.
class HttpService : public ns::Object {
public:
    static constexpr double kDefaultTimeoutSeconds = 10;

    // `delegate` is not owned and never called.
    explicit HttpService(HttpServiceDelegate* delegate = nullptr);
    const char* className() const override { return "HttpService"; }

    // Queues the POST and returns at once; `block` (not null) runs later, exactly once, on the
    // main thread with (code, reply): (0, nothing) for an empty reply, (12, nothing) for one
    // that is not JSON, (0, value) otherwise, or (transport code, nothing) without a reply.
    void excuteusingBlock(const std::shared_ptr<HttpRequest>& request, HttpResponseBlock block);
    // The same POST; its reply goes to no one.
    void excute(const std::shared_ptr<HttpRequest>& request);
    // Requests waiting or in flight on the network queue.
    std::size_t requestsCount() const;
    // Cancels every request of the network queue: each completes with code 4.
    static void cancelAllRequests();
    // Always true.
    static bool isReachable() { return true; }

    HttpServiceDelegate* delegate() const { return delegate_; }
    // Whether ranged downloads and segment uploads may continue (the file transfers use them).
    bool excutingDownloadQueue() const { return excutingDownloadQueue_.load(); }
    void setExcutingDownloadQueue(bool value) { excutingDownloadQueue_ = value; }
    bool excutingUploadQueue() const { return excutingUploadQueue_.load(); }
    void setExcutingUploadQueue(bool value) { excutingUploadQueue_ = value; }

    // The whole-request time-out of this service's requests, in seconds.
    double timeoutSeconds() const { return timeoutSeconds_; }
    void setTimeoutSeconds(double seconds) { timeoutSeconds_ = seconds; }

    // ---- File transfers (HttpServiceFiles.cpp) ----
    //
    // A download fetches the file in blocks of 10240 + 1024 * (0..4) bytes with byte ranges on
    // the download queue of HttpRequestQueue and appends each to the task's temporary file; the
    // finished file is checked against the task's MD5 and moved to its destination (or the first
    // free "name(n).ext" beside it). An upload sends the file in 10240-byte multipart segments on
    // the upload queue. One request is in flight per queue; every block of a task runs on the
    // main queue, and the next block or segment is asked for from there. Server certificates are
    // validated (system store plus the configured CA file); cerData is presented to an https
    // server that asks for a client certificate.

    static constexpr double kDefaultFileTimeoutSeconds = 30;
    static constexpr std::int64_t kBlockSize = 10240;       // the smallest download block; the upload segment
    static constexpr std::int64_t kMinFreeSpace = 10485760; // below this, storage counts as insufficient

    // Checks the free space against the task's total (failure 8001 when it does not fit), then
    // asks for the first block. Any thread; returns at once.
    void startDownloadWithTask(const std::shared_ptr<FileTask>& task);
    // Asks for the next block of the task.
    void downloadFileWithTask(const std::shared_ptr<FileTask>& task);
    // Sets the task's total to the size of its file (0 when unreadable), then sends the first
    // segment. Any thread.
    void startUploadWithTask(const std::shared_ptr<FileTask>& task);
    // Sends the next segment of the task.
    void uploadFileWithTask(const std::shared_ptr<FileTask>& task);
    // Posts the task's postBody to its URL at once, outside the queues; the completion block gets
    // the decoded reply, the failure block the client's error.
    void queryUploadWithTask(const std::shared_ptr<FileTask>& task);
    // Clear the flag, so a reply still to come ends its task with the cancellation error, and
    // cancel every request of the download (upload) queue.
    void cancelAllDownloads();
    void cancelAllUploads();
    // A plain download of the whole file straight to `destinationPath` through
    // `temporaryFileDownloadPath`, outside the queues, with the 10 s default time-out. A none
    // URL does nothing. `completion` gets (none, {"pathName": path}); `failed` the error.
    void startDownloadWithURLdownloadDestinationPathtemporaryFileDownloadPathcompletionsBlockfailedBlock(
        const std::optional<std::string>& url, const std::string& destinationPath,
        const std::string& temporaryFileDownloadPath, FileTaskBlock completion, FileTaskBlock failed);

    // Free bytes of the file system holding the data root; -1 when unreadable.
    static std::int64_t freeDiskSpaceInBytes();
    // True when the free space is unreadable or below kMinFreeSpace.
    static bool insufficientStorageSpace();

    // The three pieces of a segment's multipart body: the part's head (naming the file's last
    // path component), the closing line, and `length` bytes of the file from `offset` (fewer
    // when the file is shorter; empty when it cannot be read).
    static std::string headWithDestinationPath(const std::string& destinationPath);
    static std::string tail();
    static std::string bodyWithwithLengthwithDestinationPath(std::int64_t offset, std::int64_t length,
                                                             const std::string& destinationPath);

    // The time-out of each block, segment and upload query, in seconds (30 unless set).
    double fileTimeoutSeconds() const { return fileTimeoutSeconds_; }
    void setFileTimeoutSeconds(double seconds) { fileTimeoutSeconds_ = seconds; }
    // Seeds the pick of block sizes (a fresh random seed unless set), so a run can be repeated.
    void setBlockSizeSeed(std::uint32_t seed);

    // A reply body decoded as a JSON request's reply is: text in the charset its Content-Type
    // names (UTF-8 when none), then JSON; none for an empty text or one that is not JSON.
    static std::optional<ns::Value> jsonOfReply(const net::HttpResponse& response);

private:
    std::int64_t nextBlockSize();
    void handleBlockReply(const std::shared_ptr<FileTask>& task, const net::HttpResponse& response);
    void finishDownload(const std::shared_ptr<FileTask>& task);
    void handleSegmentReply(const std::shared_ptr<FileTask>& task, const net::HttpResponse& response);

    HttpServiceDelegate* delegate_ = nullptr;
    std::atomic<bool> excutingDownloadQueue_{false};
    std::atomic<bool> excutingUploadQueue_{false};
    double timeoutSeconds_ = kDefaultTimeoutSeconds;
    double fileTimeoutSeconds_ = kDefaultFileTimeoutSeconds;
    std::mutex randomMutex_;
    std::mt19937 random_{std::random_device{}()};
    // Expires with this service: a block's reply that comes back on the main queue after the
    // service is gone is dropped instead of reaching a destroyed object (replies and the
    // service's end both happen on the main thread).
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};
