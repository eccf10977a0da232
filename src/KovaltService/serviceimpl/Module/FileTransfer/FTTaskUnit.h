#pragma once

#include <memory>

#include "FileTransfer/TaskQueue/QTask.h"

class CEIMFTTask;
class FileTransferCenter;

// What a transfer unit does when its queue starts, suspends, pauses, resumes or cancels it:
// requests to the IM server, work of the transfer engine and stored state (see FTTaskUnit).
// Each runs on the thread of the queue operation that sends it; `center` may be gone (then
// only the unit's own state changes).
namespace fttaskunit {
void start(const std::shared_ptr<FileTransferCenter>& center, const std::shared_ptr<CEIMFTTask>& task);
void suspend(const std::shared_ptr<FileTransferCenter>& center, const std::shared_ptr<CEIMFTTask>& task);
void pause(const std::shared_ptr<FileTransferCenter>& center, const std::shared_ptr<CEIMFTTask>& task);
void resume(const std::shared_ptr<FileTransferCenter>& center, const std::shared_ptr<CEIMFTTask>& task);
void cancel(const std::shared_ptr<FileTransferCenter>& center, const std::shared_ptr<CEIMFTTask>& task);
}  // namespace fttaskunit

// A queue unit that runs one transfer task (owned) for the centre that made it (not owned: a
// unit outliving its centre only changes its own state). The two kinds of unit differ only in
// their base: a task inside a package (FileFTTask) or a plain task (AIFTTask).
template <class Base>
class FTTaskUnit : public Base {
public:
    FTTaskUnit(std::shared_ptr<CEIMFTTask> task, const std::shared_ptr<FileTransferCenter>& center)
        : fttask_(std::move(task)), center_(center)
    {
    }
    const std::shared_ptr<CEIMFTTask>& fttask() const { return fttask_; }

    // The unit takes its new state before the transfer acts on it: the IM server's answer to a
    // request sent here may be handled on another thread before this returns, and an answer
    // for a unit not yet marked running is dropped, which would leave the transfer waiting for
    // ever.
    void start() override
    {
        Base::start();
        fttaskunit::start(center_.lock(), fttask_);
    }
    void suspend() override
    {
        Base::suspend();
        fttaskunit::suspend(center_.lock(), fttask_);
    }
    void pause() override
    {
        Base::pause();
        fttaskunit::pause(center_.lock(), fttask_);
    }
    void resume() override
    {
        Base::resume();
        fttaskunit::resume(center_.lock(), fttask_);
    }
    void cancel() override
    {
        Base::cancel();
        fttaskunit::cancel(center_.lock(), fttask_);
    }

private:
    std::shared_ptr<CEIMFTTask> fttask_;
    std::weak_ptr<FileTransferCenter> center_;
};
