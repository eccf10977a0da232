/*
 * Runs four queries in turn on an open database: departments, titles, contacts, then title links.
 * The first three go through readAll, which turns each row into a struct with a function the
 * caller passes; the links are stepped by hand into a hash map. Columns are read by position, so
 * the lambdas depend on the column order of the tables.
 */
#pragma once

// The floor of loading an account's directory: the rows the store reads at an account's load
// (departments with their contact counts, titles, every contact with its photo, each contact's
// department and title link) read with the raw SQLite C API into plain structs.

#include <sqlcipher/sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rawaccount {

struct PlainDept {
    std::string id, parentId, name;
    int order = 0, count = 0;
};
struct PlainTitle {
    std::string id, name;
    int order = 0;
};
struct PlainContact {
    std::string id, deptId, companyId, account, name, mobile, photo;
    int order = 0, status = 0;
};

inline std::string text(sqlite3_stmt* st, int column)
{
    // The pointer is good only until the next step or finalize, so the bytes are copied; it is
    // null for an SQL NULL, which becomes an empty string.
    const auto* p = sqlite3_column_text(st, column);
    return p ? reinterpret_cast<const char*>(p) : std::string();
}

template <class Row>
void readAll(sqlite3* db, const char* sql, std::vector<Row>& out, Row (*make)(sqlite3_stmt*), const char* arg = nullptr)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) std::abort();
    // SQLITE_STATIC makes no copy, so `arg` must outlive the statement, which is finalized before
    // the return.
    if (arg) sqlite3_bind_text(st, 1, arg, -1, SQLITE_STATIC);
    while (sqlite3_step(st) == SQLITE_ROW) out.push_back(make(st));
    sqlite3_finalize(st);
}

}  // namespace rawaccount

// Reads the rows of the company `companyId` from the open (keyed) database `db`; returns the
// number of contacts read.
inline std::size_t readAccountRows(sqlite3* db, const char* companyId = "c0001")
{
    using namespace rawaccount;
    std::vector<PlainDept> depts;
    readAll<PlainDept>(db,
                       "select a.*,ifnull(b.count,0) as dbcontactcount from MU_Dept a left join (select DeptID, "
                       "CompanyID, Status, count(*) as count from MU_Contact group by DeptID, CompanyID) b on "
                       "a.DeptID = b.DeptID and a.CompanyID=b.CompanyID where a.CompanyID= ? and a.Status = 1 "
                       "order by ParentDeptID, FOrder",
                       depts,
                       [](sqlite3_stmt* st) {
                           // Index 9 is the joined count only while MU_Dept has nine columns, 0 to
                           // 8; adding one shifts it.
                           return PlainDept{text(st, 0), text(st, 2), text(st, 4), sqlite3_column_int(st, 6),
                                            sqlite3_column_int(st, 9)};
                       },
                       companyId);
    std::vector<PlainTitle> titles;
    readAll<PlainTitle>(db, "select * from MU_Title where CompanyID = ? and Status = 1 order by FOrder", titles,
                        [](sqlite3_stmt* st) { return PlainTitle{text(st, 0), text(st, 3), sqlite3_column_int(st, 5)}; },
                        companyId);
    std::vector<PlainContact> people;
    readAll<PlainContact>(db,
                          "select a.*, b.PhotoFilePath from MU_Contact a left join MU_vCard b on "
                          "a.UserID||'@'||a.CompanyID = b.JID where a.Status != 0",
                          people, [](sqlite3_stmt* st) {
                              // Index 12 is the photo path, after twelve contact columns. Contact
                              // u1 of c0001 finds it under the JID u1@c0001; with no match it is
                              // empty.
                              return PlainContact{text(st, 0), text(st, 1), text(st, 2), text(st, 3), text(st, 4),
                                                  text(st, 5), text(st, 12), sqlite3_column_int(st, 7),
                                                  sqlite3_column_int(st, 8)};
                          });
    std::unordered_map<std::string, std::pair<std::string, std::string>> links;
    links.reserve(people.size());
    sqlite3_stmt* st = nullptr;
    // The order decides which link a user keeps, since try_emplace ignores later rows of the same
    // key: (u1, d1, t5) then (u1, d2, t1) leaves u1 with d1 and t5.
    sqlite3_prepare_v2(db, "select UserID, DeptID, TitleID from MU_ContactTitle order by UserID, DeptID, CompanyID, TitleID",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) links.try_emplace(text(st, 0), text(st, 1), text(st, 2));
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(links.size());
    return people.size();
}
