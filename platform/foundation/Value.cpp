/*
 * Implements the loose-data variant and the insertion-ordered dictionary that can nest inside it.
 * A reader first asks type(), which casts the index of v_ to the enum, so the enum's order and the
 * variant's alternatives must stay in step. Lenient readers then convert what they can and fall
 * back to zero or empty, while strict ones hand out a reference into v_ or to a shared empty
 * object. Dictionary lookups and changes go through linear scans of entries_, and equality and
 * rendering recurse through nested arrays and dictionaries.
 */
#include "platform/foundation/Value.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/foundation/Object.h"

namespace ns {

Date Date::now()
{
    using namespace std::chrono;
    const auto since = system_clock::now().time_since_epoch();
    // A duration of double seconds keeps the fraction, which a cast to whole seconds would drop.
    return Date(duration_cast<duration<double>>(since).count());
}

// ---- Dictionary ----------------------------------------------------------------------------

Dictionary::Dictionary() = default;
Dictionary::Dictionary(std::initializer_list<DictionaryEntry> entries)
{
    // Going through set() settles duplicates: {a, 1}, {b, 2}, {a, 3} ends as a = 3, b = 2, with a
    // still first.
    for (const auto& e : entries) set(e.key, e.value);
}
// These are defaulted here because DictionaryEntry is incomplete inside the class: it holds a
// Value, which in turn holds a Dictionary. Copying or destroying the vector needs the whole type.
Dictionary::Dictionary(const Dictionary&) = default;
Dictionary::Dictionary(Dictionary&&) noexcept = default;
Dictionary& Dictionary::operator=(const Dictionary&) = default;
Dictionary& Dictionary::operator=(Dictionary&&) noexcept = default;
Dictionary::~Dictionary() = default;

// Nothing here checks for repeats. If a key did occur twice, find() would see only the first
// entry, and erasing that one would bring the second to light.
Dictionary Dictionary::fromDistinctEntries(std::vector<DictionaryEntry> entries)
{
    Dictionary out;
    out.entries_ = std::move(entries);
    return out;
}

// Both arguments arrive by value, so d.set("b", d["a"]) has its own copy of the element before
// push_back can move the storage.
void Dictionary::set(std::string key, Value value)
{
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    entries_.push_back(DictionaryEntry{std::move(key), std::move(value)});
}

// The pointer leads into entries_, so it is good only until a key is appended or erased, or the
// dictionary is assigned to or destroyed.
const Value* Dictionary::find(std::string_view key) const
{
    for (const auto& e : entries_)
        if (e.key == key) return &e.value;
    return nullptr;
}

Value* Dictionary::find(std::string_view key)
{
    for (auto& e : entries_)
        if (e.key == key) return &e.value;
    return nullptr;
}

const Value& Dictionary::operator[](std::string_view key) const
{
    // One static null serves every miss, so the reference outlives the call. A key stored with a
    // null value looks the same as a missing one here; contains() tells them apart.
    static const Value kNull;
    const Value* v = find(key);
    return v ? *v : kNull;
}

bool Dictionary::erase(std::string_view key)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->key == key) {
            // Erasing invalidates the iterator, so the loop must leave at once. Later entries move
            // down and keep their order.
            entries_.erase(it);
            return true;
        }
    }
    return false;
}

// The keys are copies, so a caller may erase entries while walking the result.
std::vector<std::string> Dictionary::keys() const
{
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.key);
    return out;
}

std::vector<DictionaryEntry>::const_iterator Dictionary::begin() const { return entries_.begin(); }
std::vector<DictionaryEntry>::const_iterator Dictionary::end() const { return entries_.end(); }

// Order counts, as the vectors are compared entry by entry: {a = 1, b = 2} differs from {b = 2, a
// = 1}.
bool Dictionary::operator==(const Dictionary& other) const { return entries_ == other.entries_; }

// ---- Value ---------------------------------------------------------------------------------

Value::Value(std::shared_ptr<Object> o)
{
    // A null pointer leaves the value Null instead of an Object holding nothing. description()
    // calls className() without a check and relies on this.
    if (o) v_ = std::move(o);
}

namespace {

// Parses the leading number of a string the way the original's string accessors do:
// leading spaces skipped, an optional sign, digits; anything unparsable gives 0.
std::int64_t leadingInteger(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
    // from_chars accepts a minus sign but not a plus, so the plus is stepped over by hand.
    if (i < s.size() && s[i] == '+') ++i;
    std::int64_t out = 0;
    // Parsing stops at the first non-digit, so " 42abc" gives 42 and "3.9" gives 3. With no
    // digits, or a number too large for 64 bits, from_chars leaves out at 0.
    std::from_chars(s.data() + i, s.data() + s.size(), out);
    return out;
}

double leadingDouble(const std::string& s)
{
    // strtod skips leading white space itself and stops where the number ends: "2.5kg" gives 2.5
    // and "abc" gives 0.
    return std::strtod(s.c_str(), nullptr);
}

}  // namespace

bool Value::boolValue() const
{
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_);
    case Type::Integer: return std::get<std::int64_t>(v_) != 0;
    case Type::Double: return std::get<double>(v_) != 0.0;
    case Type::String: {
        // As the original: true for a leading Y, y, T, t or a non-zero digit.
        const auto& s = std::get<std::string>(v_);
        // An empty or blank string gives npos, which every later step tests before indexing.
        std::size_t i = s.find_first_not_of(" \t\n");
        if (i != std::string::npos && (s[i] == '+' || s[i] == '-')) ++i;
        while (i != std::string::npos && i < s.size() && s[i] == '0') ++i;
        // Running off the end means there were only zeros, as in "0" or "-00". "007" stops at 7
        // and is true; "0.5" stops at the point and is false, although the double 0.5 is true.
        if (i == std::string::npos || i >= s.size()) return false;
        const char c = s[i];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    default: return false;
    }
}

std::int64_t Value::intValue() const
{
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer: return std::get<std::int64_t>(v_);
    case Type::Double: {
        const double d = std::get<double>(v_);
        // Casting NaN or an out-of-range double to an integer is undefined, so these cases are
        // settled before the cast.
        if (std::isnan(d)) return 0;
        // The bounds sit just inside the 64-bit limits of about 9.223e18, so whatever passes both
        // tests fits. The cast then truncates toward zero: -2.7 gives -2.
        if (d >= 9.2e18) return INT64_MAX;
        if (d <= -9.2e18) return INT64_MIN;
        return static_cast<std::int64_t>(d);
    }
    case Type::String: return leadingInteger(std::get<std::string>(v_));
    case Type::Date: return static_cast<std::int64_t>(std::get<Date>(v_).timeIntervalSince1970());
    default: return 0;
    }
}

double Value::doubleValue() const
{
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1.0 : 0.0;
    case Type::Integer: return static_cast<double>(std::get<std::int64_t>(v_));
    case Type::Double: return std::get<double>(v_);
    case Type::String: return leadingDouble(std::get<std::string>(v_));
    case Type::Date: return std::get<Date>(v_).timeIntervalSince1970();
    default: return 0.0;
    }
}

std::string Value::stringValue() const
{
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? "1" : "0";
    case Type::Integer: return std::to_string(std::get<std::int64_t>(v_));
    // fmt writes the shortest digits that read back as the same double, so 0.1 gives "0.1" without
    // a tail of rounding digits.
    case Type::Double: return fmt::format("{}", std::get<double>(v_));
    case Type::String: return std::get<std::string>(v_);
    default: return {};
    }
}

Date Value::dateValue() const
{
    if (isDate()) return std::get<Date>(v_);
    // Numbers, bools included, count as seconds since 1970. Strings are not parsed, so a date held
    // as text gives the default Date.
    if (isNumber()) return Date(doubleValue());
    return Date();
}

// The reference points into this value and dies when the value is reassigned or destroyed; on a
// type mismatch it is the static, which lasts. The other strict accessors work the same way.
const std::string& Value::string() const
{
    static const std::string kEmpty;
    return isString() ? std::get<std::string>(v_) : kEmpty;
}

const Bytes& Value::bytes() const
{
    static const Bytes kEmpty;
    return isBytes() ? std::get<Bytes>(v_) : kEmpty;
}

const Array& Value::array() const
{
    static const Array kEmpty;
    return isArray() ? std::get<Array>(v_) : kEmpty;
}

const Dictionary& Value::dictionary() const
{
    static const Dictionary kEmpty;
    return isDictionary() ? std::get<Dictionary>(v_) : kEmpty;
}

Array& Value::mutableArray()
{
    // Replacing v_ destroys what it held, so references taken earlier from the strict accessors
    // dangle after a change of type.
    if (!isArray()) v_ = Array{};
    return std::get<Array>(v_);
}

Dictionary& Value::mutableDictionary()
{
    if (!isDictionary()) v_ = Dictionary{};
    return std::get<Dictionary>(v_);
}

const std::shared_ptr<Object>& Value::object() const
{
    static const std::shared_ptr<Object> kNone;
    return isObject() ? std::get<std::shared_ptr<Object>>(v_) : kNone;
}

bool Value::operator==(const Value& other) const
{
    // The variant's own comparison looks at the index first and would call 1 and 1.0 different.
    // Bools are left out of this rule, so Value(true) and Value(1) are unequal.
    if ((isInteger() || isDouble()) && (other.isInteger() || other.isDouble())) {
        // Two integers are compared as integers because doubles cannot tell neighbours apart above
        // 2^53: 9007199254740993 would equal 9007199254740992.
        if (isInteger() && other.isInteger()) return intValue() == other.intValue();
        return doubleValue() == other.doubleValue();
    }
    // Arrays and dictionaries compare their elements through this same operator, so the integer
    // and double rule holds at every depth.
    return v_ == other.v_;
}

// Containers recurse, giving for example {a = 1; b = (2, "x")}. Quotes inside strings are not
// escaped, so the result is for reading and not for parsing back.
std::string Value::description() const
{
    switch (type()) {
    case Type::Null: return "(null)";
    case Type::Bool:
    case Type::Integer:
    case Type::Double: return stringValue();
    case Type::String: return '"' + string() + '"';
    case Type::Bytes: return fmt::format("<{} bytes>", bytes().size());
    case Type::Date: return fmt::format("@{}", dateValue().timeIntervalSince1970());
    case Type::Array: {
        std::string out = "(";
        bool first = true;
        for (const auto& v : array()) {
            if (!first) out += ", ";
            out += v.description();
            first = false;
        }
        return out + ")";
    }
    case Type::Dictionary: {
        std::string out = "{";
        bool first = true;
        for (const auto& e : dictionary()) {
            if (!first) out += "; ";
            out += e.key + " = " + e.value.description();
            first = false;
        }
        return out + "}";
    }
    case Type::Object: return fmt::format("<{}>", object()->className());
    }
    return {};
}

}  // namespace ns
