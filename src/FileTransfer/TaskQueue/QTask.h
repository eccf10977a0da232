#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/foundation/Object.h"

class CEIMList;
class QTaskPackage;

// The units a task queue schedules. A unit is a plain task (QTask), a task that belongs to a
// package (QPackageTask), or the package itself (QTaskPackage: all the ordinary-file transfers
// of one peer, room or group, moved as one in the execution order).
//
// The unit operations (start, cancel, resume, pause, suspend) only set the unit's state here;
// the transfer units override them to call the base first and then drive their transfers, so
// that an answer to a request sent meanwhile finds the unit in its new state. The queue
// sends them from its callers' threads, never holding its lock except for the cancel of
// QTaskQueue::removeTask, so an override may call back into the queue.
//
// type and status are atomic words; taskid is set before the unit is queued and only read
// afterwards.

// Kinds of unit (QTask::type).
inline constexpr unsigned kQTaskPlain = 0;
inline constexpr unsigned kQTaskPackage = 1;
inline constexpr unsigned kQTaskInPackage = 2;

// States of a unit (QTask::status).
inline constexpr unsigned kQTaskWaiting = 0;
inline constexpr unsigned kQTaskRunning = 1;
inline constexpr unsigned kQTaskSuspended = 2;
inline constexpr unsigned kQTaskPaused = 3;
inline constexpr unsigned kQTaskCancelled = 4;

class QTask : public ns::Object {
public:
    QTask() = default;
    const char* className() const override { return "QTask"; }

    unsigned type() const { return type_.load(); }
    unsigned status() const { return status_.load(); }
    void setStatus(unsigned status) { status_.store(status); }
    const std::string& taskid() const { return taskid_; }
    void setTaskid(std::string taskid) { taskid_ = std::move(taskid); }

    virtual void start() { setStatus(kQTaskRunning); }
    virtual void cancel() { setStatus(kQTaskCancelled); }
    virtual void resume() { setStatus(kQTaskRunning); }
    virtual void pause() { setStatus(kQTaskPaused); }
    virtual void suspend() { setStatus(kQTaskSuspended); }

protected:
    explicit QTask(unsigned type) : type_(type) {}

private:
    std::atomic<unsigned> type_{kQTaskPlain};
    std::atomic<unsigned> status_{kQTaskWaiting};
    std::string taskid_;
};

// A task that travels inside a package. `package` is the package it was put into (not owned:
// the package owns its tasks); it is set by the queue under the queue's lock.
class QPackageTask : public QTask {
public:
    QPackageTask() : QTask(kQTaskInPackage) {}
    const char* className() const override { return "QPackageTask"; }

    const std::string& packageid() const { return packageid_; }
    void setPackageid(std::string packageid) { packageid_ = std::move(packageid); }
    std::shared_ptr<QTaskPackage> package() const { return package_.lock(); }
    void setPackage(const std::shared_ptr<QTaskPackage>& package) { package_ = package; }

private:
    std::string packageid_;
    std::weak_ptr<QTaskPackage> package_;
};

// The package of one peer, room or group: its tasks in order, keyed by taskid. Its own status
// is never consulted by the queue. The queue changes taskList only under its lock.
class QTaskPackage : public QTask {
public:
    QTaskPackage();
    const char* className() const override { return "QTaskPackage"; }

    const std::string& packageid() const { return packageid_; }
    void setPackageid(std::string packageid) { packageid_ = std::move(packageid); }
    const std::shared_ptr<CEIMList>& taskList() const { return taskList_; }

    // Pauses every task of the package that is not suspended, then the package itself.
    void pause() override;

private:
    std::string packageid_;
    std::shared_ptr<CEIMList> taskList_;
};
