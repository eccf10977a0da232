/*
 * Pins down what the JSON parser keeps and what it refuses: integer range, key order and repeated
 * keys on one side, malformed or too deeply nested text on the other. Success is a filled
 * optional, failure an empty one with an error message.
 */
#include <gtest/gtest.h>

#include "JsonParser/KVJsonParser.h"

TEST(KVJsonParser, KeepsIntegersExactAndKeysInOrder)
{
    const auto value = KVJsonParser::objectWithData(
        R"({"z":9223372036854775807,"a":-9223372036854775808,"m":18446744073709551615,"d":1.5,"z":1,"s":"\u5f20"})");
    ASSERT_TRUE(value.has_value());
    const ns::Dictionary& d = value->dictionary();
    EXPECT_EQ(d.keys(), (std::vector<std::string>{"z", "a", "m", "d", "s"}));
    EXPECT_EQ(d["z"], ns::Value(1));  // a repeated key: the last value, the first place
    EXPECT_EQ(d["a"].intValue(), INT64_MIN);
    // 2^64 - 1 does not fit an int64, so it is expected as a double.
    EXPECT_TRUE(d["m"].isDouble());
    EXPECT_EQ(d["s"], ns::Value("\xe5\xbc\xa0"));

    std::string many = "{";
    // Forty members share twenty names: k3 is written at i = 3 and again at i = 23, so 23 must
    // win.
    for (int i = 0; i < 40; ++i) many += "\"k" + std::to_string(i % 20) + "\":" + std::to_string(i) + ",";
    // Overwrites the trailing comma.
    many.back() = '}';
    const auto repeated = KVJsonParser::objectWithData(many);
    ASSERT_TRUE(repeated.has_value());
    EXPECT_EQ(repeated->dictionary().size(), 20u);
    EXPECT_EQ(repeated->dictionary()["k3"], ns::Value(23));
}

TEST(KVJsonParser, RefusesWhatIsNotJson)
{
    const std::string deep(KVJsonParser::kMaxDepth + 1, '[');
    // The limit is inclusive: exactly kMaxDepth nested arrays still parse.
    const std::string deepOk = std::string(KVJsonParser::kMaxDepth, '[') + std::string(KVJsonParser::kMaxDepth, ']');
    const std::string notJson[] = {"", " ", "<html></html>", "{\"a\":1", "{\"a\":1} x", "\"\xff\"", "{'a':1}", deep,
                                   "[1,]", "NaN"};
    for (const std::string& text : notJson) {
        SCOPED_TRACE(text.substr(0, 20));
        std::string error;
        EXPECT_EQ(KVJsonParser::objectWithDataError(text, &error), std::nullopt);
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(KVJsonParser::objectWithData(deepOk).has_value());
    // JSON null is a value of its own, distinct from the nullopt of a failed parse.
    EXPECT_EQ(KVJsonParser::objectWithUTF8StringLength("null", 4), ns::Value());
    EXPECT_EQ(KVJsonParser::objectWithUTF8StringLength(nullptr, 3), std::nullopt);
}
