#pragma once

#include <string>

struct DBError;

// An error object of the service layer as the application receives it: a domain, a code and
// a description (never a key, password or message body).
struct KSError {
    // A login cannot start: code 1.
    static constexpr const char* kConnectESDomain = "KSConnectESErrorDomain";
    // A database that is full or cannot be opened (-998), a template that cannot be copied (-999).
    static constexpr const char* kServiceDomain = "KovaltServiceErrorDomain";
    static constexpr int kDatabaseUnavailable = -998;
    static constexpr int kTemplateCopyFailed = -999;

    std::string domain;
    int code = 0;
    std::string description;

    // The database driver's error as a service error (domain "DBDriver", SQLite's code).
    static KSError fromDBError(const DBError& error);
};
