#pragma once

#include <memory>

class CEIMFTTask;
class KovaltService;

// Progress and end of file transfers. Called on the thread on which the transfer centre
// reports (a transfer thread, or the caller's thread when a task is cancelled).
class KovaltServiceFileTransferDelegate {
public:
    virtual ~KovaltServiceFileTransferDelegate() = default;
    // The task's TransOffset was updated.
    virtual void kovaltServiceprogressForFTTask(KovaltService& service, const std::shared_ptr<CEIMFTTask>& task) = 0;
    // The task ended, was cancelled or failed, with the transfer centre's result code, after
    // the message status was stored.
    virtual void kovaltServiceresultForFTTaskresultCode(KovaltService& service, const std::shared_ptr<CEIMFTTask>& task,
                                                        int code) = 0;
};
