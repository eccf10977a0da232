#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

struct sqlite3;

namespace store {

class Model;

// The one store file of a model: opens it (creating it and its tables when missing) and hands
// its connection to the contexts made over it.
//
// How a failure is contained: the store must always open, since its callers keep no other copy
// of what it holds and cannot wait for a repair. A file that SQLite cannot read, that fails its
// quick integrity check, or whose tables lack a column the model names or have a key column that
// is not the row key (a damaged declaration) is moved aside under a dated name
// ("NAME.broken-yyyyMMdd-HHmmss", with its journal) and a new file is made in its place; the log
// says so, and what the old file held is lost to the program (it stays on disk). When not even
// a new file can be made there (a read-only folder), the store lives in memory for the run and
// the log says so.
//
// Not thread-safe by itself: the contexts over it serialise their use of the connection.
class Coordinator {
public:
    Coordinator(std::shared_ptr<const Model> model, std::filesystem::path path);
    ~Coordinator();
    Coordinator(const Coordinator&) = delete;
    Coordinator& operator=(const Coordinator&) = delete;

    const Model& model() const { return *model_; }
    const std::filesystem::path& path() const { return path_; }
    // Where an unreadable file was moved at opening, if one was.
    const std::optional<std::filesystem::path>& movedAside() const { return movedAside_; }
    // True when the store lives in memory because no file could be made.
    bool inMemory() const { return inMemory_; }

    sqlite3* connection() const { return db_; }

private:
    // Opens `file` and makes or checks the tables; false (with nothing open) when it cannot.
    bool openFile(const std::string& file);
    bool prepareTables();
    // Whether the primary key of `table` is kept in an index of its own (so it is not the row id).
    bool keyHasIndex(const std::string& table) const;
    void close();

    std::shared_ptr<const Model> model_;
    std::filesystem::path path_;
    std::optional<std::filesystem::path> movedAside_;
    bool inMemory_ = false;
    sqlite3* db_ = nullptr;
};

}  // namespace store
