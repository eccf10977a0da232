#pragma once

#include <cstdint>
#include <memory>

class FileTransfer;
class FileTransferTask;
class FT_ConnectServer_Result;
class FT_TransferFileSizeInfo;
class FT_TransferProgress;
class FT_TransferResult;

// What the file-transfer engine reports to its owner. Each callback runs on the thread that
// connected, moved the data or ended the transfer (a task's own worker threads, or the owner's
// thread for a connection failure and for a download that ends at its start), possibly on
// several threads at once. The records are handed over: keep a reference to keep one.
class FileTransferDelegate {
public:
    virtual ~FileTransferDelegate() = default;
    // A TCP task's connection failed or its handshake ended.
    virtual void fileTransferconnectFileServerResult(FileTransfer& engine,
                                                     const std::shared_ptr<FT_ConnectServer_Result>& result) = 0;
    // After each stored or sent block, range or segment.
    virtual void fileTransfertransferProgress(FileTransfer& engine,
                                              const std::shared_ptr<FT_TransferProgress>& progress) = 0;
    // Once per started transfer, at its end.
    virtual void fileTransfertransferResult(FileTransfer& engine, const std::shared_ptr<FT_TransferResult>& result) = 0;
    // An HTTP download learnt the file's size from the server (its request had none).
    virtual void fileTransferfileSizeInfo(FileTransfer& engine, const std::shared_ptr<FT_TransferFileSizeInfo>& info) = 0;
};

// How a task reports to its facade; the facade turns each call into a record for its delegate.
// Called on the task's threads.
class FileTransferTaskDelegate {
public:
    virtual ~FileTransferTaskDelegate() = default;
    virtual void fileTransferTaskconnectFileServerResult(FileTransferTask& task,
                                                         const std::shared_ptr<FT_ConnectServer_Result>& result) = 0;
    virtual void fileTransferTaskfileSize(FileTransferTask& task, std::int32_t size) = 0;
    virtual void fileTransferTaskdidTransferBodyDatatotalBytesTranferedtotalBytesExpectedToTranfer(
        FileTransferTask& task, std::int32_t length, std::int32_t total, std::int32_t expected) = 0;
    virtual void finishFileTransferTaskcode(FileTransferTask& task, int code) = 0;
};
