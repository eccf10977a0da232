#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/audio/InputQueue.h"
#include "platform/audio/OutputQueue.h"
#include "platform/audio/SdlBackend.h"
#include "platform/dispatch/Dispatch.h"
#include "tests/support/TestSupport.h"

namespace {

// The desktop backend, run headless on SDL's disk driver: what is played lands in a raw file,
// what is captured comes from one. Real time: the driver paces itself.
class SdlBackendTest : public ::testing::Test {
protected:
    SdlBackendTest()
    {
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", (dir_ / "out.raw").c_str(), 1);
        ::setenv("SDL_DISKAUDIOFILEIN", (dir_ / "in.raw").c_str(), 1);
    }
    ~SdlBackendTest() override { ::unsetenv("SDL_AUDIODRIVER"); }

    kvtest::TempDir dir_;
};

TEST_F(SdlBackendTest, PlaysAndCapturesThroughTheDiskDriver)
{
    std::vector<std::int16_t> pattern(800);
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::int16_t>(i * 37 - 9000);
    {
        std::ofstream in(dir_ / "in.raw", std::ios::binary);
        in.write(reinterpret_cast<const char*>(pattern.data()), static_cast<std::streamsize>(pattern.size() * 2));
    }
    auto backend = std::make_shared<audio::SdlBackend>();
    ASSERT_TRUE(backend->hasOutputDevice());
    ASSERT_TRUE(backend->hasInputDevice());
    EXPECT_FALSE(backend->currentRouteName().empty());

    int status = -100;
    bool played = false;
    auto out = audio::OutputQueue::make(backend, [&](audio::Buffer&) { played = true; }, status);
    ASSERT_TRUE(out);
    audio::Buffer* b = nullptr;
    ASSERT_EQ(out->allocateBuffer(1600, &b), audio::kOk);
    std::memcpy(b->audioData.data(), pattern.data(), 1600);
    b->audioDataByteSize = 1600;
    ASSERT_EQ(out->enqueueBuffer(b), audio::kOk);
    ASSERT_EQ(out->start(), audio::kOk);
    ASSERT_TRUE(dispatch::runMainUntil([&] { return played; }, 10.0));
    ASSERT_EQ(out->stop(), audio::kOk);
    // The disk driver writes silence while the device is open but not yet started (more of it
    // on a busy machine); the buffer played follows it whole.
    std::ifstream file(dir_ / "out.raw", std::ios::binary);
    std::vector<std::int16_t> written;
    for (std::int16_t sample = 0; file.read(reinterpret_cast<char*>(&sample), 2);) {
        if (!written.empty() || sample != 0) written.push_back(sample);
    }
    written.resize(std::min(written.size(), pattern.size()));
    EXPECT_EQ(written, pattern);

    std::vector<std::int16_t> captured;
    auto in = audio::InputQueue::make(backend, [&](audio::Buffer& buffer) {
        const auto* s = reinterpret_cast<const std::int16_t*>(buffer.audioData.data());
        captured.assign(s, s + buffer.audioDataByteSize / 2);
    }, status);
    ASSERT_TRUE(in);
    ASSERT_EQ(in->allocateBuffer(1600, &b), audio::kOk);
    ASSERT_EQ(in->enqueueBuffer(b), audio::kOk);
    ASSERT_EQ(in->start(), audio::kOk);
    ASSERT_TRUE(dispatch::runMainUntil([&] { return !captured.empty(); }, 10.0));
    ASSERT_EQ(in->stop(), audio::kOk);
    EXPECT_EQ(captured, pattern);
}

}  // namespace
