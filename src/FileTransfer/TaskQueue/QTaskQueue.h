#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FileTransfer/TaskQueue/QTask.h"
#include "platform/foundation/Object.h"

class CEIMList;

// States of a queue (QTaskQueue::status).
inline constexpr int kQueueRunning = 0;
inline constexpr int kQueueSuspended = 1;
inline constexpr int kQueueStopped = 2;

// A queue of units with an execution order: a scheduling pass (run) starts waiting units from
// the head of the order, and resumes suspended ones, up to a limit of parallel units, and
// suspends running units beyond it. Two lists: the private list (every queued task, plain or
// of a package, never a package, in the order added) and the execution order (plain tasks by
// taskid and packages by packageid). The two kinds of queue differ in where new work goes.
//
// Threads and locks. The queue has no thread of its own: every operation runs on its caller's
// thread, and callers come from the main thread, the global queues and the transfer engine's
// threads. One recursive lock guards both lists and every package's task list; it is never
// held while a unit operation is sent (a unit's start may end the unit, which comes back into
// this queue), except for the cancel that removeTask sends. A pass walks a snapshot of the
// order and a copy of each package's list, so units may leave while it walks.
//
// Passes. One pass runs at a time. A pass asked for from inside a unit operation of the
// running pass (same thread) returns at once; one asked for from another thread meanwhile makes
// the running pass walk the order once more before it ends, so that a task added concurrently
// is never left waiting for some unrelated later pass.
//
// Held by shared_ptr; the lists own the units, and a package owns its tasks.
class QTaskQueue : public ns::Object {
public:
    QTaskQueue();
    ~QTaskQueue() override;
    const char* className() const override { return "QTaskQueue"; }

    // A copy of the private list, in the order the tasks were added.
    std::vector<std::shared_ptr<QTask>> tasks() const;
    int numberOfParallelTasks() const { return numberOfParallelTasks_.load(); }
    void setNumberOfParallelTasks(int count) { numberOfParallelTasks_.store(count); }
    int status() const { return status_.load(); }

    // Runs `fn` with the execution order while holding the queue's lock.
    void fetchTaskList(const std::function<void(CEIMList& order)>& fn);

    // Queues a plain task, then runs a pass. A task under a taskid already queued is not added
    // again (the pass still runs).
    virtual void addTask(const std::shared_ptr<QTask>& task);
    // Queues a task of a package, then runs a pass. A task with an empty packageid is refused
    // (logged; nothing queued, no pass).
    virtual void addPackageTask(const std::shared_ptr<QPackageTask>& task);

    // The queued task with that taskid, or null.
    std::shared_ptr<QTask> queryQTask(const std::string& taskid) const;
    // Sends pause to the task (nothing when it is not queued), then runs a pass.
    void pauseTask(const std::string& taskid);
    // Puts the task back ahead of the first unit that is not running, suspended or paused
    // (inside its package for a task of a package), makes it waiting, then runs a pass, which
    // starts it when there is room.
    void resumeTask(const std::string& taskid);
    // Sends cancel to the task, takes it out of the lists and runs a pass; nothing at all for a
    // taskid that is not queued.
    void cancelTask(const std::string& taskid);
    // As cancelTask without the cancel: the task's work has ended.
    void finishTask(const std::string& taskid);
    // Under the lock: a task of a package leaves its package (it stays in the private list,
    // not cancelled); a plain task is cancelled and leaves both lists. Then a pass.
    void removeTask(const std::string& taskid);

    // Suspended: passes do nothing; running tasks get suspend.
    void suspendTaskQueue();
    // From suspended or stopped back to running, with a pass; nothing when already running.
    void resumeTaskQueue();
    // Stopped: every queued task gets cancel, whatever its state, and both lists are emptied.
    void stopTaskQueue();

    // One scheduling pass (see above).
    void run();

protected:
    // The queue's lock and lists, for the two kinds of queue.
    std::recursive_mutex& lock() const { return mutex_; }
    CEIMList& order() { return *tasklist_; }
    // Appends the task to the private list (under the lock), then runs a pass.
    void addToPrivateListAndRun(const std::shared_ptr<QTask>& task);
    // The package under `packageid` in the order, or null. Under the lock.
    std::shared_ptr<QTaskPackage> packageInOrder(const std::string& packageid) const;

private:
    enum class Removal { Cancel, Finish };
    void removeQueued(const std::string& taskid, Removal how);
    void walk(const std::vector<std::shared_ptr<QTask>>& snapshot);
    std::vector<std::shared_ptr<QTask>> snapshotOrder() const;

    mutable std::recursive_mutex mutex_;   // both lists and the packages' lists
    std::shared_ptr<CEIMList> privateTaskList_;
    std::shared_ptr<CEIMList> tasklist_;
    std::atomic<int> numberOfParallelTasks_{100};
    std::atomic<int> status_{kQueueRunning};

    std::mutex passMutex_;                 // running_, runner_ and again_
    bool running_ = false;
    std::thread::id runner_;
    bool again_ = false;
};
