/*
 * Turns transfer requests into FileTask objects and passes them to the HttpService that each
 * instance creates for itself. The download and upload starters all end in the request method,
 * which picks the direction from the URL, settles the total and gives the task the management
 * service's certificate and the user's client identifier. The upload query builds its task
 * directly, since it starts no transfer. No transfer state is kept in this class: the resume point
 * comes from the temporary file or from the caller.
 */
#include "MgtService/MGTFileService.h"

#include <filesystem>
#include <fstream>

#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"

MGTFileService::MGTFileService(MGTService* service)
    : service_(service), httpService_(std::make_shared<HttpService>())
{
}

MGTFileService& MGTFileService::sharedMGTFileService()
{
    // The instance is never deleted, so it still exists while other statics are destroyed at exit.
    // Initialization of a local static is thread-safe, so two first callers get the same object.
    static MGTFileService* instance = new MGTFileService(&sharedMGTService());
    return *instance;
}

std::vector<std::shared_ptr<ns::Object>>& MGTFileService::connections()
{
    static auto* list = new std::vector<std::shared_ptr<ns::Object>>();
    return *list;
}

std::optional<std::string> MGTFileService::cerData() const
{
    return service_ ? service_->cerData() : std::nullopt;
}

std::optional<std::string> MGTFileService::client() const
{
    // The user is looked up on each call, so a task built after a change of user carries the new
    // identifier.
    if (!service_ || !service_->user()) return std::nullopt;
    return service_->user()->client();
}

void MGTFileService::startDownloadWithURLtotalchecksumdestinationPathtemporaryFileDownloadPathincrementedBlockreceivedBlockcompletionBlockfailedBlock(
    const std::optional<std::string>& url, std::int64_t total, const std::optional<std::string>& checksum,
    const std::string& destinationPath, const std::string& temporaryFileDownloadPath,
    FileIncrementedBlock incrementedBlock, FileProgressBlock receivedBlock, FileTaskBlock completionBlock,
    FileTaskBlock failedBlock)
{
    // Whatever an earlier, interrupted download of the same path left is where this one resumes.
    std::error_code ec;
    // Opening an output stream truncates, so this is done only for a missing file; otherwise the
    // bytes already fetched would be lost.
    if (!std::filesystem::exists(temporaryFileDownloadPath, ec)) std::ofstream(temporaryFileDownloadPath, std::ios::binary);
    const auto size = std::filesystem::file_size(temporaryFileDownloadPath, ec);
    // With 4096 bytes left over, the offset is 4096. When the size can't be read, file_size
    // returns the largest unsigned value, which the cast would turn into -1, so 0 is used.
    const std::int64_t offset = ec ? 0 : static_cast<std::int64_t>(size);
    requestWithURLdestinationPathtemporaryFileDownloadPathtransOffsettotalchecksumincrementedBlockreceivedBlocksentBlockcompletionBlockfailedBlock(
        url, destinationPath, temporaryFileDownloadPath, offset, total, checksum, std::move(incrementedBlock),
        std::move(receivedBlock), nullptr, std::move(completionBlock), std::move(failedBlock));
}

void MGTFileService::startDownloadWithURLtotaldestinationPathtemporaryFileDownloadPathincrementedBlockreceivedBlockcompletionBlockfailedBlock(
    const std::optional<std::string>& url, std::int64_t total, const std::string& destinationPath,
    const std::string& temporaryFileDownloadPath, FileIncrementedBlock incrementedBlock,
    FileProgressBlock receivedBlock, FileTaskBlock completionBlock, FileTaskBlock failedBlock)
{
    startDownloadWithURLtotalchecksumdestinationPathtemporaryFileDownloadPathincrementedBlockreceivedBlockcompletionBlockfailedBlock(
        url, total, std::nullopt, destinationPath, temporaryFileDownloadPath, std::move(incrementedBlock),
        std::move(receivedBlock), std::move(completionBlock), std::move(failedBlock));
}

void MGTFileService::startUploadWithURLtransOffsetdestinationPathincrementedBlocksentBlockcompletionBlockfailedBlock(
    const std::optional<std::string>& url, std::int64_t transOffset, const std::string& destinationPath,
    FileIncrementedBlock incrementedBlock, FileProgressBlock sentBlock, FileTaskBlock completionBlock,
    FileTaskBlock failedBlock)
{
    // The total of 0 is a placeholder: for an upload URL the request method replaces it with the
    // file's size.
    requestWithURLdestinationPathtemporaryFileDownloadPathtransOffsettotalchecksumincrementedBlockreceivedBlocksentBlockcompletionBlockfailedBlock(
        url, destinationPath, {}, transOffset, 0, std::nullopt, std::move(incrementedBlock), nullptr,
        std::move(sentBlock), std::move(completionBlock), std::move(failedBlock));
}

void MGTFileService::queryUploadWithURLcompletionBlock(const std::optional<std::string>& url, FileTaskBlock block)
{
    auto task = FileTask::objectWithURLdestinationPathtemporaryFileDownloadPathtransOffsettotalcerDataclientincrementedBlockreceivedBlocksentBlockcompletionBlockfailedBlock(
        url, {}, {}, 0, 0, cerData(), client(), nullptr, nullptr, nullptr, block, block);
    httpService_->queryUploadWithTask(task);
}

void MGTFileService::requestWithURLdestinationPathtemporaryFileDownloadPathtransOffsettotalchecksumincrementedBlockreceivedBlocksentBlockcompletionBlockfailedBlock(
    const std::optional<std::string>& url, const std::string& destinationPath,
    const std::string& temporaryFileDownloadPath, std::int64_t transOffset, std::int64_t total,
    const std::optional<std::string>& checksum, FileIncrementedBlock incrementedBlock, FileProgressBlock receivedBlock,
    FileProgressBlock sentBlock, FileTaskBlock completionBlock, FileTaskBlock failedBlock)
{
    // The match is case-sensitive and covers the whole text, query included: ".../uploadfile?id=7"
    // is an upload, ".../UploadFile" a download. This test decides the direction whichever starter
    // was called.
    const bool upload = !url || url->find("uploadfile") != std::string::npos;
    if (upload) {
        std::error_code ec;
        // For an upload, destinationPath names the local file to send. When its size can't be
        // read, the total becomes 0 and the task is still started.
        const auto size = std::filesystem::file_size(destinationPath, ec);
        total = ec ? 0 : static_cast<std::int64_t>(size);
    }
    auto task = FileTask::objectWithURLdestinationPathtemporaryFileDownloadPathtransOffsettotalchecksumcerDataclientincrementedBlockreceivedBlocksentBlockcompletionBlockfailedBlock(
        url, destinationPath, temporaryFileDownloadPath, transOffset, total, checksum, cerData(), client(),
        std::move(incrementedBlock), std::move(receivedBlock), std::move(sentBlock), std::move(completionBlock),
        std::move(failedBlock));
    if (upload) {
        httpService_->startUploadWithTask(task);
    } else {
        httpService_->startDownloadWithTask(task);
    }
}

void MGTFileService::cancelAllDownloadTask()
{
    // Reaches only the tasks of this object's own HttpService; downloads of another MGTFileService
    // go on.
    httpService_->cancelAllDownloads();
}

void MGTFileService::cancelAllUploadTask()
{
    httpService_->cancelAllUploads();
}

void MGTFileService::startDownloadWithTaskincrementedBlockreceivedBlocksentBlockcompletionBlockfailedBlock(
    const std::shared_ptr<FileTask>&, FileIncrementedBlock, FileProgressBlock, FileProgressBlock, FileTaskBlock,
    FileTaskBlock)
{
}
