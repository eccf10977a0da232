#include "tests/support/DataRootGuard.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace kvtest {

namespace {

// The default data root as the platform resolves it from this environment.
fs::path defaultDataRootNow()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return fs::path(xdg) / "kovalt";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return fs::path(home) / ".local/share/kovalt";
    passwd pw{};
    passwd* found = nullptr;
    char buf[4096];
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir && found->pw_dir[0] == '/')
        return fs::path(found->pw_dir) / ".local/share/kovalt";
    std::error_code ec;
    return fs::temp_directory_path(ec) / ("kovalt-" + std::to_string(::getuid()));
}

fs::path newTempFolder()
{
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "kv-default-root-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) return {};
    return fs::path(buffer.data());
}

}  // namespace

DataRootGuard::DataRootGuard(fs::path realRoot, fs::path standIn)
    : realRoot_(std::move(realRoot)), standIn_(std::move(standIn))
{
    std::error_code ec;
    fs::create_directories(standIn_, ec);
}

DataRootGuard::~DataRootGuard()
{
    std::error_code ec;
    fs::remove_all(standIn_, ec);
}

DataRootGuard& DataRootGuard::install()
{
    static DataRootGuard* guard = [] {
        const fs::path real = defaultDataRootNow();
        const fs::path standIn = newTempFolder();
        ::setenv("XDG_DATA_HOME", standIn.c_str(), 1);
        // Kept to the end of the process, and removed then: the guard outlives every test.
        static DataRootGuard made(real, standIn);
        return &made;
    }();
    return *guard;
}

std::string DataRootGuard::check()
{
    std::string complaint;
    std::error_code ec;
    const fs::path root = defaultRoot();
    if (fs::exists(root, ec)) {
        std::string written;
        int shown = 0;
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_directory(ec)) continue;
            if (++shown > 8) {
                written += " ...";
                break;
            }
            written += " " + fs::relative(it->path(), root, ec).string();
        }
        complaint = "the test used the default data root instead of a temporary one of its own (it wrote:" +
                    (written.empty() ? std::string(" empty folders") : written) + ")";
        fs::remove_all(root, ec);
    }
    // The real root is not compared here: test binaries run side by side, and a change there
    // could come from any of them (or from the user's own client) and would blame this test.
    return complaint;
}

}  // namespace kvtest
