#pragma once

#include "DatabaseMan/DBDriver/DBError.h"

class CMobileDB;

// Told of every failed statement of a table operation, and of a failed open. Called on the
// file's queue, inside the unit of work: it must not call back into the same file.
class CMobileDBDelegate {
public:
    virtual ~CMobileDBDelegate() = default;
    virtual void mobileDBerror(CMobileDB& db, const DBError& error) = 0;
};
