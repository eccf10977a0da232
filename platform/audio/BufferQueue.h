#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/AudioTypes.h"

namespace audio {

class Backend;
class Device;

// What InputQueue and OutputQueue share: buffers allocated from the queue and owned by it,
// enqueued in order, handed back one at a time to the owner's callback on the main queue when
// the device is done with them, and a device of the session's backend opened at start and
// closed at stop.
//
// Threads: the public calls are made on the main thread; the device's io function may run on
// another thread (SDL), so the buffer lists are guarded by a mutex, never held while the
// device is started or stopped or while a callback runs. Callbacks run on the main queue
// (posted there), one per buffer, in the order the buffers were finished; a callback posted
// before stop() whose buffer was dealt with by stop() finds nothing and does nothing.
class BufferQueue : public std::enable_shared_from_this<BufferQueue> {
public:
    using Callback = std::function<void(Buffer& buffer)>;

    virtual ~BufferQueue();
    BufferQueue(const BufferQueue&) = delete;
    BufferQueue& operator=(const BufferQueue&) = delete;

    // Makes a buffer of `bytes` capacity, owned by the queue, valid until the queue is gone.
    // kBadParameter for 0 bytes or an odd size.
    [[nodiscard]] int allocateBuffer(std::uint32_t bytes, Buffer** buffer);

    // Puts a buffer at the end of the queue. kInvalidBuffer for a buffer of another queue or
    // one already enqueued; an output buffer's audioDataByteSize must not exceed its capacity.
    [[nodiscard]] int enqueueBuffer(Buffer* buffer);

    // Opens the backend's device and starts it. kOk when already running; kNoDevice or
    // kDeviceFailed when the device cannot be had.
    [[nodiscard]] int start();

    // Stops at once and closes the device; the enqueued buffers return to the owner (see each
    // queue for which of them reach the callback). kOk also when not running.
    [[nodiscard]] int stop();

    // Kept for the queue contract: these queues hold no codec state or played-out tail, so
    // there is nothing to flush. kOk.
    [[nodiscard]] int flush() { return kOk; }

    bool isRunning() const;

    // The device's timeline in samples since start. kNotRunning when stopped.
    [[nodiscard]] int currentTime(double& sampleTime) const;

protected:
    BufferQueue(std::shared_ptr<Backend> backend, Callback callback);

    // `backend` (null: the session's) when it has a device of the direction, else null with
    // `status` kNoDevice.
    static std::shared_ptr<Backend> backendWithDevice(std::shared_ptr<Backend> backend, bool input, int& status);

    virtual std::unique_ptr<Device> openDevice(Backend& backend, int& status) = 0;
    // Whether stop() hands the buffers finished but not yet called back to the callback
    // (input: captured sound is not lost) or drops them (output).
    virtual bool deliversFinishedOnStop() const = 0;

    // Helpers of the io functions; the caller holds mutex_.
    Buffer* headLocked() { return enqueued_.empty() ? nullptr : enqueued_.front(); }
    // Takes the head buffer off and posts its callback.
    void finishHeadLocked();

    std::shared_ptr<Backend> backend_;
    mutable std::mutex mutex_;
    std::uint32_t headOffset_ = 0;   // bytes of the head buffer already filled or played
    bool running_ = false;           // guarded by mutex_

private:
    // Hands the oldest finished buffer to the callback. Main thread.
    void deliverOne();

    Callback callback_;
    std::vector<std::unique_ptr<Buffer>> buffers_;
    std::deque<Buffer*> enqueued_;
    std::deque<Buffer*> finished_;
    std::unique_ptr<Device> device_;   // touched on the main thread only
};

}  // namespace audio
