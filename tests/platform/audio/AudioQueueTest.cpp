/*
 * Drives the input and output queues over a simulated backend whose sources and sinks are lambdas,
 * with time moving only when the test advances a clock. Each test makes a queue with a callback,
 * allocates and enqueues buffers if it needs any, starts the queue, advances the clock and then
 * checks what reached the callback or the sink. The arithmetic throughout is 16-bit samples at
 * 8000 a second, so 8000 bytes last half a second. Locals captured by reference are declared
 * before the backend or queue that uses them, so that they outlive it.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "platform/audio/InputQueue.h"
#include "platform/audio/NullBackend.h"
#include "platform/audio/OutputQueue.h"
#include "tests/support/audio/AudioTestSupport.h"

namespace {

// A source that counts up, so that lost, repeated or reordered samples show.
audio::NullBackend::Options countingSource(std::int16_t& next)
{
    // The source holds a reference to the caller's counter, so the counter must outlive the
    // backend that runs it.
    audio::NullBackend::Options options;
    options.source = [&next](std::int16_t* out, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) out[i] = next++;
    };
    return options;
}

class AudioQueueTest : public ::testing::Test {
protected:
    kvtest::ManualAudioClock clock_;
};

TEST_F(AudioQueueTest, InputFillsBuffersInOrderAndLosesNothingWhenTheClockJumps)
{
    std::int16_t next = 0;
    auto backend = std::make_shared<audio::NullBackend>(countingSource(next));
    std::vector<std::int16_t> received;
    // Declared apart from its assignment because the callback captures it by reference in order to
    // enqueue the buffer again. It is still null while make runs.
    std::shared_ptr<audio::InputQueue> queue;
    int status = -100;
    queue = audio::InputQueue::make(backend, [&](audio::Buffer& b) {
        const auto* s = reinterpret_cast<const std::int16_t*>(b.audioData.data());
        // The size is in bytes and a sample takes two, so a full 8000-byte buffer adds 4000
        // samples.
        received.insert(received.end(), s, s + b.audioDataByteSize / 2);
        // A buffer delivered because the queue is stopping must not go back in, so only a running
        // queue gets it again.
        if (queue->isRunning()) {
            ASSERT_EQ(queue->enqueueBuffer(&b), audio::kOk);
        }
    }, status);
    ASSERT_EQ(status, audio::kOk);
    for (int i = 0; i < 3; ++i) {
        audio::Buffer* b = nullptr;
        // Three buffers hold 1.5 seconds in all, so the ten seconds below only fit if each one
        // goes round several times through the callback.
        ASSERT_EQ(queue->allocateBuffer(8000, &b), audio::kOk);
        ASSERT_EQ(queue->enqueueBuffer(b), audio::kOk);
        EXPECT_EQ(queue->enqueueBuffer(b), audio::kInvalidBuffer);   // already enqueued
    }
    ASSERT_EQ(queue->start(), audio::kOk);

    // Ten seconds at once: only three buffers are out, yet every sample arrives once, in order.
    clock_.advance(10.0, 10.0);
    double sampleTime = 0;
    ASSERT_EQ(queue->currentTime(sampleTime), audio::kOk);
    // Ten seconds at 8000 samples a second give 80000. The tolerance of one sample allows for
    // rounding.
    EXPECT_NEAR(sampleTime, 80000, 1);
    // 0.2 seconds add 1600 samples, too few to fill a 4000-sample buffer, so stop has a partly
    // filled one to drop and the total stays at 80000.
    clock_.advance(0.2);
    ASSERT_EQ(queue->stop(), audio::kOk);
    // Stop hands over the full buffers and drops the partly filled one.
    ASSERT_EQ(received.size(), 80000u);
    // The count passes 32767, so the index is narrowed to wrap just as the source's counter does:
    // index 32768 is expected as -32768.
    for (std::size_t i = 0; i < received.size(); ++i) ASSERT_EQ(received[i], static_cast<std::int16_t>(i)) << i;
    EXPECT_EQ(queue->currentTime(sampleTime), audio::kNotRunning);
}

TEST_F(AudioQueueTest, OutputPlaysEachBufferToItsSizeAtTheVolumeAndReturnsItOnce)
{
    std::vector<std::int16_t> played;
    audio::NullBackend::Options options;
    options.sink = [&](const std::int16_t* s, std::size_t n) { played.insert(played.end(), s, s + n); };
    auto backend = std::make_shared<audio::NullBackend>(options);
    std::vector<audio::Buffer*> returned;
    int status = -100;
    auto queue = audio::OutputQueue::make(backend, [&](audio::Buffer& b) { returned.push_back(&b); }, status);
    ASSERT_TRUE(queue);
    std::vector<audio::Buffer*> buffers(2);
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        // 800 bytes make room for 400 samples.
        ASSERT_EQ(queue->allocateBuffer(800, &buffers[i]), audio::kOk);
        auto* s = reinterpret_cast<std::int16_t*>(buffers[i]->audioData.data());
        // The buffers get separate ranges, 1000 to 1399 and 2000 to 2399, so a played sample tells
        // which buffer it came from and where it stood.
        std::iota(s, s + 400, std::int16_t(1000 * (i + 1)));
        buffers[i]->audioDataByteSize = i == 0 ? 800 : 200;   // the second only partly
        ASSERT_EQ(queue->enqueueBuffer(buffers[i]), audio::kOk);
    }
    // A volume above full scale is refused. The halved samples below show that the valid setting
    // after it is the one in force.
    EXPECT_EQ(queue->setVolume(1.5f), audio::kBadParameter);
    ASSERT_EQ(queue->setVolume(0.5f), audio::kOk);
    ASSERT_EQ(queue->start(), audio::kOk);
    clock_.advance(1.0);
    // 400 samples from the first buffer and 100 from the second. The one second advanced has room
    // for 8000, so neither the unused tail of the second buffer nor idle time may reach the sink.
    ASSERT_EQ(played.size(), 500u);
    EXPECT_EQ(played[0], 500);
    EXPECT_EQ(played[399], 700);    // (1000 + 399) / 2, rounded half away from zero
    // The second buffer's first sample, 2000 at half volume, follows the first buffer without a
    // gap.
    EXPECT_EQ(played[400], 1000);
    // Comparing the pointers checks order and count together: a buffer returned twice or out of
    // turn would make the lists differ.
    EXPECT_EQ(returned, buffers);
    ASSERT_EQ(queue->stop(), audio::kOk);
}

TEST_F(AudioQueueTest, StoppedOutputDropsWhatWasNotPlayedAndCallsNothingBack)
{
    auto backend = std::make_shared<audio::NullBackend>();
    int calls = 0;
    int status = -100;
    auto queue = audio::OutputQueue::make(backend, [&](audio::Buffer&) { ++calls; }, status);
    audio::Buffer* b = nullptr;
    ASSERT_EQ(queue->allocateBuffer(8000, &b), audio::kOk);
    b->audioDataByteSize = 8000;
    ASSERT_EQ(queue->enqueueBuffer(b), audio::kOk);
    ASSERT_EQ(queue->start(), audio::kOk);
    // Only 0.2 of the buffer's 0.5 seconds are played, so stop finds it unfinished.
    clock_.advance(0.2);
    ASSERT_EQ(queue->stop(), audio::kOk);
    // Time runs on well past the point where the buffer would have ended, so that a late callback
    // would be counted.
    clock_.advance(1.0);
    EXPECT_EQ(calls, 0);
    // The buffer is free again for the next start.
    EXPECT_EQ(queue->enqueueBuffer(b), audio::kOk);
}

TEST_F(AudioQueueTest, LevelMeterReadsTheAveragePowerOfTheLastTenthOfASecond)
{
    for (const double decibels : {-60.0, -30.0, -10.0, 0.0}) {
        SCOPED_TRACE(decibels);
        // A square wave's RMS is its amplitude whatever window the meter looks at.
        const auto amplitude = static_cast<std::int16_t>(std::min(32767L, std::lround(32768 * std::pow(10, decibels / 20))));
        audio::NullBackend::Options options;
        // Copies of the source share one phase through the pointer, so the wave continues unbroken
        // whichever copy is called.
        auto phase = std::make_shared<int>(0);
        options.source = [amplitude, phase](std::int16_t* out, std::size_t n) {
            // Four samples low, then four high: phases 0 to 3 give the negative amplitude and 4 to
            // 7 the positive one.
            for (std::size_t i = 0; i < n; ++i) out[i] = ((*phase)++ / 4) % 2 ? amplitude : std::int16_t(-amplitude);
        };
        int status = -100;
        // No buffer is ever enqueued here, so the meter has to work from the captured samples and
        // not from delivered buffers.
        auto queue = audio::InputQueue::make(std::make_shared<audio::NullBackend>(options), [](audio::Buffer&) {}, status);
        float level = 0;
        // Metering is off at this point too, but not running is the error reported first.
        EXPECT_EQ(queue->averagePower(level), audio::kNotRunning);
        ASSERT_EQ(queue->start(), audio::kOk);
        EXPECT_EQ(queue->averagePower(level), audio::kMeteringDisabled);
        ASSERT_EQ(queue->setLevelMeteringEnabled(true), audio::kOk);
        clock_.advance(0.3);
        ASSERT_EQ(queue->averagePower(level), audio::kOk);
        // The tolerance covers rounding to whole samples: -60 dB is 32.768, rounded to 33, which
        // reads as about -59.94 dB. At 0 dB the amplitude is capped at 32767, as 32768 does not
        // fit.
        EXPECT_NEAR(level, decibels, 0.1);
        ASSERT_EQ(queue->stop(), audio::kOk);
    }
}

TEST_F(AudioQueueTest, ABackendWithoutDevicesGivesNoQueues)
{
    audio::NullBackend::Options options;
    // With no device the queue is refused when it is made, before any start.
    options.hasInput = options.hasOutput = false;
    auto backend = std::make_shared<audio::NullBackend>(options);
    int status = 0;
    EXPECT_FALSE(audio::InputQueue::make(backend, [](audio::Buffer&) {}, status));
    EXPECT_EQ(status, audio::kNoDevice);
    EXPECT_FALSE(audio::OutputQueue::make(backend, [](audio::Buffer&) {}, status));
    EXPECT_EQ(status, audio::kNoDevice);
}

}  // namespace
