#include <gtest/gtest.h>

#include <string_view>

#include "JsonParser/KVJsonParser.h"
#include "JsonSerializer/JsonSerializer.h"
#include "JsonSerializer/MgtClassList.h"
#include "KMPObject/KMPProtocolBase.h"
#include "platform/foundation/ClassRegistry.h"

namespace {

// Gives every wire field of `object` (its whole class chain) a value of its kind; nested
// objects and list elements are made of their declared classes and filled the same way.
void fill(ns::Object& object, int depth)
{
    int n = 0;
    for (const ns::ClassInfo* c = &object.objectClass(); c != nullptr; c = c->super) {
        for (const ns::FieldInfo& field : c->ownFields()) {
            ++n;
            const ns::ClassInfo* cls = field.objectClass ? field.objectClass() : nullptr;
            switch (field.kind) {
            case ns::FieldKind::String: field.set(object, ns::Value(std::string("v_") + field.name + " \"\\/\n")); break;
            case ns::FieldKind::Int32: field.set(object, ns::Value(-7 - n)); break;
            case ns::FieldKind::Int64: field.set(object, ns::Value((std::int64_t{1} << 40) + n)); break;
            case ns::FieldKind::Double: field.set(object, ns::Value(0.1 * n - 1e-7)); break;
            case ns::FieldKind::List:
                if (cls == nullptr) {
                    field.set(object, ns::Value(ns::Array{ns::Value("t"), ns::Value(3), ns::Value(-2.5)}));
                } else if (depth < 4 && cls->create) {
                    ns::Array elements;
                    for (int i = 0; i < 2; ++i) {
                        auto element = cls->create();
                        fill(*element, depth + 1);
                        elements.emplace_back(element);
                    }
                    field.set(object, ns::Value(std::move(elements)));
                }
                break;
            case ns::FieldKind::Object:
                if (depth < 4 && cls != nullptr && cls->create) {
                    auto nested = cls->create();
                    fill(*nested, depth + 1);
                    field.set(object, ns::Value(nested));
                }
                break;
            default: break;
            }
        }
    }
}

bool isKindOf(const ns::ClassInfo& cls, const ns::ClassInfo& base)
{
    return cls.isKindOf(base);
}

}  // namespace

// One sweep over every registered class of the management side.
TEST(MgtClassSweep, EveryClassConstructsCopiesAndMapsBack)
{
    registerMgtClasses();
    ASSERT_FALSE(mgtClassNames().empty());
    for (const char* name : mgtClassNames()) {
        SCOPED_TRACE(name);
        const ns::ClassInfo* cls = ns::ClassRegistry::shared().classNamed(name);
        ASSERT_NE(cls, nullptr);
        EXPECT_STREQ(cls->name, name);
        const auto object = ns::ClassRegistry::shared().create(name);
        ASSERT_NE(object, nullptr);
        EXPECT_STREQ(object->className(), name);

        fill(*object, 0);
        const auto copy = object->copy();
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy->className(), name);
        EXPECT_NE(copy.get(), object.get());
        EXPECT_EQ(JSONString(*copy), JSONString(*object));

        // Every list that the reader fills names its element class, which exists.
        if (const auto* parser = dynamic_cast<const KMPParserBase*>(object.get())) {
            for (const ns::ClassInfo* c = cls; c != nullptr; c = c->super) {
                for (const ns::FieldInfo& field : c->ownFields()) {
                    if (field.kind != ns::FieldKind::List) continue;
                    const std::string* element = parser->elementClassForKey(field.name);
                    ASSERT_NE(element, nullptr) << field.name;
                    if (*element != KMPParserBase::kLooseElements) {
                        EXPECT_NE(ns::ClassRegistry::shared().classNamed(*element), nullptr) << *element;
                    }
                }
            }
        }

        // A body the reader makes (not a request body, not a model object, not the envelope,
        // whose body only the envelope reader fills) reads back equal after writing.
        const std::string_view n(name);
        const bool wire = (n.starts_with("KMP") || n.starts_with("KMR") || n.starts_with("KP")) && !n.ends_with("_RT");
        if (!wire || isKindOf(*cls, KMPMgt::classInfo())) continue;
        const std::string text = JSONString(*object);
        const auto parsed = KVJsonParser::objectWithData(text);
        ASSERT_TRUE(parsed && parsed->isDictionary()) << text;
        const auto read = dictionaryTo(parsed->dictionary(), cls);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(JSONString(*read), text);
    }
}
