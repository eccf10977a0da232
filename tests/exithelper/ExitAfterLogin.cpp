// A process that logs in through the service facade against an in-process loopback IM server and
// exits the moment the login is done, while the data store's login download runs on worker
// threads: the process exit the exit test watches (no sanitizer report, no hang).
//
//   kv_exit_helper DATA_ROOT
//   kv_exit_helper --tls
//   kv_exit_helper --engine-send
//
// The data root is the caller's throw-away folder. Exits 0 after a login, 2 when the login did not
// end logged in. With --tls the process only secures one socket (net::TcpSocket's STARTTLS
// upgrade) against a loopback TLS peer of its own and exits at once: the shortest exit after the
// network thread used OpenSSL, whose clean-up at exit then follows right after the thread's stop.
// With --engine-send the engine alone logs in over TCP and exits with 40 texts being sent.
// Every way it writes "exiting" to its standard output (buffered, so that an exit that dies in
// its handlers loses it).
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "EIMObject/CEIMSUCMsg.h"
#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/EIMEngineCodes.h"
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
#include "platform/net/TcpSocket.h"
#include "platform/net/TcpSocketDelegate.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/controlserver/ControlServer.h"
#include "tests/support/imserver/ImServer.h"

namespace {

// Left alive on purpose (and reachable, so that a leak check does not count them): the process
// exits with all of it running.
kvtest::ImServer* gServer = nullptr;
kvtest::ControlServer* gControl = nullptr;
std::shared_ptr<KovaltService> gService;

constexpr auto kWaitLimit = std::chrono::seconds(90);

struct SecuredFlag : net::TcpSocketDelegate {
    std::atomic<bool> secured{false};
    std::atomic<bool> ended{false};
    void didSecure() override { secured = true; }
    void didDisconnect(const net::SocketError&) override { ended = true; }
};

// Accepts one connection on 127.0.0.1 (a free port) and completes the server side of a TLS
// handshake with `files` on a thread of its own, then holds the connection until the process
// ends. Returns the port, 0 when nothing can listen.
std::uint16_t startTlsPeer(const kvtest::CertificateFiles& files)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_file(context, files.certificate.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, files.key.c_str(), SSL_FILETYPE_PEM) != 1) {
        return 0;
    }
    std::thread([listener, context] {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            char buffer[256];
            while (SSL_read(ssl, buffer, sizeof buffer) > 0) {
            }
        }
        ERR_clear_error();
    }).detach();
    return ntohs(address.sin_port);
}

// The --tls run: secures one socket, then returns (the caller exits). 0 once secured, 2 if not.
int secureOneSocket()
{
    dispatch::setMainThread();
    const kvtest::TestCertificates certificates("localhost");  // read by the handshake only
    const std::uint16_t port = startTlsPeer(certificates.server());
    if (port == 0) return 2;
    static const auto delegate = std::make_shared<SecuredFlag>();
    static auto* const socket = new net::TcpSocket(delegate, nullptr);
    if (!socket->connectToHost("127.0.0.1", port, 30, nullptr)) return 2;
    socket->startTLS({"localhost", certificates.caFile().string(), false});
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!delegate->secured) {
        if (std::chrono::steady_clock::now() >= deadline || delegate->ended) return 2;
        dispatch::drainMain();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::printf("exiting\n");
    return 0;
}

// The --engine-send run: the engine logs in over TCP to a loopback server of the process's own,
// queues texts and returns at once (the caller exits) with their sends under way and the engine
// open. 0 once the sends were accepted, 2 without a login.
int exitDuringAnEngineSend()
{
    dispatch::setMainThread();
    kvtest::ImServer::Options options;
    options.accounts.push_back({"alice", "secret", "alice@company1", "A1", "pip"});
    gServer = new kvtest::ImServer(std::move(options));
    gServer->start();
    CEIMProcess::setTrustedCAFile(gServer->caFile().string());
    static auto* const process = new CEIMProcess();
    process->setClientResource(1);
    auto login = std::make_shared<CEIMLoginInfo>();
    login->setLoginName("alice");
    login->setPswd("secret");
    login->setPswd_Hash(KArith::ComputeSHA("secret"));
    login->setResource("pip");
    login->setTcp_ServerHost(gServer->host());
    login->setTcp_ServerPort(gServer->port());
    if (process->OpenConnectTypeNetTypeWapProxyIPWapProxyPort(login, kConnectTypeTcp, 1, "", 0) != kEIMAccepted ||
        process->StartLogin(0) != kEIMAccepted) {
        return 2;
    }
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (process->GetEIMStatus() != kEIMStatusLoggedIn) {
        if (std::chrono::steady_clock::now() >= deadline) return 2;
        dispatch::drainMain();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    auto msg = std::make_shared<CEIMSUCMsg>();
    msg->setFromJID("bob@company1");
    msg->setMsg("sent while quitting");
    for (int i = 0; i < 40; ++i) {
        if (process->SUC_SendMsglocation(msg, nullptr) < 1) return 2;
    }
    std::printf("exiting\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--tls") == 0) return secureOneSocket();
    if (argc == 2 && std::strcmp(argv[1], "--engine-send") == 0) return exitDuringAnEngineSend();
    if (argc != 2) {
        std::fprintf(stderr, "usage: kv_exit_helper DATA_ROOT | --tls\n");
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

    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (gService->serviceStatus() != 3) {
        // A failed login goes back to "not logged in" (1): nothing to exit from.
        if (std::chrono::steady_clock::now() >= deadline || gService->serviceStatus() == 1) return 2;
        dispatch::drainMain();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Logged in: the store's download has started. Exit at once.
    std::printf("exiting\n");
    return 0;
}
