#include "KovaltService/serviceimpl/Module/CoreData/StoreWork.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// The scopes this thread is inside, innermost last (work nests: a step that ends starts the
// next one inside its own handler).
thread_local std::vector<const StoreWork*> tInside;

// Every StoreWork made, for the exit handler. Never destroyed: the handler runs while static
// objects are being destroyed.
struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<StoreWork>> all;
};
Registry& registry()
{
    static auto* shared = new Registry;
    return *shared;
}

}  // namespace

StoreWork::Scope::Scope(Scope&& other) noexcept : work_(std::move(other.work_)) {}

StoreWork::Scope::~Scope()
{
    if (work_) work_->leave();
}

std::shared_ptr<StoreWork> StoreWork::make()
{
    static std::once_flag exitHandler;
    std::call_once(exitHandler, [] { std::atexit([] { StoreWork::closeAll(); }); });
    std::shared_ptr<StoreWork> work(new StoreWork);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.all, [](const std::weak_ptr<StoreWork>& w) { return w.expired(); });
    r.all.push_back(work);
    return work;
}

StoreWork::Scope StoreWork::enter()
{
    {
        std::lock_guard lock(mutex_);
        if (closed_) return Scope();
        ++running_;
    }
    tInside.push_back(this);
    return Scope(shared_from_this());
}

void StoreWork::leave()
{
    // Scopes end in the reverse order of their start on a thread.
    const auto at = std::find(tInside.rbegin(), tInside.rend(), this);
    if (at != tInside.rend()) tInside.erase(std::next(at).base());
    {
        std::lock_guard lock(mutex_);
        --running_;
    }
    idle_.notify_all();
}

int StoreWork::ownScopes() const
{
    return static_cast<int>(std::count(tInside.begin(), tInside.end(), this));
}

bool StoreWork::waitIdle(Seconds limit)
{
    const int own = ownScopes();
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [&] { return running_ <= own; });
}

bool StoreWork::close(Seconds limit)
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    return waitIdle(limit);
}

bool StoreWork::closed() const
{
    std::lock_guard lock(mutex_);
    return closed_;
}

void StoreWork::closeAll(Seconds limit)
{
    std::vector<std::shared_ptr<StoreWork>> live;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        for (const auto& w : r.all) {
            if (auto work = w.lock()) live.push_back(std::move(work));
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (const auto& work : live) {
        const auto left = std::max(Seconds::zero(), Seconds(deadline - std::chrono::steady_clock::now()));
        (void)work->close(left);
    }
}
