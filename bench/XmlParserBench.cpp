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
// Two more rows take the reader apart, to show what its time beyond raw libxml2 is made of:
// - reader without a tree: the same reader with no state attached (the UTF-8 check, the cutting
//   into chunks, libxml2 and the reader's callbacks; no tree, no handlers);
// - tree only: the tree built from the stanzas' events alone, with the same handler, no XML
//   read (the events of the first stanzas recorded once, then handed to CXmlNodeOperat over and
//   over, from memory as warm as libxml2's buffers are for the reader). Its time as a share of
//   raw libxml2's (tree_share) bounds the ratio: reader / raw <= 1 / (1 + tree_share) even if
//   everything else the reader does were free.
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
#include <optional>
#include <string>
#include <vector>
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

ReaderRun runReader(const std::string& bytes, bool withTree = true)
{
    tagXmlState state;
    CXmlNodeOperat::XmlInitStateSetCallbackNil(&state, true);
    StanzaHandler handler(&state);
    (void)CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(&state, 2, 1, &handler, nullptr);
    auto parser = std::make_shared<CXmlParser>();
    parser->SetXmlProState(withTree ? &state : nullptr);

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

// A libxml2 push-parser context calling just these three SAX2 callbacks with `user`.
xmlParserCtxtPtr saxContext(void* user, startElementNsSAX2Func start, endElementNsSAX2Func end,
                            charactersSAXFunc characters)
{
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = start;
    sax.endElementNs = end;
    sax.characters = characters;
    return xmlCreatePushParserCtxt(&sax, user, nullptr, 0, nullptr);
}

double runRaw(const std::string& bytes, RawCounts& counts)
{
    xmlParserCtxtPtr ctxt = saxContext(&counts, rawStart, rawEnd, rawCharacters);
    const double start = threadSeconds();
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        const int len = static_cast<int>(std::min(kChunk, bytes.size() - at));
        if (xmlParseChunk(ctxt, bytes.data() + at, len, 0) != 0) break;
    }
    const double end = threadSeconds();
    xmlFreeParserCtxt(ctxt);
    return end - start;
}

// The tree-only row: the reader's events for the first stanzas of the stream, recorded once
// through raw SAX (text joined up to the next tag, as the reader hands it on).
struct TreeEvent {
    int kind = 0;  // CXmlNodeOperat::kXmlElemStart, kXmlElemEnd or kXmlElemText
    std::string text;  // name, or the text
    std::optional<std::string> ns;
    std::size_t firstAttr = 0;
    std::size_t attrCount = 0;
};

struct TreeRecording {
    std::vector<TreeEvent> events;
    std::vector<std::string> attrStrings;  // key, value, key, value, ...
    std::string pendingText;

    void flushText()
    {
        if (pendingText.empty()) return;
        events.push_back(TreeEvent{CXmlNodeOperat::kXmlElemText, pendingText, std::nullopt, 0, 0});
        pendingText.clear();
    }
};

void recordStart(void* ctx, const xmlChar* name, const xmlChar*, const xmlChar* uri, int, const xmlChar**,
                 int attrCount, int, const xmlChar** attrs)
{
    auto* rec = static_cast<TreeRecording*>(ctx);
    rec->flushText();
    TreeEvent event{CXmlNodeOperat::kXmlElemStart, reinterpret_cast<const char*>(name), std::nullopt,
                    rec->attrStrings.size() / 2, static_cast<std::size_t>(attrCount)};
    if (uri != nullptr) event.ns = reinterpret_cast<const char*>(uri);
    for (int i = 0; i < attrCount; ++i) {
        const xmlChar* const* a = attrs + 5 * i;
        rec->attrStrings.emplace_back(reinterpret_cast<const char*>(a[0]));
        rec->attrStrings.emplace_back(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
    }
    rec->events.push_back(std::move(event));
}
void recordEnd(void* ctx, const xmlChar* name, const xmlChar*, const xmlChar*)
{
    auto* rec = static_cast<TreeRecording*>(ctx);
    rec->flushText();
    rec->events.push_back(TreeEvent{CXmlNodeOperat::kXmlElemEnd, reinterpret_cast<const char*>(name), std::nullopt, 0, 0});
}
void recordCharacters(void* ctx, const xmlChar* chars, int len)
{
    static_cast<TreeRecording*>(ctx)->pendingText.append(reinterpret_cast<const char*>(chars), static_cast<std::size_t>(len));
}

// The events of the stream head (up to the first stanza) and of the first `stanzas` stanzas.
struct TreeReplay {
    std::vector<TreeEvent> head;
    std::vector<TreeEvent> stanzas;
    std::vector<std::string> attrStrings;
    std::vector<const xmlChar*> attrs;  // as libxml2's SAX2 array: name, prefix, URI, value, value end
};

TreeReplay recordTree(const std::string& bytes, int stanzas)
{
    TreeRecording rec;
    xmlParserCtxtPtr ctxt = saxContext(&rec, recordStart, recordEnd, recordCharacters);
    // Enough bytes for the head and the stanzas wanted (each stanza is well under 512 bytes).
    const std::size_t length = std::min(bytes.size(), static_cast<std::size_t>(stanzas + 2) * 512);
    (void)xmlParseChunk(ctxt, bytes.data(), static_cast<int>(length), 0);
    xmlFreeParserCtxt(ctxt);

    TreeReplay replay;
    replay.attrStrings = std::move(rec.attrStrings);
    for (std::size_t i = 0; i + 1 < replay.attrStrings.size(); i += 2) {
        const std::string& key = replay.attrStrings[i];
        const std::string& value = replay.attrStrings[i + 1];
        const auto* v = reinterpret_cast<const xmlChar*>(value.data());
        replay.attrs.insert(replay.attrs.end(),
                            {reinterpret_cast<const xmlChar*>(key.c_str()), nullptr, nullptr, v, v + value.size()});
    }
    // The head ends at the first stanza's start; whole stanzas end where a depth-2 element ends.
    int depth = 0;
    int seen = 0;
    bool inHead = true;
    for (TreeEvent& event : rec.events) {
        if (event.kind == CXmlNodeOperat::kXmlElemStart && depth == 1) inHead = false;
        if (event.kind == CXmlNodeOperat::kXmlElemStart) ++depth;
        if (event.kind == CXmlNodeOperat::kXmlElemEnd) --depth;
        if (inHead) {
            replay.head.push_back(std::move(event));
        } else if (seen < stanzas) {
            replay.stanzas.push_back(std::move(event));
            if (replay.stanzas.back().kind == CXmlNodeOperat::kXmlElemEnd && depth == 1) ++seen;
        }
    }
    return replay;
}

bool replayEvent(tagXmlState* state, const TreeReplay& replay, const TreeEvent& event)
{
    const xmlChar** attrs = event.attrCount > 0 ? const_cast<const xmlChar**>(replay.attrs.data() + 5 * event.firstAttr) : nullptr;
    return CXmlNodeOperat::XmlProcessElemThisElemTypeThisElemTextnamespaceURIAttrCountAttrValue(
        state, event.kind, event.text, event.ns, static_cast<int>(event.attrCount), attrs);
}

// Builds the tree of kStanzas stanzas from the recorded ones, in turn; the seconds, or a negative
// number when an event failed or a stanza was not delivered.
double runTreeOnly(const TreeReplay& replay, int recorded)
{
    tagXmlState state;
    CXmlNodeOperat::XmlInitStateSetCallbackNil(&state, true);
    StanzaHandler handler(&state);
    (void)CXmlNodeOperat::XmlSetCallbackDepthEndXmlElemTypeXMLCALLBACKUserData(&state, 2, 1, &handler, nullptr);
    bool ok = true;
    for (const TreeEvent& event : replay.head) ok = replayEvent(&state, replay, event) && ok;
    const double start = threadSeconds();
    for (int done = 0; done < kStanzas; done += recorded) {
        for (const TreeEvent& event : replay.stanzas) ok = replayEvent(&state, replay, event) && ok;
    }
    const double end = threadSeconds();
    CXmlNodeOperat::XmlDestroyState(&state);
    return ok && handler.stanzas == kStanzas ? end - start : -1.0;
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
    double withoutTreeSeconds = 0;
    double treeSeconds = 0;
    int maxNodes = 0;
    long rssGrowth = 0;
    constexpr int kRecorded = 64;  // 200,000 is a multiple of it
    static_assert(kStanzas % kRecorded == 0);
    const TreeReplay replay = recordTree(bytes, kRecorded);
    for (auto _ : state) {
        RawCounts counts;
        rawSeconds += runRaw(bytes, counts);
        benchmark::DoNotOptimize(counts);
        const ReaderRun run = runReader(bytes);
        if (run.stanzas != kStanzas) state.SkipWithError("the reader did not deliver every stanza");
        readerSeconds += run.seconds;
        maxNodes = std::max(maxNodes, run.maxNodes);
        rssGrowth = std::max(rssGrowth, run.rssGrowthKiB);
        withoutTreeSeconds += runReader(bytes, false).seconds;
        const double tree = runTreeOnly(replay, kRecorded);
        if (tree < 0) state.SkipWithError("the tree-only run did not deliver every stanza");
        treeSeconds += tree;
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
    state.counters["no_tree_MBps"] = mb * iterations / withoutTreeSeconds;
    state.counters["tree_MBps"] = mb * iterations / treeSeconds;
    state.counters["tree_share"] = treeSeconds / rawSeconds;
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
        } rows[] = {{"raw libxml2 SAX2", "raw_MBps"}, {"raw expat", "expat_MBps"}, {"gloox stanza parser", "gloox_MBps"},
                    {"reader without a tree", "no_tree_MBps"}, {"tree only", "tree_MBps"}};
        for (const auto& row : rows) {
            const double speed = reporter.counterOf(name, row.counter);
            if (speed > 0) std::printf("%-22s %9.1f %16.2f\n", row.label, speed, reader / speed);
            else std::printf("%-22s %9s %16s\n", row.label, "-", "(not built)");
        }
        const double treeShare = reporter.counterOf(name, "tree_share");
        if (treeShare > 0) {
            std::printf("tree only takes %.2f of raw libxml2's time: reader / raw libxml2 <= %.2f even if the\n"
                        "reading around the tree were free\n",
                        treeShare, 1.0 / (1.0 + treeShare));
        }
    }
    benchmark::Shutdown();
    return 0;
}
