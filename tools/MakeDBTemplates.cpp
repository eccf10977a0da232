// Builds the database templates of the bundle, DBTemplate/KovaltSys.db and
// DBTemplate/KovaltUser.db, from the declared schemas: plain (unencrypted) SQLite files holding
// every table at the current version; and DBTemplate/MGTPub.db, the management database's
// tables without a version row, so that its first open runs the whole upgrade chain. The first
// keyed open of a copy encrypts it in place.
//
// Usage: kv_make_db_templates <output folder>. Each file is written beside its final name and
// renamed over it only when complete. Exit status 0 on success.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBDriver/DBConnection.h"
#include "DatabaseMan/DBDriver/DBQueue.h"
#include "DatabaseMan/DBSchema.h"
#include "MgtPubDB/MgtPubSchema.h"

namespace {

// Makes `target` with `make`, which fills a file at the path it is given: beside the final
// name first, renamed over it only when complete.
bool buildAside(const std::filesystem::path& target, const std::function<bool(const std::filesystem::path&)>& make)
{
    std::filesystem::path temp = target;
    temp += ".tmp";
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    const bool ok = make(temp);
    if (ok) std::filesystem::rename(temp, target, ec);
    if (!ok || ec) {
        std::filesystem::remove(temp, ec);
        std::fprintf(stderr, "kv_make_db_templates: cannot build %s\n", target.c_str());
        return false;
    }
    return true;
}

bool build(const std::filesystem::path& target, DBFile file)
{
    return buildAside(target, [file](const std::filesystem::path& temp) {
        CMobileDB db;
        const bool opened = file == DBFile::System ? db.MS_OpenDBwithKey(temp, "") : db.MU_OpenDBwithKey(temp, "");
        return opened && (file == DBFile::System ? db.SysDbTableCreate() : db.UserDbTableCreate());
    });
}

// The management database's tables, without the permission table and without a version row.
bool buildMgtPub(const std::filesystem::path& target)
{
    return buildAside(target, [](const std::filesystem::path& temp) {
        auto db = DBQueue::openWithKey(temp, "");
        if (!db) return false;
        bool created = true;
        const bool committed = db->inTransaction([&](DBConnection& conn, bool& rollback) {
            for (const DBTableDef& table : mgtPubTemplateTables())
                created = created && conn.executeUpdate(DBSchema::createTableSQL(table));
            rollback = !created;
        });
        db->close();
        return committed && created;
    });
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const bool ok = build(dir / "KovaltSys.db", DBFile::System) && build(dir / "KovaltUser.db", DBFile::User) &&
                    buildMgtPub(dir / "MGTPub.db");
    return ok ? 0 : 1;
}
