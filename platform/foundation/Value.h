#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/foundation/Date.h"

namespace ns {

class Object;
class Value;
struct DictionaryEntry;

using Bytes = std::vector<std::uint8_t>;
using Array = std::vector<Value>;

// A dictionary ordered by insertion, as loose data (property lists, JSON, user info) needs.
// Lookup is linear: these dictionaries hold a handful to a few hundred keys.
class Dictionary {
public:
    Dictionary();
    Dictionary(std::initializer_list<DictionaryEntry> entries);
    Dictionary(const Dictionary&);
    Dictionary(Dictionary&&) noexcept;
    Dictionary& operator=(const Dictionary&);
    Dictionary& operator=(Dictionary&&) noexcept;
    ~Dictionary();

    // Takes entries whose keys are already distinct (a parser that removed duplicates), in
    // their order, without the per-key search that set() makes.
    static Dictionary fromDistinctEntries(std::vector<DictionaryEntry> entries);

    // Replaces the value of an existing key in place, or appends the key at the end.
    void set(std::string key, Value value);
    // The value under the key, or nullptr when absent.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // The value under the key, or a null value when absent.
    const Value& operator[](std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    bool erase(std::string_view key);
    // Defined after DictionaryEntry is complete (below): a vector's members need the whole type.
    std::size_t size() const;
    bool empty() const;
    std::vector<std::string> keys() const;

    std::vector<DictionaryEntry>::const_iterator begin() const;
    std::vector<DictionaryEntry>::const_iterator end() const;

    bool operator==(const Dictionary& other) const;

private:
    std::vector<DictionaryEntry> entries_;
};

// Loose data: null, bool, 64-bit integer, double, string, bytes, date, array, dictionary or a
// reference to an object. Value semantics except for object references, which are shared.
class Value {
public:
    enum class Type { Null, Bool, Integer, Double, String, Bytes, Date, Array, Dictionary, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
    Value(long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned long long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(float d) : v_(static_cast<double>(d)) {}
    Value(const char* s) : v_(std::string(s ? s : "")) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(Bytes b) : v_(std::move(b)) {}
    Value(Date d) : v_(d) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Dictionary d) : v_(std::move(d)) {}
    Value(std::shared_ptr<Object> o);
    template <class T>
        requires std::is_base_of_v<Object, T>
    Value(std::shared_ptr<T> o) : Value(std::static_pointer_cast<Object>(std::move(o))) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isDouble() const { return type() == Type::Double; }
    bool isNumber() const { return isBool() || isInteger() || isDouble(); }
    bool isString() const { return type() == Type::String; }
    bool isBytes() const { return type() == Type::Bytes; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }
    bool isObject() const { return type() == Type::Object; }

    // Lenient readers, as the original's number and string accessors: a number from a string
    // parses its leading digits, a string from a number formats it; anything else gives 0/"".
    bool boolValue() const;
    std::int64_t intValue() const;
    double doubleValue() const;
    std::string stringValue() const;
    Date dateValue() const;

    // Strict accessors: a shared empty value when the type differs.
    const std::string& string() const;
    const Bytes& bytes() const;
    const Array& array() const;
    const Dictionary& dictionary() const;
    Array& mutableArray();            // turns a non-array into an empty array first
    Dictionary& mutableDictionary();  // turns a non-dictionary into an empty dictionary first
    const std::shared_ptr<Object>& object() const;
    template <class T>
    std::shared_ptr<T> objectAs() const { return std::dynamic_pointer_cast<T>(object()); }

    // Deep equality; object references compare by identity, integers and doubles by value.
    bool operator==(const Value& other) const;

    // A readable rendering for logs and tests (objects print their class name).
    std::string description() const;

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes, Date, Array,
                 Dictionary, std::shared_ptr<Object>>
        v_;
};

struct DictionaryEntry {
    std::string key;
    Value value;
    bool operator==(const DictionaryEntry&) const = default;
};

inline std::size_t Dictionary::size() const { return entries_.size(); }
inline bool Dictionary::empty() const { return entries_.empty(); }

}  // namespace ns
