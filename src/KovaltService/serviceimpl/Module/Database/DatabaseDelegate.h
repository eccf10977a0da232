#pragma once

struct DBError;

// Told by the database front of every failed statement (the driver's error: SQLite's code and
// message). The facade implements it.
class DatabaseDelegate {
public:
    virtual ~DatabaseDelegate() = default;
    virtual void DatabaseServiceError(const DBError& error) = 0;
};
