#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FileTransfer/FileTransferDelegate.h"
#include "FileTransfer/FileTransferSettings.h"
#include "platform/foundation/Object.h"

class FT_DownloadTaskInfo;
class FT_FileServerInfo;
class FT_UploadTaskInfo;

// The file-transfer engine's facade: a table of tasks, one file each, keyed by the shared
// transfer task's TaskID, created, started, paused and cancelled by id, and one delegate that
// hears every task's reports. An operation on an id that is not in the table does nothing.
//
// Threads: every operation may be called from any thread (the table takes a lock); reports
// reach the delegate on the tasks' threads, several at once. Always held by shared_ptr (make
// it with create()): the tasks report to it through a weak reference, so a facade that goes
// away silences its tasks instead of being called after its end.
//
// Release: a task leaves the table by cancelTransferTask (and is then kept for
// throwDelayTime() more seconds, through dispatch::after on the global queue), by cancel or
// reset (released at once), or by being replaced under its id. A released task whose worker
// still runs lives on until that worker ends.
class FileTransfer : public ns::Object, public FileTransferTaskDelegate {
public:
    FileTransfer();
    ~FileTransfer() override;
    const char* className() const override { return "FileTransfer"; }

    // A new engine reporting to `delegate` (not owned; it must outlive the engine's reports,
    // or be cleared with setDelegate(nullptr) or reset() first).
    static std::shared_ptr<FileTransfer> create(FileTransferDelegate* delegate);
    // A process-wide engine, made on first use. The system's owners make their own.
    static std::shared_ptr<FileTransfer> sharedFileTransfer();

    void setDelegate(FileTransferDelegate* delegate);
    FileTransferDelegate* delegate() const;
    void setUid(std::string uid);
    std::string uid() const;
    // The connect mode of requests that say 2: 0 HTTP, 1 TCP (the default).
    void setConnectType(int type);
    int connectType() const;
    // Seconds a cancelled task is kept after leaving the table (5).
    void setThrowDelayTime(double seconds);
    double throwDelayTime() const;
    // Time limits and HTTP settings, copied into each task at its creation.
    void setSettings(FileTransferSettings settings);
    FileTransferSettings settings() const;

    // Create a task from the request (replacing, and releasing, one under the same id).
    void createUploadTask(const std::shared_ptr<FT_UploadTaskInfo>& info);
    void createDownloadTask(const std::shared_ptr<FT_DownloadTaskInfo>& info);

    // Connects the named task to its file server and starts the handshake; blocks for the
    // connection. 0 handshake running, -1 no socket / no address / cancelled (no report), -2
    // connection failed (reported with errorCode 1). An unknown id: 0, nothing done.
    [[nodiscard]] int connectFileServerWithSock5Verification(const std::shared_ptr<FT_FileServerInfo>& server);

    // Starts the TCP upload from `offset` (stored as the shared task's TransOffset; `length`
    // is not used). An offset outside 0..2^31-1 ends the task with result 1.
    void uploadFileTcplenoffset(const std::string& taskID, std::int64_t length, std::int64_t offset);
    // Starts the HTTP upload; address and challenge come from the task's request (the two
    // arguments are not used).
    void uploadFileHttpuploadHttpChallengeuploadHttpURL(const std::string& taskID, const std::string& challenge,
                                                        const std::string& url);
    void downloadFileTcp(const std::string& taskID);
    // Sets the request's downloadURL and rangeEnabled, then starts the download.
    void downloadFileHttpurlresumeEnable(const std::string& taskID, const std::string& url, bool resumeEnable);

    void pauseTransferTask(const std::string& taskID);
    void resumeTransferTask(const std::string& taskID);
    // Cancels the task (it reports nothing), removes it and hands it to the delayed release.
    void cancelTransferTask(const std::string& taskID);
    void pause();
    void resume();
    // Cancels every task and empties the table; the tasks are released at once.
    void cancel();
    // As cancel, and first silences every task (a worker still running reports to nobody; once
    // reset returns no report of those tasks is running) and clears uid (logout).
    void reset();

    // The live task under `taskID` (tests and the owner's diagnostics); null when none.
    std::shared_ptr<FileTransferTask> taskWithID(const std::string& taskID) const;
    // How many cancelled tasks wait for their delayed release.
    std::size_t garbageCount() const;

    // ---- FileTransferTaskDelegate ----
    void fileTransferTaskconnectFileServerResult(FileTransferTask& task,
                                                 const std::shared_ptr<FT_ConnectServer_Result>& result) override;
    void fileTransferTaskfileSize(FileTransferTask& task, std::int32_t size) override;
    void fileTransferTaskdidTransferBodyDatatotalBytesTranferedtotalBytesExpectedToTranfer(
        FileTransferTask& task, std::int32_t length, std::int32_t total, std::int32_t expected) override;
    void finishFileTransferTaskcode(FileTransferTask& task, int code) override;

private:
    struct Garbage;
    void addTask(const std::shared_ptr<FileTransferTask>& task);
    std::vector<std::shared_ptr<FileTransferTask>> takeAll();
    void throwIntoGarbage(std::shared_ptr<FileTransferTask> task);

    mutable std::mutex mutex_;   // guards the table, uid_, settings_ and throwDelay_
    std::map<std::string, std::shared_ptr<FileTransferTask>> connectionDict_;
    std::string uid_;
    FileTransferSettings settings_;
    double throwDelay_ = 5;
    std::atomic<int> connectype_{1};
    std::atomic<FileTransferDelegate*> delegate_{nullptr};
    std::shared_ptr<Garbage> garbage_;
};
