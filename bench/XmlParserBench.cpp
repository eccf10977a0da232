// Throughput of the XML stream reader against raw libxml2 SAX2 push parsing of the same bytes.
//
// The stream: a stream head and 200,000 chat-message stanzas, never closed, pushed in 4 KiB
// chunks. The reader has depth-2 close handlers set (each reads the message id and the body, as
// the stream router does); the baseline is libxml2's push parser with SAX2 callbacks that do
// nothing but count. Counters: MB/s of each, their ratio (reader / raw; the target is >= 0.5),
// the largest number of live tree nodes seen, and the growth of the resident set between 10% and
// 100% of the stream (the target is that it does not grow with the stream).
//
//   build-xml-rel/bench/kv_bench_xml --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <libxml/parser.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "XmlParser/XmlNodeOperat.h"
#include "XmlParser/XmlParser.h"

namespace {

constexpr int kStanzas = 200000;
constexpr std::size_t kChunk = 4096;

const std::string& streamBytes()
{
    static const std::string bytes = [] {
        std::string s = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                        "xmlns:stream='http://etherx.jabber.org/streams' id='b1' from='es' version='1.0' "
                        "xml:lang='zh_CN'>";
        char buffer[512];
        for (int i = 0; i < kStanzas; ++i) {
            const int n = std::snprintf(buffer, sizeof buffer,
                                        "<message id='pip_%d' from='u%d@es/pad' to='bob@es' type='chat'>"
                                        "<body>Message %d: see you at 10 &amp; bring the 报告 &lt;v2&gt;</body>"
                                        "<x xmlns='tavor:msg' ts='20240105T08:%02d:%02d' font='Arial' "
                                        "color='0'/></message>",
                                        i, i % 500, i, (i / 60) % 60, i % 60);
            s.append(buffer, static_cast<std::size_t>(n));
        }
        return s;
    }();
    return bytes;
}

long residentKiB()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int countNodes(const tagXmlNode* node)
{
    int n = 1;
    for (const tagXmlNode* c : node->child) n += countNodes(c);
    return n;
}

// The depth-2 close handler: reads what the stream router reads, samples the tree's size and
// the resident set.
class StanzaHandler : public XmlParseDelegate {
public:
    explicit StanzaHandler(tagXmlState* state) : state_(state) {}

    void handleXmlNodeuserdata(tagXmlNode* node, void*) override
    {
        auto id = CXmlNodeOperat::XmlGetAttrValueMyKey(node, "id");
        const tagXmlNode* body = CXmlNodeOperat::XmlGetChildNodeTag(node, "body");
        benchmark::DoNotOptimize(id);
        if (body != nullptr && body->text) bodyBytes += body->text->size();
        if ((++stanzas & 1023) == 0) maxNodes = std::max(maxNodes, countNodes(&state_->root));
        if (stanzas == kStanzas / 10) rssAtTenth = residentKiB();
    }

    std::size_t bodyBytes = 0;
    int stanzas = 0;
    int maxNodes = 0;
    long rssAtTenth = 0;

private:
    tagXmlState* state_;
};

struct ReaderRun {
    double seconds = 0;
    int stanzas = 0;
    int maxNodes = 0;
    long rssGrowthKiB = 0;
};

ReaderRun runReader(const std::string& bytes)
{
    tagXmlState state;
    CXmlNodeOperat::XmlInitStateSetCallbackNil(&state, true);
    StanzaHandler handler(&state);
    (void)CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(&state, 2, 1, &handler, nullptr);
    auto parser = std::make_shared<CXmlParser>();
    parser->SetXmlProState(&state);

    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        if (parser->ParseData(std::string_view(bytes).substr(at, kChunk)) != kXmlParseOk) break;
    }
    const auto end = std::chrono::steady_clock::now();
    ReaderRun run;
    run.seconds = std::chrono::duration<double>(end - start).count();
    run.stanzas = handler.stanzas;
    run.maxNodes = handler.maxNodes;
    run.rssGrowthKiB = residentKiB() - handler.rssAtTenth;
    CXmlNodeOperat::XmlDestroyState(&state);
    return run;
}

struct RawCounts {
    long elements = 0;
    long textBytes = 0;
};

void rawStart(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int, const xmlChar**)
{
    ++static_cast<RawCounts*>(ctx)->elements;
}
void rawEnd(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
void rawCharacters(void* ctx, const xmlChar*, int len)
{
    static_cast<RawCounts*>(ctx)->textBytes += len;
}

double runRaw(const std::string& bytes, RawCounts& counts)
{
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = rawStart;
    sax.endElementNs = rawEnd;
    sax.characters = rawCharacters;
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, &counts, nullptr, 0, nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        const int len = static_cast<int>(std::min(kChunk, bytes.size() - at));
        if (xmlParseChunk(ctxt, bytes.data() + at, len, 0) != 0) break;
    }
    const auto end = std::chrono::steady_clock::now();
    xmlFreeParserCtxt(ctxt);
    return std::chrono::duration<double>(end - start).count();
}

// Both parsers in every iteration, so that the ratio compares runs under the same conditions.
void BM_ReaderVsRawLibxml2(benchmark::State& state)
{
    const std::string& bytes = streamBytes();
    const double mb = static_cast<double>(bytes.size()) / 1e6;
    double rawSeconds = 0;
    double readerSeconds = 0;
    int maxNodes = 0;
    long rssGrowth = 0;
    for (auto _ : state) {
        RawCounts counts;
        rawSeconds += runRaw(bytes, counts);
        benchmark::DoNotOptimize(counts);
        const ReaderRun run = runReader(bytes);
        if (run.stanzas != kStanzas) state.SkipWithError("the reader did not deliver every stanza");
        readerSeconds += run.seconds;
        maxNodes = std::max(maxNodes, run.maxNodes);
        rssGrowth = std::max(rssGrowth, run.rssGrowthKiB);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * state.iterations() * 2);
    state.counters["raw_MBps"] = mb * iterations / rawSeconds;
    state.counters["reader_MBps"] = mb * iterations / readerSeconds;
    state.counters["ratio"] = rawSeconds / readerSeconds;
    state.counters["stream_MB"] = mb;
    state.counters["max_live_nodes"] = maxNodes;
    state.counters["rss_growth_KiB"] = static_cast<double>(rssGrowth);
}
BENCHMARK(BM_ReaderVsRawLibxml2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
