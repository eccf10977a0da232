/*
 * Puts new work at the head of the execution order, then lets the base record the task and run a
 * pass, which can suspend running tasks that now fall beyond the parallel limit.
 */
#include "FileTransfer/TaskQueue/PreemptiveTaskQueue.h"

#include "EIMObject/CEIMList.h"
#include "platform/foundation/SystemLog.h"

void PreemptiveTaskQueue::addTask(const std::shared_ptr<QTask>& task)
{
    if (!task) return;
    {
        std::lock_guard guard(lock());
        order().insertanObjectaKey(0, task, task->taskid());
    }
    QTaskQueue::addTask(task);
}

void PreemptiveTaskQueue::addPackageTask(const std::shared_ptr<QPackageTask>& task)
{
    if (!task) return;
    const std::string packageid = task->packageid();
    if (packageid.empty()) {
        ns::logError("packageTask can't be nil (task {})", task->taskid());
        return;
    }
    {
        std::lock_guard guard(lock());
        auto package = packageInOrder(packageid);
        if (package) {
            // Only the package leaves the order; its tasks stay in its list. With order A, B, C, a
            // new task for C gives C, A, B.
            order().removeObjectByKey(packageid);
        } else {
            package = std::make_shared<QTaskPackage>();
            package->setPackageid(packageid);
        }
        task->setPackage(package);
        package->taskList()->appendaKey(task, task->taskid());
        order().insertanObjectaKey(0, package, packageid);
    }
    QTaskQueue::addPackageTask(task);
}

void PreemptiveTaskQueue::preemptExecute(const std::string& packageid)
{
    {
        std::lock_guard guard(lock());
        if (auto unit = order().search(packageid)) {
            order().removeObjectByKey(packageid);
            order().insertanObjectaKey(0, unit, packageid);
        }
    }
    // Runs outside the lock, and even when the package was not found.
    run();
}
