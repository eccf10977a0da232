// A folder of the harness's own process under the system temp dir ("kv-fuzz-<name>-<pid>"),
// made at the first call and removed at exit. It is never destroyed: the exit handler still
// needs it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzsupport {

// `name` counts at the first call only; later calls answer the same folder.
inline const std::filesystem::path& scratchFolder(const std::string& name)
{
    static const std::filesystem::path* folder = [&name] {
        auto* path = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                               ("kv-fuzz-" + name + "-" + std::to_string(::getpid())));
        std::filesystem::create_directories(*path);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratchFolder({}), ec);
        });
        return path;
    }();
    return *folder;
}

}  // namespace fuzzsupport
