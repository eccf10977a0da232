#pragma once

// How declared fields convert to and from ns::Value and how a copy treats them.
// Included by Object.h; specialise FieldCodec or FieldCopier for a type of your own.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace ns {

// ---- FieldCodec: a field's value as loose data ---------------------------------------------

// Types with no loose-data form read as null and refuse writes by key.
template <class T>
struct FieldCodec {
    static Value toValue(const T&) { return {}; }
    static bool fromValue(const Value&, T&) { return false; }
};

template <>
struct FieldCodec<bool> {
    static Value toValue(bool v) { return Value(v); }
    static bool fromValue(const Value& v, bool& out)
    {
        if (!v.isNumber() && !v.isString()) return false;
        out = v.boolValue();
        return true;
    }
};

template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct FieldCodec<T> {
    static Value toValue(T v) { return Value(static_cast<long long>(v)); }
    static bool fromValue(const Value& v, T& out)
    {
        if (!v.isNumber() && !v.isString()) return false;
        out = static_cast<T>(v.intValue());
        return true;
    }
};

template <class T>
    requires std::is_floating_point_v<T>
struct FieldCodec<T> {
    static Value toValue(T v) { return Value(static_cast<double>(v)); }
    static bool fromValue(const Value& v, T& out)
    {
        if (!v.isNumber() && !v.isString()) return false;
        out = static_cast<T>(v.doubleValue());
        return true;
    }
};

template <class T>
    requires std::is_enum_v<T>
struct FieldCodec<T> {
    static Value toValue(T v) { return Value(static_cast<long long>(v)); }
    static bool fromValue(const Value& v, T& out)
    {
        if (!v.isNumber() && !v.isString()) return false;
        out = static_cast<T>(v.intValue());
        return true;
    }
};

template <>
struct FieldCodec<std::string> {
    static Value toValue(const std::string& v) { return Value(v); }
    static bool fromValue(const Value& v, std::string& out)
    {
        if (v.isNull()) {
            out.clear();
            return true;
        }
        if (!v.isString() && !v.isNumber()) return false;
        out = v.stringValue();
        return true;
    }
};

template <class T>
struct FieldCodec<std::optional<T>> {
    static Value toValue(const std::optional<T>& v) { return v ? FieldCodec<T>::toValue(*v) : Value(); }
    static bool fromValue(const Value& v, std::optional<T>& out)
    {
        if (v.isNull()) {
            out.reset();
            return true;
        }
        T tmp{};
        if (!FieldCodec<T>::fromValue(v, tmp)) return false;
        out = std::move(tmp);
        return true;
    }
};

template <>
struct FieldCodec<Date> {
    static Value toValue(const Date& v) { return Value(v); }
    static bool fromValue(const Value& v, Date& out)
    {
        if (!v.isDate() && !v.isNumber()) return false;
        out = v.dateValue();
        return true;
    }
};

template <>
struct FieldCodec<Value> {
    static Value toValue(const Value& v) { return v; }
    static bool fromValue(const Value& v, Value& out)
    {
        out = v;
        return true;
    }
};

template <>
struct FieldCodec<Bytes> {
    static Value toValue(const Bytes& v) { return Value(v); }
    static bool fromValue(const Value& v, Bytes& out)
    {
        if (!v.isBytes() && !v.isNull()) return false;
        out = v.bytes();
        return true;
    }
};

template <class U>
    requires std::is_base_of_v<Object, U>
struct FieldCodec<std::shared_ptr<U>> {
    static Value toValue(const std::shared_ptr<U>& v) { return Value(std::static_pointer_cast<Object>(v)); }
    static bool fromValue(const Value& v, std::shared_ptr<U>& out)
    {
        if (v.isNull()) {
            out.reset();
            return true;
        }
        auto typed = v.objectAs<U>();
        if (!typed) return false;
        out = std::move(typed);
        return true;
    }
};

template <class U>
    requires std::is_base_of_v<Object, U>
struct FieldCodec<std::weak_ptr<U>> {
    static Value toValue(const std::weak_ptr<U>& v) { return Value(std::static_pointer_cast<Object>(v.lock())); }
    static bool fromValue(const Value& v, std::weak_ptr<U>& out)
    {
        std::shared_ptr<U> strong;
        if (!FieldCodec<std::shared_ptr<U>>::fromValue(v, strong)) return false;
        out = strong;
        return true;
    }
};

template <class T>
struct FieldCodec<std::vector<T>> {
    static Value toValue(const std::vector<T>& v)
    {
        Array out;
        out.reserve(v.size());
        for (const auto& e : v) out.push_back(FieldCodec<T>::toValue(e));
        return Value(std::move(out));
    }
    static bool fromValue(const Value& v, std::vector<T>& out)
    {
        if (v.isNull()) {
            out.clear();
            return true;
        }
        if (!v.isArray()) return false;
        std::vector<T> tmp;
        tmp.reserve(v.array().size());
        for (const auto& e : v.array()) {
            T item{};
            if (!FieldCodec<T>::fromValue(e, item)) return false;
            tmp.push_back(std::move(item));
        }
        out = std::move(tmp);
        return true;
    }
};

template <>
struct FieldCodec<Dictionary> {
    static Value toValue(const Dictionary& v) { return Value(v); }
    static bool fromValue(const Value& v, Dictionary& out)
    {
        if (!v.isDictionary() && !v.isNull()) return false;
        out = v.dictionary();
        return true;
    }
};

// ---- FieldWire: a field's kind in a JSON mapping ---------------------------------------------

// Derived from the declared type alone (see FieldKind in Object.h). objectClass() names the
// class of an Object field, or the element class of a list of objects; null otherwise.
template <class T>
struct FieldWire {
    static constexpr FieldKind kind = FieldKind::None;
    static const ClassInfo* objectClass() { return nullptr; }
};

template <>
struct FieldWire<std::string> {
    static constexpr FieldKind kind = FieldKind::String;
    static const ClassInfo* objectClass() { return nullptr; }
};

template <>
struct FieldWire<std::int32_t> {
    static constexpr FieldKind kind = FieldKind::Int32;
    static const ClassInfo* objectClass() { return nullptr; }
};

template <>
struct FieldWire<std::int64_t> {
    static constexpr FieldKind kind = FieldKind::Int64;
    static const ClassInfo* objectClass() { return nullptr; }
};

template <>
struct FieldWire<double> {
    static constexpr FieldKind kind = FieldKind::Double;
    static const ClassInfo* objectClass() { return nullptr; }
};

// A text that may be absent is still a text; other optional values (dates) stay None.
template <>
struct FieldWire<std::optional<std::string>> : FieldWire<std::string> {};

template <>
struct FieldWire<std::vector<Value>> {
    static constexpr FieldKind kind = FieldKind::List;
    static const ClassInfo* objectClass() { return nullptr; }
};

template <class U>
    requires std::is_base_of_v<Object, U>
struct FieldWire<std::vector<std::shared_ptr<U>>> {
    static constexpr FieldKind kind = FieldKind::List;
    static const ClassInfo* objectClass() { return &U::classInfo(); }
};

// A list that may be absent (left so by a constructor) maps as the list itself.
template <class E>
struct FieldWire<std::optional<std::vector<E>>> : FieldWire<std::vector<E>> {};

template <class U>
    requires std::is_base_of_v<Object, U>
struct FieldWire<std::shared_ptr<U>> {
    static constexpr FieldKind kind = std::is_same_v<U, Object> ? FieldKind::Generic : FieldKind::Object;
    static const ClassInfo* objectClass() { return std::is_same_v<U, Object> ? nullptr : &U::classInfo(); }
};

// ---- FieldCopier: a field under a copy -----------------------------------------------------

// Plain values are copied whatever the mode.
template <class T, unsigned M>
struct FieldCopier {
    static void copy(T& dst, const T& src) { dst = src; }
};

namespace detail {
// A copy of one object for a Copy or ListCopy field: its own copy() where it has one,
// otherwise (a class without declared fields) the object itself, shared.
template <class U>
std::shared_ptr<U> copyElement(const std::shared_ptr<U>& src)
{
    if (!src) return nullptr;
    if constexpr (std::is_base_of_v<Object, U>) {
        if (auto c = std::dynamic_pointer_cast<U>(src->copy())) return c;
        return src;
    } else if constexpr (std::is_copy_constructible_v<U>) {
        return std::make_shared<U>(*src);
    } else {
        return src;
    }
}
}  // namespace detail

// Objects: a null source leaves the copy's default (the empty sub-record or list its
// initialiser made); otherwise shared or copied by mode.
template <class U, unsigned M>
struct FieldCopier<std::shared_ptr<U>, M> {
    static void copy(std::shared_ptr<U>& dst, const std::shared_ptr<U>& src)
    {
        if (!src) return;
        if constexpr (M == Share) {
            dst = src;
        } else {
            dst = detail::copyElement(src);
        }
    }
};

// Optional values: copied only when present.
template <class T, unsigned M>
struct FieldCopier<std::optional<T>, M> {
    static void copy(std::optional<T>& dst, const std::optional<T>& src)
    {
        if (src) dst = src;
    }
};

// A list that may be absent: copied by the list's own rule when present; an absent list
// leaves the copy's default (the list its constructor made, or none).
template <class E, unsigned M>
struct FieldCopier<std::optional<std::vector<E>>, M> {
    static void copy(std::optional<std::vector<E>>& dst, const std::optional<std::vector<E>>& src)
    {
        if (!src) return;
        std::vector<E> out;
        FieldCopier<std::vector<E>, M>::copy(out, *src);
        dst = std::move(out);
    }
};

// Lists of loose values: ListCopy copies each element that is an object reference with its own
// copy() (texts, numbers and collections are values already); the other modes copy the list.
template <unsigned M>
struct FieldCopier<std::vector<Value>, M> {
    static void copy(std::vector<Value>& dst, const std::vector<Value>& src)
    {
        dst = src;
        if constexpr (M == ListCopy) {
            for (Value& e : dst)
                if (e.isObject()) e = Value(detail::copyElement(e.object()));
        }
    }
};

// Lists of objects: ListCopy copies each element; the other modes share the elements.
template <class U, unsigned M>
struct FieldCopier<std::vector<std::shared_ptr<U>>, M> {
    static void copy(std::vector<std::shared_ptr<U>>& dst, const std::vector<std::shared_ptr<U>>& src)
    {
        if constexpr (M == ListCopy) {
            std::vector<std::shared_ptr<U>> out;
            out.reserve(src.size());
            for (const auto& e : src) out.push_back(detail::copyElement(e));
            dst = std::move(out);
        } else {
            dst = src;
        }
    }
};

// ---- FieldSlot: a field's storage -------------------------------------------------------

namespace detail {
// The lock that guards a Guarded field's slot: one of a small fixed set, chosen by the slot's
// address, so that a guarded field costs no memory of its own.
std::mutex& fieldGuardLock(const void* slot);
}  // namespace detail

// Scalars (numbers, flags, enums) are read and written as whole values from any thread, so
// they are kept atomically and read by value; everything else is a plain member read by
// reference, guarded by its users as the rest of the model is, unless the field is declared
// Guarded (below).
template <class T, unsigned M = 0>
class FieldSlot {
public:
    using Get = const T&;
    FieldSlot() = default;
    template <class U>
        requires std::is_constructible_v<T, U&&>
    FieldSlot(U&& value) : value_(std::forward<U>(value)) {}
    FieldSlot(const FieldSlot&) = delete;
    FieldSlot& operator=(const FieldSlot&) = delete;

    const T& get() const { return value_; }
    void set(T value) { value_ = std::move(value); }
    template <unsigned CopyMode>
    void copyFrom(const FieldSlot& src) { FieldCopier<T, CopyMode>::copy(value_, src.value_); }

private:
    T value_{};
};

template <class T, unsigned M>
    requires(std::is_arithmetic_v<T> || std::is_enum_v<T>)
class FieldSlot<T, M> {
public:
    using Get = T;
    FieldSlot() = default;
    template <class U>
        requires std::is_constructible_v<T, U&&>
    FieldSlot(U&& value) : value_(static_cast<T>(value)) {}
    FieldSlot(const FieldSlot&) = delete;
    FieldSlot& operator=(const FieldSlot&) = delete;

    T get() const { return value_.load(std::memory_order_relaxed); }
    void set(T value) { value_.store(value, std::memory_order_relaxed); }
    template <unsigned CopyMode>
    void copyFrom(const FieldSlot& src) { set(src.get()); }

private:
    std::atomic<T> value_{};
};

// A Guarded field of any other type (a text, a back-reference) that one thread sets while
// others read it: kept behind its lock and read as a copy, so a reader never sees it half
// written. The value a setter replaces is released after the lock is let go.
template <class T, unsigned M>
    requires(!(std::is_arithmetic_v<T> || std::is_enum_v<T>) && (M & Guarded) != 0)
class FieldSlot<T, M> {
public:
    using Get = T;
    FieldSlot() = default;
    template <class U>
        requires std::is_constructible_v<T, U&&>
    FieldSlot(U&& value) : value_(std::forward<U>(value)) {}
    FieldSlot(const FieldSlot&) = delete;
    FieldSlot& operator=(const FieldSlot&) = delete;

    T get() const
    {
        std::lock_guard<std::mutex> guard(detail::fieldGuardLock(this));
        return value_;
    }
    void set(T value)
    {
        std::lock_guard<std::mutex> guard(detail::fieldGuardLock(this));
        std::swap(value_, value);
    }
    template <unsigned CopyMode>
    void copyFrom(const FieldSlot& src)
    {
        T value = get();
        FieldCopier<T, CopyMode>::copy(value, src.get());
        set(std::move(value));
    }

private:
    T value_{};
};

namespace detail {

template <class C>
std::shared_ptr<Object> makeIfConstructible()
{
    if constexpr (std::is_default_constructible_v<C> && !std::is_abstract_v<C>)
        return std::make_shared<C>();
    else
        return nullptr;
}

}  // namespace detail
}  // namespace ns
