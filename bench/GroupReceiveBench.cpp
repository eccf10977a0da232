// Throughput of a group-server connection's receive path against raw libxml2 push parsing of
// the same bytes.
//
// The bytes: the server's stream root and 10,000 group messages as the loopback group server
// pushes them, made once, fed in 4 KiB chunks. The path: the connection's XML reader, its
// stanza router, the message processor and the pending-request table, up to the type-5 reports
// that reach the connection's delegate (counted). The baseline: libxml2's push parser with
// SAX2 callbacks that do nothing. Counters: messages per second of each and the ratio
// (path time / raw time; the target is at most 3).
//
//   build-rel/bench/kv_bench_groupreceive --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <libxml/parser.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "GroupService/GSServerConnection.h"
#include "GroupService/GSServerConnectionDelegate.h"
#include "XServer/XSEventInfo.h"
#include "XServer/XServer.h"
#include "tests/support/groupserver/GroupServerModel.h"

namespace {

constexpr int kMessages = 10000;
constexpr std::size_t kChunk = 4096;
constexpr const char* kServerRoot = "<?xml version='1.0'?><kovalt ver='1.0' from='gs'>";

const std::vector<std::vector<std::uint8_t>>& chunks()
{
    static const std::vector<std::vector<std::uint8_t>> pieces = [] {
        std::string bytes = kServerRoot;
        for (int i = 0; i < kMessages; ++i) {
            kvtest::GroupServerModel::Message m;
            m.id = "m" + std::to_string(i);
            m.fromJID = "u" + std::to_string(i % 50) + "@c1/pad";
            m.fromName = "Member " + std::to_string(i % 50);
            m.text = "Message " + std::to_string(i) + ": the draft & the 报告 <v2> are in the shared files";
            m.millis = 1700000000000 + i * 1000LL;
            bytes += kvtest::GroupServerModel::messageStanza("g" + std::to_string(i % 10), m, false);
        }
        std::vector<std::vector<std::uint8_t>> out;
        for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
            const std::string piece = bytes.substr(at, kChunk);
            out.emplace_back(piece.begin(), piece.end());
        }
        return out;
    }();
    return pieces;
}

class CountingDelegate : public GSServerConnectionDelegate {
public:
    void gsServerConnectionDidAuthSuccess(GSServerConnection*) override {}
    void gsServerConnectiondidFinishEventInfo(GSServerConnection*, const std::shared_ptr<XSEventInfo>& info) override
    {
        if (info->sys_EventType() == 5 && info->out_pParam()) ++messages;
    }
    void gsServerConnectionDidDisconnectWithError(GSServerConnection*, const std::optional<GSConnectionError>&) override {}
    void gsServerConnectiondidFailedToAuthWithErrorCode(GSServerConnection*, int) override {}
    int messages = 0;
};

double runPath(int& delivered)
{
    // A connection that was never connected: its reader, router and processors work on the
    // bytes as they would on the main thread.
    const auto connection = GSServerConnection::initWithAddr("127.0.0.1:1:0:0");
    connection->open();
    const auto counter = std::make_shared<CountingDelegate>();
    connection->setDelegate(counter);
    XServer* facade = connection->server().get();
    connection->xserverdidStartTLS(facade);  // as if the link were secured: every chunk is routed
    const auto start = std::chrono::steady_clock::now();
    for (const auto& piece : chunks()) connection->xserverdidReceiveData(facade, piece);
    const auto end = std::chrono::steady_clock::now();
    delivered = counter->messages;
    return std::chrono::duration<double>(end - start).count();
}

void rawStart(void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int, const xmlChar**) {}
void rawEnd(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
void rawCharacters(void*, const xmlChar*, int) {}

double runRaw()
{
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = rawStart;
    sax.endElementNs = rawEnd;
    sax.characters = rawCharacters;
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (const auto& piece : chunks()) {
        if (xmlParseChunk(ctxt, reinterpret_cast<const char*>(piece.data()), static_cast<int>(piece.size()), 0) != 0) break;
    }
    const auto end = std::chrono::steady_clock::now();
    xmlFreeParserCtxt(ctxt);
    return std::chrono::duration<double>(end - start).count();
}

// Both in every iteration, so that the ratio compares runs under the same conditions.
void BM_GroupReceivePathVsRawLibxml2(benchmark::State& state)
{
    (void)chunks();
    double rawSeconds = 0;
    double pathSeconds = 0;
    for (auto _ : state) {
        rawSeconds += runRaw();
        int delivered = 0;
        pathSeconds += runPath(delivered);
        if (delivered != kMessages) state.SkipWithError("the path did not report every message");
    }
    const double messages = static_cast<double>(kMessages) * static_cast<double>(state.iterations());
    state.counters["raw_msgs_per_s"] = messages / rawSeconds;
    state.counters["path_msgs_per_s"] = messages / pathSeconds;
    state.counters["ratio_path_to_raw"] = pathSeconds / rawSeconds;
}
BENCHMARK(BM_GroupReceivePathVsRawLibxml2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
