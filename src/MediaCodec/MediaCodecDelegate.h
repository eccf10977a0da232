#pragma once

#include <string>

// Recording callbacks of the voice component, all optional. Main thread.
class MediaCodecDelegate {
public:
    virtual ~MediaCodecDelegate() = default;
    // A new audio device appeared or the old one went away.
    virtual void audioSessionRouteHasChanged() {}
    // The recorder's queue started.
    virtual void didStartRecord() {}
    // Every 0.1 s while recording: the input level, 0 at -55 dB and below, 1 at -10 dB.
    virtual void recordWithMeter(float level) { (void)level; }
    // Every 1 s while recording: the seconds recorded.
    virtual void recordWithTime(float seconds) { (void)seconds; }
    // At the second tick of the time timer: the recording is past the minimum length.
    virtual void didStartRecordOutsideLimitsTime() {}
    // The recording reached the maximum length and was stopped.
    virtual void recordTimeTooLong() {}
    // The recording was stopped before it started, or ran shorter than the minimum.
    virtual void recordTimeTooShort() {}
    // A recording of at least the minimum length ended; `path` is its file.
    virtual void didFinishRecord(const std::string& path) { (void)path; }
};

// Playing callbacks of the voice component, both optional. Main thread.
class MediaCodecPlayDelegate {
public:
    virtual ~MediaCodecPlayDelegate() = default;
    // The player's queue started.
    virtual void didStartPlaying() {}
    // The player's queue stopped, or an interruption began while playing.
    virtual void didFinishPlaying() {}
};
