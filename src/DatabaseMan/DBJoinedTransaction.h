#pragma once

#include <functional>

#include "DatabaseMan/DBSchema.h"

class CMobileDB;

// Runs `work` as one unit of work on `db`'s `file`, with every table operation of `db` that it
// calls on that file joined into the unit's exclusive transaction: one commit for all of them,
// and all or nothing (when any checked statement failed, every write is rolled back). A joined
// operation answers what it would alone, except that an earlier joined failure makes it answer
// failure too; the row ids it answers hold only once this returns true.
//
// `work` runs where the file's units run (the calling thread, or the file's queue thread when
// the queue is busy): it must keep to table operations and plain memory, taking no locks and
// calling nobody out. Operations on the other file, or of another database object, are not
// joined. A joined transaction inside another joins the outer one.
//
// Returns true when the transaction committed with no failure; false (nothing of it stored)
// otherwise, or when the file is closed. Defined with CMobileDB.
[[nodiscard]] bool inJoinedTransaction(CMobileDB& db, DBFile file, const std::function<void()>& work);
