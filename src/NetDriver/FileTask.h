#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// An error handed to a file transfer's blocks: its domain, code and description. The domains
// and codes are those the callers tell apart (kept word for word, spelling included).
struct NetDriverError {
    std::string domain;
    int code = 0;
    std::string description;

    bool operator==(const NetDriverError&) const = default;
};

// Domains of the file transfers' own errors.
inline constexpr const char* kNetDriverFileServiceError = "NetDriverFileServiceError";    // 14: length
inline constexpr const char* kNetDriverDownloadFileError = "NetDriverDownloadFileError";  // 13: MD5
inline constexpr const char* kDownloadFileTokenInvalied = "DownloadFileTokenInvalied";    // 401
// The HTTP client's own domain: a failed exchange carries its transport code (HttpTransportCode.h).
inline constexpr const char* kHttpClientErrorDomain = "HttpClientErrorDomain";

inline constexpr int kFileErrorNoSpace = 8001;         // empty domain: the total exceeds the free space
inline constexpr int kFileErrorMD5Mismatch = 13;       // the finished file's MD5 differs
inline constexpr int kFileErrorLengthMismatch = 14;    // a block's length differs from Content-Length
inline constexpr int kFileErrorNotMoved = 15;          // the finished file could not be put in place

// The end of a transfer: an error or none, and an object (a download's {"pathName": path}, an
// upload's decoded reply, a code dictionary {"code": n}) or none.
using FileTaskBlock = std::function<void(std::optional<NetDriverError> error, std::optional<ns::Value> object)>;
// Progress: bytes moved (or the offset of the segment just sent) and the file's total.
using FileProgressBlock = std::function<void(std::int64_t done, std::int64_t total)>;
using FileIncrementedBlock = std::function<void(std::int64_t bytes)>;

// One file transfer of the management side: a plain record made by the file service and
// updated in place by HttpService as the transfer goes (transOffset, total), so a caller that
// keeps it sees the progress. After the start it is touched only on the main queue.
class FileTask : public ns::Object {
public:
    FileTask() = default;
    FileTask(std::optional<std::string> url, std::string destinationPath, std::string temporaryFileDownloadPath,
             std::int64_t transOffset, std::int64_t total, std::optional<std::string> cerData,
             std::optional<std::string> client, FileIncrementedBlock incrementedBlock,
             FileProgressBlock receivedBlock, FileProgressBlock sentBlock, FileTaskBlock completionBlock,
             FileTaskBlock failedBlock);
    const char* className() const override { return "FileTask"; }

    static std::shared_ptr<FileTask> objectWithURLdestinationPathtemporaryFileDownloadPathtransOffsettotalcerDataclientincrementedBlockreceivedBlocksentBlockcompletionBlockfailedBlock(
        std::optional<std::string> url, std::string destinationPath, std::string temporaryFileDownloadPath,
        std::int64_t transOffset, std::int64_t total, std::optional<std::string> cerData,
        std::optional<std::string> client, FileIncrementedBlock incrementedBlock, FileProgressBlock receivedBlock,
        FileProgressBlock sentBlock, FileTaskBlock completionBlock, FileTaskBlock failedBlock);
    // The same, with the expected MD5 of the finished download.
    static std::shared_ptr<FileTask> objectWithURLdestinationPathtemporaryFileDownloadPathtransOffsettotalchecksumcerDataclientincrementedBlockreceivedBlocksentBlockcompletionBlockfailedBlock(
        std::optional<std::string> url, std::string destinationPath, std::string temporaryFileDownloadPath,
        std::int64_t transOffset, std::int64_t total, std::optional<std::string> checksum,
        std::optional<std::string> cerData, std::optional<std::string> client, FileIncrementedBlock incrementedBlock,
        FileProgressBlock receivedBlock, FileProgressBlock sentBlock, FileTaskBlock completionBlock,
        FileTaskBlock failedBlock);

    // Download: the file's address; upload and query: the upload endpoint.
    const std::optional<std::string>& url() const { return url_; }
    void setUrl(std::optional<std::string> value) { url_ = std::move(value); }
    // Download: where the finished file goes; upload: the local file sent.
    const std::string& destinationPath() const { return destinationPath_; }
    void setDestinationPath(std::string value) { destinationPath_ = std::move(value); }
    // Download: the partial file that grows block by block.
    const std::string& temporaryFileDownloadPath() const { return temporaryFileDownloadPath_; }
    void setTemporaryFileDownloadPath(std::string value) { temporaryFileDownloadPath_ = std::move(value); }
    // Kept, never called.
    const FileIncrementedBlock& incrementedBlock() const { return incrementedBlock_; }
    void setIncrementedBlock(FileIncrementedBlock value) { incrementedBlock_ = std::move(value); }
    const FileProgressBlock& receivedBlock() const { return receivedBlock_; }
    void setReceivedBlock(FileProgressBlock value) { receivedBlock_ = std::move(value); }
    const FileProgressBlock& sentBlock() const { return sentBlock_; }
    void setSentBlock(FileProgressBlock value) { sentBlock_ = std::move(value); }
    const FileTaskBlock& completionBlock() const { return completionBlock_; }
    void setCompletionBlock(FileTaskBlock value) { completionBlock_ = std::move(value); }
    const FileTaskBlock& failedBlock() const { return failedBlock_; }
    void setFailedBlock(FileTaskBlock value) { failedBlock_ = std::move(value); }
    // Body of the upload-state query.
    const std::optional<std::string>& postBody() const { return postBody_; }
    void setPostBody(std::optional<std::string> value) { postBody_ = std::move(value); }
    // Bytes already moved: the first byte of the next block or segment.
    std::int64_t transOffset() const { return transOffset_; }
    void setTransOffset(std::int64_t value) { transOffset_ = value; }
    // Size of the file; 0 until it is learned.
    std::int64_t total() const { return total_; }
    void setTotal(std::int64_t value) { total_ = value; }
    // Expected MD5 of the finished download (32 lower-case hex digits); none or empty: no check.
    const std::optional<std::string>& checksum() const { return checksum_; }
    void setChecksum(std::optional<std::string> value) { checksum_ = std::move(value); }
    // A client certificate (PKCS#12 bytes) for an https server that asks for one.
    const std::optional<std::string>& cerData() const { return cerData_; }
    void setCerData(std::optional<std::string> value) { cerData_ = std::move(value); }
    // The client identifier; reading it while unset stores and returns "mip" (the phone).
    const std::string& client();
    void setClient(std::optional<std::string> value) { client_ = std::move(value); }
    bool isPad();

private:
    std::optional<std::string> url_;
    std::string destinationPath_;
    std::string temporaryFileDownloadPath_;
    FileIncrementedBlock incrementedBlock_;
    FileProgressBlock receivedBlock_;
    FileProgressBlock sentBlock_;
    FileTaskBlock completionBlock_;
    FileTaskBlock failedBlock_;
    std::optional<std::string> postBody_;
    std::int64_t transOffset_ = 0;
    std::int64_t total_ = 0;
    std::optional<std::string> checksum_;
    std::optional<std::string> cerData_;
    std::optional<std::string> client_;
};
