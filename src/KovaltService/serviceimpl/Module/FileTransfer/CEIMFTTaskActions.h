#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KovaltService/ServiceSeam.h"

class CEIMFTTask;
class CEIMFTTask_Voice;

// The actions of a transfer task: its request to the IM server, its answer timer, and what
// the user does with the file of a message (receive, receive again, send again, pause,
// resume), the local path of its file and a voice clip's play time and state. They run on the
// caller's thread and take no lock; the transfer centre they drive is
// FileTransferCenter::sharedFTCenter().

// Sends a failed upload again: result 4 on the message, then 1 when the local file is gone
// (the message then records 5: nothing is queued), 0 once queued.
int reSend(CEIMFTTask& task);
// The local path of the task's file for the current account; nil when there is none (no
// account, an unsafe peer id, a kind without a folder, a single-chat send without recipient).
std::optional<std::string> extraFilePathName(const CEIMFTTask& task);
// Stores a voice clip's play status in the database and in the object.
void updateVoiceTaskPlayStatus(CEIMFTTask_Voice& task, std::int16_t playStatus);

// TaskType 1: startFileSendTask; 2: startFileRecvTask; others nothing.
void startTask(CEIMFTTask& task);
// The upload request (a new one, or a restart under the task's SID); Status 1 when accepted,
// 4 when refused. Answers the command's result (0 or more: accepted).
int startFileSendTask(CEIMFTTask& task);
// The download request; Status 1 when accepted, 4 when refused.
int startFileRecvTask(CEIMFTTask& task);
// A one-shot 30 s answer timer kept with the task (replacing an earlier one). It holds no
// thread: when it fires, on the global queue, the task ends as timed out (2).
void startTimer(CEIMFTTask& task);
void cancelTimer(CEIMFTTask& task);
void handleTaskTimeout(CEIMFTTask& task);
// The user (automatic NO) or an opened conversation (YES) asks for a received file: 1 when
// there is not enough free space (the task fails), 0 otherwise.
int startReceive(CEIMFTTask& task, bool automatic);
// Receives again from the first byte (both local files deleted); 1 without enough space.
int reReceive(CEIMFTTask& task);
// Records 2 (paused) on the message, then the centre's pauseFTTask.
void pause(CEIMFTTask& task);
// Unless in progress or done: Status 1, 4 on the message, the centre's resumeFTTask.
void resume(CEIMFTTask& task);
// The clip's play time, at least 2 s, in the object and the database.
void setTotalTimeAndUpdateDatabase(CEIMFTTask_Voice& task, std::int16_t seconds);

// Where startReceive and reReceive read the free space of the device (bytes; -1 unknown).
// Production reads the data root's file system; tests install their own. Answers the reader
// replaced (empty: the production one).
using FreeSpaceReader = std::function<std::int64_t()>;
FreeSpaceReader setFreeSpaceReader(FreeSpaceReader reader);

// Where the centre and the actions read the login module's state: the service status (3
// logged in) and the network status (0 none, 1 mobile network, 2 Wi-Fi). Production reads the
// shared login module; tests install their own. Answers the reader replaced.
struct LoginStateReader {
    std::function<int()> serviceStatus;
    std::function<int()> networkStatus;
};
LoginStateReader setLoginStateReader(LoginStateReader reader);
int loginServiceStatus();
int loginNetworkStatus();

// The seam behind reSend, extraFilePathName and updateVoiceTaskPlayStatus, which the
// messaging service calls; its own bodies are the working actions.
class FTTaskActions {
public:
    virtual ~FTTaskActions() = default;
    static std::shared_ptr<FTTaskActions> makeProvisional();

    virtual int reSend(CEIMFTTask& task);
    virtual std::optional<std::string> extraFilePathName(const CEIMFTTask& task);
    virtual void updateVoiceTaskPlayStatus(CEIMFTTask_Voice& task, std::int16_t playStatus);
};
