/*
 * Tests WAV reading and writing at the byte level, then a backend that captures from one WAV file
 * and plays into another. The format tests write a good file, inspect or alter its bytes and parse
 * the result. The backend test sends samples the whole way round: input file, input queue, memory,
 * output queue, output file. Its time comes from a manually advanced clock, so no real waiting is
 * involved.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/audio/InputQueue.h"
#include "platform/audio/OutputQueue.h"
#include "platform/audio/WavBackend.h"
#include "platform/audio/WavFile.h"
#include "tests/support/TestSupport.h"
#include "tests/support/audio/AudioTestSupport.h"

namespace {

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path)
{
    // A file that cannot be opened gives an empty vector, which the size check in the caller
    // catches.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WavFile, ReadsWhatItWroteLittleEndian)
{
    kvtest::TempDir dir;
    const std::vector<std::int16_t> samples = {0, 1, -1, 32767, -32768, 0x1234};
    ASSERT_TRUE(audio::writeWavFile(dir / "a.wav", samples));
    const auto bytes = fileBytes(dir / "a.wav");
    // A 44-byte header, then six samples of two bytes.
    ASSERT_EQ(bytes.size(), 44u + 12u);
    // The sixth sample, 0x1234, starts ten bytes into the data.
    EXPECT_EQ(bytes[44 + 10], 0x34);   // low byte first
    EXPECT_EQ(bytes[44 + 11], 0x12);
    EXPECT_EQ(audio::readWavFile(dir / "a.wav"), samples);
}

TEST(WavFile, RefusesFilesItCannotPlayAndKeepsWhatACutDataChunkHas)
{
    kvtest::TempDir dir;
    ASSERT_TRUE(audio::writeWavFile(dir / "a.wav", std::vector<std::int16_t>(100, 7)));
    const auto good = fileBytes(dir / "a.wav");
    // An empty samples value means that the parser must refuse the bytes. Otherwise it is the
    // number of samples to expect.
    struct Case { const char* what; std::vector<std::uint8_t> bytes; std::optional<std::size_t> samples; };
    // Returns a copy of the good file with one byte changed, so each case differs from a valid
    // file in a single place.
    auto with = [&](std::size_t offset, std::uint8_t value) {
        auto b = good;
        b[offset] = value;
        return b;
    };
    // The offsets are those of the 44-byte header. 19 and 43 are the high bytes of the
    // little-endian fmt and data sizes, so 0x7F there makes a size far beyond the file. Cutting 51
    // of the 244 bytes leaves 149 bytes of data: 74 whole samples, with the odd byte dropped.
    const Case cases[] = {
        {"empty", {}, std::nullopt},
        {"cut in the header", {good.begin(), good.begin() + 30}, std::nullopt},
        {"not RIFF", with(0, 'X'), std::nullopt},
        {"two channels", with(22, 2), std::nullopt},
        {"another rate", with(25, 0x2B), std::nullopt},
        {"8-bit", with(34, 8), std::nullopt},
        {"fmt size past the end", with(19, 0x7F), std::nullopt},
        {"data cut short", {good.begin(), good.end() - 51}, 74},
        {"data size past the end", with(43, 0x7F), 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = audio::parseWav(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(read.has_value(), c.samples.has_value());
        if (read) {
            EXPECT_EQ(read->size(), *c.samples);
        }
    }
}

TEST(WavBackend, CapturesTheInputFileAndWritesWhatWasPlayed)
{
    kvtest::ManualAudioClock clock;
    kvtest::TempDir dir;
    const auto input = kvtest::tone(1.0);
    ASSERT_TRUE(audio::writeWavFile(dir / "in.wav", input));
    auto backend = std::make_shared<audio::WavBackend>(dir / "in.wav", dir / "out.wav");

    // Capture one 0.5 s buffer, then play it back.
    std::vector<std::int16_t> captured;
    int status = -100;
    auto in = audio::InputQueue::make(backend, [&](audio::Buffer& b) {
        const auto* s = reinterpret_cast<const std::int16_t*>(b.audioData.data());
        captured.assign(s, s + b.audioDataByteSize / 2);
    }, status);
    audio::Buffer* b = nullptr;
    ASSERT_EQ(in->allocateBuffer(8000, &b), audio::kOk);
    ASSERT_EQ(in->enqueueBuffer(b), audio::kOk);
    ASSERT_EQ(in->start(), audio::kOk);
    // Longer than the buffer's 0.5 seconds, so it is sure to fill. It is not enqueued again, so
    // nothing overwrites the captured samples.
    clock.advance(0.6);
    ASSERT_EQ(in->stop(), audio::kOk);
    ASSERT_EQ(captured, std::vector<std::int16_t>(input.begin(), input.begin() + 4000));

    auto out = audio::OutputQueue::make(backend, [](audio::Buffer&) {}, status);
    ASSERT_EQ(out->allocateBuffer(8000, &b), audio::kOk);
    std::memcpy(b->audioData.data(), captured.data(), 8000);
    b->audioDataByteSize = 8000;
    ASSERT_EQ(out->enqueueBuffer(b), audio::kOk);
    ASSERT_EQ(out->start(), audio::kOk);
    clock.advance(1.0);
    ASSERT_EQ(out->stop(), audio::kOk);
    // The clock ran for a second but only half a second was queued, so equality also shows that
    // idle time adds no silence to the file.
    EXPECT_EQ(audio::readWavFile(dir / "out.wav"), captured);

    // A file of another format is no input device.
    std::ofstream(dir / "bad.wav") << "not a wav file";
    auto bad = std::make_shared<audio::WavBackend>(dir / "bad.wav", "");
    auto refused = audio::InputQueue::make(bad, [](audio::Buffer&) {}, status);
    // Unlike a backend without devices, this one does give a queue, and the unusable file shows up
    // only at start.
    EXPECT_EQ(refused->start(), audio::kDeviceFailed);
    EXPECT_FALSE(refused->isRunning());
}

}  // namespace
