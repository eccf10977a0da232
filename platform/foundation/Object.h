#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/ObjectLock.h"
#include "platform/foundation/Value.h"

namespace ns {

class Object;
class ObservationImpl;

// The handle of one observation. cancel() stops further calls; a change being delivered on
// another thread at that very moment may still reach the observer once.
class Observation {
public:
    virtual ~Observation() = default;
    virtual void cancel() = 0;
};

// Options of an observation, combinable with '|'.
enum ObserveOptions : unsigned {
    ObserveNew = 1u << 0,      // the change carries the new value
    ObserveOld = 1u << 1,      // the change carries the old value
    ObserveInitial = 1u << 2,  // the observer is called once at once, with the current value
};

// What an observer hears. `object` is the object the observation was added to.
struct Change {
    std::string keyPath;
    Value oldValue;  // null unless ObserveOld
    Value newValue;  // null unless ObserveNew (or the initial call)
    bool initial = false;
    Object* object = nullptr;
};

using ObserverFn = std::function<void(const Change&)>;

// The handle of one observation; removing it (Object::removeObserver or cancel()) stops the
// calls. Dropping the last reference does not stop it: observations live until removed, or
// until the observed object goes away.
using ObservationToken = std::shared_ptr<Observation>;

struct ClassInfo;

// What a field is in a JSON mapping, derived from its declared C++ type (FieldWire in
// FieldTraits.h): texts, 32- and 64-bit integers, doubles, lists, one nested object of a
// declared class, any object (Generic: a shared_ptr<Object>). Everything else (flags, 8-bit
// integers, dates, dictionaries, back-references) is None: never written or read as JSON.
enum class FieldKind : unsigned char { None, String, Int32, Int64, Double, List, Object, Generic };

// One entry of a class's field table: its key, type-erased accessors, its wire kind and, for an
// Object field or a list of objects, the declared class of the object or of each element (null
// for lists of loose values). The setter goes through the field's observed setter, so writes by
// key are observed like direct writes.
struct FieldInfo {
    const char* name = nullptr;
    Value (*get)(const Object&) = nullptr;
    bool (*set)(Object&, const Value&) = nullptr;
    FieldKind kind = FieldKind::None;
    const ClassInfo* (*objectClass)() = nullptr;
};

// A class as data: its name, its base (null for the root, ns::Object), its own declared
// fields and a factory for a fresh instance (null for a class that cannot be made). One per
// class declared with NS_FIELDS or NS_OBJECT, made on first use and kept until exit.
struct ClassInfo {
    const char* name = nullptr;
    const ClassInfo* super = nullptr;
    std::span<const FieldInfo> (*ownFields)() = nullptr;
    std::shared_ptr<Object> (*create)() = nullptr;

    // True when this class is `other` or derives from it.
    bool isKindOf(const ClassInfo& other) const
    {
        for (const ClassInfo* c = this; c != nullptr; c = c->super)
            if (c == &other) return true;
        return false;
    }
};

// The root of every shared, reference-counted object of the system.
//
// Held by std::shared_ptr. Gives: the class name, a virtual copy, an object lock for
// ns::synchronized, associated values by key, key-value coding over the fields declared with
// NS_FIELDS, and key-value observation of keys and key paths through related objects.
class Object : public std::enable_shared_from_this<Object> {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    virtual const char* className() const { return "Object"; }

    // A new object of the same class with its fields copied by their declared copy modes.
    // Owned by the caller. The root gives nullptr: classes without NS_FIELDS cannot copy.
    virtual std::shared_ptr<Object> copy() const { return nullptr; }

    // Key-value coding. Unknown keys give a null value; setValueForKey returns false for an
    // unknown key or a value that does not convert to the field's type.
    virtual Value valueForKey(std::string_view key) const;
    virtual bool setValueForKey(std::string_view key, const Value& value);
    // Follows a dotted path through object-valued keys; null where the path breaks.
    Value valueForKeyPath(std::string_view keyPath) const;
    // Calls fn for every declared field, the root class's fields first.
    virtual void enumerateFields(const std::function<void(const FieldInfo&)>& fn) const;

    // Observation. The observer is called on the thread that made the change, after it was
    // made, without any lock of this object held. For a key path, the observation follows
    // replacements of intermediate objects: when "a" of "a.b" changes, the observer hears the
    // new "a.b" and from then on watches "b" of the new "a".
    // The observed object should be held by a shared_ptr (it is referenced weakly).
    ObservationToken addObserver(std::string_view keyPath, unsigned options, ObserverFn fn);
    void removeObserver(const ObservationToken& token);

    // Reports a change of `key` to its observers. Setters generated by NS_FIELDS call it;
    // hand-written setters of observed properties call it too.
    void didChangeValueForKey(std::string_view key, const Value& oldValue, const Value& newValue);
    // Makes a write through `assign` and reports it to the observers of `key`, reading the
    // old and new values by key (generated setters use it when the object is observed).
    template <class Assign>
    void observedAssign(const char* key, Assign&& assign)
    {
        Value oldValue = valueForKey(key);
        assign();
        didChangeValueForKey(key, oldValue, valueForKey(key));
    }
    // True when anyone observes any key of this object (cheap; used to skip building values).
    bool hasObservers() const { return observerCount_.load(std::memory_order_acquire) > 0; }

    // Associated values by key (the platform's associated objects).
    void setAssociatedValue(const std::string& key, Value value);
    Value associatedValue(const std::string& key) const;

    // The object's lock, made on first use; recursive, as an object lock is.
    ObjectLock& objectLock() const;

    // Root of the generated field protocol.
    static std::span<const FieldInfo> ownFields() { return {}; }
    // The root's class description ("Object", no base, no fields, no factory); each declared
    // class has its own, reached statically or, for an instance, through objectClass().
    static const ClassInfo& classInfo();
    virtual const ClassInfo& objectClass() const { return classInfo(); }

protected:
    void copyFieldsTo(Object&) const {}
    // Called on a fresh copy after its fields were copied from `source` (for fix-ups such as
    // pointing a copied child back at its copied parent).
    virtual void postCopy(const Object& source) { (void)source; }

private:
    friend class ObservationImpl;
    struct Extras;
    Extras& extras() const;
    void registerLink(const std::string& key, const std::shared_ptr<ObservationImpl>& obs, std::size_t level);
    void unregisterLink(const ObservationImpl* obs, std::size_t level);

    mutable std::atomic<Extras*> extras_{nullptr};
    mutable std::atomic<ObjectLock*> lock_{nullptr};
    std::atomic<int> observerCount_{0};
};

// Runs fn holding obj's object lock (the original's @synchronized(obj)).
template <class Fn>
decltype(auto) synchronized(const Object& obj, Fn&& fn)
{
    std::lock_guard<ObjectLock> guard(obj.objectLock());
    return std::forward<Fn>(fn)();
}

// ---- Field declaration ---------------------------------------------------------------------

// How a copy treats a field, and whether its setter reports changes; combine a copy mode
// with Observed ("ns::Copy | ns::Observed") for fields that screens or services observe.
enum FieldMode : unsigned {
    Copy = 0,         // values copied; an object is copied with its own copy() when not null
    Share = 1,        // the same value or object is shared by the copy (back-references, caches)
    ListCopy = 2,     // a list of objects: the copy holds a copy of each element, in order
    Observed = 4,     // the setter reports each change to the field's observers
    Guarded = 8,      // set by one thread while others read it: kept behind a lock, read as a copy
};
inline constexpr unsigned kCopyModeMask = 3;

template <class T>
struct FieldCodec;  // toValue/fromValue for a field type; see FieldTraits.h

// Guards a deep copy against cycles. Copy modes follow owned references downwards; a tree
// built by hand with a cycle (a department that is its own ancestor) would otherwise recurse
// until the stack ends. Every generated copy() holds one for the object it copies: entered()
// is false when that object is already being copied further up this thread's stack, and the
// outermost guard's cycleFound() then says the whole copy must be refused (copy() returns
// nullptr, as for a class that cannot copy).
class CopyCycleGuard {
public:
    explicit CopyCycleGuard(const Object* object);
    ~CopyCycleGuard();
    CopyCycleGuard(const CopyCycleGuard&) = delete;
    CopyCycleGuard& operator=(const CopyCycleGuard&) = delete;

    bool entered() const { return entered_; }
    // True for the outermost guard of a copy that met a cycle anywhere below it.
    bool cycleFound() const;

private:
    bool entered_ = false;
    bool outermost_ = false;
};

}  // namespace ns

#include "platform/foundation/FieldTraits.h"

// Declares a class's fields once and generates, from the one list: storage with defaults,
// getters `Name()`, observed setters `setName(v)`, the field table (valueForKey,
// setValueForKey, enumeration), className() and copy() following the copy modes.
//
// In the header, inside the class:      NS_FIELDS(CEIMSample, CEIMBase, CEIMSample_FIELDS)
// In the class's .cpp, at global scope: NS_FIELDS_IMPL(CEIMSample, CEIMSample_FIELDS)
// with the list written once in the header, one F(type, Name, default, copy mode) per field:
//   #define CEIMSample_FIELDS(F)  F(std::string, Name, {}, ns::Copy)  F(int, Status, 0, ns::Copy)
//
// The definitions live in the .cpp so that field types may be forward-declared classes in
// the header (back-references between model classes). NS_FIELDS leaves the class in
// `public:` access. Types containing a comma need an alias.
#define NS_FIELDS(Class, Super, LIST)                                                          \
public:                                                                                        \
    LIST(NS_DETAIL_FIELD_ACCESSORS)                                                            \
    NS_DETAIL_CLASS_DECL(Class, Super)                                                         \
                                                                                               \
private:                                                                                       \
    LIST(NS_DETAIL_FIELD_STORAGE)                                                              \
public:

// For a class that adds no fields of its own but must copy as itself; pair with
// NS_OBJECT_IMPL(Class) in the .cpp.
#define NS_OBJECT(Class, Super)                                                                \
public:                                                                                        \
    NS_DETAIL_CLASS_DECL(Class, Super)                                                         \
public:

#define NS_DETAIL_CLASS_DECL(Class, Super)                                                     \
    using Self = Class;                                                                        \
    using SuperClass = Super;                                                                  \
    const char* className() const override { return #Class; }                                  \
    std::shared_ptr<::ns::Object> copy() const override;                                       \
    ::ns::Value valueForKey(std::string_view key) const override;                              \
    bool setValueForKey(std::string_view key, const ::ns::Value& value) override;              \
    void enumerateFields(const std::function<void(const ::ns::FieldInfo&)>& fn) const override;\
    static std::span<const ::ns::FieldInfo> ownFields();                                       \
    static const ::ns::ClassInfo& classInfo();                                                 \
    const ::ns::ClassInfo& objectClass() const override { return classInfo(); }                \
    static std::shared_ptr<::ns::Object> create()                                              \
    {                                                                                          \
        return ::ns::detail::makeIfConstructible<Class>();                                     \
    }                                                                                          \
                                                                                               \
protected:                                                                                     \
    void copyFieldsTo(Class& dst) const;                                                       \
                                                                                               \
public:

#define NS_FIELDS_IMPL(Class, LIST)                                                            \
    std::span<const ::ns::FieldInfo> Class::ownFields()                                        \
    {                                                                                          \
        using Self = Class;                                                                    \
        static const ::ns::FieldInfo kTable[] = {LIST(NS_DETAIL_FIELD_INFO)::ns::FieldInfo{}}; \
        return std::span<const ::ns::FieldInfo>(kTable, std::size(kTable) - 1);                \
    }                                                                                          \
    void Class::copyFieldsTo(Class& dst) const                                                 \
    {                                                                                          \
        SuperClass::copyFieldsTo(dst);                                                         \
        LIST(NS_DETAIL_FIELD_COPY)                                                             \
    }                                                                                          \
    NS_DETAIL_COMMON_IMPL(Class)

#define NS_OBJECT_IMPL(Class)                                                                  \
    std::span<const ::ns::FieldInfo> Class::ownFields() { return {}; }                         \
    void Class::copyFieldsTo(Class& dst) const { SuperClass::copyFieldsTo(dst); }              \
    NS_DETAIL_COMMON_IMPL(Class)

#define NS_DETAIL_COMMON_IMPL(Class)                                                           \
    const ::ns::ClassInfo& Class::classInfo()                                                  \
    {                                                                                          \
        static const ::ns::ClassInfo info{#Class, &SuperClass::classInfo(), &Class::ownFields, \
                                          &Class::create};                                     \
        return info;                                                                           \
    }                                                                                          \
    std::shared_ptr<::ns::Object> Class::copy() const                                          \
    {                                                                                          \
        if constexpr (std::is_default_constructible_v<Class> && !std::is_abstract_v<Class>) {  \
            const ::ns::CopyCycleGuard guard(this);                                            \
            if (!guard.entered()) return nullptr;                                              \
            auto dst = std::make_shared<Class>();                                              \
            this->copyFieldsTo(*dst);                                                          \
            dst->postCopy(*this);                                                              \
            if (guard.cycleFound()) return nullptr;                                            \
            return dst;                                                                        \
        } else {                                                                               \
            return nullptr;                                                                    \
        }                                                                                      \
    }                                                                                          \
    ::ns::Value Class::valueForKey(std::string_view key) const                                 \
    {                                                                                          \
        for (const auto& f : Class::ownFields())                                               \
            if (key == f.name) return f.get(*this);                                            \
        return SuperClass::valueForKey(key);                                                   \
    }                                                                                          \
    bool Class::setValueForKey(std::string_view key, const ::ns::Value& value)                 \
    {                                                                                          \
        for (const auto& f : Class::ownFields())                                               \
            if (key == f.name) return f.set(*this, value);                                     \
        return SuperClass::setValueForKey(key, value);                                         \
    }                                                                                          \
    void Class::enumerateFields(const std::function<void(const ::ns::FieldInfo&)>& fn) const   \
    {                                                                                          \
        SuperClass::enumerateFields(fn);                                                       \
        for (const auto& f : Class::ownFields()) fn(f);                                        \
    }

#define NS_DETAIL_FIELD_STORAGE(T, N, D, M) ::ns::FieldSlot<T, (M)> N##_ = D;

#define NS_DETAIL_FIELD_ACCESSORS(T, N, D, M)                                                  \
    typename ::ns::FieldSlot<T, (M)>::Get N() const { return N##_.get(); }                     \
    void set##N(T value)                                                                       \
    {                                                                                          \
        if (((M) & ::ns::Observed) == 0 || !hasObservers()) {                                  \
            N##_.set(std::move(value));                                                        \
            return;                                                                            \
        }                                                                                      \
        observedAssign(#N, [&] { N##_.set(std::move(value)); });                               \
    }

#define NS_DETAIL_FIELD_INFO(T, N, D, M)                                                       \
    ::ns::FieldInfo{#N,                                                                        \
                    [](const ::ns::Object& o) -> ::ns::Value {                                 \
                        return ::ns::FieldCodec<T>::toValue(static_cast<const Self&>(o).N##_.get()); \
                    },                                                                         \
                    [](::ns::Object& o, const ::ns::Value& v) -> bool {                        \
                        T tmp{};                                                               \
                        if (!::ns::FieldCodec<T>::fromValue(v, tmp)) return false;             \
                        static_cast<Self&>(o).set##N(std::move(tmp));                          \
                        return true;                                                           \
                    },                                                                         \
                    ::ns::FieldWire<T>::kind, &::ns::FieldWire<T>::objectClass},

#define NS_DETAIL_FIELD_COPY(T, N, D, M) dst.N##_.template copyFrom<((M) & ::ns::kCopyModeMask)>(N##_);
