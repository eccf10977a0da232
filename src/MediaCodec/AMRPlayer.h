#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/foundation/Object.h"

namespace audio {
class OutputQueue;
struct Buffer;
}  // namespace audio

// Told by the player when a clip has played to its end and the player has stopped.
class AMRPlayerDelegate {
public:
    virtual ~AMRPlayerDelegate() = default;
    virtual void playerSetAudioSessionActiveFalse() {}
};

// Plays an AMR-NB clip file through the session's output: three buffers of up to 25 frames
// (0.5 s) on an output queue, refilled from the file as they come back; at the end of the file
// the player waits for the buffers still enqueued, stops itself and tells its delegate.
//
// Each frame is read at the size its own header gives, so clips that change mode or carry
// no-data frames decode frame by frame.
//
// Main thread only: the queue's callbacks come on the main queue. A failed audio call is
// logged with its reason; it never throws.
class AMRPlayer : public ns::Object {
public:
    // Sets up the decoder, the output queue at volume 1 and its three buffers.
    static std::shared_ptr<AMRPlayer> make();
    ~AMRPlayer() override;

    const char* className() const override { return "AMRPlayer"; }

    bool isUsable() const { return usable_; }

    // Not retained; the owner outlives the player or clears it first.
    void setDelegate(AMRPlayerDelegate* delegate) { delegate_ = delegate; }
    AMRPlayerDelegate* delegate() const { return delegate_; }

    // Opens and checks the clip, fills the buffers, starts the queue and posts
    // "playbackQueueStarted". False when the clip cannot be opened or does not begin with the
    // magic (nothing plays), or when the queue cannot start.
    bool startPlayingWithAMRFilePath(const std::string& path);

    // Stops the queue at once and posts "playbackQueueStopped". False when not playing. The
    // clip file stays open until the next start or destruction.
    bool stopPlaying();

    bool isPlaying() const;

    // Fills `buffer` with up to 25 decoded frames from the clip and enqueues it when it got
    // any. Returns the number of frames put in (0 at the end of the file).
    int readPacketsIntoBuffer(audio::Buffer& buffer);

    // Fills the buffers in turn (stopping at the first that gets no frame) and starts the
    // queue. Returns the queue's status.
    int startQueue();

private:
    AMRPlayer() = default;
    void setUp();

    // A buffer has been played: refill it, or note the end and stop once none is left.
    void HandleOutputBuffer(audio::Buffer& buffer);
    // The clip has played out: stop and tell the delegate.
    void finish();

    void* decoder_ = nullptr;
    std::shared_ptr<audio::OutputQueue> queue_;
    std::array<audio::Buffer*, 3> buffers_{};
    std::FILE* file_ = nullptr;
    AMRPlayerDelegate* delegate_ = nullptr;
    bool usable_ = false;
    bool endReached_ = false;
    int buffersEnqueued_ = 0;
};
