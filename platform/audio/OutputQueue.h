#pragma once

#include <memory>

#include "platform/audio/BufferQueue.h"

namespace audio {

// A playing queue: the device plays the enqueued buffers in order, each up to its
// audioDataByteSize, scaled by the volume; a buffer that has been played goes to the callback
// on the main queue. With no buffer enqueued a clock device waits, a real device plays
// silence. stop() drops every buffer still enqueued or not yet called back. Main thread only,
// apart from the device's io.
class OutputQueue final : public BufferQueue {
public:
    // A queue on `backend` (null: the session's). Null, with `status` kNoDevice, when the
    // backend has no output device.
    static std::shared_ptr<OutputQueue> make(std::shared_ptr<Backend> backend, Callback callback, int& status);

    // Volume from 0 to 1 (default 1); kBadParameter outside.
    [[nodiscard]] int setVolume(float volume);
    float volume() const;

private:
    using BufferQueue::BufferQueue;

    std::unique_ptr<Device> openDevice(Backend& backend, int& status) override;
    bool deliversFinishedOnStop() const override { return false; }

    // Copies enqueued samples into `out`. Device thread.
    std::size_t play(std::int16_t* out, std::size_t count);

    float volume_ = 1.0f;   // guarded by mutex_
};

}  // namespace audio
