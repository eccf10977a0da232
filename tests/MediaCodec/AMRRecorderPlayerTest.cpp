/*
 * Drives the recorder and the player directly, below MediaCodec, under a manually advanced clock.
 * Each test installs a backend in the shared audio session before it makes a recorder or player,
 * starts that on a path in a temporary folder and advances time to let buffers flow. Results are
 * read from the clip file, the backend's output, the delegate and the queue notifications. Audio
 * moves in buffers of up to 25 frames, 0.5 s, and many of the chosen times and sizes depend on
 * that.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "MediaCodec/AMRFormat.h"
#include "MediaCodec/AMRPlayer.h"
#include "MediaCodec/AMRRecorder.h"
#include "MediaCodec/AudioQueueNotifications.h"
#include "platform/audio/NullBackend.h"
#include "platform/audio/WavBackend.h"
#include "platform/audio/WavFile.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/MediaCodec/VoiceTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/audio/AudioTestSupport.h"

namespace {

struct CountingDelegate : AMRPlayerDelegate {
    int ends = 0;
    void playerSetAudioSessionActiveFalse() override { ++ends; }
};

// Counts the queue notifications while alive.
struct NotificationCounter {
    // The object itself is the observer key and the callbacks capture its address, so it must stay
    // where it was built and unregister before it dies. The name is captured by value because the
    // loop variable is gone when a notification arrives.
    NotificationCounter()
    {
        for (const char* name : {kInputAudioQueueStarted, kInputAudioQueueStopped, kOutputAudioQueueStarted,
                                 kOutputAudioQueueStopped}) {
            ns::NotificationCenter::defaultCenter().addObserver(this, [this, name](const ns::Notification&) {
                heard.push_back(name);
            }, name);
        }
    }
    ~NotificationCounter() { ns::NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<std::string> heard;
};

class VoiceClipTest : public ::testing::Test {
protected:
    kvtest::ManualAudioClock clock_;
    kvtest::TempDir dir_;
};

TEST_F(VoiceClipTest, RoundTripThroughRecorderAndPlayerKeepsLengthEnergyAndSamples)
{
    const auto input = kvtest::tone(3.0, 440.0, 8000.0);
    ASSERT_TRUE(audio::writeWavFile(dir_ / "in.wav", input));
    audio::Session::shared().setBackend(std::make_shared<audio::WavBackend>(dir_ / "in.wav", dir_ / "out.wav"));
    NotificationCounter notes;

    auto recorder = AMRRecorder::make();
    ASSERT_TRUE(recorder->isUsable());
    const auto clip = dir_ / "clip.amr";
    ASSERT_TRUE(recorder->startRecordingWithAMRFilePath(clip.string()));
    EXPECT_FALSE(recorder->startRecordingWithAMRFilePath(clip.string()));   // already recording
    clock_.advance(3.0);
    EXPECT_NEAR(recorder->currentTime(), 3.0, 1e-6);
    clock_.advance(0.2);   // the tone has ended: a partly filled buffer is dropped at the stop
    ASSERT_TRUE(recorder->stopRecording());
    EXPECT_FALSE(recorder->stopRecording());

    const auto bytes = kvtest::readBytes(clip);
    // At 20 ms a frame, 3 s make 150 frames of 13 bytes after the 6-byte magic, 1956 bytes in all.
    // The extra 0.2 s is 10 frames, too few to fill a 25-frame buffer, so it adds nothing.
    ASSERT_EQ(bytes.size(), 6u + 150u * 13u);
    EXPECT_TRUE(std::equal(kAMRMagic.begin(), kAMRMagic.end(), bytes.begin()));
    for (std::size_t pos = 6; pos < bytes.size(); pos += 13) ASSERT_EQ(amrFrameType(bytes[pos]), 0) << pos;

    auto player = AMRPlayer::make();
    CountingDelegate delegate;
    player->setDelegate(&delegate);
    ASSERT_TRUE(player->startPlayingWithAMRFilePath(clip.string()));
    clock_.advance(5.0);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(delegate.ends, 1);

    const auto output = audio::readWavFile(dir_ / "out.wav");
    ASSERT_TRUE(output);
    // One frame, 160 samples, may be missing or extra. The energy bound is loose because the codec
    // is lossy; the comparison with decodeClip below is the exact one.
    EXPECT_NEAR(double(output->size()), double(input.size()), 160.0);
    EXPECT_NEAR(kvtest::energy(*output) / kvtest::energy(input), 1.0, 0.35);
    EXPECT_EQ(*output, kvtest::decodeClip(bytes));   // byte order and slicing as the codec's own
    EXPECT_EQ(notes.heard, (std::vector<std::string>{kInputAudioQueueStarted, kInputAudioQueueStopped,
                                                     kOutputAudioQueueStarted, kOutputAudioQueueStopped}));
}

TEST_F(VoiceClipTest, PlayerStopsOnceTheLastFilledBufferCameBack)
{
    audio::Session::shared().setBackend(std::make_shared<audio::NullBackend>());
    const auto clip = dir_ / "thirty.amr";
    kvtest::writeBytes(clip, kvtest::encodeClip(kvtest::tone(30 * 0.02)));   // 30 frames: 25 + 5 + none
    auto player = AMRPlayer::make();
    CountingDelegate delegate;
    player->setDelegate(&delegate);
    ASSERT_TRUE(player->startPlayingWithAMRFilePath(clip.string()));
    // The first buffer ends at 0.5 s and the second at 0.6 s, so 0.55 falls while the last one
    // plays and 0.65 after it has come back.
    clock_.advance(0.55);
    EXPECT_TRUE(player->isPlaying());   // the second buffer (5 frames, 0.1 s) is still out
    clock_.advance(0.1);
    EXPECT_FALSE(player->isPlaying());
    clock_.advance(2.0);
    EXPECT_EQ(delegate.ends, 1);
    EXPECT_FALSE(player->stopPlaying());
}

TEST_F(VoiceClipTest, PlayerRefusesWhatIsNotAClipAndPlaysNothing)
{
    std::size_t played = 0;
    audio::NullBackend::Options options;
    options.sink = [&](const std::int16_t*, std::size_t n) { played += n; };
    audio::Session::shared().setBackend(std::make_shared<audio::NullBackend>(options));
    auto other = kvtest::encodeClip(kvtest::tone(1.0));
    other[3] = 'W';   // "#!AWR\n"
    kvtest::writeBytes(dir_ / "other.amr", other);
    kvtest::writeBytes(dir_ / "short.amr", {0x23, 0x21});
    NotificationCounter notes;
    auto player = AMRPlayer::make();
    for (const char* name : {"other.amr", "short.amr", "missing.amr"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(player->startPlayingWithAMRFilePath((dir_ / name).string()));
        EXPECT_FALSE(player->isPlaying());
    }
    clock_.advance(1.0);
    EXPECT_EQ(played, 0u);
    EXPECT_TRUE(notes.heard.empty());
}

TEST_F(VoiceClipTest, PlayerDecodesAClipThatChangesModeFrameByFrame)
{
    std::vector<std::int16_t> played;
    audio::NullBackend::Options options;
    options.sink = [&](const std::int16_t* s, std::size_t n) { played.insert(played.end(), s, s + n); };
    audio::Session::shared().setBackend(std::make_shared<audio::NullBackend>(options));
    // 4.75 and 12.2 kbit/s frames in turn, and a no-data frame first.
    auto bytes = kvtest::encodeClip(kvtest::tone(1.0, 300.0), {MR475, MR122});
    // The type sits above the three low bits, so 15 << 3 | 0x04 is 0x7C: a whole frame in one
    // byte, put right after the 6-byte magic.
    bytes.insert(bytes.begin() + 6, std::uint8_t(15 << 3 | 0x04));
    kvtest::writeBytes(dir_ / "mixed.amr", bytes);
    auto player = AMRPlayer::make();
    ASSERT_TRUE(player->startPlayingWithAMRFilePath((dir_ / "mixed.amr").string()));
    clock_.advance(3.0);
    EXPECT_FALSE(player->isPlaying());
    // One second gives 50 frames and the inserted one makes 51; the no-data frame also has to
    // produce its 160 samples, 8160 in total.
    EXPECT_EQ(played.size(), 51u * 160u);
    EXPECT_EQ(played, kvtest::decodeClip(bytes));
}

TEST_F(VoiceClipTest, AFailedWriteEndsTheRecordingLikeAStop)
{
    // A pipe whose reader goes away: the magic gets through, the frames after it do not.
    std::signal(SIGPIPE, SIG_IGN);
    const auto fifo = dir_ / "clip.amr";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reading end is opened first: with O_NONBLOCK a read-only open of a pipe returns at once,
    // while a blocking open for writing would wait until a reader exists.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    audio::Session::shared().setBackend(std::make_shared<audio::NullBackend>());
    NotificationCounter notes;
    auto recorder = AMRRecorder::make();
    ASSERT_TRUE(recorder->startRecordingWithAMRFilePath(fifo.string()));
    ::close(reader);
    // With no reader left and SIGPIPE ignored, a write fails with EPIPE instead of killing the
    // process. One second is enough for the first 0.5 s buffer to be written.
    clock_.advance(1.0);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(notes.heard, (std::vector<std::string>{kInputAudioQueueStarted, kInputAudioQueueStopped}));
    // The recorder is usable again afterwards.
    ASSERT_TRUE(recorder->startRecordingWithAMRFilePath((dir_ / "next.amr").string()));
    clock_.advance(0.6);
    EXPECT_TRUE(recorder->stopRecording());
    // 0.6 s holds one full buffer of 25 frames, so 331 bytes; the other 0.1 s is dropped at the
    // stop.
    EXPECT_EQ(kvtest::readBytes(dir_ / "next.amr").size(), 6u + 25u * 13u);
}

}  // namespace
