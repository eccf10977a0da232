#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

// One value bound to a "?" placeholder: NULL, an integer, a double or a text.
// Integers and flags bind as numbers, text as text, an absent optional as NULL.
class DBValue {
public:
    // A text is held as a copy, or (made by borrowed) as a view of text kept by its owner.
    using Storage = std::variant<std::monostate, std::int64_t, double, std::string, std::string_view>;

    DBValue() = default;
    DBValue(std::nullptr_t) {}
    DBValue(bool v) : v_(std::int64_t{v ? 1 : 0}) {}
    template <class I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
    DBValue(I v) : v_(static_cast<std::int64_t>(v)) {}
    DBValue(double v) : v_(v) {}
    DBValue(std::string v) : v_(std::move(v)) {}
    DBValue(std::string_view v) : v_(std::string(v)) {}
    DBValue(const char* v)
    {
        if (v != nullptr) v_ = std::string(v);
    }
    template <class T>
    DBValue(const std::optional<T>& v)
    {
        if (v) *this = DBValue(*v);
    }

    // A text bound without a copy of its own: for the argument list of one statement call
    // (update or query), whose text outlives the call, as a bulk store's rows do. The text is
    // read when the call binds it; SQLite keeps its own copy from then on.
    static DBValue borrowed(std::string_view text)
    {
        DBValue value;
        value.v_.emplace<std::string_view>(text);
        return value;
    }

    const Storage& storage() const { return v_; }
    bool isNull() const { return std::holds_alternative<std::monostate>(v_); }

private:
    Storage v_;
};
