#include "DatabaseMan/DBWork.h"

#include "DatabaseMan/CMobileDB.h"

bool DBWork::update(std::string_view sql, std::initializer_list<DBValue> args)
{
    (void)db_.executeUpdate(sql, args);
    return check();
}

bool DBWork::updateUnchecked(std::string_view sql, std::initializer_list<DBValue> args)
{
    return db_.executeUpdate(sql, args);
}

DBResultSet DBWork::query(std::string_view sql, std::initializer_list<DBValue> args)
{
    DBResultSet rs = db_.executeQuery(sql, args);
    if (rs.failed()) check();
    return rs;
}

bool DBWork::check()
{
    if (!db_.hadError()) return true;
    fail(db_.lastError());
    return false;
}

void DBWork::fail(const DBError& error)
{
    failed_ = true;
    owner_.reportError(error);
}
