#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/foundation/Date.h"

namespace store {

class ManagedObject;

// What one attribute holds in the store file. Every attribute is optional: a missing value is
// stored as NULL.
enum class AttributeType {
    Text,     // a string
    Integer,  // a whole number (64-bit in the file)
    Date,     // a date, as seconds since 1970 (the value as the object holds it)
};

struct Attribute {
    std::string name;
    AttributeType type = AttributeType::Text;
};

// One kind of stored object: a table of the file, one column per attribute, and the class
// whose fresh instance stands for a row.
struct Entity {
    std::string name;
    std::vector<Attribute> attributes;
    std::shared_ptr<ManagedObject> (*create)() = nullptr;

    const Attribute* attribute(std::string_view name) const;
};

// The entities of one store, declared once in code (STORE_ENTITY below derives each from its
// class's field list). Immutable once made; shared by the coordinator and its contexts.
class Model {
public:
    explicit Model(std::vector<Entity> entities);
    const std::vector<Entity>& entities() const { return entities_; }
    // The entity of that name, or null.
    const Entity* entity(std::string_view name) const;

private:
    std::vector<Entity> entities_;
};

// The attribute type of a declared field type.
template <class T>
struct AttributeTypeOf;
template <>
struct AttributeTypeOf<std::string> {
    static constexpr AttributeType value = AttributeType::Text;
};
template <class T>
    requires(std::is_integral_v<T>)
struct AttributeTypeOf<T> {
    static constexpr AttributeType value = AttributeType::Integer;
};
template <>
struct AttributeTypeOf<ns::Date> {
    static constexpr AttributeType value = AttributeType::Date;
};
template <class T>
struct AttributeTypeOf<std::optional<T>> : AttributeTypeOf<T> {};

}  // namespace store

// The entity of a managed-object class declared with NS_FIELDS: its name is the class name, its
// attributes are the fields of LIST in order, each typed by its C++ type.
//   store::Model model({STORE_ENTITY(MGTShortcut, MGTShortcut_FIELDS), ...});
#define STORE_ENTITY(Class, LIST)                                                              \
    ::store::Entity{#Class, {LIST(STORE_DETAIL_ATTRIBUTE)},                                    \
                    []() -> std::shared_ptr<::store::ManagedObject> { return std::make_shared<Class>(); }}
#define STORE_DETAIL_ATTRIBUTE(T, N, D, M) ::store::Attribute{#N, ::store::AttributeTypeOf<T>::value},
