#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "EIMObject/CEIMFTTask.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"

// The records that pass between the file-transfer engine and its owner: the requests that
// create a task (FileTaskInfo and its two kinds), where a TCP task connects, and the four
// reports. Scalars are atomic words (the task's workers read them while the owner writes);
// strings are written by the owner before the task starts and only read afterwards.

// Engine task types (FileTaskInfo::taskType); not the shared transfer task's TaskType.
inline constexpr int kFTEngineUpload = 0;
inline constexpr int kFTEngineDownload = 1;

// Connect modes (connectMode of requests and tasks; FileTransfer's connect type uses 0 and 1).
inline constexpr int kFTConnectHttp = 0;
inline constexpr int kFTConnectTcp = 1;
inline constexpr int kFTConnectDefault = 2;  // the facade's connect type, resolved at creation

// Result codes of FT_TransferResult.
inline constexpr int kFTResultDone = 0;
inline constexpr int kFTResultFailed = 1;        // local file, network, server refusal, bad size
inline constexpr int kFTResultServerClosed = 2;  // TCP download: server closed, nothing for a while
inline constexpr int kFTResultHashMismatch = 3;  // download: MD5 differs; temporary file gone, offsets 0

// The request that creates a task. The shared transfer task is kept (not copied): the engine
// reads its TaskID, SID, FileType and FileInfo and updates its TransOffset.
class FileTaskInfo : public ns::Object {
public:
#define FileTaskInfo_FIELDS(F)                                                                \
    F(std::string, taskID, {}, ns::Copy)                                                      \
    F(int, taskType, kFTEngineUpload, ns::Copy)                                               \
    F(bool, pauseFlag, false, ns::Copy) /* carried for the owner */                           \
    F(bool, rangeEnabled, false, ns::Copy) /* HTTP download in 10240-byte ranges */           \
    F(int, connectMode, kFTConnectDefault, ns::Copy)                                          \
    F(int, retryTimes, 0, ns::Copy) /* carried for the owner */                               \
    F(std::shared_ptr<CEIMFTTask>, taskInfo, {}, ns::Share)

    NS_FIELDS(FileTaskInfo, ns::Object, FileTaskInfo_FIELDS)
};

// A download request. transOffset is the download's running offset: the bytes already in the
// temporary file, advanced by every stored byte.
class FT_DownloadTaskInfo : public FileTaskInfo {
public:
    FT_DownloadTaskInfo() { settaskType(kFTEngineDownload); }

#define FT_DownloadTaskInfo_FIELDS(F)                                                         \
    F(std::int32_t, transOffset, 0, ns::Copy)                                                 \
    F(std::string, downloadURL, {}, ns::Copy)

    NS_FIELDS(FT_DownloadTaskInfo, FileTaskInfo, FT_DownloadTaskInfo_FIELDS)
};

// An upload request. Its resume point is the shared transfer task's TransOffset.
class FT_UploadTaskInfo : public FileTaskInfo {
public:
    FT_UploadTaskInfo() { settaskType(kFTEngineUpload); }

#define FT_UploadTaskInfo_FIELDS(F)                                                           \
    F(std::string, uploadHttpURL, {}, ns::Copy) /* without query */                           \
    F(std::string, uploadHttpChallenge, {}, ns::Copy) /* never logged */

    NS_FIELDS(FT_UploadTaskInfo, FileTaskInfo, FT_UploadTaskInfo_FIELDS)
};

// Where a TCP task connects.
class FT_FileServerInfo : public ns::Object {
public:
#define FT_FileServerInfo_FIELDS(F)                                                           \
    F(std::string, taskID, {}, ns::Copy)                                                      \
    F(std::string, sid, {}, ns::Copy)                                                         \
    F(std::optional<ns::Date>, sendTime, {}, ns::Copy) /* carried for the owner */            \
    F(std::string, fsHostID, {}, ns::Copy)                                                    \
    F(std::string, fsHost, {}, ns::Copy) /* host name or dotted IPv4 address */               \
    F(int, fsPort, 0, ns::Copy)                                                               \
    F(bool, ranged, false, ns::Copy) /* carried for the owner */                              \
    F(std::string, pathFileName, {}, ns::Copy) /* carried for the owner */

    NS_FIELDS(FT_FileServerInfo, ns::Object, FT_FileServerInfo_FIELDS)
};

// Outcome of a TCP connection and handshake: errorCode 0 accepted, 1 failed. sid and hostID
// are set on success only.
class FT_ConnectServer_Result : public ns::Object {
public:
#define FT_ConnectServer_Result_FIELDS(F)                                                     \
    F(std::string, taskID, {}, ns::Copy)                                                      \
    F(int, taskType, 0, ns::Copy)                                                             \
    F(int, errorCode, 0, ns::Copy)                                                            \
    F(std::string, sid, {}, ns::Copy)                                                         \
    F(std::string, hostID, {}, ns::Copy)

    NS_FIELDS(FT_ConnectServer_Result, ns::Object, FT_ConnectServer_Result_FIELDS)
};

// The size of a file, learnt from an HTTP download's Content-Range.
class FT_TransferFileSizeInfo : public ns::Object {
public:
#define FT_TransferFileSizeInfo_FIELDS(F)                                                     \
    F(std::string, taskID, {}, ns::Copy)                                                      \
    F(std::string, fileName, {}, ns::Copy)                                                    \
    F(std::int32_t, taskFileSize, 0, ns::Copy)

    NS_FIELDS(FT_TransferFileSizeInfo, ns::Object, FT_TransferFileSizeInfo_FIELDS)
};

// Progress of a task, counted from the start of the file (resumed bytes included).
class FT_TransferProgress : public ns::Object {
public:
#define FT_TransferProgress_FIELDS(F)                                                         \
    F(std::string, taskID, {}, ns::Copy)                                                      \
    F(std::string, fileName, {}, ns::Copy)                                                    \
    F(std::int32_t, totalBytesTransfered, 0, ns::Copy)                                        \
    F(std::int32_t, totalBytesExpectedToTranfer, 0, ns::Copy)

    NS_FIELDS(FT_TransferProgress, ns::Object, FT_TransferProgress_FIELDS)
};

// The end of a task: one of the kFTResult codes.
class FT_TransferResult : public ns::Object {
public:
#define FT_TransferResult_FIELDS(F)                                                           \
    F(std::string, taskID, {}, ns::Copy)                                                      \
    F(int, code, 0, ns::Copy)

    NS_FIELDS(FT_TransferResult, ns::Object, FT_TransferResult_FIELDS)
};
