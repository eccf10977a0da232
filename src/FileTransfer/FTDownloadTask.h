#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "FileTransfer/FileTransferTask.h"

class FT_DownloadTaskInfo;
class CEIMFile;

// Fetches one file into a temporary file beside its final path, resuming at the request's
// transOffset, and puts it at the final path only when its MD5 matches the announced one.
// Reads the raw stream of a socket that passed the handshake (TCP), or the file's HTTP(S)
// address in 10240-byte ranges (one request at a time, on a worker of the task).
//
// Results: 0 done; 1 failed (temporary file, network, an HTTP status outside 200-299, a size
// that does not add up or passes 2^31 - 1, the final path occupied); 2 the TCP server closed
// and sent nothing more for settings.serverClosedWaitSeconds; 3 MD5 mismatch (temporary file
// deleted, both offsets 0). Exactly one result per start; a cancel reports nothing.
class FTDownloadTask : public FileTransferTask {
public:
    FTDownloadTask(std::shared_ptr<FT_DownloadTaskInfo> info, FileTransferSettings settings);
    ~FTDownloadTask() override;
    const char* className() const override { return "FTDownloadTask"; }

    // Prepares the paths and starts the download by connect mode; on the owner's thread,
    // which also receives the result when the file is already in place or no temporary file
    // can be made.
    void startTask() override;
    void pauseTask() override;
    void resumeTask() override;
    void cancelTask() override;

    // True when no hash was announced, or the temporary file's MD5 equals it.
    bool checkFileHashValue() const;

private:
    FT_DownloadTaskInfo& request() const;
    CEIMFile& file() const;
    void receiveThread();
    void rangeThread();
    void startRanges();
    // Appends `bytes` to the temporary file (opened by the first range of this thread, closed
    // before the file is judged), advances transOffset and judges the total: true when the
    // download goes on.
    bool storeRange(const std::string& bytes);
    void closeRangeFile();
    void finish();
    void end(int code);

    std::string tempPath_;
    std::FILE* tmpFile_ = nullptr;               // the temporary file, open while the TCP receive
                                                 // thread or the range thread writes it
    std::atomic<bool> pauseFlag_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> rangeRunning_{false};
    std::atomic<bool> httpStarted_{false};      // startTask prepared the ranges
};
