/*
 * Keeps objects in step with SQLite rows by comparing values instead of tracking edits. An object
 * starts in inserted_ or is built from a row by fetch into registered_, and saved_ holds its
 * attribute values as last loaded or committed. Whatever differs from saved_ counts as a pending
 * change, for hasChanges, fetch and save alike. Attribute order in the entity is the shared index
 * for saved_, the selected columns and the bound parameters. save moves inserted objects into
 * registered_ and refreshes saved_ only after the commit, so a failed save leaves the bookkeeping
 * untouched.
 */
#include "platform/store/Context.h"

#include <algorithm>

#include "platform/foundation/SystemLog.h"
#include "platform/store/Coordinator.h"
#include "platform/store/Model.h"
#include "platform/store/StoreSql.h"

namespace store {

namespace {

// Orders two normalized values of one attribute: null first, then by value.
int compareValues(const ns::Value& a, const ns::Value& b)
{
    // Two nulls tie, so the next sort key decides. Past this line both values are set, and the
    // type of a can stand for both because they were normalized to the same attribute type.
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    if (a.isInteger()) return a.intValue() < b.intValue() ? -1 : (a.intValue() > b.intValue() ? 1 : 0);
    if (a.isDate()) return a.dateValue() < b.dateValue() ? -1 : (a.dateValue() > b.dateValue() ? 1 : 0);
    return a.string().compare(b.string()) < 0 ? -1 : (a.string() == b.string() ? 0 : 1);
}

}  // namespace

Context::Context(std::shared_ptr<Coordinator> coordinator) : coordinator_(std::move(coordinator)) {}

Context::~Context() = default;

std::shared_ptr<ManagedObject> Context::insertNewObject(std::string_view entityName)
{
    return ns::synchronized(*this, [&]() -> std::shared_ptr<ManagedObject> {
        const Entity* entity = coordinator_->model().entity(entityName);
        if (!entity || !entity->create) return nullptr;
        auto object = entity->create();
        object->entity_ = entity;
        // shared_from_this needs the context to be owned by a shared_ptr already, so a context on
        // the stack cannot insert or fetch objects.
        object->context_ = std::static_pointer_cast<Context>(shared_from_this());
        inserted_.push_back(object);
        return object;
    });
}

void Context::deleteObject(const std::shared_ptr<ManagedObject>& object)
{
    if (!object) return;
    ns::synchronized(*this, [&] {
        if (object->deleted_) return;
        // An object not yet saved has no row, so dropping it from inserted_ is the whole deletion:
        // an insert followed by its delete leaves nothing to save.
        if (const auto it = std::find(inserted_.begin(), inserted_.end(), object); it != inserted_.end()) {
            inserted_.erase(it);
            object->deleted_ = true;
            return;
        }
        // Row ids repeat across contexts, so finding the key is not enough; the entry must be this
        // very object. It stays registered after being marked, because save needs its key for the
        // DELETE.
        const auto it = registered_.find({object->entity_, object->rowID_});
        if (it == registered_.end() || it->second != object) return;
        object->deleted_ = true;
    });
}

// Returns one value per attribute in entity order, normalized to the attribute's type so that
// comparing with saved_ sees differences of value and not of representation.
std::vector<ns::Value> Context::currentValues(const ManagedObject& object) const
{
    std::vector<ns::Value> values;
    values.reserve(object.entity_->attributes.size());
    for (const Attribute& a : object.entity_->attributes) values.push_back(normalized(object.valueForKey(a.name), a.type));
    return values;
}

bool Context::changed(const ManagedObject& object) const { return currentValues(object) != object.saved_; }

bool Context::hasChanges() const
{
    return ns::synchronized(*this, [&] {
        if (!inserted_.empty()) return true;
        // Field writes notify nobody, so every registered object is read and compared; the cost
        // grows with the number of objects held.
        for (const auto& [key, object] : registered_)
            if (object->deleted_ || changed(*object)) return true;
        return false;
    });
}

bool Context::matches(const ManagedObject& object, const Entity& entity, const std::vector<Equals>& where) const
{
    for (const Equals& condition : where) {
        const Attribute* a = entity.attribute(condition.attribute);
        if (!a) return false;
        if (normalized(object.valueForKey(a->name), a->type) != normalized(condition.value, a->type)) return false;
    }
    return true;
}

std::shared_ptr<ManagedObject> Context::objectForRow(const Entity& entity, std::int64_t rowID, Statement& row)
{
    // The row's columns are ignored for an object already held; loading them would overwrite its
    // unsaved edits.
    if (const auto it = registered_.find({&entity, rowID}); it != registered_.end()) return it->second;
    auto object = entity.create();
    object->entity_ = &entity;
    object->context_ = std::static_pointer_cast<Context>(shared_from_this());
    object->rowID_ = rowID;
    for (std::size_t i = 0; i < entity.attributes.size(); ++i) {
        const Attribute& a = entity.attributes[i];
        // Column 0 of the select is the row id, so attribute i is in column i + 1.
        const ns::Value v = row.value(static_cast<int>(i) + 1, a.type);
        // A missing number leaves the field's default (0), as reading a missing number gives 0.
        if (!v.isNull()) object->setValueForKey(a.name, v);
    }
    // Read back from the object, not from the row: a NULL number leaves the field at 0, and a
    // saved_ of null would make the untouched object look changed.
    object->saved_ = currentValues(*object);
    registered_[{&entity, rowID}] = object;
    return object;
}

std::vector<std::shared_ptr<ManagedObject>> Context::fetch(const FetchRequest& request)
{
    return ns::synchronized(*this, [&] {
        std::vector<std::shared_ptr<ManagedObject>> found;
        const Entity* entity = coordinator_->model().entity(request.entity);
        if (!entity) return found;
        // Checked before any SQL is built, so the attribute lookups for the WHERE clause below
        // cannot give null.
        for (const Equals& condition : request.where) {
            if (!entity->attribute(condition.attribute)) {
                ns::logError("object store: {} has no attribute {}", entity->name, condition.attribute);
                return found;
            }
        }
        // The file narrows the rows by their saved values; the objects' current values decide.
        std::string sql = "SELECT " + sqlName(kRowIDColumn);
        for (const Attribute& a : entity->attributes) sql += ", " + sqlName(a.name);
        sql += " FROM " + sqlName(entity->name);
        std::vector<const Attribute*> bound;
        for (std::size_t i = 0; i < request.where.size(); ++i) {
            const Attribute* a = entity->attribute(request.where[i].attribute);
            // IS, unlike =, is true for NULL against NULL, so a null condition finds rows with a
            // missing value.
            sql += (i == 0 ? " WHERE " : " AND ") + sqlName(a->name) + " IS ?" + std::to_string(i + 1);
            bound.push_back(a);
        }
        sql += " ORDER BY " + sqlName(kRowIDColumn);
        Statement select(coordinator_->connection(), sql);
        for (std::size_t i = 0; i < bound.size(); ++i)
            select.bind(static_cast<int>(i) + 1, request.where[i].value, bound[i]->type);
        int rc = SQLITE_ROW;
        while (select && (rc = select.step()) == SQLITE_ROW) found.push_back(objectForRow(*entity, select.integer(0), select));
        if (!select || rc != SQLITE_DONE) ns::logError("object store: fetch of {} failed, SQLite code {}", entity->name, select.lastCode());
        // Saved objects whose unsaved values now match, and inserted ones.
        for (const auto& [key, object] : registered_) {
            // Say a row was saved with 1 and its object now holds 2. A fetch for 2 misses it in
            // SQL and gains it here; a fetch for 1 finds it in SQL and loses it in the erase
            // below. The search of found avoids a duplicate when the edit was to some other
            // attribute.
            if (key.first == entity && changed(*object) && std::find(found.begin(), found.end(), object) == found.end())
                found.push_back(object);
        }
        for (const auto& object : inserted_)
            if (object->entity_ == entity) found.push_back(object);
        std::erase_if(found, [&](const auto& o) { return o->deleted_ || !matches(*o, *entity, request.where); });

        std::vector<const Attribute*> keys;
        // An unknown sort attribute stays in the list as null and is skipped when comparing, which
        // keeps keys[i] aligned with request.sortBy[i].
        for (const SortBy& s : request.sortBy) keys.push_back(entity->attribute(s.attribute));
        std::stable_sort(found.begin(), found.end(), [&](const auto& x, const auto& y) {
            for (std::size_t i = 0; i < keys.size(); ++i) {
                if (!keys[i]) continue;
                const int c = compareValues(normalized(x->valueForKey(keys[i]->name), keys[i]->type),
                                            normalized(y->valueForKey(keys[i]->name), keys[i]->type));
                // Both directions use a strict comparison, as stable_sort requires; equal values
                // fall through to the next key.
                if (c != 0) return request.sortBy[i].ascending ? c < 0 : c > 0;
            }
            return false;
        });
        return found;
    });
}

int Context::save()
{
    return ns::synchronized(*this, [&]() -> int {
        if (!hasChanges()) return SQLITE_OK;
        sqlite3* db = coordinator_->connection();
        // IMMEDIATE takes the write lock at the start, so a competing writer shows up here, before
        // any row is touched.
        if (const int rc = db ? exec(db, "BEGIN IMMEDIATE") : SQLITE_MISUSE; rc != SQLITE_OK) {
            ns::logError("object store: save not begun, SQLite code {}", rc);
            return rc;
        }
        // Row ids and values take effect only once the transaction is committed.
        std::vector<std::int64_t> newRowIDs;
        const auto fail = [&](int rc) {
            ns::logError("object store: save failed, SQLite code {}; the changes stay pending", rc);
            exec(db, "ROLLBACK");
            return rc;
        };
        // Inserts run before deletes: rows about to be deleted still hold their ids, so a new row
        // cannot be given one of them.
        for (const auto& object : inserted_) {
            const Entity& entity = *object->entity_;
            std::string sql = "INSERT INTO " + sqlName(entity.name) + " (";
            std::string params;
            for (std::size_t i = 0; i < entity.attributes.size(); ++i) {
                sql += (i ? ", " : "") + sqlName(entity.attributes[i].name);
                params += (i ? ", ?" : "?") + std::to_string(i + 1);
            }
            sql += ") VALUES (" + params + ")";
            // SQLite does not accept an empty column list, so an entity without attributes needs
            // this form; the bind loop then has nothing to do.
            if (entity.attributes.empty()) sql = "INSERT INTO " + sqlName(entity.name) + " DEFAULT VALUES";
            Statement insert(db, sql);
            const auto values = currentValues(*object);
            for (std::size_t i = 0; i < values.size(); ++i)
                insert.bind(static_cast<int>(i) + 1, values[i], entity.attributes[i].type);
            if (insert.step() != SQLITE_DONE) return fail(insert.lastCode());
            // Must be read before the next insert replaces it. Entry i belongs to inserted_[i].
            newRowIDs.push_back(sqlite3_last_insert_rowid(db));
        }
        for (const auto& [key, object] : registered_) {
            const Entity& entity = *key.first;
            // Tested before the comparison with saved_, so edits made to a deleted object are
            // never written.
            if (object->deleted_) {
                Statement remove(db, "DELETE FROM " + sqlName(entity.name) + " WHERE " + sqlName(kRowIDColumn) + " = ?1");
                remove.bindInt(1, key.second);
                if (remove.step() != SQLITE_DONE) return fail(remove.lastCode());
                continue;
            }
            const auto values = currentValues(*object);
            if (values == object->saved_) continue;
            std::string sql = "UPDATE " + sqlName(entity.name) + " SET ";
            for (std::size_t i = 0; i < entity.attributes.size(); ++i)
                sql += (i ? ", " : "") + sqlName(entity.attributes[i].name) + " = ?" + std::to_string(i + 1);
            // The row id takes the parameter after the attributes: with two attributes they are ?1
            // and ?2, and the id is ?3.
            sql += " WHERE " + sqlName(kRowIDColumn) + " = ?" + std::to_string(entity.attributes.size() + 1);
            Statement update(db, sql);
            for (std::size_t i = 0; i < values.size(); ++i)
                update.bind(static_cast<int>(i) + 1, values[i], entity.attributes[i].type);
            update.bindInt(static_cast<int>(values.size()) + 1, key.second);
            if (update.step() != SQLITE_DONE) return fail(update.lastCode());
        }
        // A failed COMMIT, for instance on a busy database, can leave the transaction open, so it
        // goes through the rollback as well.
        if (const int rc = exec(db, "COMMIT"); rc != SQLITE_OK) return fail(rc);

        for (std::size_t i = 0; i < inserted_.size(); ++i) {
            const auto& object = inserted_[i];
            object->rowID_ = newRowIDs[i];
            // Registering comes before the loop below, which then gives the new objects their
            // first saved_ too.
            registered_[{object->entity_, object->rowID_}] = object;
        }
        inserted_.clear();
        for (auto it = registered_.begin(); it != registered_.end();) {
            if (it->second->deleted_) {
                it = registered_.erase(it);
                continue;
            }
            it->second->saved_ = currentValues(*it->second);
            ++it;
        }
        return SQLITE_OK;
    });
}

}  // namespace store
