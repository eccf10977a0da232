#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// The presence coalescer of the account data store: any number of presence, push-status and
// signature changes within one interval give one notice, sent on the main queue `interval`
// seconds after the first of them.
//
// start() asks for a notice: when one is pending nothing more happens, otherwise one is
// scheduled. cancel() drops the pending notice. The state is atomic: start() is called from
// the engine notifications' global queue, several at a time, and the notice runs on the main
// queue. A scheduled job keeps the coalescer alive until it has run; each job carries the
// round it was scheduled for, so that a job cancelled and followed by a new start() stays
// silent and only the new round's job gives the notice.
class StatusNotifier : public std::enable_shared_from_this<StatusNotifier> {
public:
    static constexpr double kDefaultInterval = 1.0;

    StatusNotifier() = default;
    StatusNotifier(const StatusNotifier&) = delete;
    StatusNotifier& operator=(const StatusNotifier&) = delete;

    // What a notice does (the store's delegate callback); none: the notice does nothing.
    void setNotice(std::function<void()> notice);
    void start();
    void cancel();
    // 0 idle, 1 a notice is pending.
    unsigned status() const { return status_.load(); }
    double interval() const { return interval_.load(); }
    void setInterval(double seconds) { interval_.store(seconds); }

private:
    void fire(std::uint64_t round);

    std::atomic<unsigned> status_{0};
    std::atomic<std::uint64_t> round_{0};
    std::atomic<double> interval_{kDefaultInterval};
    std::mutex noticeMutex_;
    std::function<void()> notice_;  // noticeMutex_
};
