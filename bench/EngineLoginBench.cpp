// A TCP login over loopback TLS against its floor, in one run.
//
// Both talk to the loopback IM server (tests/support/imserver) with a certificate from a test CA:
// - EngineLogin: the engine opened, asked to log in and timed until the delegate hears the
//   login's result (event 1), then closed: connect, stream head, STARTTLS, the TLS handshake
//   with chain and name verification, and the digest login.
// - RawTlsLogin: the same exchange written by hand over a socket and OpenSSL, with one client
//   context made before the loop (its trust store loaded once), as a lean client would.
// 50 logins each; the program then prints both times per login and their ratio. Before the
// engine kept one trust store per CA setting, every connect also paid for loading the system
// store.
//
//   build/bench/kv_bench_enginelogin
#include <benchmark/benchmark.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMNetDelegate.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "PubArith/KArith.h"
#include "platform/dispatch/Dispatch.h"
#include "tests/support/imserver/ImServer.h"
#include "bench/EngineLoginLoop.h"
#include "bench/RatioReporter.h"

namespace {

constexpr int kLogins = 50;

kvtest::ImServer& server()
{
    static kvtest::ImServer* shared = [] {
        kvtest::ImServer::Options options;
        options.accounts.push_back({"alice", "secret", "alice@company1", "A1", "pip"});
        auto* s = new kvtest::ImServer(std::move(options));
        s->start();
        return s;
    }();
    return *shared;
}

void BM_EngineLogin(benchmark::State& state) { benchlogin::runEngineLogins(state, server()); }

// ---- the floor: the same exchange by hand ----

class RawConnection {
public:
    explicit RawConnection(std::uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection()
    {
        if (ssl_ != nullptr) {
            SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return ok_; }
    bool write(const std::string& text)
    {
        const int n = ssl_ != nullptr ? SSL_write(ssl_, text.data(), static_cast<int>(text.size()))
                                      : static_cast<int>(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL));
        return n == static_cast<int>(text.size());
    }
    // Reads until `marker` has arrived; returns what was read (empty when the peer ended first).
    std::string readUntil(const std::string& marker)
    {
        std::string got;
        char buffer[4096];
        while (got.find(marker) == std::string::npos) {
            const int n = ssl_ != nullptr ? SSL_read(ssl_, buffer, sizeof buffer)
                                          : static_cast<int>(::recv(fd_, buffer, sizeof buffer, 0));
            if (n <= 0) return {};
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    bool startTls(SSL_CTX* context, const char* name)
    {
        ssl_ = SSL_new(context);
        SSL_set_fd(ssl_, fd_);
        SSL_set_tlsext_host_name(ssl_, name);
        SSL_set1_host(ssl_, name);
        return SSL_connect(ssl_) == 1 && SSL_get_verify_result(ssl_) == X509_V_OK;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
    SSL* ssl_ = nullptr;
};

std::string attributeOf(const std::string& text, const std::string& name)
{
    const auto at = text.find(name + "='");
    if (at == std::string::npos) return {};
    const auto start = at + name.size() + 2;
    return text.substr(start, text.find('\'', start) - start);
}

bool rawLogin(SSL_CTX* context, std::uint16_t port)
{
    RawConnection c(port);
    if (!c.ok()) return false;
    const char head[] = "<stream:stream to='es' xmlns='jabber:client' "
                        "xmlns:stream='http://etherx.jabber.org/streams' xml:lang='zh_CN' version='1.0'>";
    if (!c.write(head)) return false;
    const std::string opened = c.readUntil("</stream:features>");
    const std::string streamId = attributeOf(opened, "id");
    if (streamId.empty() || !c.write("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>")) return false;
    if (c.readUntil("<proceed").empty() || !c.startTls(context, "es")) return false;
    if (!c.write("<iq type='get' id='pip_1'><query xmlns='jabber:iq:auth'><loginname>alice</loginname>"
                 "</query></iq>") ||
        c.readUntil("</iq>").empty()) {
        return false;
    }
    const std::string digest = kvtest::ImServer::sha1Hex(streamId + kvtest::ImServer::sha1Hex("secret"));
    if (!c.write("<iq type='set' id='pip_2'><query xmlns='jabber:iq:auth'><loginname>alice</loginname><digest>" +
                 digest + "</digest></query></iq>")) {
        return false;
    }
    return c.readUntil("</iq>").find("type='result'") != std::string::npos;
}

void BM_RawTlsLogin(benchmark::State& state)
{
    kvtest::ImServer& s = server();
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(context);
    SSL_CTX_load_verify_locations(context, s.caFile().c_str(), nullptr);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    for (auto _ : state) {
        if (!rawLogin(context, s.port())) {
            state.SkipWithError("the raw login failed");
            break;
        }
    }
    SSL_CTX_free(context);
}

BENCHMARK(BM_EngineLogin)->Unit(benchmark::kMillisecond)->Iterations(kLogins)->UseRealTime();
BENCHMARK(BM_RawTlsLogin)->Unit(benchmark::kMillisecond)->Iterations(kLogins)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return runAndCompare(argc, argv, "BM_EngineLogin", "BM_RawTlsLogin", [](double engine, double raw) {
        std::printf("login over loopback TLS: engine %.2f ms, raw OpenSSL client %.2f ms, ratio %.2f\n",
                    engine * 1e3, raw * 1e3, engine / raw);
    });
}
