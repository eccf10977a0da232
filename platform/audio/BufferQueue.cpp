/*
 * Runs a queue of caller-filled or caller-read buffers over one backend device. Buffers wait in
 * enqueued_, move to finished_ when the device is done with the head, and go back to the caller
 * through the callback on the main queue. The mutex guards these lists and the running state, and
 * is released before the callback or the device is called.
 */
#include "platform/audio/BufferQueue.h"

#include <algorithm>

#include "platform/audio/Backend.h"
#include "platform/audio/Session.h"
#include "platform/dispatch/Dispatch.h"

namespace audio {

BufferQueue::BufferQueue(std::shared_ptr<Backend> backend, Callback callback)
    : backend_(std::move(backend)), callback_(std::move(callback))
{
}

// A null backend means the shared session's. The result is null, with kNoDevice, when that backend
// lacks the wanted direction.
std::shared_ptr<Backend> BufferQueue::backendWithDevice(std::shared_ptr<Backend> backend, bool input, int& status)
{
    if (!backend) backend = Session::shared().backend();
    if (!(input ? backend->hasInputDevice() : backend->hasOutputDevice())) {
        status = kNoDevice;
        return nullptr;
    }
    status = kOk;
    return backend;
}

BufferQueue::~BufferQueue()
{
    // The device's io function refers to this queue: close it before anything else goes.
    if (device_) device_->stop();
    device_.reset();
}

int BufferQueue::allocateBuffer(std::uint32_t bytes, Buffer** buffer)
{
    // Whole samples only: 320 bytes hold 160 samples, while 321 is refused.
    if (!buffer || bytes == 0 || bytes % kBytesPerSample != 0) return kBadParameter;
    auto made = std::make_unique<Buffer>();
    made->audioData.assign(bytes, 0);
    std::lock_guard lock(mutex_);
    *buffer = made.get();
    buffers_.push_back(std::move(made));
    return kOk;
}

int BufferQueue::enqueueBuffer(Buffer* buffer)
{
    Device* device = nullptr;
    {
        std::lock_guard lock(mutex_);
        // Compares addresses only, so a foreign or null pointer is refused before it is
        // dereferenced.
        const bool ours = std::any_of(buffers_.begin(), buffers_.end(), [&](const auto& b) { return b.get() == buffer; });
        if (!ours || std::find(enqueued_.begin(), enqueued_.end(), buffer) != enqueued_.end() ||
            buffer->audioDataByteSize > buffer->capacity()) {
            return kInvalidBuffer;
        }
        enqueued_.push_back(buffer);
        device = device_.get();
    }
    // Outside the lock, so that an io call set off by resuming can take the mutex.
    if (device) device->resume();
    return kOk;
}

int BufferQueue::start()
{
    if (isRunning()) return kOk;
    int status = kNoDevice;
    auto device = backend_ ? openDevice(*backend_, status) : nullptr;
    // Without a backend, status is still kNoDevice. A null device reported with kOk becomes a
    // failure, so start() cannot claim success with nothing open.
    if (!device) return status == kOk ? kDeviceFailed : status;
    {
        std::lock_guard lock(mutex_);
        // Set before the device starts, since its thread may call for samples before start()
        // returns. Buffers enqueued earlier stay queued and are used first.
        headOffset_ = 0;
        running_ = true;
    }
    device_ = std::move(device);
    if (device_->start() != kOk) {
        device_.reset();
        std::lock_guard lock(mutex_);
        running_ = false;
        return kDeviceFailed;
    }
    return kOk;
}

int BufferQueue::stop()
{
    if (!device_) return kOk;
    // The device's last io calls still fill or play buffers; only then is the queue stopped.
    device_->stop();
    device_.reset();
    std::deque<Buffer*> finished;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        // Buffers not yet finished are dropped without a callback; the caller must enqueue them
        // again after a restart.
        enqueued_.clear();
        headOffset_ = 0;
        finished.swap(finished_);
    }
    if (deliversFinishedOnStop()) {
        for (Buffer* buffer : finished) callback_(*buffer);
    }
    return kOk;
}

bool BufferQueue::isRunning() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

int BufferQueue::currentTime(double& sampleTime) const
{
    if (!isRunning() || !device_) return kNotRunning;
    sampleTime = device_->sampleTime();
    return kOk;
}

// Call with mutex_ held and enqueued_ not empty. Each finished buffer posts one delivery.
void BufferQueue::finishHeadLocked()
{
    finished_.push_back(enqueued_.front());
    enqueued_.pop_front();
    headOffset_ = 0;
    // A delivery may run after the queue is gone; the weak pointer then turns it into nothing. The
    // queue must be owned by a shared_ptr, or no delivery happens.
    std::weak_ptr<BufferQueue> weak = weak_from_this();
    dispatch::mainQueue().async([weak] {
        if (const auto self = weak.lock()) self->deliverOne();
    });
}

void BufferQueue::deliverOne()
{
    Buffer* buffer = nullptr;
    {
        std::lock_guard lock(mutex_);
        // stop() may have taken the finished buffers after this delivery was posted.
        if (finished_.empty()) return;
        buffer = finished_.front();
        finished_.pop_front();
    }
    callback_(*buffer);
}

}  // namespace audio
