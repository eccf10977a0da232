#pragma once

#include <string>

// A failure of the database driver: SQLite's result code (primary code, 1 to 99) and SQLite's
// message for it. The domain names the driver. Never carries bound values or the key.
struct DBError {
    static constexpr const char* kDomain = "DBDriver";

    int code = 0;
    std::string message;

    std::string domain() const { return kDomain; }
};
