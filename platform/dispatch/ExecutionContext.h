#pragma once

#include <vector>

namespace dispatch {

class Queue;

// Internal to the dispatch module: which queues the calling thread is working for.
//
// The chain's last entry is the queue whose task this thread runs now (Queue::current()).
// The entries before it are queues blocked in a sync that led here: when queue A's task syncs
// onto B, B's worker runs that task with the chain [A, B]. A sync onto any queue in the chain
// could never complete, so Queue::sync refuses it. Thread-local; no locking.
class ExecutionContext {
public:
    using Chain = std::vector<Queue*>;

    // The queue whose task the calling thread runs, or null.
    static Queue* currentQueue();
    // True when `queue` is anywhere in the calling thread's chain.
    static bool contains(const Queue* queue);
    // A copy of the calling thread's chain.
    static Chain chain();

    // Replaces the calling thread's chain for the life of the object, then restores it.
    class Scope {
    public:
        explicit Scope(Chain chain);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Chain saved_;
    };
};

}  // namespace dispatch
