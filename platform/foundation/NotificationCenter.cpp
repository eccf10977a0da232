#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ns {

// One observer entry. Filters and handler are fixed at creation; `active` and `callers` are
// guarded by State::callMutex.
struct NotificationCenter::Entry {
    const void* observer = nullptr;
    std::string name;                   // empty: every name
    const Object* objectPtr = nullptr;  // null: any object
    std::weak_ptr<Object> objectRef;    // tells a new object at a reused address apart
    NotificationHandler handler;

    bool active = true;                    // false once removal began; no call starts after
    std::vector<std::thread::id> callers;  // one element per call under way

    bool isFor(const std::shared_ptr<Object>& object) const
    {
        return object.get() == objectPtr && !objectRef.owner_before(object) &&
               !object.owner_before(objectRef);
    }

    bool matches(const Notification& n) const
    {
        return (name.empty() || name == n.name) && (objectPtr == nullptr || isFor(n.object));
    }
};

struct NotificationCenter::State {
    std::mutex listMutex;
    std::vector<std::shared_ptr<Entry>> entries;  // in the order added; guarded by listMutex

    // Call bookkeeping, kept apart from the list so that removal can wait on it.
    std::mutex callMutex;
    std::condition_variable changed;  // a call ended or a removal began to wait
    // (thread, entry) for every entry a removal on that thread is waiting on.
    std::vector<std::pair<std::thread::id, const Entry*>> waits;

    // Registers a call of `entry` by this thread; false when the entry was removed.
    bool beginCall(Entry& entry)
    {
        std::lock_guard<std::mutex> lock(callMutex);
        if (!entry.active) return false;
        entry.callers.push_back(std::this_thread::get_id());
        return true;
    }

    void endCall(Entry& entry)
    {
        std::lock_guard<std::mutex> lock(callMutex);
        auto& callers = entry.callers;
        const auto it = std::find(callers.begin(), callers.end(), std::this_thread::get_id());
        if (it != callers.end()) callers.erase(it);
        if (!waits.empty()) changed.notify_all();
    }

    // True when thread `from` is, through a chain of removals each waiting on a handler
    // running on the next thread, waiting on `target`. Caller holds callMutex.
    bool waitsOn(std::thread::id from, std::thread::id target,
                 std::vector<std::thread::id>& seen) const
    {
        if (from == target) return true;
        if (std::find(seen.begin(), seen.end(), from) != seen.end()) return false;
        seen.push_back(from);
        for (const auto& [thread, entry] : waits) {
            if (thread != from) continue;
            for (const std::thread::id caller : entry->callers)
                if (caller != from && waitsOn(caller, target, seen)) return true;
        }
        return false;
    }

    // True when no handler of `victims` runs on another thread, not counting threads that
    // are themselves waiting on this one (waiting for them would never end). Caller holds
    // callMutex.
    bool mayReturn(const std::vector<std::shared_ptr<Entry>>& victims, std::thread::id self) const
    {
        for (const auto& entry : victims) {
            for (const std::thread::id caller : entry->callers) {
                if (caller == self) continue;
                std::vector<std::thread::id> seen;
                if (!waitsOn(caller, self, seen)) return false;
            }
        }
        return true;
    }
};

NotificationCenter::NotificationCenter() : state_(std::make_unique<State>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed: posts from threads still running at exit must find it.
    static NotificationCenter* const kCenter = new NotificationCenter();
    return *kCenter;
}

void NotificationCenter::addObserver(const void* observer, NotificationHandler handler,
                                     std::string_view name, const std::shared_ptr<Object>& object)
{
    if (observer == nullptr || !handler) return;
    auto entry = std::make_shared<Entry>();
    entry->observer = observer;
    entry->name = std::string(name);
    entry->objectPtr = object.get();
    entry->objectRef = object;
    entry->handler = std::move(handler);
    std::lock_guard<std::mutex> lock(state_->listMutex);
    state_->entries.push_back(std::move(entry));
}

NotificationToken NotificationCenter::addObserverForName(std::string_view name,
                                                         const std::shared_ptr<Object>& object,
                                                         NotificationHandler handler)
{
    auto token = std::make_shared<NotificationObserver>();
    addObserver(token.get(), std::move(handler), name, object);
    return token;
}

void NotificationCenter::removeObserver(const void* observer)
{
    if (observer == nullptr) return;
    removeMatching([&](const Entry& e) { return e.observer == observer; });
}

void NotificationCenter::removeObserver(const void* observer, std::string_view name,
                                        const std::shared_ptr<Object>& object)
{
    if (observer == nullptr) return;
    removeMatching([&](const Entry& e) {
        return e.observer == observer && (name.empty() || e.name == name) &&
               (object == nullptr || e.isFor(object));
    });
}

void NotificationCenter::removeObserver(const NotificationToken& token)
{
    removeObserver(static_cast<const void*>(token.get()));
}

// Marks the matching entries removed, waits for their calls on other threads, then drops them
// from the list. They stay listed while we wait so that a concurrent removal of the same
// observer finds them and waits too, instead of returning early.
void NotificationCenter::removeMatching(const std::function<bool(const Entry&)>& match)
{
    State& s = *state_;
    std::vector<std::shared_ptr<Entry>> victims;
    {
        std::lock_guard<std::mutex> lock(s.listMutex);
        for (const auto& e : s.entries)
            if (match(*e)) victims.push_back(e);
    }
    if (victims.empty()) return;

    const std::thread::id self = std::this_thread::get_id();
    {
        std::unique_lock<std::mutex> lock(s.callMutex);
        for (const auto& e : victims) {
            e->active = false;
            s.waits.emplace_back(self, e.get());
        }
        // Another removal may be waiting on a handler of ours: let it see that we now wait.
        s.changed.notify_all();
        s.changed.wait(lock, [&] { return s.mayReturn(victims, self); });
        std::erase_if(s.waits, [&](const auto& w) { return w.first == self; });
    }

    std::lock_guard<std::mutex> lock(s.listMutex);
    std::erase_if(s.entries, [&](const auto& e) {
        return std::find(victims.begin(), victims.end(), e) != victims.end();
    });
}

void NotificationCenter::postNotification(const Notification& notification)
{
    State& s = *state_;
    // Work from a snapshot so that handlers can change the list; each entry is checked again
    // just before its call, so one removed meanwhile is skipped.
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard<std::mutex> lock(s.listMutex);
        for (const auto& e : s.entries)
            if (e->matches(notification)) targets.push_back(e);
    }
    for (const auto& e : targets) {
        if (!s.beginCall(*e)) continue;
        struct CallEnd {
            State& state;
            Entry& entry;
            ~CallEnd() { state.endCall(entry); }
        } callEnd{s, *e};
        e->handler(notification);
    }
}

void NotificationCenter::postNotificationName(std::string name, std::shared_ptr<Object> object,
                                              Value userInfo)
{
    postNotification(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

}  // namespace ns
