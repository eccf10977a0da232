/*
 * Feeds the device from the enqueued buffers and applies the volume on the way. The device calls
 * play() through the function given to it in openDevice(); play() may take several buffers in one
 * call, and a short count tells the device that the queue ran dry.
 */
#include "platform/audio/OutputQueue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio/Backend.h"

namespace audio {

std::shared_ptr<OutputQueue> OutputQueue::make(std::shared_ptr<Backend> backend, Callback callback, int& status)
{
    backend = backendWithDevice(std::move(backend), false, status);
    return backend ? std::shared_ptr<OutputQueue>(new OutputQueue(std::move(backend), std::move(callback))) : nullptr;
}

int OutputQueue::setVolume(float volume)
{
    // Written as a negated range test so that NaN is refused too.
    if (!(volume >= 0.0f && volume <= 1.0f)) return kBadParameter;
    std::lock_guard lock(mutex_);
    volume_ = volume;
    return kOk;
}

float OutputQueue::volume() const
{
    std::lock_guard lock(mutex_);
    return volume_;
}

std::unique_ptr<Device> OutputQueue::openDevice(Backend& backend, int& status)
{
    return backend.openPlayback([this](std::int16_t* out, std::size_t count) { return play(out, count); }, status);
}

std::size_t OutputQueue::play(std::int16_t* out, std::size_t count)
{
    std::lock_guard lock(mutex_);
    if (!running_) return 0;
    std::size_t written = 0;
    while (written < count) {
        Buffer* buffer = headLocked();
        if (!buffer) break;
        const std::size_t left = (buffer->audioDataByteSize - headOffset_) / kBytesPerSample;
        const std::size_t n = std::min(left, count - written);
        std::memcpy(out + written, buffer->audioData.data() + headOffset_, n * kBytesPerSample);
        if (volume_ != 1.0f) {
            for (std::size_t i = written; i < written + n; ++i) {
                // With the volume at most 1 the rounded product stays within 16 bits. The buffer's
                // own samples are left unscaled.
                out[i] = static_cast<std::int16_t>(std::lround(out[i] * volume_));
            }
        }
        written += n;
        headOffset_ += static_cast<std::uint32_t>(n * kBytesPerSample);
        // Finished when less than a whole sample is left. With 5 bytes, two samples play and the
        // odd byte is skipped; an empty buffer finishes at once. Waiting for equality would leave
        // the loop turning on the odd byte.
        if (headOffset_ + kBytesPerSample > buffer->audioDataByteSize) finishHeadLocked();
    }
    return written;
}

}  // namespace audio
