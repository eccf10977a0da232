#include "platform/ui/PageHelperFolder.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

namespace ui {

namespace {

constexpr std::string_view kPrefix = "kovalt-webpage-";
// mkdtemp's part of the name.
constexpr std::size_t kUniqueLength = 6;

// The variable's value when it names an absolute path of an existing folder.
std::filesystem::path folderFrom(const char* variable)
{
    const char* value = std::getenv(variable);
    if (!value || value[0] != '/') return {};
    struct stat info{};
    if (::stat(value, &info) != 0 || !S_ISDIR(info.st_mode)) return {};
    return value;
}

}  // namespace

std::filesystem::path pageHelperFolderBase()
{
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        if (auto folder = folderFrom(variable); !folder.empty()) return folder;
    }
    return "/tmp";
}

std::filesystem::path makePageHelperFolder(const std::filesystem::path& base, pid_t pid)
{
    std::string name = (base / (std::string(kPrefix) + std::to_string(pid) + "-")).string();
    name.append(kUniqueLength, 'X');
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    // mkdtemp makes it with mode 0700.
    if (!::mkdtemp(buffer.data())) return {};
    return std::filesystem::path(buffer.data());
}

bool isPageHelperFolderName(const std::string& name, pid_t* pid)
{
    const std::string_view text(name);
    if (!text.starts_with(kPrefix)) return false;
    const std::string_view rest = text.substr(kPrefix.size());
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || rest.size() - dash - 1 != kUniqueLength) return false;
    pid_t number = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + dash, number);
    if (ec != std::errc() || end != rest.data() + dash || number <= 0) return false;
    if (pid) *pid = number;
    return true;
}

std::size_t removeEndedPageHelperFolders(const std::filesystem::path& base, pid_t startingHelper)
{
    std::size_t left = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& entry = *it;
        pid_t pid = 0;
        if (!isPageHelperFolderName(entry.path().filename().string(), &pid)) continue;
        struct stat info{};
        // Only this user's real folders (not a link placed there), of processes that are gone
        // (a process still running, or another's that took the number since, keeps its folder),
        // and the starting helper's own number's.
        if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        if (pid != startingHelper && (::kill(pid, 0) == 0 || errno != ESRCH)) continue;
        std::error_code removeError;
        std::filesystem::remove_all(entry.path(), removeError);
        if (removeError) ++left;
    }
    return left;
}

}  // namespace ui
