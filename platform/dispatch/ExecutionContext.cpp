#include "platform/dispatch/ExecutionContext.h"

#include <algorithm>
#include <utility>

namespace dispatch {

namespace {

thread_local ExecutionContext::Chain tChain;

}  // namespace

Queue* ExecutionContext::currentQueue()
{
    return tChain.empty() ? nullptr : tChain.back();
}

bool ExecutionContext::contains(const Queue* queue)
{
    return std::find(tChain.begin(), tChain.end(), queue) != tChain.end();
}

ExecutionContext::Chain ExecutionContext::chain()
{
    return tChain;
}

ExecutionContext::Scope::Scope(Chain chain) : saved_(std::exchange(tChain, std::move(chain))) {}

ExecutionContext::Scope::~Scope()
{
    tChain = std::move(saved_);
}

}  // namespace dispatch
