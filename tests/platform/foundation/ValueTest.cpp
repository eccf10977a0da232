/*
 * Checks the loose conversions between value types, the key order of Dictionary, and equality
 * across nested values.
 */
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

namespace {

struct LenientCase {
    ns::Value input;
    std::int64_t asInt;
    bool asBool;
    std::string asString;
};

// The lenient readers must match what callers of the original's number/string accessors saw.
TEST(Value, LenientReadersFollowTheOriginalAccessors)
{
    // Integers come from the leading digits, so "42abc" gives 42 and 3.9 is cut to 3. The boolean
    // is not derived from the integer: "YES" reads as 0 yet is true.
    const LenientCase cases[] = {
        {ns::Value("42abc"), 42, true, "42abc"},
        {ns::Value("  -7"), -7, true, "  -7"},  // the sign is skipped before the digit
        {ns::Value("0"), 0, false, "0"},
        {ns::Value("YES"), 0, true, "YES"},
        {ns::Value("abc"), 0, false, "abc"},
        {ns::Value(3.9), 3, true, "3.9"},
        {ns::Value(true), 1, true, "1"},
        {ns::Value(), 0, false, ""},
        {ns::Value(static_cast<long long>(INT64_MAX)), INT64_MAX, true, "9223372036854775807"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.description());
        EXPECT_EQ(c.input.intValue(), c.asInt);
        EXPECT_EQ(c.input.stringValue(), c.asString);
        EXPECT_EQ(c.input.boolValue(), c.asBool);
    }
}

TEST(Value, DictionaryKeepsInsertionOrderAndReplacesInPlace)
{
    ns::Dictionary d;
    d.set("b", 1);
    d.set("a", 2);
    d.set("b", 3);
    // Setting "b" again changes its value to 3 but keeps its first position, so the order is not b
    // after a.
    EXPECT_EQ(d.keys(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(d["b"].intValue(), 3);
    EXPECT_TRUE(d["missing"].isNull());
    EXPECT_TRUE(d.erase("b"));
    EXPECT_FALSE(d.erase("b"));
    EXPECT_EQ(d.size(), 1u);
}

TEST(Value, EqualityIsDeepAndNumeric)
{
    ns::Value a(ns::Array{ns::Value(1), ns::Value(ns::Dictionary{{"k", ns::Value("v")}})});
    ns::Value b(ns::Array{ns::Value(1.0), ns::Value(ns::Dictionary{{"k", ns::Value("v")}})});
    EXPECT_EQ(a, b);
    // A null element still counts towards the array, so adding one is enough to break equality.
    b.mutableArray().push_back(ns::Value());
    EXPECT_NE(a, b);
    // Equality does not use the loose readers: text and number differ even when both read as 1.
    EXPECT_NE(ns::Value("1"), ns::Value(1));
}

}  // namespace
