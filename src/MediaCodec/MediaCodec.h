#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "MediaCodec/AMRPlayer.h"
#include "MediaCodec/MediaCodecDelegate.h"
#include "platform/foundation/Object.h"

class AMRRecorder;

namespace dispatch {
class Timer;
}

// The process's voice component: prepares the audio session (play and record; the
// loudspeaker unless a headset is plugged in), records voice clips through AMRRecorder and
// plays them through AMRPlayer, with a minimum and a maximum recording length, delayed starts
// (0.25 s for recording, 0.2 s for playing) that a quick stop cancels, level and time
// callbacks, and the play-time estimate of clip files.
//
// How a failure is contained: every failed audio-session or audio-queue call is logged with
// its reason ("init audio session error", "couldn't start audio queue", ...) and ends the
// operation quietly. A component made on a machine without sound exists, answers
// recorderIsAvailable() false and records and plays nothing. Nothing throws.
//
// Threads: everything except calculatePlayTime runs on the main thread: the session's
// listeners, the queues' callbacks, the delayed starts and the timers come there. The stops
// that must wait for a delayed start pump the main loop until it has run (it is already due
// then), never blocking it.
class MediaCodec : public ns::Object, public AMRPlayerDelegate {
public:
    // Notification names posted around the session's activation when another application's
    // audio plays (nothing in this system observes them).
    static constexpr const char* kOtherAppWillStopPlaying = "kOtherAppWillStopPlaying";
    static constexpr const char* kOtherAppDidStopPlaying = "kOtherAppDidStopPlaying";

    // The single instance, made on first use (thread-safe) and never destroyed.
    static std::shared_ptr<MediaCodec> sharedInstance();

    // A component of its own beside the shared one, set up the same way (tests).
    static std::shared_ptr<MediaCodec> makeUnshared();

    ~MediaCodec() override;
    const char* className() const override { return "MediaCodec"; }

    // The play time of the clip at `path` in whole seconds, at most 60; -1 for a missing file
    // or an extension other than "amr" (any case); 0 for an empty file. Reads only the file;
    // any thread.
    static int calculatePlayTime(const std::string& path);

    // Requests a recording into "<name>.amr" in amrFolderPath(), started 0.25 s later.
    // Refused (logged) without a folder or with a name that is not a single path component.
    void startRecordWithFileName(const std::string& name);
    // Stops the recording, or cancels it while its start is pending (recordTimeTooShort).
    void stopRecord();
    // Requests the playback of an AMR file, started 0.2 s later, or at once when a recording
    // or a playback had to be stopped for it.
    void playWithPath(const std::string& path);
    // Stops the playback, or drops it while its start is pending.
    void stopPlaying();

    bool isRecording() const;
    bool isPlaying() const;
    // Whether recording is possible: the microphone permission (on this platform, whether an
    // input device exists) and a working recorder.
    bool recorderIsAvailable() const;
    bool otherAudioIsPlaying() const;
    // Removes the file at `path`, if any.
    void deleteFile(const std::string& path);

    // AMRPlayerDelegate: the clip played to its end. Deactivates the session.
    void playerSetAudioSessionActiveFalse() override;

    // Not retained: the delegates outlive their registration or clear it.
    MediaCodecDelegate* delegate() const { return delegate_; }
    void setDelegate(MediaCodecDelegate* delegate) { delegate_ = delegate; }
    MediaCodecPlayDelegate* playDelegate() const { return playDelegate_; }
    void setPlayDelegate(MediaCodecPlayDelegate* delegate) { playDelegate_ = delegate; }

    const std::string& amrFolderPath() const { return amrFolderPath_; }
    void setAmrFolderPath(std::string path) { amrFolderPath_ = std::move(path); }
    const std::string& amrFilePath() const { return amrFilePath_; }
    const std::string& playerFilePath() const { return playerFilePath_; }
    const std::string& guid() const { return guid_; }
    void setGuid(std::string guid) { guid_ = std::move(guid); }

    bool audioSessionIsActive() const { return audioSessionIsActive_; }
    double minRecordingTime() const { return minRecordingTime_; }
    void setMinRecordingTime(double seconds) { minRecordingTime_ = seconds; }
    double maxRecordingTime() const { return maxRecordingTime_; }
    void setMaxRecordingTime(double seconds) { maxRecordingTime_ = seconds; }
    bool playbackWasInterrupted() const { return playbackWasInterrupted_; }
    bool inBackground() const { return inBackground_; }

    const std::shared_ptr<AMRRecorder>& amrRecorder() const { return amrRecorder_; }
    const std::shared_ptr<AMRPlayer>& amrPlayer() const { return amrPlayer_; }

private:
    MediaCodec() = default;
    void setUp();

    // One of the two delayed starts (recording, playing) with its guards: requested and not
    // yet stopped, started, and pending. A start runs only while its generation is current,
    // so bumping the generation cancels it (or, with a new start, re-arms it).
    struct DelayedStart {
        bool requestGuard = false;
        bool startGuard = false;
        bool pending = false;
        std::uint64_t generation = 0;
        double requestTime = 0;
    };

    // Notes the request and runs `start` on the main queue `delay` seconds from now, unless
    // cancelled or re-armed meanwhile.
    void arm(DelayedStart& request, double delay, void (MediaCodec::*start)());
    // Cancels a start still pending within the quick-stop window; true when it did.
    bool cancelQuickly(DelayedStart& request);
    // Stops what the start began once it has run: pumps the main loop while the start is
    // pending, then calls `stop`; deactivates the session when that stopped something, else
    // clears `path`.
    void stopSafely(DelayedStart& request, bool (MediaCodec::*stop)(), std::string& path);
    bool stopRecorder();
    bool stopPlayer();

    void startRecordingSafely();
    void stopRecordingSafely();
    void playWithPathSafely();
    void stopPlayingSafely();
    // Activates the session (announcing it when another application's audio plays).
    void activateSession();
    void deactivateSession();

    // Notification and listener handlers.
    void handleRecordingStarted();
    void handleRecordingStopped();
    void handleTimeTick();
    void handleInterruption(bool began);
    void handleRouteChange(int reason);
    void handleEnterBackground();
    // The loudspeaker unless a headset is present.
    [[nodiscard]] int applyRouteOverride();
    void stopTimers();

    MediaCodecDelegate* delegate_ = nullptr;
    MediaCodecPlayDelegate* playDelegate_ = nullptr;
    std::shared_ptr<AMRRecorder> amrRecorder_;
    std::shared_ptr<AMRPlayer> amrPlayer_;
    std::string amrFolderPath_;
    std::string amrFilePath_;
    std::string playerFilePath_;
    std::string guid_;
    std::shared_ptr<dispatch::Timer> timerMeter_;
    std::shared_ptr<dispatch::Timer> timerCurrentTime_;
    bool audioSessionIsActive_ = false;
    double minRecordingTime_ = 2.0;
    double maxRecordingTime_ = 60.0;
    bool playbackWasInterrupted_ = false;
    bool inBackground_ = false;
    double beginTime_ = 0;
    DelayedStart recording_;
    DelayedStart playing_;
    int timerCycleCount_ = 0;
};
