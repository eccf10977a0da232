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

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BubbleBenchSupport.h"
#include "RatioReporter.h"
#include "app/Views/CSLabel/CSURLCache.h"
#include "app/Views/CSLabel/Text/CSText.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Font.h"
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

const char* const kFaces[] = {"微笑", "大笑", "再见", "鼓掌"};

std::filesystem::path bundleDir()
{
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("kv_bench_bubbles_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d / "Face");
        for (int i = 0; i < 4; ++i) {
            bubblebench::writePng(d / "Face" / ("face" + std::to_string(i) + ".png"), 24, 24,
                                  gfx::Color::rgb(1, 0.8, 0.1));
        }
        bubblebench::writePng(d / "photo.png", 320, 240, gfx::Color::rgb(0.2, 0.4, 0.8));
        return d;
    }();
    return dir;
}

const std::vector<Body>& bodies()
{
    static const std::vector<Body> all = [] {
        std::vector<Body> out;
        bubblebench::Lcg rng;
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
                        const char* c = bubblebench::kCjk[rng.below(26)];
                        body.markup += c;
                        body.rawText += c;
                        written += 1;
                    } else {
                        const std::string word = std::string(bubblebench::kWords[rng.below(18)]) + " ";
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
    for (auto _ : state) {
        benchmark::DoNotOptimize(bubblebench::rawPangoLayout(
            bodies(), kFont, kWidth, [](const Body& body) { return body.isText ? &body.rawText : nullptr; }));
    }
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
        bubblebench::emptyCaches();
        state.ResumeTiming();
        benchmark::DoNotOptimize(measureBodies(textOnly, urls));
    }
    addMemoryCounters(state);
}

void BM_Reload(benchmark::State& state)
{
    setUp();
    bubblebench::emptyCaches();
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
    runReportingBothClocks(&argc, argv, [](const auto& of, const char* clock) {
        const double raw = of("BM_RawPango");
        const double first = of("BM_FirstPassOf/Text");
        const double reload = of("BM_Reload");
        if (raw > 0 && first > 0) {
            std::printf("%s: first pass (text bodies) / raw Pango: %.2f (target <= 1.5)\n", clock, first / raw);
        }
        if (raw > 0 && reload > 0) {
            std::printf("%s: reload of %d bodies: %.1f ms (target < 50), %.2f x raw Pango (%.1f ms)\n", clock, kBodies,
                        reload * 1000, reload / raw, raw * 1000);
        }
    });
    std::printf("caches: shaped runs %.0f KiB, text sizes %.0f KiB\n",
                static_cast<double>(gfx::ShapedText::cacheBytes()) / 1024,
                static_cast<double>(gfx::Text::cache().bytes()) / 1024);
    std::filesystem::remove_all(bundleDir());
    benchmark::Shutdown();
    return 0;
}
