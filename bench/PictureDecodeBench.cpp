// What a hostile picture from a peer costs the decoder, against the same picture without the
// hostile part decoded the same way (gfx::Image::decode, the call a chat bubble makes).
//
// Pairs (each picture made once, in memory, by tests/support/HostilePictures.h):
//   Repeats1000: a 1000 x 1000 progressive JPEG whose last scan is repeated 3,000 times,
//                against the same picture with its ten scans only;
//   Repeats6000: a 6000 x 6000 progressive JPEG whose last scan is repeated 200 times, against
//                the same picture without the repeats;
//   Claims6000:  a JPEG of a few hundred bytes whose header claims 6000 x 6000 pixels, against
//                the honest 1000 x 1000 picture (what a picture of its size on the wire costs).
// Each hostile row should be refused (its "refused" counter is 1); the figure is its time over
// its baseline's (the target is at most 2), printed in wall and CPU time at the end.
//
//   build-release/bench/kv_bench_pictures
#include <benchmark/benchmark.h>

#include <cstdio>
#include <span>
#include <vector>

#include "bench/RatioReporter.h"
#include "platform/graphics/Image.h"
#include "tests/support/HostilePictures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Pictures {
    Bytes honest1000 = kvtest::progressiveJpeg(1000, 1000);
    Bytes repeats1000 = kvtest::withRepeatedLastScan(honest1000, 3000);
    Bytes honest6000 = kvtest::progressiveJpeg(6000, 6000);
    Bytes repeats6000 = kvtest::withRepeatedLastScan(honest6000, 200);
    Bytes claims6000 = kvtest::jpegClaiming(6000, 6000);
};

const Pictures& pictures()
{
    static const Pictures made;
    return made;
}

// Decodes one picture per iteration. The "refused" counter is 1 when the decoder refused it.
void decode(benchmark::State& state, const Bytes Pictures::*which, bool honest)
{
    const Bytes& bytes = pictures().*which;
    bool refused = false;
    for (auto _ : state) {
        gfx::ImageError error = gfx::ImageError::None;
        const gfx::Image image = gfx::Image::decode(std::span<const std::uint8_t>(bytes), &error);
        refused = image.isNull();
        if (refused && honest) {
            state.SkipWithError("the honest picture was refused");
            return;
        }
        benchmark::DoNotOptimize(image.pixelWidth());
    }
    state.counters["KB"] = static_cast<double>(bytes.size()) / 1024.0;
    state.counters["refused"] = refused ? 1 : 0;
}

void BM_Honest1000(benchmark::State& state) { decode(state, &Pictures::honest1000, true); }
void BM_Repeats1000(benchmark::State& state) { decode(state, &Pictures::repeats1000, false); }
void BM_Honest6000(benchmark::State& state) { decode(state, &Pictures::honest6000, true); }
void BM_Repeats6000(benchmark::State& state) { decode(state, &Pictures::repeats6000, false); }
void BM_Claims6000(benchmark::State& state) { decode(state, &Pictures::claims6000, false); }

BENCHMARK(BM_Honest1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repeats1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Honest6000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Repeats6000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Claims6000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    pictures();  // made before any timing
    runReportingBothClocks(&argc, argv, [](const auto& of, const char* clock) {
        const struct {
            const char* row;
            const char* path;
            const char* baseline;
        } pairs[] = {
            {"repeated scans, 1000 x 1000", "BM_Repeats1000", "BM_Honest1000"},
            {"repeated scans, 6000 x 6000", "BM_Repeats6000", "BM_Honest6000"},
            {"header claiming 6000 x 6000", "BM_Claims6000", "BM_Honest1000"},
        };
        for (const auto& p : pairs) {
            const double path = of(p.path), baseline = of(p.baseline);
            if (path > 0 && baseline > 0) {
                std::printf("%s (%s): %.2f ms against %.2f ms, ratio %.2f (target <= 2)\n", p.row, clock, path * 1e3,
                            baseline * 1e3, path / baseline);
            }
        }
    });
    benchmark::Shutdown();
    return 0;
}
