#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/Object.h"

namespace store {

class Context;
struct Entity;

// The base of every stored object's class. The class declares its attributes as fields with
// NS_FIELDS (observed setters where screens observe them); the context reads and writes them by
// key. One object stands for one row in one context: a fetch that meets the row again returns
// the same object, so a change made through any reference reaches every observer.
//
// Made only by a context (insert or fetch); a class's own default constructor serves the
// entity's factory. Main thread, or under the context's lock, as the context is.
class ManagedObject : public ns::Object {
    NS_OBJECT(ManagedObject, ns::Object)

public:
    ManagedObject() = default;

    // The entity, or null for an object no context made.
    const Entity* entity() const { return entity_; }
    // The row's id in the store file; 0 until the object's first save.
    std::int64_t objectID() const { return rowID_; }
    // True once deleted from its context (whether or not that was saved yet).
    bool isDeleted() const { return deleted_; }
    // The context that made the object, while it exists.
    std::shared_ptr<Context> managedObjectContext() const { return context_.lock(); }

private:
    friend class Context;
    const Entity* entity_ = nullptr;
    std::weak_ptr<Context> context_;
    std::int64_t rowID_ = 0;
    bool deleted_ = false;
    // The attribute values as last read from or written to the file, in the entity's order;
    // empty for an object not saved yet.
    std::vector<ns::Value> saved_;
};

}  // namespace store
