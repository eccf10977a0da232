// Measuring message bubbles: 2,000 bodies made into rich-text documents and read for their
// height and widest line, beside a raw Pango layout of each text body's text.
//
// The bodies are written deterministically as the conversation screens' markup: Chinese and
// Latin texts of 2 to 300 characters, some with emoticon pictures, links and line breaks, and a
// few pictures (small PNG files made here), files and locations. Each becomes a document with
// line breaks on and link detection off (once more with link detection on), the system font of
// 16 points and a width of 400. The baseline lays out each text body's text (an emoticon as its
// phrase) in one Pango layout with the same font, width and word-char wrapping.
//
//   ParseText            the text bodies' markup parsed, nothing measured
//   FirstPassOf/Text     text bodies, every measuring cache emptied first (compare with RawPango)
//   FirstPassOf/All      all bodies, caches emptied first; /AllURLs the same with link detection
//   Reload          all bodies again with the caches as the first pass left them
//
// Targets: FirstPassOf/Text at most 1.5 x RawPango; Reload under 50 ms. Build Release for figures:
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_SANITIZE=OFF
//   cmake --build build-rel --target kv_bench_bubbles && build-rel/bench/kv_bench_bubbles
#include <benchmark/benchmark.h>

#include <pango/pangocairo.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "app/Views/CSLabel/CSURLCache.h"
#include "app/Views/CSLabel/Text/CSText.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/FontSystem.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ShapedText.h"
#include "platform/graphics/Text.h"
#include "platform/graphics/TextCache.h"

namespace {

constexpr int kBodies = 2000;
constexpr double kWidth = 400;
const gfx::Font kFont = gfx::Font::systemFont(16);

struct Body {
    std::string markup;
    std::string rawText;  // for text bodies: the text as the raw baseline lays it out
    bool isText = true;
};

// A small deterministic generator (the same bodies on every run).
struct Lcg {
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    std::uint32_t next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

const char* const kCjk[] = {"你", "好", "我", "们", "明", "天", "开", "会", "报", "告", "项", "目", "进", "度",
                            "请", "查", "收", "文", "件", "谢", "的", "是", "在", "了", "，", "。"};
const char* const kWords[] = {"the", "meeting", "is", "moved", "to", "room", "please", "check", "report",
                              "draft", "version", "thanks", "see", "you", "at", "ten", "ok", "sure"};
const char* const kFaces[] = {"微笑", "大笑", "再见", "鼓掌"};

std::filesystem::path bundleDir()
{
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("kv_bench_bubbles_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d / "Face");
        for (int i = 0; i < 4; ++i) {
            const auto data = gfx::Image::filled(24, 24, gfx::Color::rgb(1, 0.8, 0.1)).pngData();
            std::ofstream(d / "Face" / ("face" + std::to_string(i) + ".png"), std::ios::binary)
                .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        }
        const auto photo = gfx::Image::filled(320, 240, gfx::Color::rgb(0.2, 0.4, 0.8)).pngData();
        std::ofstream(d / "photo.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(photo.data()), std::streamsize(photo.size()));
        return d;
    }();
    return dir;
}

const std::vector<Body>& bodies()
{
    static const std::vector<Body> all = [] {
        std::vector<Body> out;
        Lcg rng;
        const std::string photo = (bundleDir() / "photo.png").string();
        for (int i = 0; i < kBodies; ++i) {
            Body body;
            const int kind = rng.below(100);
            if (kind < 3) {
                body.isText = false;
                body.markup = "<img src=\"" + photo + "\" guid=\"p" + std::to_string(i) + "\"/>";
            } else if (kind < 5) {
                body.isText = false;
                body.markup = "<a href=\"file" + std::to_string(i) + "\"><file fileName=\"report" + std::to_string(i) +
                              ".pdf\" size=\"120 KB\" guid=\"f" + std::to_string(i) + "\"/></a>";
            } else if (kind < 6) {
                body.isText = false;
                body.markup = "<position type=\"1\" formatedName=\"" + std::to_string(i) +
                              " Harbour Road, Riverside District, Harbour City\"/>";
            } else {
                const bool cjk = rng.below(2) == 0;
                const int length = 2 + rng.below(299);
                int written = 0;
                while (written < length) {
                    const int roll = rng.below(100);
                    if (roll < 3) {
                        const int face = rng.below(4);
                        body.markup += "<img src=\"bundle://Face/face" + std::to_string(face) + ".png\"/>";
                        body.rawText += std::string("[") + kFaces[face] + "]";
                        written += 1;
                    } else if (roll < 5) {
                        const std::string url = "http://intra.example/doc/" + std::to_string(rng.below(10000));
                        body.markup += "<a href=\"" + url + "\">" + url + "</a>";
                        body.rawText += url;
                        written += static_cast<int>(url.size());
                    } else if (roll < 7) {
                        body.markup += "\n";
                        body.rawText += "\n";
                        written += 1;
                    } else if (cjk) {
                        const char* c = kCjk[rng.below(26)];
                        body.markup += c;
                        body.rawText += c;
                        written += 1;
                    } else {
                        const std::string word = std::string(kWords[rng.below(18)]) + " ";
                        body.markup += word;
                        body.rawText += word;
                        written += static_cast<int>(word.size());
                    }
                }
            }
            out.push_back(std::move(body));
        }
        return out;
    }();
    return all;
}

void emptyCaches()
{
    gfx::Text::cache().clear();
    gfx::ShapedText::clearCache();
}

double measureBodies(bool textOnly, bool urls)
{
    double total = 0;
    for (const Body& body : bodies()) {
        if (textOnly && !body.isText) continue;
        auto doc = CSText::textFromXHTMLlineBreaksURLs(body.markup, true, urls);
        if (!doc) continue;
        doc->setFont(kFont);
        doc->setWidth(kWidth);
        total += doc->height() + doc->maxLineWidth();
    }
    return total;
}

void addMemoryCounters(benchmark::State& state)
{
    state.counters["shaped_KiB"] = static_cast<double>(gfx::ShapedText::cacheBytes()) / 1024;
    state.counters["textcache_KiB"] = static_cast<double>(gfx::Text::cache().bytes()) / 1024;
}

void setUp()
{
    ns::Bundle::setMainBundlePath(bundleDir());
    (void)bodies();
}

void BM_RawPango(benchmark::State& state)
{
    setUp();
    gfx::FontSystem& system = gfx::FontSystem::instance();
    PangoFontDescription* desc = kFont.makeDescription();
    for (auto _ : state) {
        double total = 0;
        std::lock_guard lock(system.mutex());
        for (const Body& body : bodies()) {
            if (!body.isText) continue;
            PangoLayout* layout = pango_layout_new(system.context());
            pango_layout_set_font_description(layout, desc);
            pango_layout_set_width(layout, static_cast<int>(kWidth * PANGO_SCALE));
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            pango_layout_set_text(layout, body.rawText.data(), static_cast<int>(body.rawText.size()));
            int width = 0, height = 0;
            pango_layout_get_size(layout, &width, &height);
            total += width + height;
            g_object_unref(layout);
        }
        benchmark::DoNotOptimize(total);
    }
    pango_font_description_free(desc);
}

// Parsing the text bodies' markup alone: the part of a first pass that measures nothing.
void BM_ParseText(benchmark::State& state)
{
    setUp();
    for (auto _ : state) {
        std::size_t made = 0;
        for (const Body& body : bodies()) {
            if (body.isText) made += CSText::textFromXHTMLlineBreaksURLs(body.markup, true, false) ? 1 : 0;
        }
        benchmark::DoNotOptimize(made);
    }
}

// A first pass: every measuring cache emptied, then the bodies measured.
void BM_FirstPassOf(benchmark::State& state, bool textOnly, bool urls)
{
    setUp();
    for (auto _ : state) {
        state.PauseTiming();
        emptyCaches();
        state.ResumeTiming();
        benchmark::DoNotOptimize(measureBodies(textOnly, urls));
    }
    addMemoryCounters(state);
}

void BM_Reload(benchmark::State& state)
{
    setUp();
    emptyCaches();
    (void)measureBodies(false, false);  // the first pass, which fills the caches
    for (auto _ : state) benchmark::DoNotOptimize(measureBodies(false, false));
    addMemoryCounters(state);
}

BENCHMARK(BM_RawPango)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstPassOf, Text, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstPassOf, All, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstPassOf, AllURLs, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reload)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Wall time and, steadier on a busy machine, CPU time.
    for (const bool cpu : {false, true}) {
        const auto of = [&](const char* name) { return cpu ? reporter.cpuSecondsOf(name) : reporter.secondsOf(name); };
        const double raw = of("BM_RawPango");
        const double first = of("BM_FirstPassOf/Text");
        const double reload = of("BM_Reload");
        const char* clock = cpu ? "cpu" : "wall";
        if (raw > 0 && first > 0) {
            std::printf("%s: first pass (text bodies) / raw Pango: %.2f (target <= 1.5)\n", clock, first / raw);
        }
        if (raw > 0 && reload > 0) {
            std::printf("%s: reload of %d bodies: %.1f ms (target < 50), %.2f x raw Pango (%.1f ms)\n", clock, kBodies,
                        reload * 1000, reload / raw, raw * 1000);
        }
    }
    std::printf("caches: shaped runs %.0f KiB, text sizes %.0f KiB\n",
                static_cast<double>(gfx::ShapedText::cacheBytes()) / 1024,
                static_cast<double>(gfx::Text::cache().bytes()) / 1024);
    std::filesystem::remove_all(bundleDir());
    benchmark::Shutdown();
    return 0;
}
