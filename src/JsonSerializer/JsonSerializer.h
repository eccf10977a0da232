#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace ns {
class Object;
struct ClassInfo;
}  // namespace ns
class KMPMgt;

// The JSON mapping of the management protocol: one generic writer and one generic reader that
// work from each class's declared fields (NS_FIELDS and its field kinds), so that no body holds
// JSON code. Parsed JSON is ns::Value as KVJsonParser makes it.
//
// None of these functions reports an error or throws: what cannot be mapped is left out, and
// two cases are logged (a reply whose namespace and type name no body class; a value of a kind
// no JSON reader makes). They share nothing but the body class table (built once, under a
// once-only guard) and the per-class element-type names (under a lock), so they may run on
// several threads at once on different objects. Every result is new and belongs to the caller.

// ---- Writer ----------------------------------------------------------------------------------

// The object as JSON text: the members of its class chain, base classes first, fields in
// declaration order, no white space. Absent texts and objects are null, absent or empty lists
// []. Fields of kind None (flags, dates, the element-class table) are left out.
std::string JSONString(const ns::Object& object);
// A loose value as JSON text: a number as its decimal text (a boolean as 1 or 0), a text as a
// JSON string (invalid UTF-8 replaced), an object reference as JSONString of the object.
std::string JSONString(const ns::Value& value);
// The members for the own fields of `cls` (one class of the object's chain), joined by ",";
// empty when the class has no field to write.
std::string jsonWithClass(const ns::Object& object, const ns::ClassInfo& cls);
// A key escaped by the key table: backslash, double quote, slash, backspace, form feed, line
// feed, carriage return and tab.
std::string serializeString(std::string_view text);
// A dictionary of the own class's fields (base classes not visited), absent values left out,
// nested objects and lists of objects as dictionaries. No caller in the system.
ns::Dictionary objectToDictionary(const ns::Object& object);
// The generic element-type name kept per class; nothing in the system sets or reads it.
void setGenericType(const ns::ClassInfo& cls, std::string name);
std::optional<std::string> getGenericType(const ns::ClassInfo& cls);

// ---- Reader ----------------------------------------------------------------------------------

// A whole reply into the envelope: its "ns", "type" and "code", and a body of the class that
// the namespace and type select. Null for a top level that is not a JSON object.
std::shared_ptr<KMPMgt> dictionaryToKPMClass(const ns::Value& parsed);
// The body class for a namespace (exact) and a type (any case), or nullptr.
const ns::ClassInfo* getClassWithType(std::string_view nameSpace, std::string_view type);
// How many times the body class table has been built in this process: 0 before the first
// lookup, 1 after (a diagnostic for the once-only guard).
int bodyClassTableBuilds();
// A new instance of `cls` filled from `parsed`, every class of its chain in turn; nullptr
// without a class.
std::shared_ptr<ns::Object> dictionaryTo(const ns::Dictionary& parsed, const ns::ClassInfo* cls);
// Fills the own fields of `cls` (one class of the instance's chain) from `parsed`.
void objectForClass(const ns::Dictionary& parsed, ns::Object& instance, const ns::ClassInfo& cls);

// ---- List helpers (no caller in the system) ----------------------------------------------------

// Texts and numbers stay; objects become objectToDictionary of themselves.
ns::Array arrayToDictonaryArray(const ns::Array& list);
// Texts and numbers stay; JSON objects become dictionaryTo of them with `cls` (unchanged
// without a class).
ns::Array dictionaryArrayToArray(const ns::Array& list, const ns::ClassInfo* cls);
