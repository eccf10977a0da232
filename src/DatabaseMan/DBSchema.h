#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// The schemas of the two database files, declared once as data. The creation operations, the
// version steps and the template builder all read these tables; no statement that creates a
// table, index or trigger is written anywhere else.

// Which file a table lives in.
enum class DBFile { System, User };

struct DBColumnDef {
    std::string_view name;
    std::string_view decl;  // declared type with nullability and default: "varchar(100) not null"
};

struct DBTableDef {
    std::string_view name;
    std::vector<DBColumnDef> columns;
    std::string_view primaryKeyName;           // empty when the key is an integer primary key column
    std::vector<std::string_view> primaryKey;
};

struct DBIndexDef {
    std::string_view name;
    std::string_view table;
    std::string_view columns;  // the column list inside the parentheses: "SID ASC"
    bool unique = false;
};

struct DBTriggerDef {
    std::string_view name;
    std::string_view table;
    std::string_view timing;  // "after insert", "after update of Status", "after delete"
    std::string_view body;    // the statements between begin and end, each ending in ";"
};

class DBSchema {
public:
    // The version both files carry in configuration row 1.
    static constexpr std::string_view kCurrentVersion = "2.1.1";

    // Tables in creation order.
    static std::span<const DBTableDef> tables(DBFile file);
    static std::span<const DBIndexDef> indexes(DBFile file);
    static std::span<const DBTriggerDef> triggers(DBFile file);

    // A table of either file by name; nullptr when unknown.
    static const DBTableDef* table(std::string_view name);

    // "create table if not exists", "create [unique] index if not exists",
    // "create trigger if not exists" texts.
    static std::string createTableSQL(const DBTableDef& table);
    static std::string createIndexSQL(const DBIndexDef& index);
    static std::string createTriggerSQL(const DBTriggerDef& trigger);

    // The table, then its indexes, then its triggers (the table's own triggers: those that fire
    // on it). Empty for an unknown name.
    static std::vector<std::string> createStatementsForTable(std::string_view name);
    // Every table of the file, then every index, then every trigger.
    static std::vector<std::string> createStatements(DBFile file);
};
