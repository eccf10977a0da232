// A 64 MiB file over loopback through the file-transfer engine, four ways, each beside a raw
// floor that moves the same bytes in the same 10240-byte pieces against the same loopback file
// server (tests/support/fileserver), in one run:
// - TcpDownload: handshake, the raw stream into the temporary file, the MD5 check and the move
//   to the final path. Floor: the handshake and a plain recv/write loop, then the file's MD5.
// - TcpUpload: handshake and the segments, with the pause after each segment set to 0 (the
//   product pauses 50 ms per segment, which alone would cap it near 200 KB/s). Floor: the
//   handshake and a plain read/send loop. The server stores the bytes and takes their MD5.
// - HttpDownload: ranged GETs of 10240 bytes into the temporary file, MD5 check and move.
//   Floor: the same ranged GETs made with libcurl directly, written to a file, then its MD5.
// - HttpUpload: multipart POSTs of 10240-byte segments. Floor: the same POSTs with libcurl.
//   The server stores the bytes and takes their MD5.
// The program prints MB/s of each way and of its floor, and their ratio (target: 0.7 or more).
//
//   build/bench/kv_bench_filetransfer    (build Release for figures)
//
// Measured 2026-12-14 (Release, 8 cores shared with other builds; one HTTP download run each
// way until then): with each range handed to the HTTP client's worker thread and its answer
// handed back, the HTTP download reached 0.52 to 0.82 of its floor at a load average near 20,
// the engine making about 7.6 context switches per range against the floor's 4.6. Each task now
// makes its requests on its own thread through an HttpSession (one kept easy handle and
// connection) and keeps its temporary file open across ranges: run alone, its CPU time and
// context switches equal the floor's. One run each way, at load averages of 8 to 28: ten runs
// without the TCP benchmarks before them gave 0.81 to 1.27, three after the TCP download 0.60
// to 0.95. Whole-program runs at loads of 14 to 28: TCP download 0.72 to 1.31, TCP upload 0.69
// to 1.02, HTTP upload 0.98 to 1.22, HTTP download 0.85 and 0.86 with three runs each way (now
// the default) and 0.49 and 0.51 in two runs with one each way at a load near 25. Single runs
// swing by a third on a busy machine: read the ratios on a quiet one.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <chrono>
#include <thread>

#include "EIMObject/CEIMFTTask.h"
#include "FileTransfer/FTWireFormat.h"
#include "FileTransfer/FileTransfer.h"
#include "FileTransfer/FileTransferRecords.h"
#include "FileTransfer/FileTransferTask.h"
#include "PubArith/KArith.h"
#include "platform/crypto/Digest.h"
#include "tests/support/fileserver/FileServer.h"
#include "bench/RatioReporter.h"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kFileBytes = 64u << 20;
constexpr std::size_t kPiece = ftwire::kBlockSize;

const std::string& payload()
{
    static const std::string* bytes = [] {
        auto* b = new std::string(kFileBytes, '\0');
        std::uint32_t x = 12345;
        for (char& c : *b) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 16);
        }
        return b;
    }();
    return *bytes;
}

const std::string& payloadMd5()
{
    static const std::string md5 = crypto::md5(payload());
    return md5;
}

const fs::path& scratch()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("kv-bench-ft-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

const fs::path& sourceFile()
{
    static const fs::path path = [] {
        fs::path p = scratch() / "source.bin";
        std::ofstream(p, std::ios::binary).write(payload().data(), static_cast<std::streamsize>(payload().size()));
        return p;
    }();
    return path;
}

kvtest::FileServer& server()
{
    static auto* s = new kvtest::FileServer();
    return *s;
}

// Gives the server a fresh file to serve (download) or to receive (upload); returns its id.
std::string catalogue(bool download)
{
    static int sequence = 0;
    const std::string id = "b" + std::to_string(++sequence);
    if (download)
        server().addDownload(id, "bench", id, payload());
    else
        server().expectUpload(id, "bench", id, static_cast<std::int64_t>(kFileBytes));
    return id;
}

// Waits for one task's result.
class ResultWaiter : public FileTransferDelegate {
public:
    void fileTransferconnectFileServerResult(FileTransfer&, const std::shared_ptr<FT_ConnectServer_Result>& r) override
    {
        set(connect_, r->errorCode());
    }
    void fileTransfertransferProgress(FileTransfer&, const std::shared_ptr<FT_TransferProgress>&) override {}
    void fileTransfertransferResult(FileTransfer&, const std::shared_ptr<FT_TransferResult>& r) override
    {
        set(result_, r->code());
    }
    void fileTransferfileSizeInfo(FileTransfer&, const std::shared_ptr<FT_TransferFileSizeInfo>&) override {}

    int waitConnect() { return wait(connect_); }
    int waitResult() { return wait(result_); }
    void reset()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connect_ = result_ = -1;
    }

private:
    void set(int& slot, int value)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot = value;
        }
        cv_.notify_all();
    }
    int wait(int& slot)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, std::chrono::seconds(300), [&] { return slot >= 0; });
        return slot;
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    int connect_ = -1, result_ = -1;
};

std::shared_ptr<CEIMFTTask> transferTask(const std::string& id, const fs::path& path, const std::string& hash)
{
    auto task = std::make_shared<CEIMFTTask>();
    task->setTaskID(id);
    task->setSID(id);
    task->FileInfo()->setFileName(path.filename().string());
    task->FileInfo()->setFilePathName(path.string());
    task->FileInfo()->setFileSize(static_cast<std::int32_t>(kFileBytes));
    task->FileInfo()->setFileHash(hash);
    return task;
}

std::shared_ptr<FT_FileServerInfo> serverInfo(const std::string& id)
{
    auto info = std::make_shared<FT_FileServerInfo>();
    info->settaskID(id);
    info->setsid(id);
    info->setfsHost("127.0.0.1");
    info->setfsPort(server().tcpPort());
    return info;
}

void report(benchmark::State& state, bool ok)
{
    if (!ok) state.SkipWithError("the transfer failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

// ---- through the engine ----

void runEngine(benchmark::State& state, bool tcp, bool download)
{
    ResultWaiter waiter;
    auto engine = FileTransfer::create(&waiter);
    FileTransferSettings settings;
    settings.uploadSegmentPauseSeconds = 0;   // stated in the header comment and the output
    engine->setSettings(settings);
    engine->setUid("bench");
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string id = catalogue(download);
        const fs::path target = scratch() / (id + ".bin");
        waiter.reset();
        if (download) {
            auto info = std::make_shared<FT_DownloadTaskInfo>();
            info->setconnectMode(tcp ? kFTConnectTcp : kFTConnectHttp);
            info->settaskInfo(transferTask(id, target, payloadMd5()));
            engine->createDownloadTask(info);
        } else {
            auto info = std::make_shared<FT_UploadTaskInfo>();
            info->setconnectMode(tcp ? kFTConnectTcp : kFTConnectHttp);
            info->setuploadHttpURL(server().uploadUrl());
            info->setuploadHttpChallenge("bench");
            info->settaskInfo(transferTask(id, sourceFile(), {}));
            engine->createUploadTask(info);
        }
        state.ResumeTiming();
        if (tcp) {
            ok = ok && engine->connectFileServerWithSock5Verification(serverInfo(id)) == 0 && waiter.waitConnect() == 0;
            if (download)
                engine->downloadFileTcp(id);
            else
                engine->uploadFileTcplenoffset(id, static_cast<std::int64_t>(kFileBytes), 0);
        } else if (download) {
            engine->downloadFileHttpurlresumeEnable(id, server().downloadUrl(id), true);
        } else {
            engine->uploadFileHttpuploadHttpChallengeuploadHttpURL(id, "bench", server().uploadUrl());
        }
        ok = ok && waiter.waitResult() == 0;
        if (!download) {
            // A TCP upload reports when its last segment is sent; the server holds every byte
            // once it closed, which the task's worker waits for.
            // Polled in short sleeps: a spinning wait would take a core from the server and the
            // task's worker on a busy machine, which the raw floor's blocking read does not.
            while (FileTransferTask::runningWorkers() > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            ok = ok && crypto::md5(server().content(id)) == payloadMd5();
        }
        state.PauseTiming();
        engine->cancelTransferTask(id);
        server().forget(id);
        std::error_code ec;
        fs::remove(target, ec);
        state.ResumeTiming();
    }
    engine->reset();
    report(state, ok);
}

// ---- raw floors ----

int rawHandshake(const std::string& sid)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(server().tcpPort()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    const std::string hello = ftwire::greeting(), request = ftwire::connectRequest(sid, "bench");
    char reply[47];
    ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
    if (::recv(fd, reply, 2, MSG_WAITALL) != 2) return -1;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (::recv(fd, reply, 47, MSG_WAITALL) != 47 || reply[1] != 0) return -1;
    return fd;
}

void rawTcp(benchmark::State& state, bool download)
{
    bool ok = true;
    std::vector<char> piece(kPiece);
    for (auto _ : state) {
        state.PauseTiming();
        const std::string id = catalogue(download);
        const fs::path target = scratch() / (id + ".bin");
        state.ResumeTiming();
        const int fd = rawHandshake(id);
        ok = ok && fd >= 0;
        if (download) {
            std::FILE* out = std::fopen(target.c_str(), "wb");
            std::size_t got = 0;
            while (fd >= 0 && got < kFileBytes) {
                const ssize_t n = ::recv(fd, piece.data(), piece.size(), 0);
                if (n <= 0) break;
                ok = ok && ::write(::fileno(out), piece.data(), static_cast<std::size_t>(n)) == n;
                got += static_cast<std::size_t>(n);
            }
            std::fclose(out);
            ok = ok && KArith::FileMD5(target.string()) == payloadMd5();
        } else {
            std::FILE* in = std::fopen(sourceFile().c_str(), "rb");
            std::size_t n = 0;
            while (fd >= 0 && (n = std::fread(piece.data(), 1, piece.size(), in)) > 0)
                ok = ok && ::send(fd, piece.data(), n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
            std::fclose(in);
            char c;
            if (fd >= 0) (void)::recv(fd, &c, 1, 0);   // the server closes once it holds the size
            ok = ok && crypto::md5(server().content(id)) == payloadMd5();
        }
        if (fd >= 0) ::close(fd);
        state.PauseTiming();
        server().forget(id);
        std::error_code ec;
        fs::remove(target, ec);
        state.ResumeTiming();
    }
    report(state, ok);
}

std::size_t curlWrite(char* data, std::size_t size, std::size_t count, void* file)
{
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

void rawHttp(benchmark::State& state, bool download)
{
    bool ok = true;
    CURL* curl = curl_easy_init();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string id = catalogue(download);
        const fs::path target = scratch() / (id + ".bin");
        state.ResumeTiming();
        if (download) {
            std::FILE* out = std::fopen(target.c_str(), "wb");
            curl_easy_reset(curl);
            curl_easy_setopt(curl, CURLOPT_URL, server().downloadUrl(id).c_str());
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, curlWrite);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
            for (std::size_t at = 0; at < kFileBytes && ok; at += kPiece) {
                const std::string range = std::to_string(at) + "-" + std::to_string(at + kPiece - 1);
                curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
                ok = curl_easy_perform(curl) == CURLE_OK;
            }
            std::fclose(out);
            ok = ok && KArith::FileMD5(target.string()) == payloadMd5();
        } else {
            std::FILE* in = std::fopen(sourceFile().c_str(), "rb");
            std::vector<char> piece(kPiece);
            const std::string head = ftwire::segmentHead("source.bin"), tail = ftwire::segmentTail();
            curl_easy_reset(curl);
            const std::string url = ftwire::uploadAddress(server().uploadUrl(), "bench", id);
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t s, std::size_t n, void*) { return s * n; });
            std::size_t at = 0, n = 0;
            std::string body;
            while (ok && (n = std::fread(piece.data(), 1, piece.size(), in)) > 0) {
                body.assign(head).append(piece.data(), n).append(tail);
                curl_slist* headers = nullptr;
                const std::string range = "Content-Range: " + std::to_string(at) + "-" + std::to_string(at + n - 1) + "/" +
                                          std::to_string(kFileBytes);
                headers = curl_slist_append(headers, range.c_str());
                headers = curl_slist_append(headers, "Content-Type: multipart/form-data; boundary=\"MULTI-PARTS-FORM-DATA-BOUNDARY\"");
                headers = curl_slist_append(headers, "Expect:");
                curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
                long status = 0;
                ok = curl_easy_perform(curl) == CURLE_OK &&
                     curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
                curl_slist_free_all(headers);
                at += n;
            }
            std::fclose(in);
            ok = ok && crypto::md5(server().content(id)) == payloadMd5();
        }
        state.PauseTiming();
        server().forget(id);
        std::error_code ec;
        fs::remove(target, ec);
        state.ResumeTiming();
    }
    curl_easy_cleanup(curl);
    report(state, ok);
}

void TcpDownload(benchmark::State& state) { runEngine(state, true, true); }
void TcpDownloadRaw(benchmark::State& state) { rawTcp(state, true); }
void TcpUpload(benchmark::State& state) { runEngine(state, true, false); }
void TcpUploadRaw(benchmark::State& state) { rawTcp(state, false); }
void HttpDownload(benchmark::State& state) { runEngine(state, false, true); }
void HttpDownloadRaw(benchmark::State& state) { rawHttp(state, true); }
void HttpUpload(benchmark::State& state) { runEngine(state, false, false); }
void HttpUploadRaw(benchmark::State& state) { rawHttp(state, false); }

BENCHMARK(TcpDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(TcpDownloadRaw)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(TcpUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(TcpUploadRaw)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(HttpDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(HttpDownloadRaw)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(HttpUpload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(HttpUploadRaw)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)payloadMd5();
    (void)sourceFile();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nThe TCP upload runs with the 50 ms pause after each segment set to 0.\n");
    const double mb = static_cast<double>(kFileBytes) / 1e6;
    for (const char* way : {"TcpDownload", "TcpUpload", "HttpDownload", "HttpUpload"}) {
        const double engine = reporter.secondsOf(std::string(way) + "/");
        const double floor = reporter.secondsOf(std::string(way) + "Raw");
        if (engine > 0 && floor > 0)
            std::printf("%-13s engine %8.1f MB/s   raw floor %8.1f MB/s   ratio %.2f (target >= 0.70)\n", way,
                        mb / engine, mb / floor, floor / engine);
    }
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(scratch(), ec);
    return 0;
}
