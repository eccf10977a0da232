/*
 * Checks a list that stores its elements twice, in an array that gives the order and in a map that
 * finds them by key. The tests write through append, insert, move and remove, then read back by
 * index, by key and by count, because the two stores can differ: one object under two keys, or a
 * copied list, shows different contents on each side. The return codes of the writes are checked
 * too: 1 for stored, 0 for a key already present, -1 for refused. Each test builds its own lists
 * from small model classes defined here.
 */
#include "EIMObject/CEIMList.h"

#include <gtest/gtest.h>

#include <functional>

#include "EIMObject/CEIMBase.h"

namespace {

// A small model class to fill lists with: copies are distinguishable from their source.
class Item : public CEIMBase {
// The field list is a macro because it is handed over twice, to NS_FIELDS inside the class and to
// NS_FIELDS_IMPL after it; both must get the same list.
#define Item_FIELDS(F) F(std::string, Name, {}, ns::Copy)
    NS_FIELDS(Item, CEIMBase, Item_FIELDS)
};
NS_FIELDS_IMPL(Item, Item_FIELDS)

// A model class holding a list, to check the copy of a list field.
class Holder : public CEIMBase {
// The default is a fresh list, so a new Holder starts with non-null Members; the null-copy test at
// the end depends on it.
#define Holder_FIELDS(F) F(std::shared_ptr<CEIMList>, Members, std::make_shared<CEIMList>(), ns::Copy)
    NS_FIELDS(Holder, CEIMBase, Holder_FIELDS)
};
NS_FIELDS_IMPL(Holder, Holder_FIELDS)

std::shared_ptr<Item> item(const std::string& name)
{
    auto i = std::make_shared<Item>();
    i->setName(name);
    return i;
}

// Joins the names in array order, so items b then c give "bc" and a whole order is compared as one
// string. The list must still have its array and hold only Items, because both lookups are
// dereferenced unchecked.
std::string order(const CEIMList& list)
{
    std::string out;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(list.ElementList_Array()->size()); ++i)
        out += list.objectAtIndexAs<Item>(i)->Name();
    return out;
}

TEST(CEIMList, AppendAndInsertReportWhetherTheyStored)
{
    CEIMList list;
    // The order grows as "b", "bc", "abc", "abcd": inserting at 0 shifts the rest back, and an
    // index equal to the count appends.
    EXPECT_EQ(list.insertanObjectaKey(0, item("b"), "b"), 1);  // index 0 of an empty list
    EXPECT_EQ(list.appendaKey(item("c"), "c"), 1);
    EXPECT_EQ(list.insertanObjectaKey(0, item("a"), "a"), 1);
    EXPECT_EQ(list.insertanObjectaKey(3, item("d"), "d"), 1);  // index == count
    EXPECT_EQ(order(list), "abcd");

    auto first = list.search("a");
    EXPECT_EQ(list.appendaKey(item("x"), "a"), 0);  // key present: first element stays
    EXPECT_EQ(list.search("a"), first);
    EXPECT_EQ(list.count(), 4);

    EXPECT_EQ(list.appendaKey(nullptr, "n"), -1);
    // With four elements the valid insert indexes are 0 to 4, so 9 and -1 are refused, and the key
    // must not reach the map either.
    EXPECT_EQ(list.insertanObjectaKey(9, item("y"), "y"), -1);
    EXPECT_EQ(list.insertanObjectaKey(-1, item("y"), "y"), -1);
    EXPECT_EQ(list.search("y"), nullptr);
    EXPECT_EQ(list.count(), 4);
}

TEST(CEIMList, MissingContainersRefuseWritesAndReadEmpty)
{
    for (int missing = 0; missing < 2; ++missing) {
        SCOPED_TRACE(missing == 0 ? "no map" : "no array");
        CEIMList list;
        ASSERT_EQ(list.appendaKey(item("a"), "a"), 1);
        if (missing == 0)
            list.setElementList_Hash(nullptr);
        else
            list.setElementList_Array(nullptr);
        EXPECT_EQ(list.appendaKey(item("b"), "b"), -1);
        EXPECT_EQ(list.insertanObjectaKey(0, item("b"), "b"), -1);
        // The count is 0 with either container gone, although the other one still holds "a".
        EXPECT_EQ(list.count(), 0);
        list.removeObjectByKey("a");
        list.removeAllObjects();
        if (missing == 0) {
            EXPECT_EQ(list.search("a"), nullptr);
            EXPECT_NE(list.getObjectByIndex(0), nullptr) << "the array is left alone";
        } else {
            EXPECT_EQ(list.getObjectByIndex(0), nullptr);
            EXPECT_NE(list.search("a"), nullptr) << "the map is left alone";
        }
    }
}

TEST(CEIMList, OneElementUnderTwoKeys)
{
    CEIMList list;
    auto shared = item("s");
    ASSERT_EQ(list.appendaKey(shared, "k1"), 1);
    ASSERT_EQ(list.appendaKey(shared, "k2"), 1);
    ASSERT_EQ(list.appendaKey(item("o"), "o"), 1);
    // The array gets one slot per append, even for the same object: s, s, o.
    EXPECT_EQ(list.ElementList_Array()->size(), 3u);

    list.removeObjectByKey("k1");  // both array entries go, k2 stays in the map
    EXPECT_EQ(list.ElementList_Array()->size(), 1u);
    EXPECT_EQ(list.search("k2"), shared);
    EXPECT_EQ(list.count(), 1);

    list.removeObjectByKey("absent");
    EXPECT_EQ(list.ElementList_Array()->size(), 1u);
}

TEST(CEIMList, MovingElements)
{
    struct Case {
        std::int32_t from, to;
        const char* result;
        const char* moved;
    };
    // The destination is the element's final index. For 1 to 2, b ends at index 2 and gives
    // "acbd"; placing it before the old index 2 would leave "abcd".
    const Case cases[] = {
        {1, 1, "abcd", "b"},  // own index: unchanged
        {0, 3, "bcda", "a"},  // first to last shifts the others forward
        {3, 0, "dabc", "d"},
        {1, 2, "acbd", "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to));
        CEIMList list;
        for (const char* k : {"a", "b", "c", "d"}) list.appendaKey(item(k), k);
        auto moved = std::dynamic_pointer_cast<Item>(list.changeObjIndexdestIndex(c.from, c.to));
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(moved->Name(), c.moved);
        EXPECT_EQ(order(list), c.result);
        EXPECT_EQ(list.search(c.moved), moved) << "keys are untouched";
    }
    CEIMList list;
    list.appendaKey(item("a"), "a");
    // With one element only index 0 is valid at either end; unlike insert, a move does not accept
    // an index equal to the count.
    EXPECT_EQ(list.changeObjIndexdestIndex(0, 1), nullptr);
    EXPECT_EQ(list.changeObjIndexdestIndex(1, 0), nullptr);
    EXPECT_EQ(order(list), "a");
}

// The order mark survives only writes that cannot break an order: removing keeps it; adding,
// moving and replacing the array clear it; a copy starts without one.
TEST(CEIMList, OrderMarkIsClearedByWritesThatCanReorder)
{
    // The mark is compared by address and its value is not read. Within this test the name hides
    // the order() helper.
    static const char order = 0;
    struct Case {
        const char* name;
        std::function<void(CEIMList&)> write;
        bool kept;
    };
    const Case cases[] = {
        {"remove by key", [](CEIMList& l) { l.removeObjectByKey("b"); }, true},
        {"remove all", [](CEIMList& l) { l.removeAllObjects(); }, true},
        {"append", [](CEIMList& l) { l.appendaKey(item("e"), "e"); }, false},
        {"append under a present key", [](CEIMList& l) { l.appendaKey(item("x"), "a"); }, true},
        {"insert", [](CEIMList& l) { l.insertanObjectaKey(0, item("e"), "e"); }, false},
        {"move", [](CEIMList& l) { l.changeObjIndexdestIndex(0, 2); }, false},
        {"replace the array", [](CEIMList& l) { l.setElementList_Array(std::make_shared<CEIMList::Array>()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEIMList list;
        for (const char* k : {"a", "b", "c"}) list.appendaKey(item(k), k);
        // Set after the fill, because each append that stores an element clears the mark.
        list.setOrderMark(&order);
        EXPECT_EQ(std::dynamic_pointer_cast<CEIMList>(list.copy())->orderMark(), nullptr);
        c.write(list);
        EXPECT_EQ(list.orderMark(), c.kept ? &order : nullptr);
    }
}

TEST(CEIMList, CopyHasCopiedElementsByIndexAndSharedOnesByKey)
{
    CEIMList source;
    for (const char* k : {"a", "b", "c"}) source.appendaKey(item(k), k);
    auto copy = std::dynamic_pointer_cast<CEIMList>(source.copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->count(), 3);
    EXPECT_EQ(order(*copy), "abc");

    // Index 0 of the copy is a separate object, so renaming it leaves the source alone, while the
    // same key in the copy still finds the source's element.
    copy->objectAtIndexAs<Item>(0)->setName("changed");
    EXPECT_EQ(source.objectAtIndexAs<Item>(0)->Name(), "a");
    EXPECT_EQ(copy->search("a"), source.search("a"));
    EXPECT_NE(copy->getObjectByIndex(0), source.getObjectByIndex(0));
}

TEST(CEIMList, ModelCopyOfANullListKeepsTheFreshEmptyList)
{
    auto holder = std::make_shared<Holder>();
    holder->Members()->appendaKey(item("m"), "m");
    auto copy = std::dynamic_pointer_cast<Holder>(holder->copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->Members(), holder->Members());
    EXPECT_EQ(copy->Members()->count(), 1);

    holder->setMembers(nullptr);
    copy = std::dynamic_pointer_cast<Holder>(holder->copy());
    ASSERT_NE(copy->Members(), nullptr);
    EXPECT_EQ(copy->Members()->count(), 0);
}

}  // namespace
