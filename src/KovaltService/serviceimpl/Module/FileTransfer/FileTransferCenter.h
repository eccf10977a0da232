#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FileTransfer/FileTransferDelegate.h"
#include "KovaltService/ServiceSeam.h"
#include "platform/foundation/Object.h"

class CEIMFTTask;
class CEIMUserMsg;
class EIM_FT_NewRecvFileInfo;
class FileTransfer;
class FileTransferCenterDelegate;
class FT_FileServerInfo;
class NetCenter;
class NetCenterData;
class NonPreemptiveTaskQueue;
class PreemptiveTaskQueue;
class QTaskQueue;
namespace ns {
struct Notification;
}

// The transfer centre: the service-side scheduler of the files, pictures and voice clips of
// chat messages. It turns each transfer task (CEIMFTTask) into a queued unit (FileFTTask in
// the preemptive file queue, one package per peer, room or group; AIFTTask in the first-in
// first-out upload or download queue of pictures and voice clips), keeps every live task in a
// backup filed by peer where answers find it again by task id or server session id, parks chat
// messages whose send was refused until their upload starts, makes the IM-server requests
// through the net center's commands, hands the granted addresses to the transfer engine
// (whose delegate it is), and reports progress and results to its delegate (the facade).
//
// Threads and locks. The centre has no thread of its own: its operations run on their
// callers' threads (the main thread, the global queue on which the net center posts, the
// engine's transfer threads, the login and data-store modules). The backup and the parked
// messages are guarded by the centre's lock, which is never held while the engine, a queue,
// the data store, the net center or the delegate is called. The creation of an offered task
// (naming its file and storing it) runs under the object lock of the engine, so that two
// offers handled at once name their files one after the other.
//
// Replies whose task is no longer backed up (cancelled, finished, or never filed) are logged
// and dropped.
//
// Life. sharedFTCenter() makes the one centre on first use (create(): engine, queues and the
// net center's file-transfer notifications) and keeps it until exit; tests install their own.
// A centre made with the plain constructor (the tests' recording stand-ins) has queues but no
// engine and observes nothing.
class FileTransferCenter : public ns::Object, public FileTransferDelegate {
public:
    FileTransferCenter();
    ~FileTransferCenter() override;
    const char* className() const override { return "FileTransferCenter"; }

    static std::shared_ptr<FileTransferCenter> sharedFTCenter();
    // The working centre (what the shared seam makes on first use).
    static std::shared_ptr<FileTransferCenter> makeProvisional();
    static std::shared_ptr<FileTransferCenter> create();

    // ---- life and configuration ----
    virtual void setMaxFTTaskCount(int count);
    int maxFTTaskCount() const;
    virtual void setDelegate(FileTransferCenterDelegate* delegate);
    FileTransferCenterDelegate* delegateForReports() const;
    // After a login: the engine's connect type (0 after HTTP, 1 after TCP) and user id.
    virtual void setFileTransferConnectModeuid(int mode, const std::string& uid);
    // Logout or switch of account: cancelAllFTTask, the engine's reset, the parked messages
    // dropped.
    virtual void reset();
    std::shared_ptr<FileTransfer> fileTransfer() const;
    std::shared_ptr<PreemptiveTaskQueue> fileQueue() const { return fileQueue_; }
    std::shared_ptr<NonPreemptiveTaskQueue> aiUploadQueue() const { return aiUploadQueue_; }
    std::shared_ptr<NonPreemptiveTaskQueue> aiDownloadQueue() const;
    void setAiDownloadQueue(std::shared_ptr<NonPreemptiveTaskQueue> queue);

    // ---- queueing ----
    // Queues a sending task: its record is created when it has no SID yet, its unit queued,
    // the task backed up; then Status 1 while logged in, otherwise it ends at once with 1.
    virtual void uploadFile(const std::shared_ptr<CEIMFTTask>& task);
    // Queues a receiving task (backed up, Status 1 stored, then its unit queued).
    virtual void downloadFile(const std::shared_ptr<CEIMFTTask>& task);

    // ---- lookup ----
    virtual std::shared_ptr<CEIMFTTask> queryFTTask(const std::string& taskId);
    virtual std::shared_ptr<CEIMFTTask> taskWithSid(const std::string& sid);
    // Whether a unit with that id is queued (uploads, downloads, files) and running.
    virtual bool checkFTTaskRunning(const std::string& taskId);
    // The queue of a task's kind and direction; null for emoticons and videos.
    std::shared_ptr<QTaskQueue> extraTaskQueueWithFileTypetaskType(int fileType, int taskType) const;

    // ---- control ----
    virtual void pauseFTTask(const std::shared_ptr<CEIMFTTask>& task);
    virtual void resumeFTTask(const std::shared_ptr<CEIMFTTask>& task);
    // Stops the task's answer timer, then cancels its unit.
    virtual void cancelFTTask(const std::shared_ptr<CEIMFTTask>& task);
    // The unit leaves its queue (without a cancel) and the task the backup.
    virtual void finishTask(const std::shared_ptr<CEIMFTTask>& task);
    // Out of the backup, and the engine's transfer cancelled (a unit's cancel).
    virtual void removeFFTask(const std::shared_ptr<CEIMFTTask>& task);
    // Cancels every receiving task filed under a peer JID, room id or group id.
    virtual void cancelReceiveFTTaskWithJRID(const std::string& jrid);
    // Puts the ordinary files of a peer, room or group ahead of the others.
    virtual void preemptExecute(const std::string& jrid);
    // Stops the three queues (every queued unit cancelled and reported with 1) and empties the
    // backup; the queues stay stopped until the next processSuccessLoginEIMServer.
    virtual void cancelAllFTTask();
    virtual void processSuccessLoginEIMServer();
    virtual void processNetDisconnect();
    // Cancels paused ordinary-file units; answers the file names of the ordinary files still
    // waiting, running or suspended (which the caller keeps when it clears received files).
    virtual std::vector<std::string> removeOffStatusFTTask();
    // Cancels every queued unit whose task id is not in `keep`; the temporary files of the
    // file and download queues' units are deleted (inside the account's home only).
    virtual void removeFTTaskWithoutRooms(const std::set<std::string>& keep);

    // ---- parked messages ----
    virtual void addErrorUserMessage(const std::shared_ptr<CEIMUserMsg>& msg);
    virtual void removeErrorUserMessage(const std::shared_ptr<CEIMUserMsg>& msg);
    // Sends the message parked under the task id again (it stays parked until acknowledged).
    virtual void checkAndResendUserMsg(const std::string& taskId);

    // ---- events and results ----
    // Ends a task: Status 3 for code 0, else 4 (stored); reports it; its unit leaves its queue
    // and the task the backup.
    virtual void notifyFTTaskresult(const std::shared_ptr<CEIMFTTask>& task, int code);
    // Tells the IM server the receiver's outcome of a file: 0 taken, 1 refused.
    virtual void sendReceiveResultsenderUIDresult(const std::string& sid, const std::string& senderUid, int result);
    // The engine's reports, also given by the centre itself (a file the server already holds,
    // a local copy): progress stored on the task and reported; the end of a transfer.
    void transferProgress(const std::shared_ptr<FT_TransferProgress>& progress);
    void transferResult(const std::shared_ptr<FT_TransferResult>& result);
    // Whether the task's file is now on the device, copied from a stored identical file.
    virtual bool searchLocalSameFileAndDoCopy(const std::shared_ptr<CEIMFTTask>& task);
    // The local path for an offered file, or nothing when no safe folder can be made for it.
    virtual std::optional<std::string> extraNormalFilePath(const EIM_FT_NewRecvFileInfo& info);

    void process_SendFile_Notification(const ns::Notification& notification);
    void process_ReSendFile_Notification(const ns::Notification& notification);
    void process_SendFileActive_Notification(const ns::Notification& notification);
    void process_SendFileRecvStatus_Notification(const ns::Notification& notification);
    void process_PollFile_Notification(const ns::Notification& notification);
    void process_RecvFileComing_Notification(const ns::Notification& notification);
    void process_RecvFile_Notification(const ns::Notification& notification);
    void process_RecvFileActive_Notification(const ns::Notification& notification);

    // ---- FileTransferDelegate ----
    void fileTransferconnectFileServerResult(FileTransfer& engine,
                                             const std::shared_ptr<FT_ConnectServer_Result>& result) override;
    void fileTransfertransferProgress(FileTransfer& engine,
                                      const std::shared_ptr<FT_TransferProgress>& progress) override;
    void fileTransfertransferResult(FileTransfer& engine, const std::shared_ptr<FT_TransferResult>& result) override;
    void fileTransferfileSizeInfo(FileTransfer& engine, const std::shared_ptr<FT_TransferFileSizeInfo>& info) override;

    // The names of the group manager's transfer notifications and their user-information keys.
    static constexpr const char* kGMGroupFileTransferProcessNotification = "GMGroupFileTransferProcessNotification";
    static constexpr const char* kGMGroupFileTransferResultNotification = "GMGroupFileTransferResultNotification";
    static constexpr const char* kGMGroupInfoKey = "GMGroupInfoKey";
    static constexpr const char* kGMGroupFTTaskKey = "GMGroupFTTaskKey";
    static constexpr const char* kGMGroupResultKey = "GMGroupResultKey";

private:
    using Backup = std::map<std::string, std::pair<std::vector<std::shared_ptr<CEIMFTTask>>,
                                                   std::vector<std::shared_ptr<CEIMFTTask>>>>;
    void init();
    // Whether this is the shared centre, the one that acts on the net center's reports.
    bool isSharedCentre() const;
    void backupFTTask(const std::shared_ptr<CEIMFTTask>& task);
    void removeFFTaskFromBackup(const std::shared_ptr<CEIMFTTask>& task);
    std::shared_ptr<CEIMFTTask> findBackedUp(const std::function<bool(const CEIMFTTask&)>& match) const;
    std::shared_ptr<CEIMFTTask> liveTask(const std::string& taskId, const char* what);
    // The task of a request's answer while it is backed up; a failure answer (or one without
    // its result) ends the task, 2 when the request timed out, else 1, and answers null.
    std::shared_ptr<CEIMFTTask> answeredTask(const std::shared_ptr<NetCenterData>& data, bool hasResult,
                                             const char* what);
    void handleUploadGrant(const ns::Notification& notification, bool resumed);
    void reportProgress(const std::shared_ptr<CEIMFTTask>& task);
    void sendVoiceMessage(const std::shared_ptr<CEIMFTTask>& task);
    void createOfferedTask(const std::shared_ptr<EIM_FT_NewRecvFileInfo>& offer);
    void refuseOffer(const EIM_FT_NewRecvFileInfo& offer);
    void postGroupNotification(const char* name, const std::shared_ptr<CEIMFTTask>& task, std::optional<int> code);
    void connectOrFail(const std::shared_ptr<CEIMFTTask>& task, const std::shared_ptr<FT_FileServerInfo>& server);

    std::shared_ptr<FileTransfer> engine_;   // made by init(); null in a plain-constructed centre
    std::shared_ptr<PreemptiveTaskQueue> fileQueue_;
    std::shared_ptr<NonPreemptiveTaskQueue> aiUploadQueue_;
    mutable std::mutex mutex_;               // backup_, errorMessageBox_, aiDownloadQueue_
    std::shared_ptr<NonPreemptiveTaskQueue> aiDownloadQueue_;
    Backup backup_;                          // peer key -> (uplist, downloadlist)
    std::map<std::string, std::shared_ptr<CEIMUserMsg>> errorMessageBox_;
    std::atomic<FileTransferCenterDelegate*> delegate_{nullptr};
    std::atomic<int> maxFTTaskCount_{0};
    std::shared_ptr<NetCenter> netCenter_;   // observed since init(); null in a plain-constructed centre
};
