#include "FileTransfer/TaskQueue/QTaskQueue.h"

#include "EIMObject/CEIMList.h"

// How the queue stays consistent across threads: the two lists and the packages' task lists
// change only under mutex_ (recursive, because fetchTaskList hands the order to code that may
// come back in). Unit operations are sent with mutex_ released, so that a unit's start, which
// may end the unit through its owner and so come back into finishTask, never meets a lock its
// own thread holds in a way another thread waits on. The pass flags have their own small lock,
// never held while anything else runs.

namespace {

std::vector<std::shared_ptr<QTask>> unitsOf(const CEIMList& list)
{
    std::vector<std::shared_ptr<QTask>> out;
    if (const auto& array = list.ElementList_Array()) {
        out.reserve(array->size());
        for (const auto& element : *array) {
            if (auto unit = std::dynamic_pointer_cast<QTask>(element)) out.push_back(std::move(unit));
        }
    }
    return out;
}

bool holdsUnitAfterResume(unsigned status)
{
    return status == kQTaskRunning || status == kQTaskSuspended || status == kQTaskPaused;
}

// Takes `key` out of `list` and inserts it again ahead of the first unit that is not running,
// suspended or paused (at the end when there is none).
void placeAheadOfWaiting(CEIMList& list, const std::shared_ptr<QTask>& task, const std::string& key)
{
    list.removeObjectByKey(key);
    const auto units = unitsOf(list);
    std::int32_t index = 0;
    for (; index < static_cast<std::int32_t>(units.size()); ++index) {
        if (!holdsUnitAfterResume(units[static_cast<std::size_t>(index)]->status())) break;
    }
    if (index < static_cast<std::int32_t>(units.size())) {
        list.insertanObjectaKey(index, task, key);
    } else {
        list.appendaKey(task, key);
    }
}

}  // namespace

QTaskQueue::QTaskQueue() : privateTaskList_(std::make_shared<CEIMList>()), tasklist_(std::make_shared<CEIMList>()) {}

QTaskQueue::~QTaskQueue()
{
    // Every task still queued hears cancel, as on a stop.
    status_.store(kQueueRunning);
    {
        std::lock_guard guard(passMutex_);
        running_ = false;
    }
    stopTaskQueue();
}

std::vector<std::shared_ptr<QTask>> QTaskQueue::tasks() const
{
    std::lock_guard guard(mutex_);
    return unitsOf(*privateTaskList_);
}

void QTaskQueue::fetchTaskList(const std::function<void(CEIMList& order)>& fn)
{
    std::lock_guard guard(mutex_);
    if (tasklist_ && fn) fn(*tasklist_);
}

void QTaskQueue::addTask(const std::shared_ptr<QTask>& task)
{
    if (task) addToPrivateListAndRun(task);
}

void QTaskQueue::addPackageTask(const std::shared_ptr<QPackageTask>& task)
{
    if (task) addToPrivateListAndRun(task);
}

void QTaskQueue::addToPrivateListAndRun(const std::shared_ptr<QTask>& task)
{
    {
        std::lock_guard guard(mutex_);
        privateTaskList_->appendaKey(task, task->taskid());
    }
    run();
}

std::shared_ptr<QTaskPackage> QTaskQueue::packageInOrder(const std::string& packageid) const
{
    return tasklist_->searchAs<QTaskPackage>(packageid);
}

std::shared_ptr<QTask> QTaskQueue::queryQTask(const std::string& taskid) const
{
    std::lock_guard guard(mutex_);
    return privateTaskList_->searchAs<QTask>(taskid);
}

void QTaskQueue::pauseTask(const std::string& taskid)
{
    if (auto task = queryQTask(taskid)) task->pause();
    run();
}

void QTaskQueue::resumeTask(const std::string& taskid)
{
    {
        std::lock_guard guard(mutex_);
        if (auto task = privateTaskList_->searchAs<QTask>(taskid)) {
            if (task->type() == kQTaskPlain) {
                placeAheadOfWaiting(*tasklist_, task, taskid);
            } else if (auto inPackage = std::dynamic_pointer_cast<QPackageTask>(task)) {
                if (auto package = inPackage->package()) placeAheadOfWaiting(*package->taskList(), task, taskid);
            }
            task->setStatus(kQTaskWaiting);
        }
    }
    run();
}

void QTaskQueue::cancelTask(const std::string& taskid) { removeQueued(taskid, Removal::Cancel); }

void QTaskQueue::finishTask(const std::string& taskid) { removeQueued(taskid, Removal::Finish); }

void QTaskQueue::removeQueued(const std::string& taskid, Removal how)
{
    auto task = queryQTask(taskid);
    if (!task) return;
    if (how == Removal::Cancel) task->cancel();
    {
        std::lock_guard guard(mutex_);
        // The same object only: the key may meanwhile name a task queued anew.
        if (privateTaskList_->search(taskid) == task) privateTaskList_->removeObjectByKey(taskid);
        if (auto inPackage = std::dynamic_pointer_cast<QPackageTask>(task)) {
            if (auto package = inPackage->package()) {
                if (package->taskList()->search(taskid) == task) package->taskList()->removeObjectByKey(taskid);
                if (package->taskList()->count() == 0 && tasklist_->search(package->packageid()) == package) {
                    tasklist_->removeObjectByKey(package->packageid());
                }
            }
        } else if (tasklist_->search(taskid) == task) {
            tasklist_->removeObjectByKey(taskid);
        }
    }
    run();
}

void QTaskQueue::removeTask(const std::string& taskid)
{
    {
        std::lock_guard guard(mutex_);
        auto task = privateTaskList_->searchAs<QTask>(taskid);
        if (auto inPackage = std::dynamic_pointer_cast<QPackageTask>(task)) {
            if (auto package = inPackage->package()) {
                package->taskList()->removeObjectByKey(taskid);
                if (package->taskList()->count() == 0 && tasklist_->search(package->packageid()) == package) {
                    tasklist_->removeObjectByKey(package->packageid());
                }
            }
        } else if (task && task->type() == kQTaskPlain) {
            task->cancel();
            tasklist_->removeObjectByKey(taskid);
            privateTaskList_->removeObjectByKey(taskid);
        }
    }
    run();
}

void QTaskQueue::suspendTaskQueue()
{
    status_.store(kQueueSuspended);
    for (const auto& task : tasks()) {
        if (task->status() == kQTaskRunning) task->suspend();
    }
}

void QTaskQueue::resumeTaskQueue()
{
    if (status_.load() == kQueueRunning) return;
    status_.store(kQueueRunning);
    run();
}

void QTaskQueue::stopTaskQueue()
{
    status_.store(kQueueStopped);
    // The lists are emptied first and the tasks cancelled afterwards, without the lock: a
    // task's cancel may come back into the queue, which then finds nothing left to remove.
    std::vector<std::shared_ptr<QTask>> queued;
    {
        std::lock_guard guard(mutex_);
        queued = unitsOf(*privateTaskList_);
        tasklist_->removeAllObjects();
        privateTaskList_->removeAllObjects();
    }
    for (const auto& task : queued) task->cancel();
}

std::vector<std::shared_ptr<QTask>> QTaskQueue::snapshotOrder() const
{
    std::lock_guard guard(mutex_);
    return unitsOf(*tasklist_);
}

void QTaskQueue::run()
{
    {
        std::lock_guard guard(passMutex_);
        if (status_.load() != kQueueRunning) return;
        if (running_) {
            // From inside a unit of the running pass: nothing to do, that pass goes on. From
            // another thread: the running pass may already be past the new work, so it walks
            // once more.
            if (runner_ != std::this_thread::get_id()) again_ = true;
            return;
        }
        running_ = true;
        runner_ = std::this_thread::get_id();
    }
    for (;;) {
        {
            std::lock_guard guard(passMutex_);
            again_ = false;
        }
        walk(snapshotOrder());
        std::lock_guard guard(passMutex_);
        if (again_ && status_.load() == kQueueRunning) continue;
        running_ = false;
        runner_ = {};
        again_ = false;
        return;
    }
}

void QTaskQueue::walk(const std::vector<std::shared_ptr<QTask>>& snapshot)
{
    const int limit = numberOfParallelTasks_.load();
    int active = 0;
    bool full = false;
    const auto treat = [&](QTask& task) {
        switch (task.status()) {
        case kQTaskWaiting:
            if (!full) {
                task.start();
                ++active;
            }
            break;
        case kQTaskSuspended:
            if (!full) {
                task.resume();
                ++active;
            }
            break;
        case kQTaskRunning:
            if (full) {
                task.suspend();
            } else {
                ++active;
            }
            break;
        default: break;  // paused or cancelled: neither counted nor started
        }
        if (!full && active >= limit) full = true;
    };
    for (const auto& unit : snapshot) {
        if (status_.load() != kQueueRunning) return;
        if (unit->type() == kQTaskPackage) {
            auto package = std::static_pointer_cast<QTaskPackage>(unit);
            std::vector<std::shared_ptr<QTask>> inPackage;
            {
                std::lock_guard guard(mutex_);
                inPackage = unitsOf(*package->taskList());
            }
            for (const auto& task : inPackage) treat(*task);
        } else if (unit->type() == kQTaskPlain) {
            treat(*unit);
        }
    }
}
