// A 64 MiB picture downloaded end to end through the transfer centre, beside the same download
// through the transfer engine alone, in one run, against the loopback IM server and file server:
// - Centre: the IM server offers the picture in the chat on screen; the centre creates the task
//   and its message, queues its unit, which makes the download request; the grant names the
//   file server; the engine connects, the activation starts the stream; every progress report
//   reaches a recording facade delegate, and the result is recorded on the message.
//   The account's database is open (an empty account made from the templates), so the centre
//   writes its task and message rows as a logged-in client does.
// - Engine: the same file from the same file server through the engine's TCP download (its
//   handshake, stream, MD5 check and move), with no IM server in the way.
// The program prints MB/s of both and their ratio (target: 0.9 or more).
//
// Figures (Release, 8 shared cores under a load average of about 20, so both vary by half
// between runs): centre 12.0 and 13.6 MB/s, engine alone 13.8 and 10.1 MB/s, ratio 0.87 and
// 1.35. On a quiet machine (load 8): centre 40 MB/s, engine alone 36 MB/s, ratio 1.1.
//
//   build-rel/bench/kv_bench_transfercenter    (a Release build)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "FileTransfer/FileTransfer.h"
#include "FileTransfer/FileTransferRecords.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenter.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/FileTransferCenterDelegate.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterNotifications.h"
#include "PubArith/KArith.h"
#include "RatioReporter.h"
#include "platform/crypto/Digest.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/fileserver/FileServer.h"
#include "tests/support/fileserver/FileTransferImScript.h"
#include "tests/support/imserver/ImServer.h"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kFileBytes = 64u << 20;

const std::string& payload()
{
    static const std::string bytes = [] {
        std::string b(kFileBytes, '\0');
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 131 + (i >> 12));
        return b;
    }();
    return bytes;
}
const std::string& payloadMd5()
{
    static const std::string hash = crypto::md5(payload());
    return hash;
}

// Waits for one outcome; the two benchmarks each use one. The outcome is set on another
// thread (the global queue, a transfer's worker): setting it wakes the main loop, whose pump
// otherwise looks at the predicate again only after its next main-queue task, and the wait
// would then last as long as nothing else happened on the main queue.
class Outcome {
public:
    void set(int code)
    {
        {
            std::lock_guard lock(mutex_);
            code_ = code;
        }
        dispatch::RunLoop::main()->wakeUp();
    }
    // With `serveMain`, serves the main queue meanwhile (the IM connection's socket callbacks
    // run there); the engine alone needs no main queue.
    int wait(bool serveMain = true)
    {
        const auto done = [&] {
            std::lock_guard lock(mutex_);
            return code_ >= 0;
        };
        if (serveMain) {
            dispatch::runMainUntil(done, 300);
        } else {
            for (int i = 0; i < 300000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::lock_guard lock(mutex_);
        const int code = code_;
        code_ = -1;
        return code;
    }

private:
    std::mutex mutex_;
    int code_ = -1;
};

// The data store as the centre needs it for an offer: the account, and the chat on screen.
class BenchStore : public CoreData {
public:
    BenchStore()
    {
        me_->setJID("alice@company1");
        me_->setObjID("alice");
    }
    std::shared_ptr<CEIMLocContact> curContact() override { return me_; }
    bool isCurrentSUCView(const std::string&) override { return true; }

private:
    std::shared_ptr<CEIMLocContact> me_ = std::make_shared<CEIMLocContact>();
};

// The facade's part: counts progress reports and records the result on the message.
class BenchFacade : public FileTransferCenterDelegate {
public:
    void ftcenterprogressForFTTask(FileTransferCenter&, const std::shared_ptr<CEIMFTTask>&) override { ++reports; }
    void ftcenterresultForFTTaskresultCode(FileTransferCenter&, const std::shared_ptr<CEIMFTTask>& task,
                                           int code) override
    {
        CoreData::sharedCoreData()->updateFTResultWithTaskIDstatus(task->TaskID(), code == 0 ? 1 : 5);
        lastPath = task->FileInfo()->FilePathName();
        outcome.set(code);
    }
    std::atomic<long> reports{0};
    std::string lastPath;
    Outcome outcome;
};

struct World {
    fs::path root = fs::temp_directory_path() / ("kv-bench-center-" + std::to_string(::getpid()));
    std::unique_ptr<kvtest::ImServer> im;
    std::unique_ptr<kvtest::FileServer> files;
    std::unique_ptr<kvtest::FileTransferImScript> script;
    std::shared_ptr<FileTransferCenter> center;
    BenchFacade facade;
    bool ready = false;

    World()
    {
        fs::create_directories(root);
        ns::FileManager::defaultManager().setDataRoot(root);
        // The account's own encrypted database, opened as a login opens it, so that the centre's
        // task and message rows are written as in the real path.
        const char* templates = std::getenv("KV_DB_TEMPLATE_DIR");
        Database::setTemplateDirectory(templates ? fs::path(templates) : fs::path(KV_DB_TEMPLATE_DIR));
        auto store = std::make_shared<BenchStore>();
        SharedSeam<CoreData>::install(store);
        store->loadDataFromDatabaseForiPadWithJID("alice@company1");
        kvtest::ImServer::Options options;
        options.accounts.push_back({"alice", "secret", "alice@company1", "A1", "pip"});
        im = std::make_unique<kvtest::ImServer>(std::move(options));
        im->start();
        CEIMProcess::setTrustedCAFile(im->caFile().string());
        files = std::make_unique<kvtest::FileServer>();
        script = std::make_unique<kvtest::FileTransferImScript>(*im, *files, "alice");
        auto net = NetCenter::sharedNetCenter();
        auto config = std::make_shared<KSNetworkConfig>();
        config->setclientRes(1);
        net->initConfig(config);
        auto login = std::make_shared<CEIMLoginInfo>();
        login->setLoginName("alice");
        login->setPswd("secret");
        login->setPswd_Hash(KArith::ComputeSHA("secret"));
        login->setResource("pip");
        login->setTcp_ServerHost(im->host());
        login->setTcp_ServerPort(im->port());
        Outcome logged;
        ns::NotificationCenter::defaultCenter().addObserver(
            &logged,
            [&logged](const ns::Notification& n) {
                if (auto data = std::dynamic_pointer_cast<NetCenterData>(n.object)) logged.set(data->out_status());
            },
            kNCTcpLoginNotification);
        ready = net->openEIMServernetType(login, kConnectTypeTcp) == 0 && net->startLoginEIMServer(false) == 0 &&
                logged.wait() == 0;
        ns::NotificationCenter::defaultCenter().removeObserver(&logged);
        setLoginStateReader({[] { return 3; }, [] { return 2; }});
        center = FileTransferCenter::create();
        SharedSeam<FileTransferCenter>::install(center);
        center->setDelegate(&facade);
        center->setFileTransferConnectModeuid(1, "alice");
    }
};

World& world()
{
    static World* w = new World();
    return *w;
}

void report(benchmark::State& state, bool ok)
{
    if (!ok) state.SkipWithError("the transfer failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void Centre(benchmark::State& state)
{
    World& w = world();
    bool ok = w.ready;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string sid = std::to_string(n++).insert(0, 1, 'C');
        w.script->serveDownload(sid, payload());
        state.ResumeTiming();
        ok = ok && w.script->pushOffer(sid, "bob@company1", "Bob", "chat", "simg", "", sid + ".png",
                                       static_cast<std::int64_t>(kFileBytes), payloadMd5());
        ok = ok && w.facade.outcome.wait() == 0;
        state.PauseTiming();
        w.files->forget(sid);
        std::error_code ec;
        fs::remove(w.facade.lastPath, ec);
        state.ResumeTiming();
    }
    state.counters["progress reports"] = static_cast<double>(w.facade.reports.load());
    report(state, ok);
}

// The engine alone reports here.
class EngineWaiter : public FileTransferDelegate {
public:
    void fileTransferconnectFileServerResult(FileTransfer&, const std::shared_ptr<FT_ConnectServer_Result>& r) override
    {
        connect.set(r->errorCode());
    }
    void fileTransfertransferProgress(FileTransfer&, const std::shared_ptr<FT_TransferProgress>&) override {}
    void fileTransfertransferResult(FileTransfer&, const std::shared_ptr<FT_TransferResult>& r) override
    {
        result.set(r->code());
    }
    void fileTransferfileSizeInfo(FileTransfer&, const std::shared_ptr<FT_TransferFileSizeInfo>&) override {}
    Outcome connect, result;
};

void Engine(benchmark::State& state)
{
    World& w = world();
    EngineWaiter waiter;
    auto engine = FileTransfer::create(&waiter);
    engine->setUid("alice");
    bool ok = true;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string sid = std::to_string(n++).insert(0, 1, 'E');
        w.files->setDownloadsWaitForActivation(false);
        w.files->addDownload(sid, "alice", sid, payload());
        const fs::path target = w.root / (sid + ".bin");
        auto task = std::make_shared<CEIMFTTask>();
        task->setTaskID(sid);
        task->setSID(sid);
        task->FileInfo()->setFileName(target.filename().string());
        task->FileInfo()->setFilePathName(target.string());
        task->FileInfo()->setFileSize(static_cast<std::int32_t>(kFileBytes));
        task->FileInfo()->setFileHash(payloadMd5());
        auto info = std::make_shared<FT_DownloadTaskInfo>();
        info->settaskID(sid);
        info->setconnectMode(kFTConnectTcp);
        info->settaskInfo(task);
        engine->createDownloadTask(info);
        auto server = std::make_shared<FT_FileServerInfo>();
        server->settaskID(sid);
        server->setsid(sid);
        server->setfsHost("127.0.0.1");
        server->setfsPort(w.files->tcpPort());
        state.ResumeTiming();
        ok = ok && engine->connectFileServerWithSock5Verification(server) == 0 && waiter.connect.wait(false) == 0;
        engine->downloadFileTcp(sid);
        ok = ok && waiter.result.wait(false) == 0;
        state.PauseTiming();
        engine->cancelTransferTask(sid);
        w.files->forget(sid);
        w.files->setDownloadsWaitForActivation(true);
        std::error_code ec;
        fs::remove(target, ec);
        state.ResumeTiming();
    }
    engine->reset();
    report(state, ok);
}

BENCHMARK(Centre)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(Engine)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    dispatch::setMainThread();
    (void)payloadMd5();
    (void)world();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double mb = static_cast<double>(kFileBytes) / 1e6;
    const double centre = reporter.secondsOf("Centre");
    const double engine = reporter.secondsOf("Engine");
    if (centre > 0 && engine > 0) {
        std::printf("\ncentre %.1f MB/s, engine alone %.1f MB/s, ratio %.2f (target 0.9 or more)\n", mb / centre,
                    mb / engine, engine / centre);
    }
    std::error_code ec;
    fs::remove_all(world().root, ec);
    std::fflush(stdout);
    std::_Exit(0);  // the shared service objects live until exit; skip their teardown
}
