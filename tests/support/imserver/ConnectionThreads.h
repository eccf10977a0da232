#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kvtest {

// The threads a loopback server runs its connections on. A finished one is joined when the
// next one starts, so that a server that lives for hours (the sandbox's) holds only the threads
// of its open connections; joinAll() joins the rest. Thread-safe.
class ConnectionThreads {
public:
    ConnectionThreads() = default;
    ~ConnectionThreads() { joinAll(); }
    ConnectionThreads(const ConnectionThreads&) = delete;
    ConnectionThreads& operator=(const ConnectionThreads&) = delete;

    template <class Body>
    void start(Body body)
    {
        std::vector<std::thread> finished;
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->done->load()) {
                finished.push_back(std::move(it->thread));
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
        // A finished body no longer needs any lock: joining here cannot wait on a caller's.
        for (std::thread& thread : finished) thread.join();
        auto done = std::make_shared<std::atomic<bool>>(false);
        entries_.push_back({std::thread([body = std::move(body), done]() mutable {
                                body();
                                done->store(true);
                            }),
                            done});
    }

    // Joins every thread (their connections must have been told to end).
    void joinAll()
    {
        std::vector<Entry> entries;
        {
            std::lock_guard lock(mutex_);
            entries.swap(entries_);
        }
        for (Entry& entry : entries) {
            if (entry.thread.joinable()) entry.thread.join();
        }
    }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace kvtest
