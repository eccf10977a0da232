#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/CMobileDBDelegate.h"
#include "DatabaseMan/DBDriver/DBConnection.h"
#include "DatabaseMan/DBKey.h"
#include "DatabaseMan/DBWork.h"
#include "tests/support/TestSupport.h"

namespace dbtest {

// The key the templates are built with: the configured database key (the built-in default).
inline const std::string kKey = DBKey::databaseKey();

// The built templates: $KV_DB_TEMPLATE_DIR, else the folder the build wrote them to.
inline std::filesystem::path templateDir()
{
    if (const char* env = std::getenv("KV_DB_TEMPLATE_DIR")) return env;
    return KV_DB_TEMPLATE_DIR;
}

// Runs the sqlcipher shell on the file with the given statements; its exit code and output.
inline std::pair<int, std::string> shell(const std::filesystem::path& db, const std::string& sql)
{
    const std::string cmd = "sqlcipher '" + db.string() + "' \"" + sql + "\" 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    while (pipe && fgets(buf, sizeof buf, pipe)) out += buf;
    const int rc = pipe ? pclose(pipe) : -1;
    return {rc, out};
}

inline std::string fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Records every error the database reports.
class RecordingDelegate : public CMobileDBDelegate {
public:
    void mobileDBerror(CMobileDB&, const DBError& error) override
    {
        std::lock_guard lock(mutex_);
        errors_.push_back(error);
    }
    std::vector<DBError> errors() const
    {
        std::lock_guard lock(mutex_);
        return errors_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<DBError> errors_;
};

// A second connection holding the write lock of a database file, as another program can hold
// it: while it lives every statement of the store on that file fails at once as busy.
class LockedFile {
public:
    explicit LockedFile(const std::filesystem::path& path, std::string_view key = kKey) : holder_(DBConnection::open(path))
    {
        EXPECT_TRUE(holder_ && holder_->setKey(key));
        EXPECT_TRUE(holder_ && holder_->executeUpdate("begin exclusive")) << (holder_ ? holder_->lastErrorMessage() : "");
    }
    ~LockedFile()
    {
        if (holder_) (void)holder_->executeUpdate("rollback");
    }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

private:
    std::unique_ptr<DBConnection> holder_;
};

// Fixture for tests of the user database: a fresh copy of the user template in a temporary
// folder, opened with the test key, with every reported error recorded in delegate_.
class UserDBFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(templateDir() / "KovaltUser.db", dir_ / "user.db");
        db_.setDelegate(&delegate_);
        ASSERT_TRUE(db_.MU_OpenDBwithKey(dir_ / "user.db", kKey));
    }

    // The first value of a query's first row as text ("NULL" for NULL); nullopt without a row.
    std::optional<std::string> scalar(std::string_view sql, std::initializer_list<DBValue> args = {})
    {
        std::optional<std::string> out;
        (void)db_.inDatabase(DBFile::User, [&](DBWork& w) {
            DBResultSet rs = w.query(sql, args);
            if (rs.next()) out = rs.stringForColumnIndex(0).value_or("NULL");
        });
        return out;
    }

    // Every row of a query, each as its columns' texts joined by "|" ("NULL" for NULL).
    std::vector<std::string> rows(std::string_view sql)
    {
        std::vector<std::string> out;
        (void)db_.inDatabase(DBFile::User, [&](DBWork& w) {
            DBResultSet rs = w.query(sql);
            while (rs.next()) {
                std::string line;
                for (int i = 0; i < rs.columnCount(); ++i) line += (i ? "|" : "") + rs.stringForColumnIndex(i).value_or("NULL");
                out.push_back(line);
            }
        });
        return out;
    }

    // Runs one statement in a transaction on the user database; fails the test if it does not commit.
    void exec(std::string_view sql, std::initializer_list<DBValue> args = {})
    {
        ASSERT_TRUE(db_.inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(sql, args); }));
    }

    kvtest::TempDir dir_;
    RecordingDelegate delegate_;
    CMobileDB db_;
};

}  // namespace dbtest
