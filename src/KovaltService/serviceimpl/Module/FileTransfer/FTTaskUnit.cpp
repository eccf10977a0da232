/*
 * Performs the transfer side of a queue unit's state changes, once the unit itself has taken the
 * new state. An upload checks its room and then sends its request; a download first looks for a
 * local copy, and otherwise registers with the engine before it sends its request. The request
 * leaves its outcome in the task's Status, which is then stored or reported as a failure. Every
 * entry point does nothing when the centre or the task is null, as happens once the centre is
 * gone.
 */
#include "KovaltService/serviceimpl/Module/FileTransfer/FTTaskUnit.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "FileTransfer/FileTransfer.h"
#include "FileTransfer/FileTransferRecords.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenterDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/SystemLog.h"

namespace fttaskunit {

namespace {

constexpr int kRoomRunning = 2;

// The store call receives only the task, so the status has to be on the object first.
void storeStatus(const std::shared_ptr<CEIMFTTask>& task, int status)
{
    task->setStatus(status);
    CoreData::sharedCoreData()->updateStatusForFTTask(task);
}

// After a request: refused -> the task ends with 1; accepted -> the status is stored.
void settleRequest(const std::shared_ptr<FileTransferCenter>& center, const std::shared_ptr<CEIMFTTask>& task)
{
    // startTask returns nothing, so Status is the only sign of how the request went. A status
    // other than these two is neither stored nor reported.
    if (task->Status() == kFTStatusFailed) {
        center->notifyFTTaskresult(task, 1);
    } else if (task->Status() == kFTStatusTransferring) {
        CoreData::sharedCoreData()->updateStatusForFTTask(task);
    }
}

void startSend(const std::shared_ptr<FileTransferCenter>& center, const std::shared_ptr<CEIMFTTask>& task)
{
    ns::logInfo("file transfer {}: upload starts", task->TaskID());
    // A room task without a room id skips this check and goes on to the request.
    if (task->FormType() == kFTFormRoom && !task->RoomID().empty()) {
        const auto room = CoreData::sharedCoreData()->fetchMUCRoomcheckDB(task->RoomID(), true);
        // An unknown room is treated like one that has stopped.
        if (!room || room->Status() != kRoomRunning) {
            // Nothing is sent into a room that is not running: the task fails before any request.
            task->setStatus(kFTStatusFailed);
            center->notifyFTTaskresult(task, 1);
            return;
        }
    }
    center->checkAndResendUserMsg(task->TaskID());
    startTask(*task);
    settleRequest(center, task);
}

// Runs when the queue starts the unit. The global function of the same name only checks and
// queues.
void startReceive(const std::shared_ptr<FileTransferCenter>& center, const std::shared_ptr<CEIMFTTask>& task)
{
    const auto file = task->FileInfo();
    // When a copy was made, neither the engine nor the server is asked for the file.
    if (center->searchLocalSameFileAndDoCopy(task)) {
        // The file is already here: one progress report short of the whole file, then done a
        // second later, as a transfer would end.
        task->setTransOffset(file->FileSize() - 1);
        // For a file of 1,000 bytes the report says 999 of 1,000, so the transfer doesn't look
        // complete before its result arrives.
        task->setStatus(kFTStatusTransferring);
        auto progress = std::make_shared<FT_TransferProgress>();
        progress->settaskID(task->TaskID());
        progress->setfileName(file->FileName());
        progress->settotalBytesTransfered(task->TransOffset());
        progress->settotalBytesExpectedToTranfer(file->FileSize());
        center->transferProgress(progress);
        // The delayed block keeps the task alive but not the centre; if the centre is gone by
        // then, no result is reported.
        std::weak_ptr<FileTransferCenter> weakCenter = center;
        dispatch::after(1.0, dispatch::mainQueue(), [weakCenter, task] {
            auto live = weakCenter.lock();
            if (!live) return;
            // The offset reaches the full size before the result goes out, so whoever handles the
            // result sees a complete task.
            task->setTransOffset(task->FileInfo()->FileSize());
            auto result = std::make_shared<FT_TransferResult>();
            result->settaskID(task->TaskID());
            result->setcode(0);
            live->transferResult(result);
        });
        return;
    }
    ns::logInfo("file transfer {}: download starts", task->TaskID());
    auto request = std::make_shared<FT_DownloadTaskInfo>();
    request->setretryTimes(0);
    request->settaskID(task->TaskID());
    request->settaskInfo(task);
    if (!file->TempFilePathName().empty()) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(file->TempFilePathName(), ec);
        // A partial file of 4,096 bytes continues at 4,096. A size that can't be read, as for a
        // missing file, starts at 0, and the cap keeps a huge size within the 32-bit offset.
        request->settransOffset(ec ? 0 : static_cast<std::int32_t>(std::min<std::uintmax_t>(size, INT32_MAX)));
        // The activation asks the file server to stream from here.
        task->setTransOffset(request->transOffset());
    }
    // The engine gets the task before the request is sent, because the server's answer may be
    // handled on another thread before startTask returns.
    if (auto engine = center->fileTransfer()) engine->createDownloadTask(request);
    startTask(*task);
    settleRequest(center, task);
}

}  // namespace

void start(const std::shared_ptr<FileTransferCenter>& center, const std::shared_ptr<CEIMFTTask>& task)
{
    if (!center || !task) return;
    if (task->TaskType() == kFTTaskSend) {
        startSend(center, task);
    } else if (task->TaskType() == kFTTaskReceive) {
        startReceive(center, task);
    }
}

// Stops the engine's work but keeps the status at transferring, so the stored task still counts as
// in progress. This is the difference from pause.
void suspend(const std::shared_ptr<FileTransferCenter>& center, const std::shared_ptr<CEIMFTTask>& task)
{
    if (!center || !task) return;
    storeStatus(task, kFTStatusTransferring);
    if (auto engine = center->fileTransfer()) engine->cancelTransferTask(task->TaskID());
    ns::logInfo("file transfer {}: suspended", task->TaskID());
}

// Stored as paused before the engine is stopped, so the new status is already in place while the
// engine ends its work.
void pause(const std::shared_ptr<FileTransferCenter>& center, const std::shared_ptr<CEIMFTTask>& task)
{
    if (!center || !task) return;
    storeStatus(task, kFTStatusPaused);
    if (auto engine = center->fileTransfer()) engine->cancelTransferTask(task->TaskID());
    ns::logInfo("file transfer {}: paused", task->TaskID());
}

void resume(const std::shared_ptr<FileTransferCenter>& center, const std::shared_ptr<CEIMFTTask>& task)
{
    if (!center || !task) return;
    storeStatus(task, kFTStatusTransferring);
    // Resuming is a full start: the room and local-copy checks run again, an upload with a SID
    // becomes a restart, and a download continues from its temporary file.
    start(center, task);
}

void cancel(const std::shared_ptr<FileTransferCenter>& center, const std::shared_ptr<CEIMFTTask>& task)
{
    if (!center || !task) return;
    storeStatus(task, kFTStatusFailed);
    // The task leaves the centre before the delegate hears of it. The report goes straight to the
    // delegate with code 1, and is skipped when there is none.
    center->removeFFTask(task);
    if (auto* delegate = center->delegateForReports()) delegate->ftcenterresultForFTTaskresultCode(*center, task, 1);
}

}  // namespace fttaskunit
