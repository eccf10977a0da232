#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EIMObject/CEIMFTTask.h"
#include "FileTransfer/FileTransfer.h"
#include "FileTransfer/FileTransferRecords.h"
#include "FileTransfer/FileTransferTask.h"
#include "tests/support/TestSupport.h"
#include "tests/support/fileserver/FileServer.h"

namespace fttest {

// One report the engine made, in arrival order.
struct Report {
    enum class Kind { Connect, Progress, Result, Size };
    Kind kind;
    std::string taskID;
    int code = 0;          // Connect: errorCode; Result: code
    std::int32_t total = 0;      // Progress: bytes so far; Size: the size
    std::int32_t expected = 0;   // Progress
    std::string sid, hostID;     // Connect
};

// Records every report; waits for them with a time bound.
class RecordingDelegate : public FileTransferDelegate {
public:
    void fileTransferconnectFileServerResult(FileTransfer&, const std::shared_ptr<FT_ConnectServer_Result>& r) override
    {
        add({Report::Kind::Connect, r->taskID(), r->errorCode(), 0, 0, r->sid(), r->hostID()});
        if (onConnect) onConnect(*r);
    }
    void fileTransfertransferProgress(FileTransfer&, const std::shared_ptr<FT_TransferProgress>& p) override
    {
        add({Report::Kind::Progress, p->taskID(), 0, p->totalBytesTransfered(), p->totalBytesExpectedToTranfer(), {}, {}});
        if (onProgress) onProgress(*p);
    }
    void fileTransfertransferResult(FileTransfer&, const std::shared_ptr<FT_TransferResult>& r) override
    {
        add({Report::Kind::Result, r->taskID(), r->code(), 0, 0, {}, {}});
    }
    void fileTransferfileSizeInfo(FileTransfer&, const std::shared_ptr<FT_TransferFileSizeInfo>& s) override
    {
        add({Report::Kind::Size, s->taskID(), 0, s->taskFileSize(), 0, {}, {}});
    }

    // Called on the reporting thread after a connect result was recorded (the owner's next step).
    std::function<void(const FT_ConnectServer_Result&)> onConnect;
    // Called on the reporting thread after a progress report was recorded.
    std::function<void(const FT_TransferProgress&)> onProgress;

    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reports_.clear();
    }
    std::vector<Report> reports() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_;
    }
    std::vector<Report> of(Report::Kind kind) const
    {
        std::vector<Report> found;
        for (const Report& r : reports())
            if (r.kind == kind) found.push_back(r);
        return found;
    }
    // Waits until `count` reports of `kind` arrived; false after `seconds`.
    bool waitFor(Report::Kind kind, std::size_t count = 1, double seconds = 10) const
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            std::size_t n = 0;
            for (const Report& r : reports_) n += r.kind == kind ? 1 : 0;
            return n >= count;
        });
    }

private:
    void add(Report report)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            reports_.push_back(std::move(report));
        }
        cv_.notify_all();
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<Report> reports_;
};

// Waits until every worker thread of every task has ended; false after `seconds`.
inline bool waitForIdleWorkers(double seconds = 10)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (FileTransferTask::runningWorkers() > 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Deterministic bytes of a test file.
inline std::string patternBytes(std::size_t size, unsigned seed = 7)
{
    std::string bytes(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return bytes;
}

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Short waits for tests; the values the product uses are the defaults.
inline FileTransferSettings quickSettings()
{
    FileTransferSettings s;
    s.connectWaitSeconds = 2;
    s.readWaitSeconds = 0.2;
    s.serverClosedWaitSeconds = 0.3;
    s.pausedPollSeconds = 0.05;
    s.closeWaitSeconds = 2;
    s.uploadSegmentPauseSeconds = 0;
    s.httpTimeoutSeconds = 5;
    return s;
}

// An engine with a recording delegate over a temporary folder; at its end the engine is reset
// and every worker has ended, so no report outlives the test.
class EngineTest : public ::testing::Test {
protected:
    EngineTest() : engine(FileTransfer::create(&delegate)) { engine->setSettings(quickSettings()); engine->setUid("u1"); }
    ~EngineTest() override
    {
        engine->reset();
        EXPECT_TRUE(waitForIdleWorkers());
    }

    // A shared transfer task for `id` with its file record.
    static std::shared_ptr<CEIMFTTask> transferTask(const std::string& id, const std::string& sid,
                                                    const std::filesystem::path& path, std::int32_t size,
                                                    const std::string& hash = {})
    {
        auto task = std::make_shared<CEIMFTTask>();
        task->setTaskID(id);
        task->setSID(sid);
        task->FileInfo()->setFileName(path.filename().string());
        task->FileInfo()->setFilePathName(path.string());
        task->FileInfo()->setFileSize(size);
        task->FileInfo()->setFileHash(hash);
        return task;
    }

    std::shared_ptr<FT_DownloadTaskInfo> download(const std::string& id, const std::string& sid,
                                                  const std::filesystem::path& path, std::int32_t size,
                                                  const std::string& hash, int mode, std::int32_t offset = 0)
    {
        auto info = std::make_shared<FT_DownloadTaskInfo>();
        info->settaskID(id);
        info->setconnectMode(mode);
        info->settransOffset(offset);
        info->settaskInfo(transferTask(id, sid, path, size, hash));
        engine->createDownloadTask(info);
        return info;
    }

    std::shared_ptr<FT_UploadTaskInfo> upload(const std::string& id, const std::string& sid,
                                              const std::filesystem::path& path, std::int32_t size, int mode)
    {
        auto info = std::make_shared<FT_UploadTaskInfo>();
        info->settaskID(id);
        info->setconnectMode(mode);
        info->settaskInfo(transferTask(id, sid, path, size));
        engine->createUploadTask(info);
        return info;
    }

    std::shared_ptr<FT_FileServerInfo> serverInfo(const std::string& id, const std::string& sid, const std::string& host,
                                                  int port)
    {
        auto info = std::make_shared<FT_FileServerInfo>();
        info->settaskID(id);
        info->setsid(sid);
        info->setfsHost(host);
        info->setfsPort(port);
        info->setfsHostID("fs-1");
        return info;
    }

    // The last result of `id`, or -1 when none came within `seconds`.
    int resultOf(const std::string& id, double seconds = 10)
    {
        if (!delegate.waitFor(Report::Kind::Result, 1, seconds)) return -1;
        for (const Report& r : delegate.of(Report::Kind::Result))
            if (r.taskID == id) return r.code;
        return -1;
    }

    kvtest::TempDir dir;
    RecordingDelegate delegate;
    std::shared_ptr<FileTransfer> engine;
};

}  // namespace fttest
