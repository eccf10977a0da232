#include "platform/store/Coordinator.h"

#include <sqlcipher/sqlite3.h>

#include <ctime>
#include <set>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/SystemLog.h"
#include "platform/store/Model.h"
#include "platform/store/StoreSql.h"

namespace store {

namespace {

const char* columnType(AttributeType type)
{
    switch (type) {
    case AttributeType::Text: return "TEXT";
    case AttributeType::Integer: return "INTEGER";
    case AttributeType::Date: return "REAL";
    }
    return "TEXT";
}

// "yyyyMMdd-HHmmss" of the current local time, for the name of a file moved aside.
std::string stamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Moves the file and its journals aside; returns where the file went.
std::filesystem::path moveAside(const std::filesystem::path& path)
{
    const ns::FileManager& files = ns::FileManager::defaultManager();
    std::filesystem::path target = path;
    target += ".broken-" + stamp();
    for (int n = 2; files.fileExistsAtPath(target); ++n) {
        target = path;
        target += ".broken-" + stamp() + "-" + std::to_string(n);
    }
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::filesystem::path from = path;
        from += suffix;
        std::filesystem::path to = target;
        to += suffix;
        if (!files.fileExistsAtPath(from)) continue;
        std::error_code ec;
        if (!files.moveItemAtPath(from, to, &ec) && !files.removeItemAtPath(from, &ec)) {
            ns::logError("object store: cannot move {} aside ({})", from.filename().string(), ec.message());
        }
    }
    return target;
}

}  // namespace

Coordinator::Coordinator(std::shared_ptr<const Model> model, std::filesystem::path path)
    : model_(std::move(model)), path_(std::move(path))
{
    std::error_code ec;
    if (!path_.parent_path().empty() &&
        !ns::FileManager::defaultManager().createDirectoryAtPath(path_.parent_path(), true, &ec)) {
        ns::logError("object store: cannot make the folder of {} ({})", path_.filename().string(), ec.message());
    }
    if (openFile(path_.string())) return;
    if (ns::FileManager::defaultManager().fileExistsAtPath(path_)) {
        movedAside_ = moveAside(path_);
        ns::logError("object store: {} could not be opened; moved aside as {}, a new store starts empty",
                     path_.filename().string(), movedAside_->filename().string());
        if (openFile(path_.string())) return;
    }
    ns::logError("object store: no file can be made for {}; the store lives in memory for this run",
                 path_.filename().string());
    inMemory_ = true;
    if (!openFile(":memory:")) ns::logError("object store: not even an in-memory store opens");
}

Coordinator::~Coordinator() { close(); }

void Coordinator::close()
{
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool Coordinator::openFile(const std::string& file)
{
    const int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        ns::logError("object store: open failed, SQLite code {}", rc);
        close();
        return false;
    }
    if (!prepareTables()) {
        close();
        return false;
    }
    return true;
}

bool Coordinator::keyHasIndex(const std::string& table) const
{
    // Column 3 of index_list is how the index came to be: "pk" for one made for a primary key.
    Statement list(db_, "PRAGMA index_list(" + sqlName(table) + ")");
    while (list && list.step() == SQLITE_ROW) {
        if (list.text(3) == "pk") return true;
    }
    return false;
}

bool Coordinator::prepareTables()
{
    // A file cut short or overwritten passes sqlite3_open; reading every page finds it.
    {
        Statement check(db_, "PRAGMA quick_check");
        if (!check || check.step() != SQLITE_ROW || check.text(0) != "ok") {
            ns::logError("object store: integrity check failed, SQLite code {}", check.lastCode());
            return false;
        }
    }
    // One transaction: a store whose tables were half made would fail the column check next time.
    if (exec(db_, "BEGIN IMMEDIATE") != SQLITE_OK) return false;
    for (const Entity& entity : model_->entities()) {
        std::string sql = "CREATE TABLE IF NOT EXISTS " + sqlName(entity.name) + " (" + sqlName(kRowIDColumn) +
                          " INTEGER PRIMARY KEY";
        for (const Attribute& a : entity.attributes) sql += ", " + sqlName(a.name) + " " + columnType(a.type);
        sql += ")";
        if (exec(db_, sql) != SQLITE_OK) {
            exec(db_, "ROLLBACK");
            return false;
        }
        std::set<std::string> columns;
        // The name comes from the model in code. (This SQLite has no table-valued pragmas to
        // bind it to.) Columns of table_info: 1 the column's name, 2 its declared type, 5 its
        // place in the primary key (0 when not part of it).
        Statement info(db_, "PRAGMA table_info(" + sqlName(entity.name) + ")");
        int keyColumns = 0;
        bool keyIsInteger = false;
        while (info && info.step() == SQLITE_ROW) {
            columns.insert(info.text(1));
            if (info.integer(5) == 0) continue;
            ++keyColumns;
            keyIsInteger = info.text(1) == kRowIDColumn && sqlite3_stricmp(info.text(2).c_str(), "INTEGER") == 0;
        }
        for (const Attribute& a : entity.attributes) {
            if (!columns.contains(a.name)) {
                ns::logError("object store: table {} has no column {}", entity.name, a.name);
                exec(db_, "ROLLBACK");
                return false;
            }
        }
        // Objects are found again by their row key, which the key column must be: the one
        // primary key column, declared INTEGER, of a table with row ids and no index behind its
        // key (an INTEGER PRIMARY KEY DESC or WITHOUT ROWID key is an index, not the row id).
        // A damaged declaration makes it a plain column; a save would then answer success and
        // the row be lost to every fetch by key.
        if (keyColumns != 1 || !keyIsInteger || keyHasIndex(entity.name)) {
            ns::logError("object store: in table {} the column {} is not the row key", entity.name, kRowIDColumn);
            exec(db_, "ROLLBACK");
            return false;
        }
    }
    return exec(db_, "COMMIT") == SQLITE_OK;
}

}  // namespace store
