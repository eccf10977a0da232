#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/FileManager.h"
#include "platform/store/Context.h"
#include "platform/store/Coordinator.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/Model.h"
#include "tests/support/TestSupport.h"

namespace {

// A small entity with one attribute of each kind; `count` is observed.
class Note : public store::ManagedObject {
public:
#define Note_FIELDS(F)                                                                         \
    F(std::optional<std::string>, owner, {}, ns::Copy)                                         \
    F(std::string, text, {}, ns::Copy)                                                         \
    F(std::int32_t, count, 0, ns::Copy | ns::Observed)                                         \
    F(std::optional<ns::Date>, when, {}, ns::Copy)
    NS_FIELDS(Note, store::ManagedObject, Note_FIELDS)
};

}  // namespace

NS_FIELDS_IMPL(Note, Note_FIELDS)

namespace {

std::shared_ptr<const store::Model> noteModel()
{
    return std::make_shared<const store::Model>(std::vector<store::Entity>{STORE_ENTITY(Note, Note_FIELDS)});
}

class StoreTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return dir_ / "db" / "notes.sqlite"; }

    // A context over a new coordinator of the file, as a restart makes it.
    std::shared_ptr<store::Context> open()
    {
        coordinator_ = std::make_shared<store::Coordinator>(noteModel(), file());
        return std::make_shared<store::Context>(coordinator_);
    }

    std::shared_ptr<Note> add(store::Context& context, std::optional<std::string> owner, std::string text, int count)
    {
        auto note = context.insert<Note>();
        note->setowner(std::move(owner));
        note->settext(std::move(text));
        note->setcount(count);
        return note;
    }

    kvtest::TempDir dir_;
    std::shared_ptr<store::Coordinator> coordinator_;
};

std::vector<std::string> texts(const std::vector<std::shared_ptr<Note>>& notes)
{
    std::vector<std::string> out;
    for (const auto& n : notes) out.push_back(n->text());
    return out;
}

// Values come back from the file as they were written, a missing text stays missing, and fetches
// filter by equality (a null condition matching missing values) and sort with ties kept in order.
TEST_F(StoreTest, ValuesSurviveAReopenAndFetchesFilterAndSort)
{
    {
        auto context = open();
        add(*context, "ann", "it's \"quoted\"; DROP TABLE Note", 3);
        add(*context, std::nullopt, std::string("nul\0inside", 10), 1);
        add(*context, "ann", "second", 1)->setwhen(ns::Date(1.5e9));
        add(*context, "bob", "third", 2);
        ASSERT_TRUE(context->hasChanges());
        ASSERT_EQ(context->save(), SQLITE_OK);
        EXPECT_FALSE(context->hasChanges());
    }
    auto context = open();
    struct Case {
        const char* name;
        std::vector<store::Equals> where;
        std::vector<store::SortBy> sortBy;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"all in stored order", {}, {}, {"it's \"quoted\"; DROP TABLE Note", std::string("nul\0inside", 10), "second", "third"}},
        {"by owner, count ascending", {{"owner", ns::Value("ann")}}, {{"count"}}, {"second", "it's \"quoted\"; DROP TABLE Note"}},
        {"missing owner", {{"owner", ns::Value()}}, {}, {std::string("nul\0inside", 10)}},
        {"count descending, ties in stored order", {}, {{"count", false}},
         {"it's \"quoted\"; DROP TABLE Note", "third", std::string("nul\0inside", 10), "second"}},
        {"two conditions", {{"owner", ns::Value("ann")}, {"count", ns::Value(1)}}, {}, {"second"}},
        {"an integer condition given as text", {{"count", ns::Value("2")}}, {}, {"third"}},
        {"no match", {{"owner", ns::Value("nobody")}}, {}, {}},
        {"an unknown attribute matches nothing", {{"colour", ns::Value("red")}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texts(context->fetch<Note>(c.where, c.sortBy)), c.expected);
    }
    const auto dated = context->fetch<Note>({{"text", ns::Value("second")}});
    ASSERT_EQ(dated.size(), 1u);
    EXPECT_EQ(dated[0]->when(), ns::Date(1.5e9));
    EXPECT_EQ(dated[0]->owner(), "ann");
}

// One object per row: a second fetch hands out the object of the first, so a change made through
// either reaches an observer of the first; unsaved changes, inserts and deletes show in fetches.
TEST_F(StoreTest, OneObjectPerRowAndFetchesSeeUnsavedChanges)
{
    auto context = open();
    add(*context, "ann", "a", 1);
    add(*context, "ann", "b", 2);
    ASSERT_EQ(context->save(), SQLITE_OK);

    const auto first = context->fetch<Note>({{"text", ns::Value("a")}});
    ASSERT_EQ(first.size(), 1u);
    std::vector<std::int64_t> heard;
    first[0]->addObserver("count", ns::ObserveNew, [&](const ns::Change& c) { heard.push_back(c.newValue.intValue()); });
    const auto again = context->fetch<Note>({{"owner", ns::Value("ann")}}, {{"count"}});
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0], first[0]);
    again[0]->setcount(7);
    EXPECT_EQ(heard, std::vector<std::int64_t>{7});

    // Not saved yet: the changed count, a new note and a deleted one count already.
    add(*context, "ann", "c", 7);
    context->deleteObject(again[1]);
    EXPECT_EQ(texts(context->fetch<Note>({{"count", ns::Value(7)}})), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(texts(context->fetch<Note>({{"owner", ns::Value("ann")}})), (std::vector<std::string>{"a", "c"}));
    ASSERT_EQ(context->save(), SQLITE_OK);
    EXPECT_GT(again[0]->objectID(), 0);

    auto reopened = open();
    EXPECT_EQ(texts(reopened->fetch<Note>({}, {{"text"}})), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(reopened->fetch<Note>({{"text", ns::Value("a")}})[0]->count(), 7);
}

// A save that cannot write (another connection holds the file) reports SQLite's code, writes
// nothing and keeps every change pending; the next save writes them all.
TEST_F(StoreTest, AFailedSaveKeepsTheChangesPending)
{
    auto context = open();
    add(*context, "ann", "kept", 1);
    ASSERT_EQ(context->save(), SQLITE_OK);
    const auto kept = context->fetch<Note>()[0];
    kept->setcount(5);
    add(*context, "ann", "new", 2);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(context->save(), SQLITE_BUSY);
    EXPECT_TRUE(context->hasChanges());
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    EXPECT_EQ(context->save(), SQLITE_OK);
    EXPECT_FALSE(context->hasChanges());
    auto reopened = open();
    const auto notes = reopened->fetch<Note>({}, {{"count"}});
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(texts(notes), (std::vector<std::string>{"new", "kept"}));
    EXPECT_EQ(notes[1]->count(), 5);
}

// A file that is not this model's store (a table lacking a column, or whose key column is not the
// row key) is moved aside under a dated name, a new empty store takes its place and works; the
// old bytes stay on disk.
TEST_F(StoreTest, AnUnreadableFileIsMovedAsideAndANewStoreMade)
{
    const auto fill = [&] {
        auto context = open();
        for (int i = 0; i < 200; ++i) add(*context, "ann", std::string(500, char('a' + i % 26)), i);
        ASSERT_EQ(context->save(), SQLITE_OK);
        coordinator_.reset();
    };
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"garbage", [&] {
             std::ofstream(file(), std::ios::binary) << std::string(3000, '\x5a');
         }},
        {"cut to half", [&] {
             fill();
             std::filesystem::resize_file(file(), std::filesystem::file_size(file()) / 2);
         }},
        {"cut inside the header", [&] {
             fill();
             std::filesystem::resize_file(file(), 60);
         }},
        {"another model's table", [&] {
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
             ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE \"Note\" (\"_pk\" INTEGER PRIMARY KEY, \"owner\" TEXT)", nullptr,
                                    nullptr, nullptr),
                       SQLITE_OK);
             sqlite3_close(db);
         }},
        // Every column is there, but the key's declaration is damaged: "_pk" is a plain column,
        // not the row key, so a saved row could not be found again by its key.
        {"key column not the row key", [&] {
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
             ASSERT_EQ(sqlite3_exec(db,
                                    "CREATE TABLE \"Note\" (\"_pk\" INTEGER PRIMA\xae\xa6\xdf\xb4"
                                    "EY, \"owner\" TEXT, \"text\" TEXT, \"count\" INTEGER, \"when\" REAL)",
                                    nullptr, nullptr, nullptr),
                       SQLITE_OK);
             sqlite3_close(db);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file().parent_path());
        std::filesystem::create_directories(file().parent_path());
        c.make();
        const auto size = std::filesystem::file_size(file());
        auto context = open();
        ASSERT_TRUE(coordinator_->movedAside().has_value());
        EXPECT_FALSE(coordinator_->inMemory());
        EXPECT_EQ(std::filesystem::file_size(*coordinator_->movedAside()), size);
        EXPECT_NE(coordinator_->movedAside()->filename().string().find("notes.sqlite.broken-"), std::string::npos);
        EXPECT_TRUE(context->fetch<Note>().empty());
        add(*context, "ann", "fresh", 1);
        ASSERT_EQ(context->save(), SQLITE_OK);
        auto reopened = open();
        EXPECT_FALSE(coordinator_->movedAside().has_value());
        EXPECT_EQ(texts(reopened->fetch<Note>()), std::vector<std::string>{"fresh"});
    }
}

// Where no file can be made the store still works, in memory, for the run.
TEST_F(StoreTest, NoFolderForTheFileGivesAStoreInMemory)
{
    std::ofstream(dir_ / "db") << "a file where the folder should be";
    auto context = open();
    EXPECT_TRUE(coordinator_->inMemory());
    add(*context, "ann", "only now", 1);
    EXPECT_EQ(context->save(), SQLITE_OK);
    EXPECT_EQ(texts(context->fetch<Note>()), std::vector<std::string>{"only now"});
}

}  // namespace
