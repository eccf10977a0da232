#include "platform/foundation/PointerSet.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_set>
#include <vector>

namespace {

// A random mix of inserts, lookups, erases and clears against std::unordered_set, comparing every
// answer. Few addresses crowd a few slots, so that erases shift runs back across the end of the
// table; many grow it without a reserve; clears start later rounds on slots left by earlier ones.
TEST(PointerSet, AnswersLikeAnUnorderedSetThroughARandomMixOfChanges)
{
    struct Case {
        int addresses;
        int steps;
        bool reserveFirst;
    };
    const Case cases[] = {{3, 2000, false}, {9, 4000, false}, {40, 20000, false}, {5000, 60000, false}, {5000, 30000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addresses);
        std::vector<int> objects(static_cast<std::size_t>(c.addresses));
        std::mt19937 random(static_cast<unsigned>(c.addresses));
        std::uniform_int_distribution<int> pick(0, c.addresses - 1);
        std::uniform_int_distribution<int> action(0, 99);
        ns::PointerSet<int> set;
        std::unordered_set<const int*> model;
        if (c.reserveFirst) set.reserve(static_cast<std::size_t>(c.addresses));
        for (int step = 0; step < c.steps; ++step) {
            const int* address = &objects[static_cast<std::size_t>(pick(random))];
            const int what = action(random);
            if (what < 45) {
                ASSERT_EQ(set.insert(address), model.insert(address).second) << "insert at step " << step;
            } else if (what < 80) {
                ASSERT_EQ(set.erase(address), model.erase(address)) << "erase at step " << step;
            } else if (what < 99) {
                ASSERT_EQ(set.contains(address), model.count(address) != 0) << "lookup at step " << step;
            } else {
                set.clear();
                model.clear();
            }
            ASSERT_EQ(set.size(), model.size()) << "size at step " << step;
        }
        for (const int& object : objects) EXPECT_EQ(set.count(&object), model.count(&object));
    }
}

// The null address is a member like any other, and an empty set answers without having slots.
TEST(PointerSet, NullIsAnAddressAndAnEmptySetHasNothing)
{
    ns::PointerSet<int> set;
    const int one = 1;
    EXPECT_FALSE(set.contains(nullptr));
    EXPECT_EQ(set.erase(&one), 0u);
    EXPECT_TRUE(set.insert(nullptr));
    EXPECT_FALSE(set.insert(nullptr));
    EXPECT_TRUE(set.contains(nullptr));
    EXPECT_FALSE(set.contains(&one));
    EXPECT_EQ(set.erase(nullptr), 1u);
    EXPECT_TRUE(set.empty());
}

}  // namespace
