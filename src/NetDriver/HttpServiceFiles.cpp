#include "NetDriver/HttpService.h"

#include <fmt/format.h>

#include <charconv>
#include <filesystem>
#include <fstream>

#include "CommonKits/Additions/NSStringAdditions.h"
#include "NetDriver/HttpRequestQueue.h"
#include "NetDriver/HttpTransportCode.h"
#include "PubArith/KArith.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/SystemLog.h"
#include "platform/net/HttpClient.h"

// The file transfers of the management side.
//
// How a transfer goes: each block (segment) is one request on the download (upload) queue,
// whose completion runs on the main queue; the reply is handled there and the next request is
// added from there. So a task's offset and total, and the decision to go on, are touched on the
// main queue only once the transfer has started. The service must outlive its transfers (its
// owners are process-wide singletons).
//
// How a failure is contained: a download that fails keeps its temporary file, so the next
// start resumes from its length; a block whose length differs from what the server announced,
// a file that cannot be written and a finished file with the wrong MD5 delete it, so the next
// start begins again from byte 0. Every outcome reaches exactly one of the task's two blocks.

namespace {

constexpr const char* kBoundary = "MULTI-PARTS-FORM-DATA-BOUNDARY";
constexpr const char* kCancelledDescription = "The request was cancelled";

NetDriverError cancellationError()
{
    return NetDriverError{kHttpClientErrorDomain, kHttpCancelled, kCancelledDescription};
}

// The client request's error: none after an answered exchange.
std::optional<NetDriverError> clientError(const net::HttpResponse& response)
{
    if (response.ok()) return std::nullopt;
    const int code = httpTransportCode(response.error);
    return NetDriverError{kHttpClientErrorDomain, code,
                          code == kHttpCancelled ? std::string(kCancelledDescription) : response.errorMessage};
}

// A decimal 64-bit number filling the whole text (spaces around it allowed); none otherwise.
std::optional<std::int64_t> readInt64(std::string_view text)
{
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool fileStartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The certificate and redirect rule of every file request: redirects are followed only from a
// validated (https) connection; an https server that asks for a client certificate gets cerData.
void applyConnectionRules(net::HttpRequest& request, FileTask& task, double timeoutSeconds)
{
    request.timeoutSeconds = timeoutSeconds;
    request.connectTimeoutSeconds = timeoutSeconds;
    request.followRedirects = fileStartsWith(request.url, "https://");
    if (request.followRedirects && task.cerData()) request.clientCertificate = *task.cerData();
}

ns::Value codeDictionary(int code)
{
    ns::Dictionary d;
    d.set("code", ns::Value(code));
    return ns::Value(std::move(d));
}

void callBlock(const FileTaskBlock& block, std::optional<NetDriverError> error, std::optional<ns::Value> object)
{
    if (block) block(std::move(error), std::move(object));
}

void removeQuietly(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// Writes a block to the temporary file: appended, or replacing the whole content. False when the
// file cannot be written (it must exist for an append; the file service creates it).
bool writeBlock(const std::string& path, const std::string& bytes, bool replace)
{
    std::error_code ec;
    if (!replace && !std::filesystem::exists(path, ec)) return false;
    std::ofstream out(path, std::ios::binary | (replace ? std::ios::trunc : std::ios::app));
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    return static_cast<bool>(out);
}

// Moves the finished file into place; across file systems by copying.
bool moveFile(const std::string& from, const std::string& to)
{
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (!ec) return true;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return false;
    removeQuietly(from);
    return true;
}

}  // namespace

std::int64_t HttpService::freeDiskSpaceInBytes()
{
    return KArith::freeDiskSpaceInBytes();
}

bool HttpService::insufficientStorageSpace()
{
    const std::int64_t free = freeDiskSpaceInBytes();
    return free < 0 || free < kMinFreeSpace;
}

void HttpService::setBlockSizeSeed(std::uint32_t seed)
{
    std::lock_guard lock(randomMutex_);
    random_.seed(seed);
}

std::int64_t HttpService::nextBlockSize()
{
    std::lock_guard lock(randomMutex_);
    return kBlockSize + 1024 * static_cast<std::int64_t>(random_() % 5);
}

// ---- Downloads ----

void HttpService::startDownloadWithTask(const std::shared_ptr<FileTask>& task)
{
    if (!task) return;
    // An unreadable free space (-1) refuses even a download whose size is not yet known.
    if (task->total() > freeDiskSpaceInBytes()) {
        dispatch::mainQueue().async([task] {
            callBlock(task->failedBlock(), NetDriverError{"", kFileErrorNoSpace, "Not enough free space"}, std::nullopt);
        });
        return;
    }
    downloadFileWithTask(task);
}

void HttpService::downloadFileWithTask(const std::shared_ptr<FileTask>& task)
{
    if (!task) return;
    const std::int64_t first = task->transOffset();
    const std::int64_t last = first + nextBlockSize() - 1;
    net::HttpRequest request = net::HttpRequest::get(task->url().value_or(""));
    request.headers.set("Accept", "*/*");
    request.headers.set("Connection", "keep-alive");
    request.headers.set("Accept-Language", "zh-cn");
    request.headers.set("Content-Type", "application/octet-stream");
    request.headers.set("Range", fmt::format("bytes={}-{}", first, last));
    request.headers.set("User-Agent", task->isPad() ? "KovaltiPadMGTDownFile" : "KovaltiPhoneMGTDownFile");
    request.acceptCompressed = false;
    applyConnectionRules(request, *task, fileTimeoutSeconds_);
    excutingDownloadQueue_ = true;
    HttpRequestQueue::sharedHttpQueue().downloadQueue().add(
        std::move(request), [this, alive = std::weak_ptr<int>(lifetime_), task](net::HttpResponse response) {
            if (!alive.expired()) handleBlockReply(task, response);
        });
}

// Runs on the main queue.
void HttpService::handleBlockReply(const std::shared_ptr<FileTask>& task, const net::HttpResponse& response)
{
    if (!response.ok()) {
        callBlock(task->failedBlock(), clientError(response), std::nullopt);
        return;
    }
    const std::int64_t expected = readInt64(response.headers.value("Content-Length").value_or("")).value_or(0);
    const std::optional<std::string> contentRange = response.headers.value("Content-Range");
    if (task->total() == 0 && contentRange) {
        // "bytes 0-10239/25000": the total after the last "/", read as 64 bits.
        const std::size_t slash = contentRange->rfind('/');
        if (slash != std::string::npos) {
            if (const auto total = readInt64(std::string_view(*contentRange).substr(slash + 1))) task->setTotal(*total);
        }
    }

    if (response.status == 401) {
        callBlock(task->failedBlock(), NetDriverError{kDownloadFileTokenInvalied, 401, "The download token is invalid"},
                  std::nullopt);
        return;
    }
    if (response.status != 200 && response.status != 206) {
        callBlock(task->failedBlock(), clientError(response), std::nullopt);
        return;
    }

    const std::string& temporary = task->temporaryFileDownloadPath();
    const auto lengthError = [&] {
        removeQuietly(temporary);
        callBlock(task->completionBlock(),
                  NetDriverError{kNetDriverFileServiceError, kFileErrorLengthMismatch, "The block's length is wrong"},
                  std::nullopt);
    };
    // A server that ignores the range answers a block asked at an offset with the whole file
    // (200, no Content-Range): appended after the partial file it would corrupt it, so it
    // replaces the partial file and the download ends with it.
    const bool wholeFile = response.status == 200 && !contentRange && task->transOffset() > 0;
    const auto length = static_cast<std::int64_t>(response.body.size());
    if (!writeBlock(temporary, response.body, wholeFile)) {
        ns::logError("HttpService: the temporary file of a download cannot be written");
        lengthError();
        return;
    }
    if (expected != length) {
        lengthError();
        return;
    }
    if (wholeFile) {
        task->setTotal(length);
        task->setTransOffset(length);
        finishDownload(task);
        return;
    }
    if (task->transOffset() < task->total()) {
        // An empty block while bytes are still due would ask for the same block forever.
        if (length == 0) {
            lengthError();
            return;
        }
        task->setTransOffset(task->transOffset() + length);
        if (task->transOffset() < task->total()) {
            if (task->receivedBlock()) task->receivedBlock()(task->transOffset(), task->total());
            if (excutingDownloadQueue_) {
                downloadFileWithTask(task);
            } else {
                callBlock(task->failedBlock(), cancellationError(), std::nullopt);
            }
            return;
        }
    } else {
        task->setTransOffset(task->total());
    }
    finishDownload(task);
}

void HttpService::finishDownload(const std::shared_ptr<FileTask>& task)
{
    const std::string& temporary = task->temporaryFileDownloadPath();
    const std::string checksum = task->checksum().value_or("");
    if (!checksum.empty() && KArith::FileMD5(temporary) != std::optional<std::string>(checksum)) {
        removeQuietly(temporary);
        callBlock(task->completionBlock(),
                  NetDriverError{kNetDriverDownloadFileError, kFileErrorMD5Mismatch, "The file's MD5 is wrong"},
                  std::nullopt);
        return;
    }
    const std::string finalPath = NSStringAdditions::relativePathWithPathName(task->destinationPath());
    if (!moveFile(temporary, finalPath)) {
        ns::logError("HttpService: a finished download cannot be moved into place");
        callBlock(task->failedBlock(),
                  NetDriverError{kNetDriverFileServiceError, kFileErrorNotMoved, "The file cannot be put in place"},
                  std::nullopt);
        return;
    }
    ns::Dictionary result;
    result.set("pathName", ns::Value(finalPath));
    callBlock(task->completionBlock(), std::nullopt, ns::Value(std::move(result)));
}

void HttpService::cancelAllDownloads()
{
    excutingDownloadQueue_ = false;
    HttpRequestQueue::sharedHttpQueue().downloadQueue().cancelAllOperations();
}

void HttpService::startDownloadWithURLdownloadDestinationPathtemporaryFileDownloadPathcompletionsBlockfailedBlock(
    const std::optional<std::string>& url, const std::string& destinationPath,
    const std::string& temporaryFileDownloadPath, FileTaskBlock completion, FileTaskBlock failed)
{
    if (!url) return;
    auto out = std::make_shared<std::ofstream>(temporaryFileDownloadPath, std::ios::binary | std::ios::trunc);
    net::HttpRequest request = net::HttpRequest::get(*url);
    request.acceptCompressed = false;
    request.timeoutSeconds = kDefaultTimeoutSeconds;
    request.followRedirects = fileStartsWith(*url, "https://");
    request.onData = [out](std::string_view chunk) {
        out->write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        return static_cast<bool>(*out);
    };
    net::HttpClient::shared().start(
        std::move(request),
        [out, destinationPath, temporaryFileDownloadPath, completion = std::move(completion),
         failed = std::move(failed)](net::HttpResponse response) {
            out->close();
            if (!response.ok() || response.status < 200 || response.status >= 300 ||
                !moveFile(temporaryFileDownloadPath, destinationPath)) {
                callBlock(failed, clientError(response), std::nullopt);
                return;
            }
            ns::Dictionary result;
            result.set("pathName", ns::Value(destinationPath));
            callBlock(completion, std::nullopt, ns::Value(std::move(result)));
        },
        dispatch::mainQueue());
}

// ---- Uploads ----

std::string HttpService::headWithDestinationPath(const std::string& destinationPath)
{
    return fmt::format("--{}\r\nContent-Disposition: form-data; name=\"httpfile\"; filename=\"{}\"\r\n"
                       "Content-Type: */*\r\n\r\n",
                       kBoundary, std::filesystem::path(destinationPath).filename().string());
}

std::string HttpService::tail()
{
    return fmt::format("\r\n--{}--\r\n", kBoundary);
}

std::string HttpService::bodyWithwithLengthwithDestinationPath(std::int64_t offset, std::int64_t length,
                                                                const std::string& destinationPath)
{
    if (offset < 0 || length <= 0) return {};
    std::ifstream in(destinationPath, std::ios::binary);
    if (!in || !in.seekg(offset)) return {};
    std::string bytes(static_cast<std::size_t>(length), '\0');
    in.read(bytes.data(), length);
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void HttpService::startUploadWithTask(const std::shared_ptr<FileTask>& task)
{
    if (!task) return;
    std::error_code ec;
    const auto size = std::filesystem::file_size(task->destinationPath(), ec);
    task->setTotal(ec ? 0 : static_cast<std::int64_t>(size));
    uploadFileWithTask(task);
}

void HttpService::uploadFileWithTask(const std::shared_ptr<FileTask>& task)
{
    if (!task) return;
    const std::int64_t offset = task->transOffset();
    const std::int64_t length = offset + kBlockSize < task->total() ? kBlockSize : task->total() - offset;
    net::HttpRequest request = net::HttpRequest::post(
        task->url().value_or(""), headWithDestinationPath(task->destinationPath()) +
                                      bodyWithwithLengthwithDestinationPath(offset, length, task->destinationPath()) +
                                      tail());
    request.headers.set("Accept", "*/*");
    request.headers.set("Accept-Charset", "utf-8");
    request.headers.set("Connection", "keep-alive");
    request.headers.set("Content-Range", fmt::format("{}-{}/{}", offset, offset + length - 1, task->total()));
    request.headers.set("Content-Type", fmt::format("multipart/form-data; boundary=\"{}\"", kBoundary));
    request.headers.set("User-Agent", task->isPad() ? "KovaltiPadUploadFile" : "KovaltiPhoneUploadFile");
    applyConnectionRules(request, *task, fileTimeoutSeconds_);
    excutingUploadQueue_ = true;
    HttpRequestQueue::sharedHttpQueue().uploadQueue().add(
        std::move(request), [this, alive = std::weak_ptr<int>(lifetime_), task](net::HttpResponse response) {
            if (!alive.expired()) handleSegmentReply(task, response);
        });
}

// Runs on the main queue.
void HttpService::handleSegmentReply(const std::shared_ptr<FileTask>& task, const net::HttpResponse& response)
{
    if (!response.ok()) {
        callBlock(task->failedBlock(), clientError(response), std::nullopt);
        return;
    }
    struct StatusCode {
        int status;
        int code;
    };
    // Refusals the caller tells apart by the code of the dictionary.
    static constexpr StatusCode kRefusals[] = {{400, 100}, {401, 600}, {404, 300}};
    for (const StatusCode& refusal : kRefusals) {
        if (response.status == refusal.status) {
            callBlock(task->failedBlock(), std::nullopt, codeDictionary(refusal.code));
            return;
        }
    }
    if (response.status != 200 && response.status != 206) {
        callBlock(task->failedBlock(), std::nullopt, std::nullopt);
        return;
    }
    if (task->sentBlock()) task->sentBlock()(task->transOffset(), task->total());
    // The offset grows by a whole segment, also after a shorter last one.
    task->setTransOffset(task->transOffset() + kBlockSize);
    if (task->transOffset() < task->total() && excutingUploadQueue_) {
        if (response.body.empty()) {
            uploadFileWithTask(task);
        } else {
            // The server answered a middle segment: the upload ends with its answer.
            callBlock(task->failedBlock(), std::nullopt, jsonOfReply(response));
        }
    } else if (excutingUploadQueue_) {
        callBlock(task->completionBlock(), std::nullopt, jsonOfReply(response));
    } else {
        callBlock(task->failedBlock(), cancellationError(), std::nullopt);
    }
}

void HttpService::cancelAllUploads()
{
    excutingUploadQueue_ = false;
    HttpRequestQueue::sharedHttpQueue().uploadQueue().cancelAllOperations();
}

void HttpService::queryUploadWithTask(const std::shared_ptr<FileTask>& task)
{
    if (!task) return;
    net::HttpRequest request = net::HttpRequest::post(task->url().value_or(""), task->postBody().value_or(""));
    request.headers.set("Content-Type", "application/json; charset=utf-8");
    request.headers.set("Content-encoding", "gzip,deflate");
    applyConnectionRules(request, *task, fileTimeoutSeconds_);
    net::HttpClient::shared().start(
        std::move(request),
        [task](net::HttpResponse response) {
            if (!response.ok()) {
                callBlock(task->failedBlock(), clientError(response), std::nullopt);
                return;
            }
            callBlock(task->completionBlock(), std::nullopt, jsonOfReply(response));
        },
        dispatch::mainQueue());
}
