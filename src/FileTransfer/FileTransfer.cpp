/*
 * Keeps the table of live transfer tasks, turns the owner's calls by id into calls on the task,
 * and turns each task's reports into records for one delegate. A task is created first, then
 * connected if it uses TCP, then started; its reports come back through the facade. Table
 * operations copy the shared pointers under mutex_ and call the tasks after letting it go, because
 * a task's report may need the same lock. A task cancelled by id moves to a separate release list
 * with its own lock, which outlives the facade if a release is pending.
 */
#include "FileTransfer/FileTransfer.h"

#include <algorithm>

#include "FileTransfer/FTDownloadTask.h"
#include "FileTransfer/FTUploadTask.h"
#include "FileTransfer/FileTransferRecords.h"
#include "platform/dispatch/Dispatch.h"

// The release list: cancelled tasks kept alive until their delayed release. Shared with the
// release jobs, which may run after the facade is gone.
struct FileTransfer::Garbage {
    mutable std::mutex lock;
    std::vector<std::shared_ptr<FileTransferTask>> tasks;
};

FileTransfer::FileTransfer() : garbage_(std::make_shared<Garbage>()) {}

FileTransfer::~FileTransfer()
{
    // The tasks are silenced, not cancelled: a worker still running holds its task and goes on
    // with nobody to report to. Tasks on the release list stay there for their pending jobs.
    for (const auto& task : takeAll()) task->clearDelegate();
}

std::shared_ptr<FileTransfer> FileTransfer::create(FileTransferDelegate* delegate)
{
    auto engine = std::make_shared<FileTransfer>();
    engine->setDelegate(delegate);
    return engine;
}

std::shared_ptr<FileTransfer> FileTransfer::sharedFileTransfer()
{
    // A function-local static is initialised once even when several threads make the first call.
    // It has no delegate until setDelegate is called.
    static const std::shared_ptr<FileTransfer> shared = std::make_shared<FileTransfer>();
    return shared;
}

// Atomic rather than guarded by mutex_, so the report methods can read it without taking the
// table's lock.
void FileTransfer::setDelegate(FileTransferDelegate* delegate) { delegate_.store(delegate); }
FileTransferDelegate* FileTransfer::delegate() const { return delegate_.load(); }

void FileTransfer::setUid(std::string uid)
{
    std::lock_guard<std::mutex> guard(mutex_);
    uid_ = std::move(uid);
}

std::string FileTransfer::uid() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return uid_;
}

void FileTransfer::setConnectType(int type) { connectype_.store(type); }
int FileTransfer::connectType() const { return connectype_.load(); }

void FileTransfer::setThrowDelayTime(double seconds)
{
    std::lock_guard<std::mutex> guard(mutex_);
    throwDelay_ = seconds;
}

double FileTransfer::throwDelayTime() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return throwDelay_;
}

void FileTransfer::setSettings(FileTransferSettings settings)
{
    std::lock_guard<std::mutex> guard(mutex_);
    settings_ = std::move(settings);
}

FileTransferSettings FileTransfer::settings() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return settings_;
}

// ---- the table ----

void FileTransfer::addTask(const std::shared_ptr<FileTransferTask>& task)
{
    const auto& info = *task->taskInfo();
    const auto& shared = *info.taskInfo();
    const int mode = info.connectMode() == kFTConnectDefault ? connectype_.load() : info.connectMode();
    // Declared outside the locked block so that dropping the last reference, and with it the
    // task's destructor, happens after mutex_ is released.
    std::shared_ptr<FileTransferTask> replaced;
    // The task's delegate is set before the list's lock is taken: its reports take their own
    // lock, then this one (taskWithID), so the two are never taken the other way round. No
    // other thread knows the task yet.
    task->setDelegate(std::static_pointer_cast<FileTransfer>(weak_from_this().lock()));
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Identity is set before the task enters the table: its id is the key used below, and from
        // then on other threads can find the task.
        task->setIdentity(shared.TaskID(), shared.SID(), shared.FileInfo() ? shared.FileInfo()->FileName() : "",
                          uid_, mode);
        auto& slot = connectionDict_[task->taskID()];
        replaced = std::exchange(slot, task);
    }
    // The replaced task is released here; its workers keep it until they end.
}

void FileTransfer::createUploadTask(const std::shared_ptr<FT_UploadTaskInfo>& info)
{
    if (!info || !info->taskInfo()) return;
    // settings() takes and releases mutex_ before addTask locks it; the mutex is not recursive, so
    // the two must not nest.
    addTask(std::make_shared<FTUploadTask>(info, settings()));
}

void FileTransfer::createDownloadTask(const std::shared_ptr<FT_DownloadTaskInfo>& info)
{
    if (!info || !info->taskInfo()) return;
    addTask(std::make_shared<FTDownloadTask>(info, settings()));
}

// Returns a shared reference, so the task stays alive for the caller even if another thread
// removes it from the table meanwhile.
std::shared_ptr<FileTransferTask> FileTransfer::taskWithID(const std::string& taskID) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = connectionDict_.find(taskID);
    return found == connectionDict_.end() ? nullptr : found->second;
}

// Moves the tasks out and empties the table under one lock, so concurrent callers never receive
// the same table entry. Callers then act on the tasks without holding mutex_.
std::vector<std::shared_ptr<FileTransferTask>> FileTransfer::takeAll()
{
    std::vector<std::shared_ptr<FileTransferTask>> tasks;
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto& [id, task] : connectionDict_) tasks.push_back(std::move(task));
    connectionDict_.clear();
    return tasks;
}

// ---- starting ----

int FileTransfer::connectFileServerWithSock5Verification(const std::shared_ptr<FT_FileServerInfo>& server)
{
    if (!server) return 0;
    const auto task = taskWithID(server->taskID());
    if (!task) return 0;
    // Runs without mutex_, since the connection blocks; other tasks can be used, and this one
    // cancelled, in the meantime.
    return task->connectFileServer(*server);
}

void FileTransfer::uploadFileTcplenoffset(const std::string& taskID, std::int64_t, std::int64_t offset)
{
    const auto task = taskWithID(taskID);
    if (!task) return;
    // Checked before the narrowing cast below: 2147483648 would not fit the 32-bit TransOffset.
    // The task is told to fail, so the owner still hears an end.
    if (offset < 0 || offset > INT32_MAX) {
        task->failBeforeStart();
        return;
    }
    // Must precede startTask, because the upload reads its starting point from TransOffset. With
    // 20480, the first two 10240-byte blocks are skipped.
    task->taskInfo()->taskInfo()->setTransOffset(static_cast<std::int32_t>(offset));
    task->startTask();
}

void FileTransfer::uploadFileHttpuploadHttpChallengeuploadHttpURL(const std::string& taskID, const std::string&,
                                                                  const std::string&)
{
    if (const auto task = taskWithID(taskID)) task->startTask();
}

void FileTransfer::downloadFileTcp(const std::string& taskID)
{
    if (const auto task = taskWithID(taskID)) task->startTask();
}

void FileTransfer::downloadFileHttpurlresumeEnable(const std::string& taskID, const std::string& url,
                                                   bool resumeEnable)
{
    const auto task = taskWithID(taskID);
    if (!task) return;
    // If the id names an upload, the cast gives null and the address is not stored, but the task
    // is started all the same.
    if (auto* request = dynamic_cast<FT_DownloadTaskInfo*>(task->taskInfo().get())) {
        request->setdownloadURL(url);
        request->setrangeEnabled(resumeEnable);
    }
    task->startTask();
}

// ---- control ----

void FileTransfer::pauseTransferTask(const std::string& taskID)
{
    if (const auto task = taskWithID(taskID)) task->pauseTask();
}

void FileTransfer::resumeTransferTask(const std::string& taskID)
{
    if (const auto task = taskWithID(taskID)) task->resumeTask();
}

void FileTransfer::cancelTransferTask(const std::string& taskID)
{
    std::shared_ptr<FileTransferTask> task;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto found = connectionDict_.find(taskID);
        if (found == connectionDict_.end()) return;
        // The task is only looked up here and stays in the table until throwIntoGarbage removes
        // it, so it can still be found by id while it is being cancelled.
        task = found->second;
    }
    task->cancelTask();
    throwIntoGarbage(std::move(task));
}

void FileTransfer::throwIntoGarbage(std::shared_ptr<FileTransferTask> task)
{
    {
        std::lock_guard<std::mutex> guard(garbage_->lock);
        // The list takes its reference before the table gives its own up. The two locks are taken
        // one after the other, never nested.
        garbage_->tasks.push_back(task);
    }
    double delay = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto found = connectionDict_.find(task->taskID());
        // Erases only if the slot still holds this very task: another thread may have created a
        // new one under the same id since the lookup, and that one must stay.
        if (found != connectionDict_.end() && found->second == task) connectionDict_.erase(found);
        delay = throwDelay_;
    }
    // The raw pointer is only compared, never dereferenced. It cannot match a different task,
    // because the list entry keeps the object, and so its address, in use until a job removes it.
    const FileTransferTask* identity = task.get();
    task.reset();
    // The job captures the list, not the facade, so it can run after the facade is gone. If two
    // threads cancel the same task, it is listed twice and each job removes one entry.
    dispatch::after(delay, dispatch::globalQueue(), [garbage = garbage_, identity] {
        std::shared_ptr<FileTransferTask> released;   // destroyed after the lock is let go
        std::lock_guard<std::mutex> guard(garbage->lock);
        const auto found = std::find_if(garbage->tasks.begin(), garbage->tasks.end(),
                                        [identity](const auto& t) { return t.get() == identity; });
        if (found != garbage->tasks.end()) {
            released = std::move(*found);
            garbage->tasks.erase(found);
        }
    });
}

std::size_t FileTransfer::garbageCount() const
{
    std::lock_guard<std::mutex> guard(garbage_->lock);
    return garbage_->tasks.size();
}

void FileTransfer::pause()
{
    // A snapshot is taken so that pauseTask runs without mutex_; a task added after it is not
    // paused.
    std::vector<std::shared_ptr<FileTransferTask>> tasks;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const auto& [id, task] : connectionDict_) tasks.push_back(task);
    }
    for (const auto& task : tasks) task->pauseTask();
}

void FileTransfer::resume()
{
    // Same snapshot as in pause(), for the same reason.
    std::vector<std::shared_ptr<FileTransferTask>> tasks;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const auto& [id, task] : connectionDict_) tasks.push_back(task);
    }
    for (const auto& task : tasks) task->resumeTask();
}

void FileTransfer::cancel()
{
    // The tasks skip the release list: the temporary vector holds them through the loop and drops
    // them when it ends. Unlike reset, their delegates are left in place.
    for (const auto& task : takeAll()) task->cancelTask();
}

void FileTransfer::reset()
{
    const auto tasks = takeAll();
    // Silence before cancelling: a worker woken by the cancel must find no delegate to report to.
    for (const auto& task : tasks) {
        task->clearDelegate();
        task->cancelTask();
    }
    // Tasks created from here on get an empty uid until setUid is called again.
    setUid({});
}

// ---- reports ----

void FileTransfer::fileTransferTaskconnectFileServerResult(FileTransferTask&,
                                                           const std::shared_ptr<FT_ConnectServer_Result>& result)
{
    // The task has already built this record, so it is passed on unchanged.
    if (auto* d = delegate_.load()) d->fileTransferconnectFileServerResult(*this, result);
}

void FileTransfer::fileTransferTaskfileSize(FileTransferTask& task, std::int32_t size)
{
    auto info = std::make_shared<FT_TransferFileSizeInfo>();
    info->settaskID(task.taskID());
    info->settaskFileSize(size);
    info->setfileName(task.fileName());
    if (auto* d = delegate_.load()) d->fileTransferfileSizeInfo(*this, info);
}

void FileTransfer::fileTransferTaskdidTransferBodyDatatotalBytesTranferedtotalBytesExpectedToTranfer(
    FileTransferTask& task, std::int32_t, std::int32_t total, std::int32_t expected)
{
    // Loaded once into a local, so a setDelegate(nullptr) on another thread cannot turn the
    // pointer null between the test and the call. Without a delegate no record is built.
    auto* d = delegate_.load();
    if (d == nullptr) return;
    auto progress = std::make_shared<FT_TransferProgress>();
    progress->settaskID(task.taskID());
    progress->setfileName(task.fileName());
    // Only the running total and the expected size are passed on, such as 20480 of 25000; the
    // length of the single block is dropped.
    progress->settotalBytesTransfered(total);
    progress->settotalBytesExpectedToTranfer(expected);
    d->fileTransfertransferProgress(*this, progress);
}

void FileTransfer::finishFileTransferTaskcode(FileTransferTask& task, int code)
{
    auto* d = delegate_.load();
    if (d == nullptr) return;
    auto result = std::make_shared<FT_TransferResult>();
    result->settaskID(task.taskID());
    // The code is passed on as the task gave it; the task itself stays in the table after its end
    // until it is cancelled, replaced or cleared.
    result->setcode(code);
    d->fileTransfertransferResult(*this, result);
}
