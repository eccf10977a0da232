#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/store/ManagedObject.h"

namespace store {

class Coordinator;
class Statement;
struct Entity;

// One condition of a fetch: the attribute equals the value (a null value matches a missing one).
struct Equals {
    std::string attribute;
    ns::Value value;
};

struct SortBy {
    std::string attribute;
    bool ascending = true;
};

// The objects of one entity that meet every condition, in the order of the sort keys (missing
// values first when ascending); rows that tie keep the order they were stored in.
struct FetchRequest {
    std::string entity;
    std::vector<Equals> where;
    std::vector<SortBy> sortBy;
};

// The store's working set: inserts, deletes, fetches and saves over one coordinator.
//
// Uniquing: one object per row. A fetch that meets a row whose object the context already holds
// returns that object as it stands (changes not yet saved included), so every holder and every
// observer of it sees the same values. The context keeps every object it handed out until the
// object is deleted and saved (a store of tens of rows).
//
// Fetches see the unsaved state: inserted objects that match are included, deleted ones are
// not, and conditions and sort keys read the objects' current values.
//
// Locking: every operation holds the context's object lock (ns::synchronized on the context,
// re-entrant), which callers also take to make several operations one step. Changes to objects'
// fields are plain writes; make them on the thread that uses the context.
class Context : public ns::Object {
public:
    explicit Context(std::shared_ptr<Coordinator> coordinator);
    ~Context() override;
    const char* className() const override { return "store::Context"; }

    const std::shared_ptr<Coordinator>& coordinator() const { return coordinator_; }

    // A new object of the entity, saved with the next save; null for an unknown entity.
    std::shared_ptr<ManagedObject> insertNewObject(std::string_view entity);
    template <class T>
    std::shared_ptr<T> insert()
    {
        return std::dynamic_pointer_cast<T>(insertNewObject(T::classInfo().name));
    }

    // Marks the object deleted; its row goes with the next save. Objects of another context, or
    // already deleted, are left alone.
    void deleteObject(const std::shared_ptr<ManagedObject>& object);

    // Never fails loudly: a failed read is logged and yields the rows read so far.
    std::vector<std::shared_ptr<ManagedObject>> fetch(const FetchRequest& request);
    template <class T>
    std::vector<std::shared_ptr<T>> fetch(std::vector<Equals> where = {}, std::vector<SortBy> sortBy = {})
    {
        std::vector<std::shared_ptr<T>> out;
        for (auto& o : fetch(FetchRequest{T::classInfo().name, std::move(where), std::move(sortBy)}))
            if (auto t = std::dynamic_pointer_cast<T>(o)) out.push_back(std::move(t));
        return out;
    }

    // True when an insert, a delete or a changed attribute waits for a save.
    bool hasChanges() const;

    // Writes every pending change in one transaction. Returns SQLITE_OK (0), or SQLite's code of
    // the failure, which is logged; after a failure nothing was written and every change stays
    // pending for the next save.
    [[nodiscard]] int save();

private:
    bool changed(const ManagedObject& object) const;
    std::vector<ns::Value> currentValues(const ManagedObject& object) const;
    std::shared_ptr<ManagedObject> objectForRow(const Entity& entity, std::int64_t rowID, Statement& row);
    bool matches(const ManagedObject& object, const Entity& entity, const std::vector<Equals>& where) const;

    std::shared_ptr<Coordinator> coordinator_;
    // Saved objects by (entity, row id), deleted ones included until saved.
    std::map<std::pair<const Entity*, std::int64_t>, std::shared_ptr<ManagedObject>> registered_;
    // Objects inserted since the last save, in insertion order.
    std::vector<std::shared_ptr<ManagedObject>> inserted_;
};

}  // namespace store
