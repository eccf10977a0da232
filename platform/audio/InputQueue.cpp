/*
 * Copies captured samples into the enqueued buffers and keeps a running level of the input. The
 * device calls capture() through the function given to it in openDevice(); capture() updates the
 * meter, then fills the head buffer from headOffset_ and moves to the next one when it is full.
 * averagePower() reads the meter's sums from the owner's side, so both take mutex_.
 */
#include "platform/audio/InputQueue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio/Backend.h"

namespace audio {

std::shared_ptr<InputQueue> InputQueue::make(std::shared_ptr<Backend> backend, Callback callback, int& status)
{
    backend = backendWithDevice(std::move(backend), true, status);
    return backend ? std::shared_ptr<InputQueue>(new InputQueue(std::move(backend), std::move(callback))) : nullptr;
}

int InputQueue::setLevelMeteringEnabled(bool enabled)
{
    std::lock_guard lock(mutex_);
    metering_ = enabled;
    // Empties the window, so a level read later does not mix in samples from before this call.
    windowFill_ = windowNext_ = 0;
    windowSquares_ = 0;
    return kOk;
}

int InputQueue::averagePower(float& decibels) const
{
    std::lock_guard lock(mutex_);
    if (!running_) return kNotRunning;
    if (!metering_) return kMeteringDisabled;
    const double meanSquare = windowFill_ == 0 ? 0 : std::max(0.0, windowSquares_) / double(windowFill_);
    const double rms = std::sqrt(meanSquare) / 32768.0;
    // Example: a window of samples at 16384 has an rms of 0.5, which gives about -6 dB. The
    // threshold keeps log10 away from zero.
    decibels = rms > 1e-6 ? static_cast<float>(20.0 * std::log10(rms)) : -120.0f;
    return kOk;
}

std::unique_ptr<Device> InputQueue::openDevice(Backend& backend, int& status)
{
    return backend.openCapture([this](const std::int16_t* samples, std::size_t count) { return capture(samples, count); },
                               status);
}

std::size_t InputQueue::capture(const std::int16_t* samples, std::size_t count)
{
    std::lock_guard lock(mutex_);
    if (metering_) {
        // A sliding window of the last kMeterWindow samples with its running sum of squares.
        for (std::size_t i = 0; i < count; ++i) {
            const double s = samples[i];
            if (windowFill_ == kMeterWindow) {
                const double old = window_[windowNext_];
                windowSquares_ -= old * old;
            } else {
                ++windowFill_;
            }
            window_[windowNext_] = samples[i];
            windowSquares_ += s * s;
            windowNext_ = (windowNext_ + 1) % kMeterWindow;
        }
    }
    // Reporting everything as taken keeps a clock device from holding samples back for a queue
    // that is not running.
    if (!running_) return count;
    std::size_t taken = 0;
    while (taken < count) {
        Buffer* buffer = headLocked();
        if (!buffer) break;
        const std::size_t room = (buffer->capacity() - headOffset_) / kBytesPerSample;
        const std::size_t n = std::min(room, count - taken);
        std::memcpy(buffer->audioData.data() + headOffset_, samples + taken, n * kBytesPerSample);
        taken += n;
        headOffset_ += static_cast<std::uint32_t>(n * kBytesPerSample);
        buffer->audioDataByteSize = headOffset_;
        // Equality can be reached exactly because allocateBuffer() refuses odd sizes. A partly
        // filled buffer stays at the head for the next call.
        if (headOffset_ == buffer->capacity()) finishHeadLocked();
    }
    return taken;
}

}  // namespace audio
