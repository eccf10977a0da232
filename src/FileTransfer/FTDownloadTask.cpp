/*
 * Downloads one file into a temporary file, by raw socket or by HTTP, and moves it to its final
 * path once its hash agrees. startTask() settles the paths and starts one worker, which loops in
 * receiveThread() or rangeThread(). Both loops store the bytes first and advance transOffset
 * afterwards, and a complete total goes to finish(), which checks, moves and reports. The
 * temporary file must be closed before finish() reads it. The atomic flags carry pause, stop and
 * end between the owner's thread and the worker, and end() lets only the first result through.
 */
#include "FileTransfer/FTDownloadTask.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "EIMObject/CEIMFTTask.h"
#include "FileTransfer/FTWireFormat.h"
#include "FileTransfer/FileTransferRecords.h"
#include "PubArith/KArith.h"
#include "platform/foundation/SystemLog.h"
#include "platform/net/HttpClient.h"

namespace fs = std::filesystem;

namespace {

// Puts `from` at `to` unless something is there already: a hard link and an unlink when both
// are on one file system, else an exclusive copy. False when `to` exists or the move fails;
// `from` is then kept.
bool moveIntoPlace(const std::string& from, const std::string& to)
{
    // link() fails when the target exists, so the test and the placing are one step and a file
    // that appears meanwhile is not overwritten.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    // Errors other than EEXIST, such as two different file systems, go on to the copy.
    if (errno == EEXIST) return false;
    std::error_code ec;
    // With copy_options::none an existing target is an error, so the copy refuses to overwrite
    // just as link() does.
    if (!fs::copy_file(from, to, fs::copy_options::none, ec)) return false;
    // A failed removal is ignored: the file is already in place, and only a spare temporary copy
    // stays behind.
    fs::remove(from, ec);
    return true;
}

}  // namespace

FTDownloadTask::FTDownloadTask(std::shared_ptr<FT_DownloadTaskInfo> info, FileTransferSettings settings)
    : FileTransferTask(kFTEngineDownload, std::move(info), std::move(settings))
{
}

FTDownloadTask::~FTDownloadTask()
{
    // The TCP loop closes the file itself only when the download is complete; after any other exit
    // it is still open here.
    if (tmpFile_ != nullptr) std::fclose(tmpFile_);
}

// The cast holds because the constructor accepts only an FT_DownloadTaskInfo. Neither this nor
// file() checks for null, so startTask() tests the whole chain before using them.
FT_DownloadTaskInfo& FTDownloadTask::request() const { return static_cast<FT_DownloadTaskInfo&>(*taskInfo()); }

CEIMFile& FTDownloadTask::file() const { return *request().taskInfo()->FileInfo(); }

// Hashes what is on disk, so the writer must have closed or flushed the file first. A file that
// gives no digest counts as a mismatch, and the comparison is an exact string match.
bool FTDownloadTask::checkFileHashValue() const
{
    const std::string hash = file().FileHash();
    if (hash.empty()) return true;
    const auto digest = KArith::FileMD5(tempPath_);
    return digest && *digest == hash;
}

void FTDownloadTask::end(int code)
{
    // exchange() returns the former value, so when two paths end the task the first reports and
    // the second returns here.
    if (ended_.exchange(true)) return;
    reportResult(code);
}

void FTDownloadTask::startTask()
{
    if (!taskInfo() || !request().taskInfo() || !request().taskInfo()->FileInfo()) return;
    CEIMFile& info = file();
    const std::string finalPath = info.FilePathName();
    const std::string hash = info.FileHash();
    std::error_code ec;
    // A file already in place with the announced hash finishes the task without a transfer. With
    // no hash this shortcut is skipped, and a file occupying the final path makes the move in
    // finish() fail later.
    if (!hash.empty() && fs::exists(finalPath, ec)) {
        const auto digest = KArith::FileMD5(finalPath);
        if (digest && *digest == hash) {
            end(kFTResultDone);
            return;
        }
    }
    tempPath_ = info.TempFilePathName();
    if (tempPath_.empty()) {
        tempPath_ = finalPath + ".tmp";
        // The derived name is written back to the file's record, so the record and this task name
        // the same partial file.
        info.setTempFilePathName(tempPath_);
    }
    fs::create_directories(fs::path(tempPath_).parent_path(), ec);
    fs::create_directories(fs::path(finalPath).parent_path(), ec);
    if (info.FileSize() < 0 || request().transOffset() < 0) {
        failBeforeStart();
        // Set so that a later resume or end() finds the task finished.
        ended_.store(true);
        return;
    }
    bool exists = fs::exists(tempPath_, ec);
    for (int attempt = 0; attempt < 2 && !exists; ++attempt) {
        // Append mode creates a missing file but would not cut one that appeared since the check,
        // so partial data is kept.
        std::ofstream create(tempPath_, std::ios::binary | std::ios::app);
        exists = create.good();
    }
    if (!exists) {
        ns::logWarning("file transfer {}: cannot create the temporary file", taskID());
        end(kFTResultFailed);
        return;
    }
    if (connectMode() == kFTConnectTcp) {
        // New bytes go after those already stored, so on a resume transOffset has to equal the
        // length of the temporary file.
        tmpFile_ = std::fopen(tempPath_.c_str(), "ab");
        if (tmpFile_ == nullptr) {
            end(kFTResultFailed);
            return;
        }
        runWorker([this] { receiveThread(); });
    } else if (connectMode() == kFTConnectHttp) {
        // Set only once the paths are ready: resumeTask() tests it, so a resume before the start
        // launches no range thread.
        httpStarted_.store(true);
        startRanges();
    }
}

void FTDownloadTask::pauseTask()
{
    pauseFlag_.store(true);
    FileTransferTask::pauseTask();
}

void FTDownloadTask::resumeTask()
{
    // Cleared before poke(), so a worker that looks again sees the resumed state. The TCP worker
    // lives through a pause, but the range thread leaves its loop and has to be started anew.
    pauseFlag_.store(false);
    poke();
    if (connectMode() == kFTConnectHttp && httpStarted_.load()) startRanges();
}

void FTDownloadTask::cancelTask()
{
    // Set before the base class acts, so a worker that wakes during the cancel finds its loop
    // condition already false.
    stopThreads_.store(true);
    FileTransferTask::cancelTask();
}

// ---- TCP ----

void FTDownloadTask::receiveThread()
{
    std::vector<char> buffer(ftwire::kBlockSize);
    int errors = 0;
    std::optional<std::chrono::steady_clock::time_point> closedAt;
    while (!stopThreads_.load()) {
        const int fd = socket();
        if (fd < 0 || ended_.load() || isCancelled()) break;
        if (pauseFlag_.load()) {
            (void)waitCancellable(settings_.pausedPollSeconds);
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        // The floor gives a timeout of at least 1 ms: 0 would make the loop spin, and a negative
        // value would make poll() block without limit.
        const int ready = ::poll(&p, 1, static_cast<int>(std::max(settings_.readWaitSeconds, 0.001) * 1000));
        if (ready < 0) {
            if (errno == EINTR) continue;
            stopThreads_.store(true);
            break;
        }
        if (ready == 0) continue;
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The fourth failed recv() with no data in between ends the task; received data sets
            // the count back to 0.
            if (++errors > 3) {
                end(kFTResultFailed);
                break;
            }
            continue;
        }
        if (n == 0) {
            // The server closed the connection. Nothing more can arrive on it, so rather than
            // reading again and again, wait out the rest of the grace time (a cancel ends it).
            const auto now = std::chrono::steady_clock::now();
            // The first end-of-stream starts the clock and waits the full grace time. If that wait
            // returns after 4 s of 10, the next pass computes 6 s more; once the time is used up
            // the result is reported. Leaving through a true wait reports nothing.
            if (!closedAt) {
                closedAt = now;
                if (waitCancellable(settings_.serverClosedWaitSeconds)) break;
                continue;
            }
            const double waited = std::chrono::duration<double>(now - *closedAt).count();
            if (waited >= settings_.serverClosedWaitSeconds) {
                end(kFTResultServerClosed);
                break;
            }
            if (waitCancellable(settings_.serverClosedWaitSeconds - waited)) break;
            continue;
        }
        errors = 0;
        closedAt.reset();
        // Flushed for each block, so transOffset does not count bytes still sitting in the stdio
        // buffer.
        if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), tmpFile_) != static_cast<std::size_t>(n) ||
            std::fflush(tmpFile_) != 0) {
            end(kFTResultFailed);
            break;
        }
        // Summed in 64 bits, because an offset near 2^31 - 1 plus one block would overflow 32 bits
        // before it could be tested.
        const std::int64_t total = static_cast<std::int64_t>(request().transOffset()) + n;
        if (total > INT32_MAX) {
            end(kFTResultFailed);
            break;
        }
        request().settransOffset(static_cast<std::int32_t>(total));
        const std::int32_t size = file().FileSize();
        reportProgress(static_cast<std::int32_t>(n), static_cast<std::int32_t>(total), size);
        if (total >= size) {
            // Closed before finish() hashes and moves the file, and set to null so the destructor
            // does not close it a second time.
            std::fclose(tmpFile_);
            tmpFile_ = nullptr;
            reportProgress(static_cast<std::int32_t>(n) - 1, static_cast<std::int32_t>(total) - 1, size);
            finish();
            break;
        }
    }
    closeSocket();
}

// ---- HTTP ----

void FTDownloadTask::startRanges()
{
    bool idle = false;
    // Only the caller that turns rangeRunning_ from false to true starts a thread, so a start and
    // a resume close together cannot produce two writers.
    if (ended_.load() || !rangeRunning_.compare_exchange_strong(idle, true)) return;
    runWorker([this] { rangeThread(); });
}

// Each turn asks for one block at the current transOffset and hands the answer to storeRange(),
// which decides whether another turn follows. The range end is not cut to the file size: at offset
// 20480 the request is bytes=20480-30719, and a shorter last answer is expected.
void FTDownloadTask::rangeThread()
{
    const std::string url = request().downloadURL();
    const std::string onlineHost =
        settings_.onlineHost.empty() ? ftwire::onlineHostFor(url) : settings_.onlineHost;
    while (!stopThreads_.load() && !pauseFlag_.load() && !ended_.load()) {
        const std::int32_t offset = request().transOffset();
        net::HttpRequest http = net::HttpRequest::get(url);
        http.timeoutSeconds = settings_.httpTimeoutSeconds;
        http.caFile = settings_.caFile;
        http.acceptCompressed = false;   // the header below is sent as it is; offsets count raw bytes
        http.headers.add("Connection", "Keep-Alive");
        http.headers.add("Accept", "*/*");
        http.headers.add("Accept-Language", "zh-cn");
        http.headers.add("Accept-encoding", "gzip,deflate");
        http.headers.add("X-Online-Host", onlineHost);
        http.headers.add("Proxy-Connection", "Keep-Alive");
        http.headers.add("User-Agent", "KovaltiPhoneHttpFR");
        const bool ranged = request().rangeEnabled();
        if (ranged)
            http.headers.add("RANGE", "bytes=" + std::to_string(offset) + "-" +
                                          std::to_string(static_cast<std::int64_t>(offset) + ftwire::kBlockSize - 1));

        // The answer's size, when the request had none: learnt from the first Content-Range. A
        // size that is not given, or passes 2^31 - 1, stays unknown: the range then fails.
        std::optional<std::int32_t> learnt;
        auto body = std::make_shared<std::string>();
        auto stream = std::make_shared<std::ofstream>();
        if (!ranged) {
            // A whole-file answer goes straight into the temporary file.
            stream->open(tempPath_, std::ios::binary | std::ios::app);
            http.onData = [stream, body](std::string_view chunk) {
                stream->write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                body->resize(body->size() + chunk.size());   // counts the bytes; content unused
                return stream->good();
            };
        }
        http.onHead = [this, &learnt](int, const net::HttpHeaders& headers) {
            // The size is only noted here and is applied after the status check, so the headers of
            // an error answer cannot change the file's size.
            if (file().FileSize() == 0) {
                if (const auto value = headers.value("Content-Range")) learnt = ftwire::contentRangeTotal(*value);
            }
            return true;
        };

        const net::HttpResponse answer = performHttp(std::move(http));
        // Closed before storeRange(), which may go straight on to hashing and moving this file.
        stream->close();

        // Tested before the answer is judged, so a request broken off by a cancel is not reported
        // as a failure.
        if (isCancelled() || stopThreads_.load()) break;
        if (!answer.ok()) {
            ns::logWarning("file transfer {}: range request failed: {}", taskID(), net::toString(answer.error));
            end(kFTResultFailed);
            break;
        }
        if (answer.status < 200 || answer.status > 299) {
            // An error page is not the file: keep the bytes stored so far and stop.
            ns::logWarning("file transfer {}: range answered with status {}", taskID(), answer.status);
            end(kFTResultFailed);
            break;
        }
        if (learnt) {
            file().setFileSize(*learnt);
            reportFileSize(*learnt);
        }
        const std::string& bytes = ranged ? answer.body : *body;
        if (!storeRange(bytes)) break;
        if (!ranged) {
            // A whole-file answer is the only one: one that ended short of the file is no file.
            ns::logWarning("file transfer {}: whole-file answer shorter than the file", taskID());
            end(kFTResultFailed);
            break;
        }
    }
    // The file is closed before rangeRunning_ is released; in the other order a new range thread
    // could use tmpFile_ while this one closes it.
    closeRangeFile();
    rangeRunning_.store(false);
    // A resume that came while this thread was finishing found it still running: start again.
    if (!pauseFlag_.load() && !stopThreads_.load() && !ended_.load() && request().rangeEnabled()) startRanges();
}

bool FTDownloadTask::storeRange(const std::string& bytes)
{
    // Only ranged answers are written here; a whole-file answer is already on disk, and just its
    // length matters below.
    if (request().rangeEnabled()) {
        // Flushed per range, so the file always holds what transOffset counts.
        if (tmpFile_ == nullptr) tmpFile_ = std::fopen(tempPath_.c_str(), "ab");
        if (tmpFile_ == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), tmpFile_) != bytes.size() ||
            std::fflush(tmpFile_) != 0) {
            end(kFTResultFailed);
            return false;
        }
    }
    const std::int64_t total = static_cast<std::int64_t>(request().transOffset()) + static_cast<std::int64_t>(bytes.size());
    if (total > INT32_MAX) {
        end(kFTResultFailed);
        return false;
    }
    request().settransOffset(static_cast<std::int32_t>(total));
    const std::int32_t size = file().FileSize();
    const auto length = static_cast<std::int32_t>(bytes.size());
    // A 25000-byte file passes through totals of 10240 and 20480 here, and reaches the equality
    // case below with the last 4520 bytes.
    if (total < size) {
        if (bytes.empty()) {
            // An empty range would be asked for again and again.
            end(kFTResultFailed);
            return false;
        }
        reportProgress(length, static_cast<std::int32_t>(total), size);
        return true;
    }
    // The last report stays one byte short, 24999 of 25000 in that example, and is made before the
    // file is checked.
    if (total == size) {
        closeRangeFile();
        reportProgress(length - 1, static_cast<std::int32_t>(total) - 1, size);
        finish();
        return false;
    }
    // More bytes than the file has cannot be the file, so the partial data is dropped. A size
    // still unknown, at 0, ends here as soon as bytes arrive.
    closeRangeFile();
    std::error_code ec;
    fs::remove(tempPath_, ec);
    end(kFTResultFailed);
    return false;
}

void FTDownloadTask::closeRangeFile()
{
    if (tmpFile_ != nullptr) std::fclose(tmpFile_);
    tmpFile_ = nullptr;
}

// ---- both ----

void FTDownloadTask::finish()
{
    // The hash is checked before the move, so a wrong file does not reach the final path. When the
    // move fails the temporary file stays.
    if (checkFileHashValue()) {
        if (moveIntoPlace(tempPath_, file().FilePathName())) {
            end(kFTResultDone);
        } else {
            ns::logWarning("file transfer {}: cannot put the file at its final path", taskID());
            end(kFTResultFailed);
        }
        return;
    }
    std::error_code ec;
    fs::remove(tempPath_, ec);
    // The stored bytes are gone, so both offsets return to 0; otherwise a new start would ask for
    // the middle of the file and append it to an empty one.
    request().settransOffset(0);
    request().taskInfo()->setTransOffset(0);
    end(kFTResultHashMismatch);
}
