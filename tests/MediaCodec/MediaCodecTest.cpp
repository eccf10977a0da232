/*
 * Tests the MediaCodec component through its public calls: a request to record or play goes in,
 * the manual clock moves on, and the delegate calls, files and session state that result are
 * compared. The fixture builds an unshared codec on a null backend and gives it one log as both
 * delegates, so the order between recording and playing calls shows too. Advancing the clock lets
 * audio and delayed starts happen, and draining it lets queued work run, so checks follow one or
 * the other. The last tests build their own setup for signal levels, absent devices and the shared
 * instance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "MediaCodec/MediaCodec.h"
#include "platform/audio/NullBackend.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "tests/MediaCodec/VoiceTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/audio/AudioTestSupport.h"

namespace {

// Writes every delegate call to one log; repeated calls in a row show as "name×N".
struct Recorder : MediaCodecDelegate, MediaCodecPlayDelegate {
    std::vector<std::string> calls;
    // Levels stay out of `calls`, where they would fall between the time ticks and break up their
    // runs.
    std::vector<float> meters;
    std::vector<float> times;
    void log(const std::string& name)
    {
        // Only the newest entry can grow, so a run ends when another name comes. Three ticks in a
        // row go "time", "time×2", "time×3"; the sign takes two bytes in UTF-8, hence the offset
        // of 2 before the number is parsed.
        if (!calls.empty()) {
            std::string& last = calls.back();
            const auto mark = last.find("×");
            const std::string base = mark == std::string::npos ? last : last.substr(0, mark);
            if (base == name) {
                const int n = mark == std::string::npos ? 1 : std::stoi(last.substr(mark + 2));
                last = name + "×" + std::to_string(n + 1);
                return;
            }
        }
        calls.push_back(name);
    }
    void audioSessionRouteHasChanged() override { log("routeChanged"); }
    void didStartRecord() override { log("didStartRecord"); }
    void recordWithMeter(float level) override { meters.push_back(level); }
    void recordWithTime(float seconds) override
    {
        times.push_back(seconds);
        log("time");
    }
    void didStartRecordOutsideLimitsTime() override { log("outsideLimits"); }
    void recordTimeTooLong() override { log("tooLong"); }
    void recordTimeTooShort() override { log("tooShort"); }
    void didFinishRecord(const std::string& path) override { log("didFinishRecord " + std::filesystem::path(path).filename().string()); }
    void didStartPlaying() override { log("didStartPlaying"); }
    void didFinishPlaying() override { log("didFinishPlaying"); }
};

// One component on the null backend under the manual clock, with a clip to play ready. Public,
// so that the scripted steps of a timeline can reach it.
class MediaCodecTest : public ::testing::Test {
public:
    explicit MediaCodecTest(audio::NullBackend::Options options = {})
    {
        // The backend has to be in place before the codec is made, or the codec would come up on
        // whatever an earlier test left in the shared session.
        backend_ = std::make_shared<audio::NullBackend>(options);
        audio::Session::shared().setBackend(backend_);
        codec_ = MediaCodec::makeUnshared();
        codec_->setDelegate(&log_);
        codec_->setPlayDelegate(&log_);
        codec_->setAmrFolderPath(dir_.path().string());
        kvtest::writeBytes(clip_, kvtest::encodeClip(kvtest::tone(1.0)));
    }
    ~MediaCodecTest() override
    {
        // The codec goes first, then work still queued runs while log_ and the other members
        // exist; they are destroyed only after this body, log_ before the rest.
        codec_.reset();
        clock_.drain();
    }

    bool recorded(const char* name) const { return std::filesystem::exists(dir_ / name); }

    kvtest::ManualAudioClock clock_;
    kvtest::TempDir dir_;
    std::filesystem::path clip_ = dir_ / "clip.amr";
    std::shared_ptr<audio::NullBackend> backend_;
    std::shared_ptr<MediaCodec> codec_;
    Recorder log_;
};

TEST_F(MediaCodecTest, ScriptedTimelinesGiveTheirCallbacksAndFiles)
{
    // Time passes before the action, so each `advance` counts from the step before; an empty
    // action only lets time pass.
    struct Step { double advance; std::function<void(MediaCodecTest&)> action; };
    auto record = [](MediaCodecTest& t) { t.codec_->startRecordWithFileName("voice"); };
    auto stopRecord = [](MediaCodecTest& t) { t.codec_->stopRecord(); };
    auto play = [](MediaCodecTest& t) { t.codec_->playWithPath(t.clip_.string()); };
    auto stopPlay = [](MediaCodecTest& t) { t.codec_->stopPlaying(); };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> calls;
        std::uintmax_t voiceBytes;   // size of voice.amr left behind, 0: none
    };
    // Sizes follow from whole buffers of 25 frames, 0.5 s or 325 bytes each, after the 6-byte
    // magic. A stop at 3.4 s leaves six of them, 150 frames or 1956 bytes. When recording is
    // requested during playback and stopped 3.0 s later, only five fit, 125 frames, because
    // recording starts a little after the request. Left alone, it ends at 3000 frames, one minute,
    // after 2 + 58 time ticks.
    const std::vector<Case> cases = {
        {"stopped before the start: only too short, no file",
         {{0, record}, {0.1, stopRecord}, {1.0, {}}}, {"tooShort"}, 0},
        {"stopped after 1.5 s: too short, file deleted",
         {{0, record}, {1.5, stopRecord}, {1.0, {}}}, {"didStartRecord", "time", "tooShort"}, 0},
        {"stopped after 3 s: the clip stays",
         {{0, record}, {3.4, stopRecord}}, {"didStartRecord", "time×2", "outsideLimits", "time", "didFinishRecord voice.amr"},
         6 + 150 * 13},
        {"left running: stopped at the maximum",
         {{0, record}, {62.0, {}}}, {"didStartRecord", "time×2", "outsideLimits", "time×58", "didFinishRecord voice.amr", "tooLong"},
         6 + 3000 * 13},
        {"play while recording: the recording ends and playing starts at once",
         {{0, record}, {3.4, play}}, {"didStartRecord", "time×2", "outsideLimits", "time", "didFinishRecord voice.amr", "didStartPlaying"},
         6 + 150 * 13},
        {"a clip plays to its end",
         {{0, play}, {3.0, {}}}, {"didStartPlaying", "didFinishPlaying"}, 0},
        {"stop within 0.2 s of the play request: nothing plays",
         {{0, play}, {0.1, stopPlay}, {2.0, {}}}, {}, 0},
        {"stop after the delayed start but within 0.25 s: playing stops",
         {{0, play}, {0.22, stopPlay}, {2.0, {}}}, {"didStartPlaying", "didFinishPlaying"}, 0},
        {"recording while playing stops the playback first",
         {{0, play}, {0.5, record}, {3.0, stopRecord}}, {"didStartPlaying", "didFinishPlaying", "didStartRecord", "time×2", "outsideLimits", "didFinishRecord voice.amr"},
         6 + 125 * 13},
        {"entering the background ends a recording",
         {{0, record}, {3.4, [](MediaCodecTest&) {
              ns::NotificationCenter::defaultCenter().postNotificationName(ui::Application::kDidEnterBackgroundNotification);
          }}},
         {"didStartRecord", "time×2", "outsideLimits", "time", "didFinishRecord voice.amr"}, 6 + 150 * 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one codec and folder, so an earlier log or voice.amr would otherwise be
        // counted for the next case.
        log_.calls.clear();
        std::filesystem::remove(dir_ / "voice.amr");
        for (const Step& step : c.steps) {
            clock_.advance(step.advance);
            if (step.action) step.action(*this);
            clock_.drain();
        }
        // Gives late callbacks time to arrive, yet is shorter than the 1 s clip: in the
        // play-while-recording case the log must still end with didStartPlaying.
        clock_.advance(0.5);
        EXPECT_EQ(log_.calls, c.calls);
        EXPECT_EQ(recorded("voice.amr") ? std::filesystem::file_size(dir_ / "voice.amr") : 0u, c.voiceBytes);
        // Whatever happened, the component is back at rest.
        codec_->stopPlaying();
        codec_->stopRecord();
        clock_.advance(5.0);
        EXPECT_FALSE(codec_->isRecording());
        EXPECT_FALSE(codec_->isPlaying());
        EXPECT_FALSE(codec_->audioSessionIsActive());
        codec_->setDelegate(&log_);
    }
}

TEST_F(MediaCodecTest, TheLastTimeTickReachesTheMaximum)
{
    codec_->startRecordWithFileName("long");
    clock_.advance(62.0);
    ASSERT_EQ(log_.times.size(), 60u);
    EXPECT_GE(log_.times.back(), 59.999f);
    EXPECT_EQ(MediaCodec::calculatePlayTime((dir_ / "long.amr").string()), 60);
}

TEST_F(MediaCodecTest, AnInterruptionWhilePlayingEndsItForThePlayDelegate)
{
    codec_->playWithPath(clip_.string());
    clock_.advance(0.5);
    // The 1 s clip is still playing at 0.5 s, so the finish call must come from the interruption
    // and not from the end of the clip.
    backend_->beginInterruption();
    clock_.drain();
    EXPECT_TRUE(codec_->playbackWasInterrupted());
    EXPECT_EQ(log_.calls, (std::vector<std::string>{"didStartPlaying", "didFinishPlaying"}));
    backend_->endInterruption();
    clock_.drain();
    EXPECT_FALSE(codec_->playbackWasInterrupted());
}

TEST_F(MediaCodecTest, AnInterruptionWhileRecordingStopsIt)
{
    codec_->startRecordWithFileName("voice");
    clock_.advance(3.0);
    backend_->beginInterruption();
    clock_.drain();
    EXPECT_FALSE(codec_->isRecording());
    EXPECT_EQ(log_.calls.back(), "didFinishRecord voice.amr");
}

TEST_F(MediaCodecTest, AHeadsetRemovesTheLoudspeakerOverrideAndUnpluggingRestoresIt)
{
    auto& session = audio::Session::shared();
    EXPECT_EQ(session.outputRouteOverride(), audio::RouteOverride::Speaker);
    backend_->changeRoute("Headset Microphone", audio::RouteChangeReason::NewDeviceAvailable);
    clock_.drain();
    EXPECT_EQ(session.outputRouteOverride(), audio::RouteOverride::None);
    backend_->changeRoute("Speaker", audio::RouteChangeReason::OldDeviceUnavailable);
    clock_.drain();
    EXPECT_EQ(session.outputRouteOverride(), audio::RouteOverride::Speaker);
    // A headphone name with the reason Unknown must neither change the override nor reach the
    // delegate, which is why the log stays at two calls.
    backend_->changeRoute("HEADPHONES", audio::RouteChangeReason::Unknown);   // not a device change
    clock_.drain();
    EXPECT_EQ(session.outputRouteOverride(), audio::RouteOverride::Speaker);
    EXPECT_EQ(log_.calls, (std::vector<std::string>{"routeChanged×2"}));
}

TEST_F(MediaCodecTest, ThePlayerRefusesPathsThatAreNotAmrClips)
{
    // The bytes are those of the good clip, so the refusal can only come from the extension, while
    // the capital CLIP.AMR below must be accepted.
    kvtest::writeBytes(dir_ / "clip.wav", kvtest::readBytes(clip_));
    kvtest::writeBytes(dir_ / "CLIP.AMR", kvtest::readBytes(clip_));
    for (const char* name : {"clip.wav", "missing.amr"}) {
        SCOPED_TRACE(name);
        codec_->playWithPath((dir_ / name).string());
        clock_.advance(0.5);
        EXPECT_FALSE(codec_->isPlaying());
    }
    codec_->playWithPath((dir_ / "CLIP.AMR").string());
    // This lies past the 0.2 s start delay and before the end of the 1 s clip, so isPlaying can be
    // true.
    clock_.advance(0.5);
    EXPECT_TRUE(codec_->isPlaying());
}

TEST_F(MediaCodecTest, RecordingNeedsAFolderAndAPlainName)
{
    codec_->setAmrFolderPath("");
    codec_->startRecordWithFileName("voice");
    clock_.advance(1.0);
    EXPECT_FALSE(codec_->isRecording());
    codec_->setAmrFolderPath(dir_.path().string());
    // Joined to the folder, this name would put voice.amr in its parent, where the last check
    // looks for it.
    codec_->startRecordWithFileName("../voice");
    clock_.advance(1.0);
    EXPECT_FALSE(codec_->isRecording());
    EXPECT_FALSE(std::filesystem::exists(dir_.path().parent_path() / "voice.amr"));
}

// The level callbacks for speech at -60, -55 and -10 dB.
TEST(MediaCodecLevel, MetersScaleFromMinus55To0AndMinus10To1)
{
    for (const double decibels : {-60.0, -55.0, -10.0}) {
        SCOPED_TRACE(decibels);
        kvtest::ManualAudioClock clock;
        kvtest::TempDir dir;
        // Full scale is 32768, so -60 dB gives 33, -55 dB gives 58 and -10 dB gives 10362.
        const auto amplitude = static_cast<std::int16_t>(std::lround(32768 * std::pow(10, decibels / 20)));
        audio::NullBackend::Options options;
        auto phase = std::make_shared<int>(0);
        options.source = [amplitude, phase](std::int16_t* out, std::size_t n) {
            // A square wave that flips sign every 5 samples: its peak and its RMS both equal the
            // amplitude, so the expected level does not depend on which of them is metered. The
            // counter is shared so that the wave runs on across buffers.
            for (std::size_t i = 0; i < n; ++i) out[i] = ((*phase)++ / 5) % 2 ? amplitude : std::int16_t(-amplitude);
        };
        audio::Session::shared().setBackend(std::make_shared<audio::NullBackend>(options));
        auto codec = MediaCodec::makeUnshared();
        Recorder log;
        codec->setDelegate(&log);
        codec->setAmrFolderPath(dir.path().string());
        codec->startRecordWithFileName("level");
        clock.advance(1.25);
        codec->stopRecord();
        ASSERT_GE(log.meters.size(), 9u);
        // The scale is 0 at -55 dB and 1 at -10 dB; -60 dB lies below it and must be held at 0,
        // not go negative.
        const float expected = decibels <= -55 ? 0.0f : 1.0f;
        for (float level : log.meters) EXPECT_NEAR(level, expected, 0.01);
    }
}

TEST(MediaCodecWithoutAudio, StartsUpAndRecordsNothing)
{
    kvtest::ManualAudioClock clock;
    kvtest::TempDir dir;
    audio::NullBackend::Options options;
    // With neither device the codec must still be made, and the requests must come to nothing: the
    // empty log shows that not even tooShort is reported for the stop.
    options.hasInput = options.hasOutput = false;
    audio::Session::shared().setBackend(std::make_shared<audio::NullBackend>(options));
    auto codec = MediaCodec::makeUnshared();
    ASSERT_TRUE(codec);
    EXPECT_FALSE(codec->recorderIsAvailable());
    Recorder log;
    codec->setDelegate(&log);
    codec->setAmrFolderPath(dir.path().string());
    codec->startRecordWithFileName("nothing");
    clock.advance(3.0);
    codec->stopRecord();
    codec->playWithPath((dir / "nothing.amr").string());
    clock.advance(1.0);
    EXPECT_FALSE(codec->isRecording());
    EXPECT_FALSE(codec->isPlaying());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_TRUE(log.calls.empty());
}

TEST(MediaCodecShared, OneInstanceWhoeverAsksFirst)
{
    kvtest::ManualAudioClock clock;
    audio::Session::shared().setBackend(std::make_shared<audio::NullBackend>());
    std::shared_ptr<MediaCodec> seen[4];
    std::vector<std::thread> threads;
    // Each thread writes only its own slot and all are joined before the slots are read, so the
    // test needs no lock.
    for (auto& s : seen) threads.emplace_back([&s] { s = MediaCodec::sharedInstance(); });
    for (auto& t : threads) t.join();
    for (const auto& s : seen) EXPECT_EQ(s, MediaCodec::sharedInstance());
    EXPECT_NE(MediaCodec::makeUnshared(), MediaCodec::sharedInstance());
}

}  // namespace
