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

    void start() override
    {
        fttaskunit::start(center_.lock(), fttask_);
        Base::start();
    }
    void suspend() override
    {
        fttaskunit::suspend(center_.lock(), fttask_);
        Base::suspend();
    }
    void pause() override
    {
        fttaskunit::pause(center_.lock(), fttask_);
        Base::pause();
    }
    void resume() override
    {
        fttaskunit::resume(center_.lock(), fttask_);
        Base::resume();
    }
    void cancel() override
    {
        fttaskunit::cancel(center_.lock(), fttask_);
        Base::cancel();
    }

private:
    std::shared_ptr<CEIMFTTask> fttask_;
    std::weak_ptr<FileTransferCenter> center_;
};
