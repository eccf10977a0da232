#pragma once

#include <memory>
#include <string>

#include "FileTransfer/TaskQueue/QTaskQueue.h"

// New plain tasks and packages go to the head of the order; a package can be moved to the
// head on request (opening a conversation puts that peer's files first).
class PreemptiveTaskQueue : public QTaskQueue {
public:
    const char* className() const override { return "PreemptiveTaskQueue"; }
    void addTask(const std::shared_ptr<QTask>& task) override;
    // Joins (at its end) or creates the task's package and moves the package to the head.
    void addPackageTask(const std::shared_ptr<QPackageTask>& task) override;
    // Moves the package to the head of the order when it is queued; then a pass.
    void preemptExecute(const std::string& packageid);
};
