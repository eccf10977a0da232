/*
 * Sends a local file to the server in blocks, over a connected socket or as one HTTP POST per
 * block. startTask() picks the worker by connect mode; both workers read a block at the transfer's
 * TransOffset, send it, and advance the offset only once it went through. That offset is the sole
 * record of progress, and the result is done only if it equals the file size at the end. The TCP
 * worker also waits for the server to close, and a voice clip's result is held back until its own
 * socket is closed.
 */
#include "FileTransfer/FTUploadTask.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>

#include "EIMObject/CEIMFTTask.h"
#include "FileTransfer/FTWireFormat.h"
#include "FileTransfer/FileTransferRecords.h"
#include "platform/foundation/SystemLog.h"
#include "platform/net/HttpClient.h"

FTUploadTask::FTUploadTask(std::shared_ptr<FT_UploadTaskInfo> info, FileTransferSettings settings)
    : FileTransferTask(kFTEngineUpload, std::move(info), std::move(settings))
{
}

FT_UploadTaskInfo& FTUploadTask::request() const { return static_cast<FT_UploadTaskInfo&>(*taskInfo()); }

// Progress is kept on this object, not on the request, and startTask() checks the chain for null
// before the workers use it.
CEIMFTTask& FTUploadTask::transfer() const { return *request().taskInfo(); }

// Reads `length` bytes at `offset` into `bytes`; a result shorter than `length` tells the caller
// that the file ended early or is not open. `position` is where the stream stands, or -1 when
// unknown, which forces a seek on the next call.
void FTUploadTask::readSegment(std::ifstream& in, std::int64_t offset, std::size_t length, std::string& bytes,
                               std::int64_t& position)
{
    bytes.clear();
    if (!in.is_open()) {
        position = -1;
        return;
    }
    // Consecutive segments need no seek, which keeps the read-ahead buffer in use. clear() comes
    // first because seekg() does nothing on a stream whose fail bit is set.
    if (position != offset || !in) {
        in.clear();
        in.seekg(offset);
    }
    bytes.resize(length);
    in.read(bytes.data(), static_cast<std::streamsize>(length));
    // After a short read only the bytes really delivered are kept, so the caller's size comparison
    // notices it.
    bytes.resize(in ? length : static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    position = in ? offset + static_cast<std::int64_t>(length) : -1;
}

namespace {

// The local file of an upload, read ahead in large blocks: segments are read one after the
// other, a few of them per read from the disk.
struct UploadSource {
    explicit UploadSource(const std::string& path)
    {
        // Handed over before open(), because a file buffer may ignore a buffer set later.
        in.rdbuf()->pubsetbuf(buffer.get(), static_cast<std::streamsize>(kReadAhead));
        in.open(path, std::ios::binary);
    }
    // 65536 bytes hold six whole 10240-byte segments and part of a seventh.
    static constexpr std::size_t kReadAhead = 64 * 1024;
    // Declared before the stream, so it is destroyed after the stream that reads through it.
    std::unique_ptr<char[]> buffer{new char[kReadAhead]};
    std::ifstream in;
    std::int64_t position = -1;
};

}  // namespace

void FTUploadTask::startTask()
{
    if (!taskInfo() || !request().taskInfo() || !transfer().FileInfo()) return;
    // A negative size or offset would turn into a huge length in the workers' unsigned arithmetic,
    // so it is refused before a thread starts.
    if (transfer().FileInfo()->FileSize() < 0 || transfer().TransOffset() < 0) {
        failBeforeStart();
        return;
    }
    if (connectMode() == kFTConnectHttp)
        runWorker([this] { httpSendThread(); });
    else if (connectMode() == kFTConnectTcp)
        runWorker([this] { tcpSendThread(); });
}


// ---- TCP ----

void FTUploadTask::tcpSendThread()
{
    const std::int32_t size = transfer().FileInfo()->FileSize();
    const bool voice = transfer().FileType() == kFTFileVoice;
    // Evaluated when called, not here, so it sees the final offset. An offset beyond the size
    // counts as failed.
    const auto resultCode = [&] { return transfer().TransOffset() == size ? kFTResultDone : kFTResultFailed; };
    UploadSource source(transfer().FileInfo()->FilePathName());
    std::string segment;
    // True when the loop ended by itself, whether complete or failed; it stays false after a
    // cancel, which skips the wait for the server.
    bool over = false;
    if (!isCancelled()) {
        while (true) {
            const std::int32_t offset = transfer().TransOffset();
            if (offset >= size) {
                over = true;
                break;
            }
            // For a 25000-byte file at offset 20480 this gives 4520, the short last segment.
            const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(size - offset), ftwire::kBlockSize);
            readSegment(source.in, offset, length, segment, source.position);
            if (segment.size() != length) {
                // The local file shrank (or went away) under the upload: it cannot reach its size.
                ns::logWarning("file transfer {}: local file shorter than announced", taskID());
                over = true;
                break;
            }
            const int sent = sendBytes(segment.data(), segment.size());
            if (sent < 0) {
                over = true;
                break;
            }
            // Only a return of 0 advances the offset. After a positive one the same segment is
            // read and sent again following the pause, and a segment sent during a cancel is not
            // counted.
            if (sent == 0 && !isCancelled()) {
                transfer().setTransOffset(offset + static_cast<std::int32_t>(length));
                reportProgress(static_cast<std::int32_t>(length), transfer().TransOffset(), size);
                if (transfer().TransOffset() >= size) {
                    over = true;
                    break;
                }
            }
            if (waitCancellable(settings_.uploadSegmentPauseSeconds) && isCancelled()) break;
        }
    }
    if (over) {
        // Reported before the wait, so an ordinary file's result is not delayed by a server that
        // is slow to close.
        if (!voice) reportResult(resultCode());
        waitForServerClose();
    }
    closeSocket();
    // A voice clip's result follows the close, after a cancel too: its chat message waits on it.
    if (voice) reportResult(resultCode());
}

// Reads and drops whatever the server sends until it closes, an error occurs, the time runs out or
// the task is cancelled. Closing a TCP socket with unread input can reset the connection and lose
// data the peer has not read yet.
void FTUploadTask::waitForServerClose()
{
    const int fd = socket();
    if (fd < 0) return;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(std::max(settings_.closeWaitSeconds, 0.0));
    char sink[ftwire::kBlockSize];
    while (!isCancelled()) {
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return;
        pollfd p{fd, POLLIN, 0};
        // Waits in slices of at most 101 ms so a cancel is noticed soon; the added 1 keeps a
        // remainder below 1 ms from becoming a zero timeout.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min(left, 0.1) * 1000) + 1);
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;
        const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
        if (n == 0) return;
        if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return;
    }
}

// ---- HTTP ----

void FTUploadTask::httpSendThread()
{
    const std::int32_t size = transfer().FileInfo()->FileSize();
    const std::string address =
        ftwire::uploadAddress(request().uploadHttpURL(), request().uploadHttpChallenge(), sid());
    const std::string head = ftwire::segmentHead(ftwire::multipartFileName(transfer().FileInfo()->FilePathName()));
    const std::string tail = ftwire::segmentTail();
    UploadSource source(transfer().FileInfo()->FilePathName());
    std::string segment;
    while (!isCancelled()) {
        const std::int32_t offset = transfer().TransOffset();
        // Leaving by break leads to the result below, while a cancel returns without one.
        if (offset >= size) break;
        const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(size - offset), ftwire::kBlockSize);
        readSegment(source.in, offset, length, segment, source.position);
        if (segment.size() != length) {
            ns::logWarning("file transfer {}: local file shorter than announced", taskID());
            break;
        }
        net::HttpRequest http;
        http.method = "POST";
        http.url = address;
        http.timeoutSeconds = settings_.httpTimeoutSeconds;
        http.caFile = settings_.caFile;
        http.acceptCompressed = false;   // the header below is sent as it is
        http.headers.add("Accept", "*/*");
        http.headers.add("Accept-Charset", "utf-8");
        http.headers.add("Accept-encoding", "gzip,deflate");
        http.headers.add("Accept-Language", "zh-cn");
        http.headers.add("Content-Type", "multipart/form-data; boundary=\"" + std::string(ftwire::kBoundary) + "\"");
        http.headers.add("User-Agent", "KovaltIphoneUploadFile");
        http.headers.add("Connection", "Keep-Alive");
        // The end is inclusive: the second segment of a 25000-byte file is 10240-20479/25000 and
        // the last is 20480-24999/25000.
        http.headers.add("Content-Range", std::to_string(offset) + "-" +
                                              std::to_string(static_cast<std::int64_t>(offset) + length - 1) + "/" +
                                              std::to_string(size));
        http.body.reserve(head.size() + length + tail.size());
        http.body.append(head).append(segment).append(tail);

        const net::HttpResponse answer = performHttp(std::move(http));
        if (isCancelled()) return;
        // Only status 200 accepts a segment. On anything else the offset stays at the start of the
        // refused segment, so the result is failed.
        if (!answer.ok() || answer.status != 200) {
            // The query string holds the challenge: log the outcome only.
            ns::logWarning("file transfer {}: segment not accepted (status {}, {})", taskID(), answer.status,
                           net::toString(answer.error));
            break;
        }
        transfer().setTransOffset(offset + static_cast<std::int32_t>(length));
        reportProgress(static_cast<std::int32_t>(length), transfer().TransOffset(), size);
    }
    if (isCancelled()) return;
    reportResult(transfer().TransOffset() == size ? kFTResultDone : kFTResultFailed);
}
