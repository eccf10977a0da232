#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace ns {

class Object;

// What a poster announces: a name, the object it concerns (may be null) and loose details.
struct Notification {
    std::string name;
    std::shared_ptr<Object> object;
    Value userInfo;
};

using NotificationHandler = std::function<void(const Notification&)>;

// The handle of an observer added with addObserverForName; pass it to removeObserver.
// Dropping the last reference does not remove the observer: it stays until removed.
class NotificationObserver {
public:
    NotificationObserver() = default;
    NotificationObserver(const NotificationObserver&) = delete;
    NotificationObserver& operator=(const NotificationObserver&) = delete;
};
using NotificationToken = std::shared_ptr<NotificationObserver>;

// Delivers notifications to the observers that asked for them.
//
// An observer entry matches by name (empty: every name) and by object (null: any object; else
// only notifications whose object is that very object, compared by identity; an entry's
// object is referenced weakly, so an object gone and a new one at the same address never
// match). Delivery is synchronous, on the posting thread, to the matching entries in the order
// they were added. No lock of the center is held while a handler runs, so a handler may post,
// add and remove observers. Entries added while a post is under way are not called by it.
//
// Removal guarantee: once removeObserver returns, no call of a removed entry starts, including
// calls that a post under way (on any thread) had not reached yet, and no call of it is still
// running on another thread; so the observer may be destroyed right after. A call running on
// the removing thread itself (an observer removing itself from inside its own handler) is left
// to finish. To give this, removeObserver waits for the removed entries' handlers running on
// other threads: do not remove an observer while holding a lock its handler takes. When
// removals inside handlers wait on each other in a cycle (two threads each inside a handler
// the other is removing, say two posts of a one-shot observer that removes itself), none of
// them waits for the handlers of the cycle: those calls, already under way, may still be
// running when removeObserver returns; new calls still do not start.
//
// All methods are thread-safe.
class NotificationCenter {
public:
    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide center, made on first use and kept until exit.
    static NotificationCenter& defaultCenter();

    // Adds an entry for `observer` (an identity only: never dereferenced) calling `handler`
    // for notifications named `name` about `object`. The same observer may hold many entries.
    // A null observer or an empty handler is ignored.
    void addObserver(const void* observer, NotificationHandler handler, std::string_view name = {},
                     const std::shared_ptr<Object>& object = nullptr);

    // Adds an entry owned by a new token and returns the token; the token is the entry's
    // identity for removeObserver. An empty handler gives a token that observes nothing.
    [[nodiscard]] NotificationToken addObserverForName(std::string_view name,
                                                       const std::shared_ptr<Object>& object,
                                                       NotificationHandler handler);

    // Removes every entry of the observer.
    void removeObserver(const void* observer);
    // Removes the observer's entries that match: a non-empty name removes only entries added
    // with that name, a non-null object only entries added with that object.
    void removeObserver(const void* observer, std::string_view name,
                        const std::shared_ptr<Object>& object);
    // Removes the entry behind a token from addObserverForName. A null token is ignored.
    void removeObserver(const NotificationToken& token);

    // Calls the matching handlers, in the order their entries were added, on this thread,
    // before returning.
    void postNotification(const Notification& notification);
    void postNotificationName(std::string name, std::shared_ptr<Object> object = nullptr,
                              Value userInfo = {});

private:
    struct Entry;
    struct State;

    // Removes the entries matching `match`, waiting as the removal guarantee says.
    void removeMatching(const std::function<bool(const Entry&)>& match);

    std::unique_ptr<State> state_;
};

}  // namespace ns
