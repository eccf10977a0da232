// Turning messages into bubble markup: 2,000 messages made into markup by translateWithMsg, beside
// the least that translation must do, one ICU find-all pass of the emoticon code pattern over the
// same texts; and the whole road of a bubble (translation, parse and layout) beside a raw Pango
// layout of each text body's text.
//
// The messages are written deterministically: Chinese and Latin texts of 2 to 300 characters,
// some with emoticons, web addresses and line breaks, typed as a user types them (emoticons as
// "[phrase]") and sent through `translate` once at set-up, so that they hold the wire text a
// received or stored message holds (codes, escaped "/"); a few are pictures and files with their
// transfer tasks and locations. The emoticon table has 60 entries. Each bubble is a document with
// line breaks on and link detection off, the system font of 16 points and a width of 400; the raw
// baseline lays out each text body's typed text in one Pango layout with the same font, width and
// word-char wrapping.
//
//   Translate       translateWithMsg over every message
//   CodePass        one find-all of the emoticon code pattern over every message's text
//   WholeRoad       translateWithMsg, parse and layout of every message, caches as a screen has them
//   WholeRoadFirstPass  the same with every measuring cache emptied first
//   RawPango        the text bodies' typed texts laid out by Pango
//
// Target: Translate at most 3 x CodePass. Build Release for figures:
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_SANITIZE=OFF
//   cmake --build build-rel --target kv_bench_translate && build-rel/bench/kv_bench_translate
#include <benchmark/benchmark.h>

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BubbleBenchSupport.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFTTask_Image.h"
#include "EIMObject/CEIMFile.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMUserLocation_Msg.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "RatioReporter.h"
#include "app/Helpers/ZKHelpers/NSString+ZKHelpers.h"
#include "app/Views/CSLabel/CSRichTextHooks.h"
#include "app/Views/CSLabel/Text/CSText.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Font.h"

namespace {

constexpr int kMessages = 2000;
constexpr int kEmoticons = 60;
constexpr double kWidth = 400;
const gfx::Font kFont = gfx::Font::systemFont(16);

struct Message {
    std::shared_ptr<CEIMSUCMsg> msg;
    std::string typed;  // a text body's text as typed (for the raw baseline); empty otherwise
};

std::string phraseOf(int i)
{
    return "表情" + std::to_string(i);
}

std::filesystem::path bundleDir()
{
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("kv_bench_translate_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d / "Resource/Face");
        for (int i = 0; i < kEmoticons; ++i) {
            bubblebench::writePng(d / "Resource/Face" / ("face" + std::to_string(i) + ".png"), 24, 24,
                                  gfx::Color::rgb(1, 0.8, 0.1));
        }
        bubblebench::writePng(d / "photo.png", 320, 240, gfx::Color::rgb(0.2, 0.4, 0.8));
        return d;
    }();
    return dir;
}

// Every task's file is the one picture of the bundle folder.
class BundleActions : public FTTaskActions {
public:
    std::optional<std::string> extraFilePathName(const CEIMFTTask&) override
    {
        return (bundleDir() / "photo.png").string();
    }
};

void installHooks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::vector<CSEmoticon> table;
        for (int i = 0; i < kEmoticons; ++i) {
            const std::string id = std::to_string(i + 1);
            table.push_back({id, "face" + std::to_string(i) + ".png", phraseOf(i), phraseOf(i) + "TW"});
        }
        CSRichTextHooks hooks;
        hooks.emoticons = std::make_shared<CSEmoticonTable>(std::move(table));
        hooks.lanType = [] { return 1; };
        hooks.stringWithKey = [](std::string_view key) { return std::string(key); };
        installRichTextHooks(std::move(hooks));
        static ScopedSeam<FTTaskActions> actions(std::make_shared<BundleActions>());
        ns::Bundle::setMainBundlePath(bundleDir());
    });
}

std::shared_ptr<CEIMSUCMsg> received(int face)
{
    auto msg = std::make_shared<CEIMSUCMsg>();
    msg->setFace(face);
    msg->setMsgSubType(2);
    return msg;
}

const std::vector<Message>& messages()
{
    static const std::vector<Message> all = [] {
        installHooks();
        std::vector<Message> out;
        bubblebench::Lcg rng;
        for (int i = 0; i < kMessages; ++i) {
            Message m;
            const int kind = rng.below(100);
            if (kind < 3) {
                m.msg = received(3);
                auto task = std::make_shared<CEIMFTTask_Image>();
                task->setTaskID("p" + std::to_string(i));
                task->setTaskType(kFTTaskReceive);
                task->setStatus(kFTStatusFinished);
                task->FileInfo()->setFileSize(20480);
                m.msg->setFTTask(task);
            } else if (kind < 5) {
                m.msg = received(7);
                auto task = std::make_shared<CEIMFTTask>();
                task->setTaskID("f" + std::to_string(i));
                task->setTaskType(kFTTaskReceive);
                task->FileInfo()->setFileName("report" + std::to_string(i) + ".pdf");
                task->FileInfo()->setFileSize(123456);
                m.msg->setFTTask(task);
            } else if (kind < 6) {
                m.msg = received(6);
                auto place = std::make_shared<CEIMUserLocation_Msg>();
                place->setlongitude(114.1);
                place->setlatitude(22.3);
                place->settext(std::to_string(i) + " Harbour Road, Riverside District, Harbour City");
                place->setlocationType(1);
                m.msg->setlocation(place);
            } else {
                m.msg = received(0);
                const bool cjk = rng.below(2) == 0;
                const int length = 2 + rng.below(299);
                int written = 0;
                while (written < length) {
                    const int roll = rng.below(100);
                    if (roll < 3) {
                        m.typed += "[" + phraseOf(rng.below(kEmoticons)) + "]";
                        written += 1;
                    } else if (roll < 5) {
                        const std::string url = "http://intra.example/doc/" + std::to_string(rng.below(10000)) + " ";
                        m.typed += url;
                        written += static_cast<int>(url.size());
                    } else if (roll < 7) {
                        m.typed += "\n";
                        written += 1;
                    } else if (cjk) {
                        m.typed += bubblebench::kCjk[rng.below(26)];
                        written += 1;
                    } else {
                        const std::string word = std::string(bubblebench::kWords[rng.below(18)]) + " ";
                        m.typed += word;
                        written += static_cast<int>(word.size());
                    }
                }
                // As sent: phrases become codes (Face 1) and "/" is escaped.
                m.msg->setMsg(translate(m.typed, m.msg.get()));
            }
            out.push_back(std::move(m));
        }
        return out;
    }();
    return all;
}

void BM_Translate(benchmark::State& state)
{
    const auto& all = messages();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const Message& m : all) {
            if (const auto markup = translateWithMsg(m.msg->Msg(), *m.msg)) bytes += markup->size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}

// The least a translation does: find every emoticon code in every text, through the same
// alternation of all codes the translation uses.
void BM_CodePass(benchmark::State& state)
{
    const auto& all = messages();
    icu::UnicodeString pattern;
    for (int i = 0; i < kEmoticons; ++i) {
        if (i > 0) pattern += u'|';
        pattern += icu::UnicodeString::fromUTF8("/fs:" + std::to_string(i + 1) + "/");
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(pattern, 0, status));
    if (U_FAILURE(status)) {
        state.SkipWithError("pattern");
        return;
    }
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(status));
    for (auto _ : state) {
        std::size_t found = 0;
        for (const Message& m : all) {
            const icu::UnicodeString text = icu::UnicodeString::fromUTF8(m.msg->Msg());
            matcher->reset(text);
            while (matcher->find()) ++found;
        }
        benchmark::DoNotOptimize(found);
    }
}

double wholeRoad()
{
    double total = 0;
    for (const Message& m : messages()) {
        const auto markup = translateWithMsg(m.msg->Msg(), *m.msg);
        if (!markup) continue;
        auto doc = CSText::textFromXHTMLlineBreaksURLs(*markup, true, false);
        if (!doc) continue;
        doc->setFont(kFont);
        doc->setWidth(kWidth);
        total += doc->height() + doc->maxLineWidth();
    }
    return total;
}

// The whole road with the measuring caches as a screen showing bubbles has them.
void BM_WholeRoad(benchmark::State& state)
{
    (void)wholeRoad();
    for (auto _ : state) benchmark::DoNotOptimize(wholeRoad());
}

// The whole road with every measuring cache emptied first, as for the first bubbles shown.
void BM_WholeRoadFirstPass(benchmark::State& state)
{
    (void)messages();
    for (auto _ : state) {
        state.PauseTiming();
        bubblebench::emptyCaches();
        state.ResumeTiming();
        benchmark::DoNotOptimize(wholeRoad());
    }
}

void BM_RawPango(benchmark::State& state)
{
    const auto& all = messages();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bubblebench::rawPangoLayout(
            all, kFont, kWidth, [](const Message& m) { return m.typed.empty() ? nullptr : &m.typed; }));
    }
}

BENCHMARK(BM_Translate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodePass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRoadFirstPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPango)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    runReportingBothClocks(&argc, argv, [](const auto& of, const char* clock) {
        const double translation = of("BM_Translate");
        const double pass = of("BM_CodePass");
        const double road = of("BM_WholeRoad");
        const double first = of("BM_WholeRoadFirstPass");
        const double raw = of("BM_RawPango");
        if (translation > 0 && pass > 0) {
            std::printf("%s: translation %.2f ms, code pass %.2f ms: %.2f x (target <= 3)\n", clock,
                        translation * 1000, pass * 1000, translation / pass);
        }
        if (road > 0 && first > 0 && raw > 0) {
            std::printf("%s: whole road %.1f ms (first pass %.1f ms), raw Pango %.1f ms: %.2f x (first pass %.2f x)\n",
                        clock, road * 1000, first * 1000, raw * 1000, road / raw, first / raw);
        }
    });
    std::filesystem::remove_all(bundleDir());
    benchmark::Shutdown();
    return 0;
}
