#include "platform/foundation/Object.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "platform/foundation/SystemLog.h"

namespace ns {

// The one layout this library was compiled with (see ObjectLock.h): a file compiled with the
// other one finds no definition of its symbol.
namespace build {
#if KV_LOCK_CHECKS
const char layoutWithLockChecks = 1;
#else
const char layoutWithoutLockChecks = 0;
#endif
}  // namespace build

namespace {

std::vector<std::string> splitKeyPath(std::string_view path)
{
    std::vector<std::string> keys;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t dot = path.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? path.size() : dot;
        keys.emplace_back(path.substr(start, end - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return keys;
}

// The value at keys[from..] starting from `value`; null where an intermediate is no object.
Value walk(Value value, const std::vector<std::string>& keys, std::size_t from)
{
    for (std::size_t i = from; i < keys.size(); ++i) {
        const auto& obj = value.object();
        if (!obj) return {};
        value = obj->valueForKey(keys[i]);
    }
    return value;
}

}  // namespace

// Per-object state that most objects never need: made on first use.
struct Object::Extras {
    struct Link {
        std::string key;
        std::shared_ptr<ObservationImpl> observation;
        std::size_t level;
    };
    std::mutex mutex;
    std::unordered_map<std::string, Value> associated;
    std::vector<Link> links;
};

// One addObserver call. Holds, per level of its key path, the object observed at that level.
// Lock order: an observation's mutex may be held while taking an object's extras mutex,
// never the other way round.
class ObservationImpl final : public Observation {
public:
    struct Target {
        Object* raw = nullptr;       // valid while registered; cleared when the object dies
        std::weak_ptr<Object> weak;  // set when the object is held by a shared_ptr
        bool shared = false;
    };

    ObservationImpl(std::string path, unsigned options, ObserverFn fn)
        : keyPath(std::move(path)), keys(splitKeyPath(keyPath)), options(options), fn(std::move(fn)),
          targets(keys.size())
    {
    }

    // Objects touched under the observation's mutex are released only after it is unlocked:
    // dropping a last reference there would run ~Object, which takes the same mutex.
    using Keep = std::vector<std::shared_ptr<Object>>;

    // Registers levels from..end, starting with `obj` at level `from`. Caller holds mutex.
    void bindFrom(std::size_t from, Object* obj, Keep& keep)
    {
        for (std::size_t i = from; i < keys.size() && obj; ++i) {
            targets[i].raw = obj;
            targets[i].weak = obj->weak_from_this();
            targets[i].shared = !targets[i].weak.expired();
            obj->registerLink(keys[i], self(), i);
            if (i + 1 == keys.size()) break;
            const Value next = obj->valueForKey(keys[i]);
            keep.push_back(next.object());
            obj = next.object().get();
        }
    }

    // Unregisters levels from..end. Caller holds mutex.
    void unbindFrom(std::size_t from, Keep& keep)
    {
        for (std::size_t i = from; i < targets.size(); ++i) {
            Target& t = targets[i];
            if (t.raw) {
                if (!t.shared) {
                    t.raw->unregisterLink(this, i);
                } else if (std::shared_ptr<Object> alive = t.weak.lock()) {
                    t.raw->unregisterLink(this, i);
                    keep.push_back(std::move(alive));
                }  // else: the object is being destroyed and drops its own links
            }
            t = Target{};
        }
    }

    void cancel() override
    {
        if (!active.exchange(false)) return;
        Keep keep;
        std::lock_guard<std::mutex> lock(mutex);
        unbindFrom(0, keep);
    }

    std::shared_ptr<ObservationImpl> self() { return selfWeak.lock(); }

    const std::string keyPath;
    const std::vector<std::string> keys;
    const unsigned options;
    const ObserverFn fn;
    std::mutex mutex;
    std::vector<Target> targets;
    std::atomic<bool> active{true};
    std::weak_ptr<ObservationImpl> selfWeak;
    Object* root = nullptr;
};

Object::Object() = default;

const ClassInfo& Object::classInfo()
{
    static const ClassInfo info{"Object", nullptr, &Object::ownFields, nullptr};
    return info;
}

Object::~Object()
{
    Extras* extras = extras_.load(std::memory_order_acquire);
    if (extras) {
        std::vector<Extras::Link> links;
        {
            std::lock_guard<std::mutex> lock(extras->mutex);
            links.swap(extras->links);
        }
        // Tell each observation this level's object is gone, so nobody unregisters from it.
        for (const auto& link : links) {
            std::lock_guard<std::mutex> lock(link.observation->mutex);
            auto& t = link.observation->targets[link.level];
            if (t.raw == this) t = ObservationImpl::Target{};
        }
        delete extras;
    }
    delete lock_.load(std::memory_order_acquire);
}

Object::Extras& Object::extras() const
{
    Extras* current = extras_.load(std::memory_order_acquire);
    if (current) return *current;
    auto* fresh = new Extras;
    if (extras_.compare_exchange_strong(current, fresh, std::memory_order_acq_rel)) return *fresh;
    delete fresh;
    return *current;
}

namespace detail {

std::mutex& fieldGuardLock(const void* slot)
{
    // Each lock on a cache line of its own, chosen by the 64-byte line the slot lies in: slots
    // on one line share a lock, and the slots of one object spread over several. Neither costs
    // anything, as a guarded slot is held only for one copy and never while another is taken.
    struct alignas(64) Guard {
        std::mutex lock;
    };
    static Guard guards[64];
    const auto address = reinterpret_cast<std::uintptr_t>(slot);
    return guards[(address >> 6) % std::size(guards)].lock;
}

}  // namespace detail

ObjectLock& Object::objectLock() const
{
    ObjectLock* current = lock_.load(std::memory_order_acquire);
    if (current) return *current;
    auto* fresh = new ObjectLock;
    if (lock_.compare_exchange_strong(current, fresh, std::memory_order_acq_rel)) return *fresh;
    delete fresh;
    return *current;
}

Value Object::valueForKey(std::string_view) const { return {}; }

bool Object::setValueForKey(std::string_view, const Value&) { return false; }

void Object::enumerateFields(const std::function<void(const FieldInfo&)>&) const {}

Value Object::valueForKeyPath(std::string_view keyPath) const
{
    const auto keys = splitKeyPath(keyPath);
    if (keys.empty()) return {};
    return walk(valueForKey(keys[0]), keys, 1);
}

void Object::setAssociatedValue(const std::string& key, Value value)
{
    Extras& e = extras();
    // The value replaced goes after the lock: its destruction may end an object that reaches
    // back into this one (an observer of it removing itself).
    Value replaced;
    std::lock_guard<std::mutex> lock(e.mutex);
    const auto it = e.associated.find(key);
    if (it != e.associated.end()) replaced = std::move(it->second);
    if (value.isNull()) {
        if (it != e.associated.end()) e.associated.erase(it);
    } else if (it != e.associated.end()) {
        it->second = std::move(value);
    } else {
        e.associated.emplace(key, std::move(value));
    }
}

Value Object::associatedValue(const std::string& key) const
{
    Extras* e = extras_.load(std::memory_order_acquire);
    if (!e) return {};
    std::lock_guard<std::mutex> lock(e->mutex);
    auto it = e->associated.find(key);
    return it == e->associated.end() ? Value() : it->second;
}

void Object::registerLink(const std::string& key, const std::shared_ptr<ObservationImpl>& obs, std::size_t level)
{
    Extras& e = extras();
    std::lock_guard<std::mutex> lock(e.mutex);
    e.links.push_back(Extras::Link{key, obs, level});
    observerCount_.fetch_add(1, std::memory_order_acq_rel);
}

void Object::unregisterLink(const ObservationImpl* obs, std::size_t level)
{
    Extras* e = extras_.load(std::memory_order_acquire);
    if (!e) return;
    std::shared_ptr<ObservationImpl> keepAlive;  // released after the lock
    std::lock_guard<std::mutex> lock(e->mutex);
    for (auto it = e->links.begin(); it != e->links.end(); ++it) {
        if (it->observation.get() == obs && it->level == level) {
            keepAlive = std::move(it->observation);
            e->links.erase(it);
            observerCount_.fetch_sub(1, std::memory_order_acq_rel);
            break;
        }
    }
}

ObservationToken Object::addObserver(std::string_view keyPath, unsigned options, ObserverFn fn)
{
    auto obs = std::make_shared<ObservationImpl>(std::string(keyPath), options, std::move(fn));
    obs->selfWeak = obs;
    obs->root = this;
    ObservationImpl::Keep keep;
    {
        std::lock_guard<std::mutex> lock(obs->mutex);
        obs->bindFrom(0, this, keep);
    }
    if (options & ObserveInitial) {
        Change change;
        change.keyPath = obs->keyPath;
        change.newValue = valueForKeyPath(keyPath);
        change.initial = true;
        change.object = this;
        obs->fn(change);
    }
    return obs;
}

void Object::removeObserver(const ObservationToken& token)
{
    if (token) token->cancel();
}

void Object::didChangeValueForKey(std::string_view key, const Value& oldValue, const Value& newValue)
{
    if (!hasObservers()) return;
    Extras* e = extras_.load(std::memory_order_acquire);
    if (!e) return;

    std::vector<Extras::Link> hits;
    {
        std::lock_guard<std::mutex> lock(e->mutex);
        for (const auto& link : e->links)
            if (link.key == key) hits.push_back(link);
    }

    for (const auto& link : hits) {
        ObservationImpl& obs = *link.observation;
        if (!obs.active.load()) continue;
        ObservationImpl::Keep keep;
        {
            std::lock_guard<std::mutex> lock(obs.mutex);
            // A stale link: this level has been re-bound to another object meanwhile.
            if (obs.targets[link.level].raw != this) continue;
            if (link.level + 1 < obs.keys.size()) {
                obs.unbindFrom(link.level + 1, keep);
                obs.bindFrom(link.level + 1, newValue.object().get(), keep);
            }
        }
        if (!obs.active.load()) continue;
        Change change;
        change.keyPath = obs.keyPath;
        change.object = obs.root;
        if (obs.options & ObserveOld) change.oldValue = walk(oldValue, obs.keys, link.level + 1);
        if (obs.options & ObserveNew) change.newValue = walk(newValue, obs.keys, link.level + 1);
        obs.fn(change);
    }
}

// ---- copying ---------------------------------------------------------------------------

namespace {

// The objects whose copy is running on this thread, outermost first, and whether one of the
// nested copies met an object already in the list.
struct CopyStack {
    std::vector<const Object*> active;
    bool cycle = false;
};

CopyStack& copyStack()
{
    thread_local CopyStack stack;
    return stack;
}

}  // namespace

CopyCycleGuard::CopyCycleGuard(const Object* object)
{
    CopyStack& stack = copyStack();
    if (std::find(stack.active.begin(), stack.active.end(), object) != stack.active.end()) {
        stack.cycle = true;
        return;
    }
    outermost_ = stack.active.empty();
    stack.active.push_back(object);
    entered_ = true;
}

CopyCycleGuard::~CopyCycleGuard()
{
    if (!entered_) return;
    CopyStack& stack = copyStack();
    stack.active.pop_back();
    if (outermost_) stack.cycle = false;
}

bool CopyCycleGuard::cycleFound() const
{
    if (!outermost_ || !copyStack().cycle) return false;
    logError("[Object] copy refused: the object graph holds a cycle of owned references");
    return true;
}

}  // namespace ns
