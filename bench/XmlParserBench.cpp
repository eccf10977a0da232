// Throughput of the XML stream reader against other parsers reading the same bytes.
//
// The stream: a stream head and 200,000 chat-message stanzas, never closed, pushed in 4 KiB
// chunks. The reader has depth-2 close handlers set (each reads the message id and the body, as
// the stream router does). Beside it, in every iteration and in turn:
// - raw libxml2: its SAX2 push parser with callbacks that do nothing but count (the floor of the
//   reader's own work, which runs on libxml2);
// - raw expat: its namespace-aware push parser with counting callbacks (when libexpat1-dev is
//   installed);
// - gloox: the stanza parser of that XMPP library, building each stanza's tag tree and reading
//   the same id and body in its handler (when libgloox-dev is installed), a yardstick of a
//   complete XMPP reader.
// Each run is timed in CPU seconds of its thread. Counters: MB/s of each, the reader's speed as a share of each (ratio = reader / raw libxml2;
// the targets are ratio >= 0.8 and reader / gloox >= 1.3), the largest number of live tree nodes
// seen, and the growth of the resident set between 10% and 100% of the stream (the target is
// that it does not grow with the stream). The program prints the rows again at the end.
//
//   build-release/bench/kv_bench_xml --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <libxml/parser.h>

#if KV_BENCH_HAVE_EXPAT
#include <expat.h>
#endif
#if KV_BENCH_HAVE_GLOOX
#include <gloox/parser.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>
#endif

#include <ctime>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "XmlParser/XmlNodeOperat.h"
#include "XmlParser/XmlParser.h"
#include "bench/RatioReporter.h"
#include "platform/foundation/ResidentMemory.h"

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

// CPU seconds of the calling thread: each parser runs on one thread, and a busy machine shares
// out wall time unevenly between the runs being compared.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long residentKiB() { return ns::residentMemoryBytes() / 1024; }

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

    const double start = threadSeconds();
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        if (parser->ParseData(std::string_view(bytes).substr(at, kChunk)) != kXmlParseOk) break;
    }
    const double end = threadSeconds();
    ReaderRun run;
    run.seconds = end - start;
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
    const double start = threadSeconds();
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        const int len = static_cast<int>(std::min(kChunk, bytes.size() - at));
        if (xmlParseChunk(ctxt, bytes.data() + at, len, 0) != 0) break;
    }
    const double end = threadSeconds();
    xmlFreeParserCtxt(ctxt);
    return end - start;
}

#if KV_BENCH_HAVE_EXPAT
void expatStart(void* ctx, const XML_Char*, const XML_Char**)
{
    ++static_cast<RawCounts*>(ctx)->elements;
}
void expatEnd(void*, const XML_Char*) {}
void expatCharacters(void* ctx, const XML_Char*, int len)
{
    static_cast<RawCounts*>(ctx)->textBytes += len;
}

double runExpat(const std::string& bytes, RawCounts& counts)
{
    XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
    XML_SetUserData(parser, &counts);
    XML_SetElementHandler(parser, expatStart, expatEnd);
    XML_SetCharacterDataHandler(parser, expatCharacters);
    const double start = threadSeconds();
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        const int len = static_cast<int>(std::min(kChunk, bytes.size() - at));
        if (XML_Parse(parser, bytes.data() + at, len, 0) != XML_STATUS_OK) break;
    }
    const double end = threadSeconds();
    XML_ParserFree(parser);
    return end - start;
}
#endif

#if KV_BENCH_HAVE_GLOOX
// Reads what the reader's handler reads from each stanza gloox hands on (the stream's own
// opening tag comes first).
class GlooxStanzas : public gloox::TagHandler {
public:
    void handleTag(gloox::Tag* tag) override
    {
        if (tag->name() == "stream") return;
        std::string id = tag->findAttribute("id");
        benchmark::DoNotOptimize(id);
        if (const gloox::Tag* body = tag->findChild("body")) bodyBytes += body->cdata().size();
        ++stanzas;
    }

    std::size_t bodyBytes = 0;
    int stanzas = 0;
};

double runGloox(const std::string& bytes, int& stanzas)
{
    GlooxStanzas handler;
    gloox::Parser parser(&handler);
    std::string chunk;
    const double start = threadSeconds();
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        chunk.assign(bytes, at, kChunk);
        if (parser.feed(chunk) >= 0) break;  // gloox answers the offset of an error, -1 when none
    }
    const double end = threadSeconds();
    stanzas = handler.stanzas;
    return end - start;
}
#endif

// Every parser in every iteration, so that the ratios compare runs under the same conditions.
void BM_ReaderVsRawLibxml2(benchmark::State& state)
{
    const std::string& bytes = streamBytes();
    const double mb = static_cast<double>(bytes.size()) / 1e6;
    double rawSeconds = 0;
    double readerSeconds = 0;
    [[maybe_unused]] double expatSeconds = 0;
    [[maybe_unused]] double glooxSeconds = 0;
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
#if KV_BENCH_HAVE_EXPAT
        RawCounts expatCounts;
        expatSeconds += runExpat(bytes, expatCounts);
        if (expatCounts.elements != counts.elements) state.SkipWithError("expat did not read every element");
#endif
#if KV_BENCH_HAVE_GLOOX
        int glooxStanzas = 0;
        glooxSeconds += runGloox(bytes, glooxStanzas);
        if (glooxStanzas != kStanzas) state.SkipWithError("gloox did not deliver every stanza");
#endif
    }
    const double iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * state.iterations());
    state.counters["raw_MBps"] = mb * iterations / rawSeconds;
    state.counters["reader_MBps"] = mb * iterations / readerSeconds;
    state.counters["ratio"] = rawSeconds / readerSeconds;
#if KV_BENCH_HAVE_EXPAT
    state.counters["expat_MBps"] = mb * iterations / expatSeconds;
    state.counters["vs_expat"] = expatSeconds / readerSeconds;
#endif
#if KV_BENCH_HAVE_GLOOX
    state.counters["gloox_MBps"] = mb * iterations / glooxSeconds;
    state.counters["vs_gloox"] = glooxSeconds / readerSeconds;
#endif
    state.counters["stream_MB"] = mb;
    state.counters["max_live_nodes"] = maxNodes;
    state.counters["rss_growth_KiB"] = static_cast<double>(rssGrowth);
}
BENCHMARK(BM_ReaderVsRawLibxml2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string name = "BM_ReaderVsRawLibxml2";
    const double reader = reporter.counterOf(name, "reader_MBps");
    if (reader > 0) {
        std::printf("%-22s %9s %16s\n", "parser", "MB/s", "reader / parser");
        std::printf("%-22s %9.1f %16s\n", "stream reader", reader, "");
        const struct {
            const char* label;
            const char* counter;
        } rows[] = {{"raw libxml2 SAX2", "raw_MBps"}, {"raw expat", "expat_MBps"}, {"gloox stanza parser", "gloox_MBps"}};
        for (const auto& row : rows) {
            const double speed = reporter.counterOf(name, row.counter);
            if (speed > 0) std::printf("%-22s %9.1f %16.2f\n", row.label, speed, reader / speed);
            else std::printf("%-22s %9s %16s\n", row.label, "-", "(not built)");
        }
    }
    benchmark::Shutdown();
    return 0;
}
