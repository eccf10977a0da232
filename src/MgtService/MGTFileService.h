#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "NetDriver/FileTask.h"
#include "NetDriver/HttpService.h"

class MGTService;

// The management side's entry point for moving files: turns a URL, local paths and blocks into
// a FileTask and hands it to its own HttpService. The app panel downloads the channels' icon
// archives and the adverts' pictures through startDownloadWithURL...checksum...: resumable (the
// temporary file's length is where the next start resumes) and checked against the server's MD5.
//
// Every operation returns at once and may be called from any thread; the blocks run on the main
// queue exactly as HttpService describes. The client identifier and certificate of each task
// come from the management service given at construction (the process-wide one for the
// singleton; none: the phone client without certificate).
class MGTFileService : public ns::Object {
public:
    // `service` is not owned and must outlive this object; null for none.
    explicit MGTFileService(MGTService* service = nullptr);
    const char* className() const override { return "MGTFileService"; }

    // The process-wide file service over sharedMGTService(); made on first use, kept until exit.
    static MGTFileService& sharedMGTFileService();

    // The resumable download: the temporary file is created when missing and its length is the
    // offset the download resumes at. `checksum` none or empty: no check.
    void startDownloadWithURLtotalchecksumdestinationPathtemporaryFileDownloadPathincrementedBlockreceivedBlockcompletionBlockfailedBlock(
        const std::optional<std::string>& url, std::int64_t total, const std::optional<std::string>& checksum,
        const std::string& destinationPath, const std::string& temporaryFileDownloadPath,
        FileIncrementedBlock incrementedBlock, FileProgressBlock receivedBlock, FileTaskBlock completionBlock,
        FileTaskBlock failedBlock);
    // The same without a checksum.
    void startDownloadWithURLtotaldestinationPathtemporaryFileDownloadPathincrementedBlockreceivedBlockcompletionBlockfailedBlock(
        const std::optional<std::string>& url, std::int64_t total, const std::string& destinationPath,
        const std::string& temporaryFileDownloadPath, FileIncrementedBlock incrementedBlock,
        FileProgressBlock receivedBlock, FileTaskBlock completionBlock, FileTaskBlock failedBlock);
    // The segmented upload of the file at `destinationPath`, resuming at `transOffset`.
    void startUploadWithURLtransOffsetdestinationPathincrementedBlocksentBlockcompletionBlockfailedBlock(
        const std::optional<std::string>& url, std::int64_t transOffset, const std::string& destinationPath,
        FileIncrementedBlock incrementedBlock, FileProgressBlock sentBlock, FileTaskBlock completionBlock,
        FileTaskBlock failedBlock);
    // Asks the upload endpoint for an upload's state; `block` serves as completion and failure.
    void queryUploadWithURLcompletionBlock(const std::optional<std::string>& url, FileTaskBlock block);
    // The common path: an upload when the URL contains "uploadfile" (or is none), else a download.
    void requestWithURLdestinationPathtemporaryFileDownloadPathtransOffsettotalchecksumincrementedBlockreceivedBlocksentBlockcompletionBlockfailedBlock(
        const std::optional<std::string>& url, const std::string& destinationPath,
        const std::string& temporaryFileDownloadPath, std::int64_t transOffset, std::int64_t total,
        const std::optional<std::string>& checksum, FileIncrementedBlock incrementedBlock,
        FileProgressBlock receivedBlock, FileProgressBlock sentBlock, FileTaskBlock completionBlock,
        FileTaskBlock failedBlock);
    void cancelAllDownloadTask();
    void cancelAllUploadTask();
    // Does nothing.
    void startDownloadWithTaskincrementedBlockreceivedBlocksentBlockcompletionBlockfailedBlock(
        const std::shared_ptr<FileTask>& task, FileIncrementedBlock incrementedBlock, FileProgressBlock receivedBlock,
        FileProgressBlock sentBlock, FileTaskBlock completionBlock, FileTaskBlock failedBlock);
    // A shared list, empty; nothing reads or fills it.
    static std::vector<std::shared_ptr<ns::Object>>& connections();

    const std::shared_ptr<HttpService>& httpService() const { return httpService_; }

private:
    std::optional<std::string> cerData() const;
    std::optional<std::string> client() const;

    MGTService* service_ = nullptr;
    std::shared_ptr<HttpService> httpService_;
};
