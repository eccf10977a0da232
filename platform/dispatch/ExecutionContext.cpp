/*
 * Tracks the calling thread's chain of queues through a thread-local head pointer that scopes
 * replace and restore.
 */
#include "platform/dispatch/ExecutionContext.h"

namespace dispatch {

namespace {

thread_local const ExecutionContext::Link* tInnermost = nullptr;

}  // namespace

Queue* ExecutionContext::currentQueue()
{
    return tInnermost ? tInnermost->queue : nullptr;
}

bool ExecutionContext::contains(const Queue* queue)
{
    for (const Link* link = tInnermost; link; link = link->outer) {
        if (link->queue == queue) {
            return true;
        }
    }
    return false;
}

const ExecutionContext::Link* ExecutionContext::innermost()
{
    return tInnermost;
}

ExecutionContext::Scope::Scope(Queue* queue, const Link* outer)
    : link_{queue, outer}, saved_(tInnermost)
{
    // A null queue leaves link_ off the chain, so currentQueue() still reports outer's queue.
    tInnermost = queue ? &link_ : outer;
}

ExecutionContext::Scope::~Scope()
{
    // Scopes must end innermost first, on the thread that made them.
    tInnermost = saved_;
}

}  // namespace dispatch
