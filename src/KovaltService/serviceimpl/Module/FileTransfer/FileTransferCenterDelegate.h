#pragma once

#include <memory>

class CEIMFTTask;
class FileTransferCenter;

// What the transfer centre reports to its delegate (the facade): progress while a transfer
// runs, and its end (done, cancelled or failed) with the centre's result code. Called on the
// transfer's thread, or the caller's when a task is cancelled.
class FileTransferCenterDelegate {
public:
    virtual ~FileTransferCenterDelegate() = default;
    virtual void ftcenterprogressForFTTask(FileTransferCenter& center, const std::shared_ptr<CEIMFTTask>& task) = 0;
    virtual void ftcenterresultForFTTaskresultCode(FileTransferCenter& center, const std::shared_ptr<CEIMFTTask>& task,
                                                   int code) = 0;
};
