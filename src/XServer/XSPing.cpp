/*
 * Two timer chains drive the pinger: one repeats the ping, the other watches the latest ping.
 * Queued timers are not withdrawn; each captures a generation number, and start, cancel and
 * sendPing move the numbers on so that an outdated timer returns without effect. One mutex guards
 * all the state and is released before any call that locks it again or leaves the class.
 */
#include "XServer/XSPing.h"

#include "XServer/XSEventInfo.h"
#include "XServer/XSEventProcessor.h"
#include "XServer/XServer.h"
#include "platform/dispatch/Dispatch.h"

std::weak_ptr<XSPing> XSPing::weakSelf()
{
    return std::static_pointer_cast<XSPing>(shared_from_this());
}

void XSPing::start()
{
    std::uint64_t generation;
    double delay;
    {
        std::lock_guard lock(mutex_);
        generation = ++timerGeneration_;
        running_ = true;
        delay = interval_;
    }
    scheduleTick(generation, delay);
}

// One firing of the repeating timer, then the next one interval later.
void XSPing::scheduleTick(std::uint64_t generation, double delay)
{
    // If start took generation 1, a restart moves it to 2 and then 3, so the tick carrying 1
    // neither pings nor schedules a successor. The weak capture lets the pinger be released while
    // a tick is pending.
    dispatch::after(delay, XSEventProcessor::timerQueue(), [weak = weakSelf(), generation, delay] {
        const auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            if (self->timerGeneration_ != generation) return;
        }
        self->sendPing();
        self->scheduleTick(generation, delay);
    });
}

void XSPing::cancel()
{
    std::lock_guard lock(mutex_);
    ++timerGeneration_;
    ++timeoutGeneration_;
    running_ = false;
    counter_ = 0;
}

void XSPing::restart()
{
    cancel();
    start();
}

void XSPing::sendPing()
{
    const auto source = delegate();
    const auto facade = server();
    if (source && facade) {
        if (const auto record = source->xsPingEventData()) facade->sendDatawithEventData(record->sendataBuf(), record);
    }
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        generation = ++timeoutGeneration_;  // stops the watch of the previous ping
    }
    // The watch starts even when no record was sent, so that round counts too. With the defaults,
    // unanswered pings at 60, 120 and 180 s time out at 65, 125 and 185 s, and the last one stops
    // the pinger.
    dispatch::after(kPingTimeout, XSEventProcessor::timerQueue(), [weak = weakSelf(), generation] {
        const auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            if (self->timeoutGeneration_ != generation) return;
        }
        self->processPingTimeout();
    });
}

void XSPing::processPingTimeout()
{
    bool stop = false;
    {
        std::lock_guard lock(mutex_);
        stop = ++counter_ >= kMaxTimeouts;
    }
    // cancel locks mutex_ itself, so it has to wait until the block above has released it.
    if (stop) cancel();
}

double XSPing::interval() const
{
    std::lock_guard lock(mutex_);
    return interval_;
}

void XSPing::setInterval(double seconds)
{
    std::lock_guard lock(mutex_);
    interval_ = seconds;
}

unsigned XSPing::counter() const
{
    std::lock_guard lock(mutex_);
    return counter_;
}

bool XSPing::isRunning() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

std::shared_ptr<XServer> XSPing::server() const
{
    std::lock_guard lock(mutex_);
    return server_.lock();
}

void XSPing::setServer(std::weak_ptr<XServer> server)
{
    std::lock_guard lock(mutex_);
    server_ = std::move(server);
}

std::shared_ptr<XSPingDataSourceDelegate> XSPing::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void XSPing::setDelegate(std::weak_ptr<XSPingDataSourceDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}
