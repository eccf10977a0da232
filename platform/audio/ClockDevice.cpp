/*
 * Moves samples between a source or sink and the consumer's io function at the pace of
 * dispatch::Clock. The repeating timer, resume() and stop() all lead to service(), which works out
 * how many samples have fallen due since start() and passes on those not yet handled. chunk_ and
 * chunkOffset_ keep the part of a piece the consumer has not taken, and that part is offered again
 * before a new piece is made.
 */
#include "platform/audio/ClockDevice.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"

namespace audio {
namespace {

// The pacing timer's period and the largest piece handed over in one io call (0.1 s).
constexpr double kTick = 0.01;
constexpr std::size_t kChunkSamples = kSampleRate / 10;

}  // namespace

ClockDevice::ClockDevice(CaptureIo io, Source source)
    : captureIo_(std::move(io)), source_(std::move(source)), alive_(std::make_shared<bool>(true))
{
}

ClockDevice::ClockDevice(PlaybackIo io, Sink sink)
    : playbackIo_(std::move(io)), sink_(std::move(sink)), alive_(std::make_shared<bool>(true))
{
}

ClockDevice::~ClockDevice()
{
    *alive_ = false;
    if (timer_) timer_->invalidate();
}

int ClockDevice::start()
{
    if (running_) return kOk;
    running_ = true;
    startTime_ = dispatch::clock()->now();
    done_ = 0;
    chunk_.clear();
    chunkOffset_ = 0;
    timer_ = dispatch::Timer::make(kTick, true, [this](dispatch::Timer&) { service(); });
    dispatch::RunLoop::main()->addTimer(timer_);
    return kOk;
}

void ClockDevice::stop()
{
    if (!running_) return;
    // Must come before running_ is cleared, because service() returns at once on a stopped device.
    service();
    running_ = false;
    if (timer_) timer_->invalidate();
    timer_.reset();
}

double ClockDevice::sampleTime() const
{
    if (!running_) return 0;
    return std::max(0.0, dispatch::clock()->now() - startTime_) * kSampleRate;
}

void ClockDevice::resume()
{
    // The consumer calls this from inside its own callbacks; go on from the main loop, not
    // from inside the caller.
    std::weak_ptr<bool> alive = alive_;
    // The queued call may run after the destructor, so it looks at alive_ before it touches
    // `this`.
    dispatch::RunLoop::main()->perform([this, alive] {
        if (const auto a = alive.lock(); a && *a) service();
    });
}

void ClockDevice::service()
{
    if (!running_ || servicing_) return;
    servicing_ = true;
    const double elapsed = std::max(0.0, dispatch::clock()->now() - startTime_);
    // Example: 0.25 s at 8000 samples a second makes 2000 due; from done_ = 0 the loop offers
    // pieces of 800, 800 and 400.
    const auto due = static_cast<std::uint64_t>(std::llround(elapsed * kSampleRate));
    for (;;) {
        if (chunkOffset_ == chunk_.size()) {
            // Offer the next piece that fell due.
            if (done_ >= due) break;
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(due - done_, kChunkSamples));
            chunk_.assign(n, 0);
            chunkOffset_ = 0;
            if (captureIo_ && source_) source_(chunk_.data(), n);
            // Counted when the piece is made, not when it is taken, so samples waiting in chunk_
            // are not generated twice.
            done_ += n;
        }
        const std::size_t left = chunk_.size() - chunkOffset_;
        std::size_t taken = 0;
        if (captureIo_) {
            taken = captureIo_(chunk_.data() + chunkOffset_, left);
        } else {
            taken = playbackIo_(chunk_.data() + chunkOffset_, left);
            if (sink_ && taken > 0) sink_(chunk_.data() + chunkOffset_, std::min(taken, left));
        }
        chunkOffset_ += std::min(taken, left);
        if (taken < left) break;  // the consumer is full: wait for resume()
    }
    servicing_ = false;
}

}  // namespace audio
