// A process that logs in through the service facade against an in-process loopback IM server and
// exits the moment the login is done, while the data store's login download runs on worker
// threads: the process exit the exit test watches (no sanitizer report, no hang).
//
//   kv_exit_helper DATA_ROOT
//
// The data root is the caller's throw-away folder. Exits 0 after a login, 2 when the login did not
// end logged in.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/Login/Login.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "PubArith/KArith.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/net/Reachability.h"
#include "tests/support/controlserver/ControlServer.h"
#include "tests/support/imserver/ImServer.h"

namespace {

// Left alive on purpose (and reachable, so that a leak check does not count them): the process
// exits with all of it running.
kvtest::ImServer* gServer = nullptr;
kvtest::ControlServer* gControl = nullptr;
std::shared_ptr<KovaltService> gService;

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kv_exit_helper DATA_ROOT\n");
        return 64;
    }
    ns::FileManager::defaultManager().setDataRoot(argv[1]);
    Database::setTemplateDirectory(KV_DB_TEMPLATE_DIR);
    dispatch::setMainThread();

    kvtest::ImServer::Options options;
    options.accounts.push_back({"alice", "secret", "alice@company1", "A1", "pip"});
    gServer = new kvtest::ImServer(std::move(options));
    gServer->start();
    gControl = new kvtest::ControlServer();
    const std::string port = std::to_string(gServer->port());
    gControl->setDefaultLocationReply(kvtest::ControlReply::servers(
        0, {{"tcp", "127.0.0.1", port}, {"http", "127.0.0.1", port}, {"https", "127.0.0.1", port}},
        "https://127.0.0.1/mgt/", "https://127.0.0.1/wap/"));
    gControl->setQueryServiceReply(kvtest::ControlReply::serviceStatus(0, 0));

    auto source = std::make_shared<net::TestReachabilitySource>();
    source->setStatus(net::ReachableViaWiFi);
    net::Reachability::setSource(source);
    CEIMProcess::setTrustedCAFile(gServer->caFile().string());
    auto config = std::make_shared<KSNetworkConfig>();
    config->setclientRes(1);
    config->setcontrolList({gControl->url()});
    config->setqueryServiceURL(gControl->url() + "/client/eim/service");
    KovaltService::Modules modules;
    modules.login = std::make_shared<Login>();
    modules.netCenter = NetCenter::sharedNetCenter();
    const auto login = modules.login;
    gService = std::make_shared<KovaltService>(std::move(modules));
    gService->initializeService(config);

    // The server's addresses are known from an earlier login.
    auto stored = std::make_shared<CEIMLoginInfo>();
    stored->setLoginName("alice");
    stored->setJID("alice@company1");
    stored->setPswd_Hash(KArith::ComputeSHA("secret"));
    stored->setSavePswd(true);
    stored->setTcp_ServerHost(gServer->host());
    stored->setTcp_ServerPort(gServer->port());
    stored->setHttp_ServerHost(gServer->host());
    stored->setHttp_ServerPort(gServer->port());
    stored->setHttps_ServerHost(gServer->host());
    stored->setHttps_ServerPort(gServer->port());
    stored->setMgtWebAddress("https://127.0.0.1/mgt/");
    login->appendLoginInfo(stored);
    auto typed = std::make_shared<CEIMLoginInfo>();
    typed->setLoginName("alice");
    typed->setPswd("secret");
    if (!gService->connectToServererror(typed, nullptr)) return 2;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (gService->serviceStatus() != 3) {
        // A failed login goes back to "not logged in" (1): nothing to exit from.
        if (std::chrono::steady_clock::now() >= deadline || gService->serviceStatus() == 1) return 2;
        dispatch::drainMain();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Logged in: the store's download has started. Exit at once.
    return 0;
}
