#pragma once

#include <memory>
#include <string>

#include "KovaltService/ServiceSeam.h"
#include "platform/foundation/Object.h"

class CEIMFTTask;
class CEIMUserMsg;
class FileTransferCenterDelegate;

// The transfer centre as the messaging service calls it: the queues of chat file transfers.
// Its real class lives with the file-transfer code and is installed as the shared instance at
// start-up. The provisional bodies here change nothing and answer nil.
class FileTransferCenter : public ns::Object {
public:
    FileTransferCenter();
    ~FileTransferCenter() override;
    const char* className() const override { return "FileTransferCenter"; }

    static std::shared_ptr<FileTransferCenter> sharedFTCenter();
    static std::shared_ptr<FileTransferCenter> makeProvisional();

    // The maximum number of concurrent tasks (the facade sets 1).
    virtual void setMaxFTTaskCount(int count);
    // The receiver of the centre's reports (not owned); the facade sets itself.
    virtual void setDelegate(FileTransferCenterDelegate* delegate);
    // The connection is gone: suspends the file, upload and download queues.
    virtual void processNetDisconnect();
    // After a login: connect mode 1 after TCP, 0 after HTTPS, and the user id.
    virtual void setFileTransferConnectModeuid(int mode, const std::string& uid);
    // After a login: resumes the three task queues.
    virtual void processSuccessLoginEIMServer();
    // Queues an outgoing task.
    virtual void uploadFile(const std::shared_ptr<CEIMFTTask>& task);
    // Keeps a chat message whose send was refused, so that it is sent when its upload starts;
    // removeErrorUserMessage forgets it.
    virtual void addErrorUserMessage(const std::shared_ptr<CEIMUserMsg>& msg);
    virtual void removeErrorUserMessage(const std::shared_ptr<CEIMUserMsg>& msg);
    // Cancels every incoming task of a peer JID or room id.
    virtual void cancelReceiveFTTaskWithJRID(const std::string& jrid);
    // Moves the tasks of a peer, room or group to the head of the file queue.
    virtual void preemptExecute(const std::string& jrid);
    // The live task with that id, or nil.
    virtual std::shared_ptr<CEIMFTTask> queryFTTask(const std::string& taskId);
    // Every queued and running task cancelled (the account went offline).
    virtual void cancelAllFTTask();
    // Forgets the account's tasks and queues (the account's data was released).
    virtual void reset();
};
