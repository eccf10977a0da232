/*
 * Queues new work at the tail: each override places the unit in the execution order under the
 * queue lock, then calls the base, which records the task and runs a pass.
 */
#include "FileTransfer/TaskQueue/NonPreemptiveTaskQueue.h"

#include "EIMObject/CEIMList.h"
#include "platform/foundation/SystemLog.h"

void NonPreemptiveTaskQueue::addTask(const std::shared_ptr<QTask>& task)
{
    if (!task) return;
    {
        // Released before the base call, whose pass may start units and must not hold this lock.
        std::lock_guard guard(lock());
        order().appendaKey(task, task->taskid());
    }
    QTaskQueue::addTask(task);
}

void NonPreemptiveTaskQueue::addPackageTask(const std::shared_ptr<QPackageTask>& task)
{
    if (!task) return;
    const std::string packageid = task->packageid();
    if (packageid.empty()) {
        ns::logError("taskPackage can't be nil (task {})", task->taskid());
        return;
    }
    {
        std::lock_guard guard(lock());
        auto package = packageInOrder(packageid);
        if (!package) {
            package = std::make_shared<QTaskPackage>();
            package->setPackageid(packageid);
            // Only a new package is appended; a queued one keeps its place.
            order().appendaKey(package, packageid);
        }
        task->setPackage(package);
        package->taskList()->appendaKey(task, task->taskid());
    }
    QTaskQueue::addPackageTask(task);
}
