// The reader of the JSON mapping: parsed JSON (ns::Value from KVJsonParser) into the reply
// envelope and bodies, from the declared fields.
//
// How bad input is contained. A reply is outside input, so every value is checked against the
// kind of the field it lands in, and what does not fit leaves the field's constructor value:
// - missing keys and JSON null change nothing (also for "ns", "type" and "code");
// - a number or boolean under a text field becomes its decimal text; a text under a numeric
//   field is read as its leading number (no digits: 0); numbers beyond a field's range are
//   held at the nearest value the field can take, so a huge code never wraps to 0 (success);
// - an object, list or text where the field wants another shape is left out;
// - a list appends only elements of its own declared type: the element-class table must name
//   a class of the list's element type, and each element must be a JSON object (texts and
//   numbers are taken as they come only where the table says "NSString");
// - a top level that is not an object gives no envelope, a body that is not an object no body.
// Nesting follows the declared classes only, so its depth is bounded by the classes, not by
// the input (KVJsonParser bounds the depth of the parsed value itself).

#include "JsonSerializer/JsonSerializer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "JsonSerializer/MgtClassList.h"
#include "KMPObject/KMPProtocolBase.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/SystemLog.h"

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The text's leading decimal integer: white space skipped, an optional sign, the digits that
// follow; 0 without digits; held at the int64 range.
std::int64_t jsonLeadingInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (negative) {
            if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::numeric_limits<std::int64_t>::min();
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::numeric_limits<std::int64_t>::max();
            value = value * 10 + digit;
        }
    }
    return value;
}

// The text's leading decimal number with an optional fraction and exponent; 0 without one.
double leadingDecimal(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return 0.0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        const std::size_t expStart = j;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        if (j > expStart) i = j;
    }
    // The span is a plain decimal number now, so strtod reads exactly it (no hex, no words).
    const std::string number(text.substr(start, i - start));
    return std::strtod(number.c_str(), nullptr);
}

std::int64_t clampDouble(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// A scalar JSON value as an integer of the given range, or nothing for another kind.
std::optional<std::int64_t> integerOf(const ns::Value& value, std::int64_t low, std::int64_t high)
{
    std::int64_t n = 0;
    switch (value.type()) {
    case ns::Value::Type::Bool:
    case ns::Value::Type::Integer: n = value.intValue(); break;
    case ns::Value::Type::Double: n = clampDouble(value.doubleValue()); break;
    case ns::Value::Type::String: n = jsonLeadingInteger(value.string()); break;
    default: return std::nullopt;
    }
    return n < low ? low : (n > high ? high : n);
}

// The decimal text of a number or boolean under a text field.
std::optional<std::string> textOf(const ns::Value& value)
{
    switch (value.type()) {
    case ns::Value::Type::String: return value.string();
    case ns::Value::Type::Bool:
    case ns::Value::Type::Integer: return std::to_string(value.intValue());
    case ns::Value::Type::Double: {
        std::array<char, 32> buffer{};
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value.doubleValue());
        return std::string(buffer.data(), result.ptr);
    }
    default: return std::nullopt;
    }
}

// Stores a text, number or boolean in a scalar field, converted to the field's kind. Returns
// false when the field is not scalar (the value is then left out).
bool storeScalar(ns::Object& instance, const ns::FieldInfo& field, const ns::Value& value)
{
    switch (field.kind) {
    case ns::FieldKind::String:
        if (auto text = textOf(value)) return field.set(instance, ns::Value(std::move(*text)));
        return false;
    case ns::FieldKind::Int32:
        if (auto n = integerOf(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()))
            return field.set(instance, ns::Value(*n));
        return false;
    case ns::FieldKind::Int64:
        if (auto n = integerOf(value, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()))
            return field.set(instance, ns::Value(*n));
        return false;
    case ns::FieldKind::Double:
        if (value.isString()) return field.set(instance, ns::Value(leadingDecimal(value.string())));
        return field.set(instance, ns::Value(value.doubleValue()));
    default: return false;
    }
}

// Appends the elements of a JSON array to the list that the instance already holds.
void appendElements(ns::Object& instance, const ns::FieldInfo& field, const ns::Array& elements)
{
    if (elements.empty()) return;
    const auto* parser = dynamic_cast<const KMPParserBase*>(&instance);
    const std::string* elementClass = parser != nullptr ? parser->elementClassForKey(field.name) : nullptr;
    if (elementClass == nullptr) return;  // no entry: the reader does not fill this list
    const ns::ClassInfo* declared = field.objectClass ? field.objectClass() : nullptr;

    ns::Value current = field.get(instance);
    ns::Array list = current.isArray() ? std::move(current.mutableArray()) : ns::Array{};
    const std::size_t before = list.size();
    if (*elementClass == KMPParserBase::kLooseElements) {
        if (declared != nullptr) return;  // a list of bodies takes no loose values
        list.insert(list.end(), elements.begin(), elements.end());
    } else {
        registerMgtClasses();
        const ns::ClassInfo* cls = ns::ClassRegistry::shared().classNamed(*elementClass);
        if (cls == nullptr || (declared != nullptr && !cls->isKindOf(*declared))) return;
        for (const ns::Value& element : elements) {
            if (!element.isDictionary()) continue;
            if (auto made = dictionaryTo(element.dictionary(), cls)) list.emplace_back(std::move(made));
        }
    }
    if (list.size() != before) field.set(instance, ns::Value(std::move(list)));
}

const char* kindName(const ns::Value& value)
{
    switch (value.type()) {
    case ns::Value::Type::Bytes: return "Bytes";
    case ns::Value::Type::Date: return "Date";
    case ns::Value::Type::Object: return value.object() ? value.object()->className() : "Object";
    default: return "Value";
    }
}

// A received envelope value for the log: the text itself, "(null)" when missing.
std::string received(const ns::Value* value)
{
    if (value == nullptr || value->isNull()) return "(null)";
    if (value->isString()) return value->string();
    return value->description();
}

const ns::Value* present(const ns::Dictionary& parsed, std::string_view key)
{
    const ns::Value* value = parsed.find(key);
    return value != nullptr && !value->isNull() ? value : nullptr;
}

}  // namespace

void objectForClass(const ns::Dictionary& parsed, ns::Object& instance, const ns::ClassInfo& cls)
{
    for (const ns::FieldInfo& field : cls.ownFields()) {
        if (field.kind == ns::FieldKind::None || field.kind == ns::FieldKind::Generic) continue;
        const ns::Value* value = present(parsed, field.name);
        if (value == nullptr) continue;
        switch (value->type()) {
        case ns::Value::Type::Bool:
        case ns::Value::Type::Integer:
        case ns::Value::Type::Double:
        case ns::Value::Type::String: storeScalar(instance, field, *value); break;
        case ns::Value::Type::Array:
            if (field.kind == ns::FieldKind::List) appendElements(instance, field, value->array());
            break;
        case ns::Value::Type::Dictionary:
            if (field.kind == ns::FieldKind::Object) {
                if (auto made = dictionaryTo(value->dictionary(), field.objectClass())) field.set(instance, ns::Value(made));
            }
            break;
        default:
            ns::logError("[NSDictionary+JSON] unknown type: {}", kindName(*value));
            field.set(instance, *value);
            break;
        }
    }
}

std::shared_ptr<ns::Object> dictionaryTo(const ns::Dictionary& parsed, const ns::ClassInfo* cls)
{
    if (cls == nullptr || cls->create == nullptr) return nullptr;
    std::shared_ptr<ns::Object> instance = cls->create();
    if (!instance) return nullptr;
    for (const ns::ClassInfo* c = cls; c != nullptr && c->super != nullptr; c = c->super) {
        objectForClass(parsed, *instance, *c);
    }
    return instance;
}

std::shared_ptr<KMPMgt> dictionaryToKPMClass(const ns::Value& parsedValue)
{
    if (!parsedValue.isDictionary()) return nullptr;
    const ns::Dictionary& parsed = parsedValue.dictionary();
    auto envelope = std::make_shared<KMPMgt>();
    for (const char* key : {"ns", "type", "code"}) {
        const ns::Value* value = present(parsed, key);
        if (value == nullptr) continue;
        for (const ns::ClassInfo* c = &KMPMgt::classInfo(); c != nullptr; c = c->super) {
            for (const ns::FieldInfo& field : c->ownFields())
                if (std::string_view(field.name) == key) storeScalar(*envelope, field, *value);
        }
    }

    const ns::Value* body = parsed.find("body");
    if (body != nullptr && body->isNull()) return envelope;

    const ns::Value* nameSpace = present(parsed, "ns");
    const ns::Value* type = present(parsed, "type");
    const ns::ClassInfo* cls = nullptr;
    if (nameSpace != nullptr && type != nullptr && nameSpace->isString() && type->isString()) {
        cls = getClassWithType(nameSpace->string(), type->string());
    }
    if (cls == nullptr) {
        ns::logError("(JsonSerializer Error) serializer can't find the Class for nc({}),type({}).", received(nameSpace),
                     received(type));
        return envelope;
    }
    if (body != nullptr && body->isDictionary()) envelope->setbody(dictionaryTo(body->dictionary(), cls));
    return envelope;
}

ns::Array dictionaryArrayToArray(const ns::Array& list, const ns::ClassInfo* cls)
{
    ns::Array out;
    out.reserve(list.size());
    for (const ns::Value& element : list) {
        if (cls != nullptr && element.isDictionary()) {
            out.emplace_back(dictionaryTo(element.dictionary(), cls));
        } else {
            out.push_back(element);
        }
    }
    return out;
}
