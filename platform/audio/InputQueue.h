#pragma once

#include <array>
#include <memory>

#include "platform/audio/BufferQueue.h"

namespace audio {

// A recording queue: the device's samples fill the enqueued buffers in order; each full buffer
// goes to the callback on the main queue with audioDataByteSize set. With no buffer enqueued
// the device's samples have nowhere to go (a clock device waits for one, a real device loses
// them). stop() hands the full buffers not yet called back to the callback before it returns
// and drops the partly filled one. Main thread only, apart from the device's io.
class InputQueue final : public BufferQueue {
public:
    // A queue on `backend` (null: the session's). Null, with `status` kNoDevice, when the
    // backend has no input device.
    static std::shared_ptr<InputQueue> make(std::shared_ptr<Backend> backend, Callback callback, int& status);

    // Level metering over the last 0.1 s of input (off by default).
    [[nodiscard]] int setLevelMeteringEnabled(bool enabled);
    // The average power of the last 0.1 s of input in dB relative to full scale (-120 for
    // silence). kNotRunning when stopped, kMeteringDisabled when metering is off.
    [[nodiscard]] int averagePower(float& decibels) const;

private:
    using BufferQueue::BufferQueue;
    static constexpr std::size_t kMeterWindow = kSampleRate / 10;

    std::unique_ptr<Device> openDevice(Backend& backend, int& status) override;
    bool deliversFinishedOnStop() const override { return true; }

    // Takes captured samples into the enqueued buffers. Device thread.
    std::size_t capture(const std::int16_t* samples, std::size_t count);

    // Guarded by mutex_.
    bool metering_ = false;
    std::array<std::int16_t, kMeterWindow> window_{};
    std::size_t windowNext_ = 0;
    std::size_t windowFill_ = 0;
    double windowSquares_ = 0;
};

}  // namespace audio
