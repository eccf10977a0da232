// Cost of recording a voice clip through the recorder against the codec alone.
//
// 60 s of generated speech-like 8 kHz PCM (voiced bursts of a few harmonics with a moving pitch
// and pauses of quiet noise). BM_Recorder records it through AMRRecorder from the null backend
// under the manual clock: 0.5 s buffers through the input queue, 320-byte pieces, each frame
// appended to the clip file. BM_DirectEncode calls Encoder_Interface_Encode on the same 3000
// frames into memory and writes the file once. The program prints both times and their ratio
// (recorder / direct; the target is at most 1.2).
//
//   build-rel/bench/kv_bench_amr
#include <benchmark/benchmark.h>

#include <opencore-amrnb/interf_enc.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "MediaCodec/AMRFormat.h"
#include "MediaCodec/AMRRecorder.h"
#include "bench/RatioReporter.h"
#include "platform/audio/NullBackend.h"
#include "platform/audio/Session.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"

namespace {

constexpr int kSeconds = 60;
constexpr std::size_t kSamples = 8000 * kSeconds;

const std::vector<std::int16_t>& speech()
{
    static const std::vector<std::int16_t> samples = [] {
        std::vector<std::int16_t> s(kSamples);
        std::uint32_t noise = 12345;
        double phase = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const double t = double(i) / 8000.0;
            const bool voiced = std::fmod(t, 0.9) < 0.6;                 // syllables and pauses
            const double pitch = 120 + 40 * std::sin(2 * M_PI * 0.7 * t);
            phase += 2 * M_PI * pitch / 8000.0;
            double v = 0;
            for (int h = 1; h <= 5; ++h) v += std::sin(h * phase) / h;
            noise = noise * 1664525u + 1013904223u;
            const double hiss = (double(noise >> 16) / 65536.0 - 0.5) * 300;
            s[i] = static_cast<std::int16_t>(std::lround((voiced ? 6000 * v : 0) + hiss));
        }
        return s;
    }();
    return samples;
}

const std::filesystem::path& clipPath()
{
    static const std::filesystem::path path = std::filesystem::temp_directory_path() / "kv_bench_amr.amr";
    return path;
}

void BM_Recorder(benchmark::State& state)
{
    auto clock = std::make_shared<dispatch::ManualClock>(0.0);
    dispatch::ScopedClock scope(clock);
    audio::NullBackend::Options options;
    auto position = std::make_shared<std::size_t>(0);
    options.source = [position](std::int16_t* out, std::size_t count) {
        const auto& s = speech();
        for (std::size_t i = 0; i < count; ++i) out[i] = *position < s.size() ? s[(*position)++] : 0;
    };
    audio::Session::shared().setBackend(std::make_shared<audio::NullBackend>(options));
    auto recorder = AMRRecorder::make();
    for (auto _ : state) {
        *position = 0;
        if (!recorder->startRecordingWithAMRFilePath(clipPath().string())) {
            state.SkipWithError("the recorder did not start");
            break;
        }
        clock->advance(kSeconds);
        while (dispatch::drainMain() > 0) {
        }
        (void)recorder->stopRecording();
    }
    if (std::filesystem::file_size(clipPath()) != 6 + 3000 * 13) state.SkipWithError("the clip is not 3000 frames");
    audio::Session::shared().reset();
}

void BM_DirectEncode(benchmark::State& state)
{
    const auto& s = speech();
    for (auto _ : state) {
        void* encoder = Encoder_Interface_init(0);
        std::vector<unsigned char> clip(kAMRMagic.begin(), kAMRMagic.end());
        clip.reserve(6 + 3000 * 13);
        unsigned char out[64];
        for (std::size_t i = 0; i < s.size(); i += kAMRFrameSamples) {
            const int n = Encoder_Interface_Encode(encoder, MR475, s.data() + i, out, 0);
            clip.insert(clip.end(), out, out + n);
        }
        Encoder_Interface_exit(encoder);
        std::FILE* file = std::fopen(clipPath().c_str(), "wb");
        std::fwrite(clip.data(), 1, clip.size(), file);
        std::fclose(file);
    }
}

BENCHMARK(BM_Recorder)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DirectEncode)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    const int result = runAndCompare(argc, argv, "BM_Recorder", "BM_DirectEncode", [](double recorder, double direct) {
        std::printf("60 s recorded through AMRRecorder %.1f ms, codec alone %.1f ms, ratio %.2f (target <= 1.2)\n",
                    recorder * 1e3, direct * 1e3, recorder / direct);
    });
    std::filesystem::remove(clipPath());
    return result;
}
