/*
 * Helpers shared by database tests: they locate the template folder, read a whole file into a
 * string, and collect reported errors so a test can check them after its calls.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/CMobileDBDelegate.h"

namespace dbtest {

constexpr const char* kKey = "TeravinPortalXQZ8405";

// The built templates: $KV_DB_TEMPLATE_DIR, else the folder the build wrote them to.
inline std::filesystem::path templateDir()
{
    if (const char* env = std::getenv("KV_DB_TEMPLATE_DIR")) return env;
    return KV_DB_TEMPLATE_DIR;
}

// A file that cannot be opened gives an empty string, the same result as an empty file.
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
        // The lock covers the copy, so the caller gets a snapshot that later reports cannot
        // change.
        std::lock_guard lock(mutex_);
        return errors_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<DBError> errors_;
};

}  // namespace dbtest
