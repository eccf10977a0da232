#include "platform/foundation/DenseStringMap.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>

namespace {

using Map = ns::DenseStringMap<int>;

// Every pair of `map` is in `model` with the same value and the sizes agree, so neither holds
// a key the other lacks; every key of the model is found.
void expectSame(const Map& map, const std::unordered_map<std::string, int>& model)
{
    ASSERT_EQ(map.size(), model.size());
    for (const auto& [key, value] : map) {
        const auto it = model.find(key);
        ASSERT_NE(it, model.end()) << "stray key " << key;
        EXPECT_EQ(value, it->second) << key;
    }
    for (const auto& [key, value] : model) {
        const auto it = map.find(key);
        ASSERT_NE(it, map.end()) << "lost key " << key;
        EXPECT_EQ(it->second, value) << key;
    }
}

// A random mix of inserts, lookups and erases against std::unordered_map, comparing every
// answer. The key spaces range from a handful of keys (a few slots, erases that wrap around
// the end of the index and shift whole runs back) to thousands (growth without reserve).
TEST(DenseStringMap, AnswersLikeAnUnorderedMapThroughARandomMixOfChanges)
{
    struct Case { const char* prefix; int keys; int steps; bool reserveFirst; };
    // The small key sets differ in their names so that their home slots differ too.
    const Case cases[] = {{"a", 5, 3000, false}, {"b", 6, 3000, false}, {"c", 6, 3000, false}, {"d", 11, 3000, false},
                          {"e", 40, 20000, false}, {"f", 3000, 40000, false}, {"g", 3000, 20000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keys << " keys named " << c.prefix);
        std::mt19937 rng(static_cast<unsigned>(c.keys));
        std::uniform_int_distribution<int> pickKey(0, c.keys - 1), pickOp(0, 9);
        Map map;
        std::unordered_map<std::string, int> model;
        if (c.reserveFirst) map.reserve(static_cast<std::size_t>(c.keys));
        for (int step = 0; step < c.steps; ++step) {
            const std::string key = c.prefix + std::to_string(pickKey(rng));
            switch (pickOp(rng)) {
            case 0:
            case 1:
            case 2: {
                const auto [it, added] = map.try_emplace(key, step);
                const auto [mit, madded] = model.try_emplace(key, step);
                ASSERT_EQ(added, madded) << key;
                ASSERT_EQ(it->first, key);
                ASSERT_EQ(it->second, mit->second);
                break;
            }
            case 3:
                ASSERT_EQ(map.insert_or_assign(key, step).second, model.insert_or_assign(key, step).second);
                break;
            case 4:
                ++map[key];
                ++model[key];
                break;
            case 5:
            case 6: ASSERT_EQ(map.erase(key), model.erase(key)) << key; break;
            case 7: {
                // Erase through an iterator: the pair that takes its place must be intact.
                const auto it = map.find(key);
                ASSERT_EQ(it != map.end(), model.count(key) == 1);
                if (it != map.end()) {
                    const auto next = map.erase(it);
                    model.erase(key);
                    if (next != map.end()) {
                        ASSERT_EQ(model.at(next->first), next->second);
                    }
                }
                break;
            }
            default: {
                const auto it = map.find(key);
                const auto mit = model.find(key);
                ASSERT_EQ(it != map.end(), mit != model.end()) << key;
                if (mit != model.end()) {
                    ASSERT_EQ(it->second, mit->second);
                }
                ASSERT_EQ(map.contains(key), map.count(key) == 1);
            }
            }
            if (step % 997 == 0) expectSame(map, model);
        }
        expectSame(map, model);
        map.clear();
        EXPECT_TRUE(map.empty());
        EXPECT_EQ(map.find(std::string(c.prefix) + "0"), map.end());
        EXPECT_TRUE(map.try_emplace(std::string(c.prefix) + "0", 1).second);
    }
}

TEST(DenseStringMap, KeepsInsertionOrderAndCopiesByValue)
{
    ns::DenseStringMap<std::shared_ptr<int>> map;
    map.reserve(3);
    for (const char* key : {"b", "", "a"}) map.try_emplace(key, std::make_shared<int>(static_cast<int>(map.size())));
    std::string keys;
    for (const auto& [key, value] : map) keys += "[" + key + "]";
    EXPECT_EQ(keys, "[b][][a]");
    EXPECT_EQ(*map.at(""), 1) << "the empty key is a key";
    EXPECT_THROW(map.at("missing"), std::out_of_range);

    auto copy = map;
    EXPECT_TRUE(copy == map);
    copy.erase("b");
    EXPECT_FALSE(copy == map);
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at("a"), copy.at("a")) << "a copy shares the values it copied";
}

}  // namespace
