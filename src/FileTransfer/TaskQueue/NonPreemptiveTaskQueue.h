#pragma once

#include <memory>
#include <string>

#include "FileTransfer/TaskQueue/QTaskQueue.h"

// New plain tasks and packages go to the tail of the order; a task of a queued package joins
// the end of it without moving it.
class NonPreemptiveTaskQueue : public QTaskQueue {
public:
    const char* className() const override { return "NonPreemptiveTaskQueue"; }
    void addTask(const std::shared_ptr<QTask>& task) override;
    void addPackageTask(const std::shared_ptr<QPackageTask>& task) override;
};
