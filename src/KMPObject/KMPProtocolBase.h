#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"

// The management protocol's base classes, the reply envelope and the result codes.
//
// Every wire class declares its fields once with NS_FIELDS; the JSON writer and reader
// (JsonSerializer/) work from those declarations alone, so no body holds JSON code. A field's
// JSON key is its name exactly. Field types of the wire classes:
//   MgtText            a text that may be absent (absent writes null, empty writes "")
//   std::int32_t, std::int64_t, double
//   MgtTexts           a list of loose values (texts, numbers, anything a reply holds)
//   MgtList<X>         a list of bodies of class X
//   std::shared_ptr<X> one nested body, or none
// Copy modes: texts and numbers copied (ns::Copy), nested bodies shared (ns::Share), lists
// replaced by lists of copied elements (ns::ListCopy); the envelope copies its body.
//
// Bodies take no lock: numbers are atomic, everything else belongs to whoever fills the body
// (the reader on the thread that reads the reply, or the operation that builds a request).

using MgtText = std::optional<std::string>;
using MgtTexts = std::vector<ns::Value>;
template <class T>
using MgtList = std::vector<std::shared_ptr<T>>;

// Result codes of the envelope's `code`.
inline constexpr std::int32_t kSucceed = 0;          // the body holds the result
inline constexpr std::int32_t kAuthorityError = 200; // the user has no authority for the operation
inline constexpr std::int32_t kTokenError = 600;     // the token is not valid; the service renews it

// Base of the reply envelope: its namespace and type select the body class.
class KPBase : public ns::Object {
public:
#define KPBase_FIELDS(F)                                                                       \
    F(MgtText, ns, {}, ns::Copy)                                                               \
    F(MgtText, type, {}, ns::Copy)
    NS_FIELDS(KPBase, ns::Object, KPBase_FIELDS)
};

class KPMobile : public KPBase {
    NS_OBJECT(KPMobile, KPBase)
};

// The reply envelope: namespace "kovalt.mobile.mgt" until a reply sets its own, no type, code
// 0 and no body. A copy holds a copy of the body.
class KMPMgt : public KPMobile {
public:
    KMPMgt();
#define KMPMgt_FIELDS(F)                                                                       \
    F(std::int32_t, code, 0, ns::Copy)                                                         \
    F(std::shared_ptr<ns::Object>, body, {}, ns::Copy) /* the reply body of any class */
    NS_FIELDS(KMPMgt, KPMobile, KMPMgt_FIELDS)
};

// The envelope of the work-log namespace; nothing makes one.
class KPM_WorkLog : public KMPMgt {
public:
    KPM_WorkLog();
    NS_OBJECT(KPM_WorkLog, KMPMgt)
};

// Base of a request that names its namespace; nothing derives from it or makes one.
class KPBase_RT : public ns::Object {
public:
#define KPBase_RT_FIELDS(F) F(MgtText, ns, {}, ns::Copy)
    NS_FIELDS(KPBase_RT, ns::Object, KPBase_RT_FIELDS)
};

// Base of every body that the reader fills and that has lists. `array_elm_type` maps the JSON
// key of each list field to the name of its element class, or to "NSString" for elements taken
// as they come. The reader consults it; the writer leaves it out. A derived class fills its
// own entries with KMP_PARSER_FIELDS, from the declared element types.
class KMPParserBase : public ns::Object {
public:
    // The element-class marker of lists whose elements are taken as they come.
    static constexpr const char* kLooseElements = "NSString";

#define KMPParserBase_FIELDS(F) F(ns::Dictionary, array_elm_type, {}, ns::Copy)
    NS_FIELDS(KMPParserBase, ns::Object, KMPParserBase_FIELDS)

    // The element class named for the list under `key`, or nullptr when it has no entry.
    const std::string* elementClassForKey(std::string_view key) const;

protected:
    // Enters one element class per list field of `fields`: the declared element class, or
    // the loose-elements marker for lists of loose values.
    void addElementClasses(std::span<const ns::FieldInfo> fields);
};

// NS_FIELDS for a class derived from KMPParserBase: its constructor also enters the element
// class of each of its own list fields. Pair with NS_FIELDS_IMPL in the .cpp.
#define KMP_PARSER_FIELDS(Class, Super, LIST)                                                  \
public:                                                                                        \
    Class() { addElementClasses(ownFields()); }                                                \
    NS_FIELDS(Class, Super, LIST)

class KMPBase : public KMPParserBase {
    NS_OBJECT(KMPBase, KMPParserBase)
};

// Base of the common reply bodies.
class KMPMgtPubBase : public KMPParserBase {
    NS_OBJECT(KMPMgtPubBase, KMPParserBase)
};

// Base of the common request bodies: their text holds only their own fields.
class KMPMgtPubBase_RT : public ns::Object {
    NS_OBJECT(KMPMgtPubBase_RT, ns::Object)
};
