#pragma once

namespace dispatch {

class Queue;

// Internal to the dispatch module: which queues the calling thread is working for.
//
// The chain's innermost entry is the queue whose task this thread runs now (Queue::current()).
// The entries outside it are queues blocked in a sync that led here: when queue A's task syncs
// onto B, B's task runs with the chain [A, B]. A sync onto any queue in the chain could never
// complete, so Queue::sync refuses it.
//
// The chain is a list of links, each on the stack of the frame that added it, so that entering
// and leaving a task allocates nothing. A sync's task may run on another thread with the
// caller's links as its outer chain: the caller stays blocked in the sync, with those frames
// alive and unchanged, until the task is over. Thread-local; no locking.
class ExecutionContext {
public:
    struct Link {
        Queue* queue = nullptr;
        const Link* outer = nullptr;
    };

    // The queue whose task the calling thread runs, or null.
    static Queue* currentQueue();
    // True when `queue` is anywhere in the calling thread's chain.
    static bool contains(const Queue* queue);
    // The calling thread's innermost link, or null for an empty chain.
    static const Link* innermost();

    // Makes the calling thread's chain `outer` extended by `queue` (just `outer` when `queue` is
    // null) for the life of the object, then restores the chain it replaced. `outer` must
    // outlive the object.
    class Scope {
    public:
        Scope(Queue* queue, const Link* outer);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Link link_;
        const Link* saved_;
    };
};

}  // namespace dispatch
