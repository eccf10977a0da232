#include "KovaltService/serviceimpl/Module/CoreData/StatusNotifier.h"

#include "platform/dispatch/Dispatch.h"

void StatusNotifier::setNotice(std::function<void()> notice)
{
    std::lock_guard lock(noticeMutex_);
    notice_ = std::move(notice);
}

void StatusNotifier::start()
{
    unsigned idle = 0;
    if (!status_.compare_exchange_strong(idle, 1)) return;  // a notice is pending already
    const std::uint64_t round = round_.load();
    dispatch::after(interval_.load(), dispatch::mainQueue(),
                    [self = shared_from_this(), round] { self->fire(round); });
}

void StatusNotifier::cancel()
{
    // A new round first: a job scheduled before the cancel finds its round gone even when a
    // start() follows at once.
    ++round_;
    status_.store(0);
}

void StatusNotifier::fire(std::uint64_t round)
{
    if (round_.load() != round) return;  // cancelled since
    // Idle again before the notice: a change the notice's receiver does not see yet starts
    // the next round.
    unsigned pending = 1;
    if (!status_.compare_exchange_strong(pending, 0)) return;
    std::function<void()> notice;
    {
        std::lock_guard lock(noticeMutex_);
        notice = notice_;
    }
    if (notice) notice();
}
