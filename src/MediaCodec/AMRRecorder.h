#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"

namespace audio {
class InputQueue;
struct Buffer;
}  // namespace audio

// Records 8 kHz 16-bit mono speech from the session's input into an AMR-NB clip file at
// 4.75 kbit/s: three buffers of 0.5 s on an input queue; each full buffer is cut into
// 160-sample frames, encoded and appended to the file (13 bytes a frame).
//
// Main thread only: the queue's callbacks come on the main queue. A failed audio call is
// logged with its reason and leaves the recorder unable to record (isUsable() false); it
// never throws.
class AMRRecorder : public ns::Object {
public:
    // Sets up the encoder, the input queue with level metering and its three buffers.
    static std::shared_ptr<AMRRecorder> make();
    ~AMRRecorder() override;

    const char* className() const override { return "AMRRecorder"; }

    // Whether construction got its queue and buffers.
    bool isUsable() const { return usable_; }

    // Replaces the file at `path` with the magic and starts recording into it; posts
    // "recordbackQueueStarted". False, with the file untouched, when the recorder is not usable
    // or already recording; false when the file cannot be opened or the magic not written, or
    // the queue does not start (the file is then closed).
    bool startRecordingWithAMRFilePath(const std::string& path);

    // Stops the queue at once (the buffers already full are still written), closes the file
    // and posts "recordbackQueueStopped". False when not recording or when closing failed.
    bool stopRecording();

    bool isRecording() const;
    // Seconds recorded: the queue's sample time / 8000; 0 when the queue cannot tell.
    double currentTime() const;
    // The input level scaled so that -55 dB is 0 and -10 dB is 1; 0 when not above 0 or
    // when the queue cannot tell.
    float averagePower() const;

private:
    AMRRecorder() = default;
    void setUp();

    // One full buffer from the queue: encode it frame by frame into the clip file, then
    // enqueue it again while the queue runs. A failed write ends the recording.
    void HandleInputBuffer(audio::Buffer& buffer);

    void* encoder_ = nullptr;
    std::shared_ptr<audio::InputQueue> queue_;
    std::array<audio::Buffer*, 3> buffers_{};
    std::FILE* file_ = nullptr;
    std::vector<unsigned char> encoded_;   // one buffer's frames, reused
    bool usable_ = false;
    bool writeFailed_ = false;
};
