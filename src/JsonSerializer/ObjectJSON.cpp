// The writer of the JSON mapping: any object as JSON text, from its declared fields.
//
// The text is built in one buffer, class by class from the root of the chain down, which
// gives the same text as putting each class's members in front of those already collected.
// Values are escaped so that every text is valid JSON: a backslash, a double quote, a line
// feed and a carriage return as their two-character escapes, and every other character below
// U+0020 too (tab as \t, the rest as \u00XX), since a strict server refuses them raw. A slash
// and characters beyond ASCII are written as they are. Elements of lists of texts are written
// by nlohmann's serialiser with its default settings, with invalid UTF-8 replaced instead of
// thrown.

#include "JsonSerializer/JsonSerializer.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/foundation/Object.h"

namespace {

void appendInteger(std::string& out, std::int64_t value)
{
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

// The shortest text that reads back as the same double; a non-finite value has no JSON form.
void appendDouble(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

void appendEscapedValue(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
}

nlohmann::json toJson(const ns::Value& value);

void appendObject(std::string& out, const ns::Object& object);

// A loose value as the writer writes a list element.
void appendLoose(std::string& out, const ns::Value& value)
{
    switch (value.type()) {
    case ns::Value::Type::Bool:
    case ns::Value::Type::Integer: appendInteger(out, value.intValue()); return;
    case ns::Value::Type::Double: appendDouble(out, value.doubleValue()); return;
    case ns::Value::Type::String:
        out += nlohmann::json(value.string()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    case ns::Value::Type::Object:
        if (value.object()) {
            appendObject(out, *value.object());
            return;
        }
        break;
    default: break;
    }
    // Collections and the rest: as the JSON they hold.
    out += toJson(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json toJson(const ns::Value& value)
{
    switch (value.type()) {
    case ns::Value::Type::Bool: return value.boolValue();
    case ns::Value::Type::Integer: return value.intValue();
    case ns::Value::Type::Double: return std::isfinite(value.doubleValue()) ? nlohmann::json(value.doubleValue()) : nullptr;
    case ns::Value::Type::String: return value.string();
    case ns::Value::Type::Array: {
        nlohmann::json out = nlohmann::json::array();
        for (const ns::Value& e : value.array()) out.push_back(toJson(e));
        return out;
    }
    case ns::Value::Type::Dictionary: {
        nlohmann::json out = nlohmann::json::object();
        for (const ns::DictionaryEntry& e : value.dictionary()) out[e.key] = toJson(e.value);
        return out;
    }
    case ns::Value::Type::Object:
        if (value.object()) return nlohmann::json::parse(JSONString(*value.object()), nullptr, false);
        return nullptr;
    default: return nullptr;
    }
}

bool needsKeyEscape(std::string_view name)
{
    for (const char c : name)
        if (c == '\\' || c == '"' || c == '/' || static_cast<unsigned char>(c) < 0x20) return true;
    return false;
}

// Appends the members of the own fields of `cls`; returns whether any was written. `first`
// says whether a comma is needed before the first one.
bool appendMembers(std::string& out, const ns::Object& object, const ns::ClassInfo& cls, bool first)
{
    bool wrote = false;
    for (const ns::FieldInfo& field : cls.ownFields()) {
        if (field.kind == ns::FieldKind::None) continue;
        const std::string_view name = field.name;
        if (name == "array_elm_type") continue;
        if (!(first && !wrote)) out += ',';
        wrote = true;
        out += '"';
        if (needsKeyEscape(name)) {
            out += serializeString(name);
        } else {
            out += name;
        }
        out += "\":";
        const ns::Value value = field.get(object);
        switch (field.kind) {
        case ns::FieldKind::Int32:
        case ns::FieldKind::Int64: appendInteger(out, value.intValue()); break;
        case ns::FieldKind::Double: appendDouble(out, value.doubleValue()); break;
        case ns::FieldKind::String:
            if (value.isNull()) {
                out += "null";
            } else {
                appendEscapedValue(out, value.isString() ? value.string() : value.stringValue());
            }
            break;
        case ns::FieldKind::List: {
            out += '[';
            bool firstElement = true;
            for (const ns::Value& element : value.array()) {
                if (!firstElement) out += ',';
                firstElement = false;
                appendLoose(out, element);
            }
            out += ']';
            break;
        }
        case ns::FieldKind::Object:
        case ns::FieldKind::Generic:
            if (value.object()) {
                appendObject(out, *value.object());
            } else {
                out += "null";
            }
            break;
        case ns::FieldKind::None: break;
        }
    }
    return wrote;
}

void appendObject(std::string& out, const ns::Object& object)
{
    // The chain up to, not including, the root; written from the root's child down.
    std::array<const ns::ClassInfo*, 32> chain{};
    std::size_t depth = 0;
    for (const ns::ClassInfo* c = &object.objectClass(); c != nullptr && c->super != nullptr && depth < chain.size();
         c = c->super) {
        chain[depth++] = c;
    }
    out += '{';
    bool first = true;
    while (depth > 0) {
        if (appendMembers(out, object, *chain[--depth], first)) first = false;
    }
    out += '}';
}

struct GenericTypes {
    std::mutex mutex;
    std::map<const ns::ClassInfo*, std::string> names;
};

GenericTypes& genericTypes()
{
    static GenericTypes types;
    return types;
}

}  // namespace

std::string JSONString(const ns::Object& object)
{
    std::string out;
    out.reserve(256);
    appendObject(out, object);
    return out;
}

std::string JSONString(const ns::Value& value)
{
    std::string out;
    appendLoose(out, value);
    return out;
}

std::string jsonWithClass(const ns::Object& object, const ns::ClassInfo& cls)
{
    std::string out;
    appendMembers(out, object, cls, true);
    return out;
}

std::string serializeString(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

ns::Dictionary objectToDictionary(const ns::Object& object)
{
    ns::Dictionary out;
    for (const ns::FieldInfo& field : object.objectClass().ownFields()) {
        ns::Value value = field.get(object);
        if (value.isNull()) continue;
        if (value.isArray()) {
            out.set(field.name, ns::Value(arrayToDictonaryArray(value.array())));
        } else if (value.isObject()) {
            out.set(field.name, ns::Value(objectToDictionary(*value.object())));
        } else {
            out.set(field.name, std::move(value));
        }
    }
    return out;
}

ns::Array arrayToDictonaryArray(const ns::Array& list)
{
    ns::Array out;
    out.reserve(list.size());
    for (const ns::Value& element : list) {
        if (element.isObject() && element.object()) {
            out.emplace_back(objectToDictionary(*element.object()));
        } else {
            out.push_back(element);
        }
    }
    return out;
}

void setGenericType(const ns::ClassInfo& cls, std::string name)
{
    GenericTypes& types = genericTypes();
    std::lock_guard lock(types.mutex);
    types.names[&cls] = std::move(name);
}

std::optional<std::string> getGenericType(const ns::ClassInfo& cls)
{
    GenericTypes& types = genericTypes();
    std::lock_guard lock(types.mutex);
    const auto it = types.names.find(&cls);
    if (it == types.names.end()) return std::nullopt;
    return it->second;
}
