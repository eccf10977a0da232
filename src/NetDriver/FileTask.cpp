/*
 * Builds the record of one file transfer and supplies its default client. Both factories end in
 * the same constructor; the longer one adds the checksum afterwards. isPad asks client(), so the
 * default applies there too.
 */
#include "NetDriver/FileTask.h"

// The received and sent blocks share one type, as do the completion and failed blocks, so swapped
// arguments would still compile; keep the order in step with the factories. The checksum and post
// body are not parameters: they start out unset and come through their setters.
FileTask::FileTask(std::optional<std::string> url, std::string destinationPath, std::string temporaryFileDownloadPath,
                   std::int64_t transOffset, std::int64_t total, std::optional<std::string> cerData,
                   std::optional<std::string> client, FileIncrementedBlock incrementedBlock,
                   FileProgressBlock receivedBlock, FileProgressBlock sentBlock, FileTaskBlock completionBlock,
                   FileTaskBlock failedBlock)
    : url_(std::move(url)), destinationPath_(std::move(destinationPath)),
      temporaryFileDownloadPath_(std::move(temporaryFileDownloadPath)), incrementedBlock_(std::move(incrementedBlock)),
      receivedBlock_(std::move(receivedBlock)), sentBlock_(std::move(sentBlock)),
      completionBlock_(std::move(completionBlock)), failedBlock_(std::move(failedBlock)), transOffset_(transOffset),
      total_(total), cerData_(std::move(cerData)), client_(std::move(client))
{
}

// Takes the arguments by value and moves them on, so strings and blocks are not copied a second
// time on their way into the record.
std::shared_ptr<FileTask> FileTask::objectWithURLdestinationPathtemporaryFileDownloadPathtransOffsettotalcerDataclientincrementedBlockreceivedBlocksentBlockcompletionBlockfailedBlock(
    std::optional<std::string> url, std::string destinationPath, std::string temporaryFileDownloadPath,
    std::int64_t transOffset, std::int64_t total, std::optional<std::string> cerData, std::optional<std::string> client,
    FileIncrementedBlock incrementedBlock, FileProgressBlock receivedBlock, FileProgressBlock sentBlock,
    FileTaskBlock completionBlock, FileTaskBlock failedBlock)
{
    return std::make_shared<FileTask>(std::move(url), std::move(destinationPath), std::move(temporaryFileDownloadPath),
                                      transOffset, total, std::move(cerData), std::move(client),
                                      std::move(incrementedBlock), std::move(receivedBlock), std::move(sentBlock),
                                      std::move(completionBlock), std::move(failedBlock));
}

// The checksum sits between total and cerData here. It has the same type as cerData and client, so
// a misplaced argument would not be caught by the compiler.
std::shared_ptr<FileTask> FileTask::objectWithURLdestinationPathtemporaryFileDownloadPathtransOffsettotalchecksumcerDataclientincrementedBlockreceivedBlocksentBlockcompletionBlockfailedBlock(
    std::optional<std::string> url, std::string destinationPath, std::string temporaryFileDownloadPath,
    std::int64_t transOffset, std::int64_t total, std::optional<std::string> checksum,
    std::optional<std::string> cerData, std::optional<std::string> client, FileIncrementedBlock incrementedBlock,
    FileProgressBlock receivedBlock, FileProgressBlock sentBlock, FileTaskBlock completionBlock,
    FileTaskBlock failedBlock)
{
    auto task = objectWithURLdestinationPathtemporaryFileDownloadPathtransOffsettotalcerDataclientincrementedBlockreceivedBlocksentBlockcompletionBlockfailedBlock(
        std::move(url), std::move(destinationPath), std::move(temporaryFileDownloadPath), transOffset, total,
        std::move(cerData), std::move(client), std::move(incrementedBlock), std::move(receivedBlock),
        std::move(sentBlock), std::move(completionBlock), std::move(failedBlock));
    // Set separately because the constructor has no place for it; the task has not been handed out
    // yet, so no caller sees it without its checksum.
    task->setChecksum(std::move(checksum));
    return task;
}

const std::string& FileTask::client()
{
    // Replaces only a missing value. An empty string counts as set and is returned as it is. The
    // write is why this getter is not const; setClient with no value makes the next read store the
    // default again.
    if (!client_) client_ = "mip";
    return *client_;
}

// An exact, case-sensitive comparison: an unset client becomes "mip" and gives false, while any
// other text, even an empty one, gives true.
bool FileTask::isPad()
{
    return client() != "mip";
}
