#pragma once

#include <sys/types.h>

#include <cstddef>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace kvtest {

// `size` bytes that differ from file to file (by `seed`) and within the file.
inline std::string patternBytes(std::size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 31 + i / 7);
    return bytes;
}

// Writes `bytes` as the whole file at `path`, making its folders.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The whole file at `path` ("" when it cannot be read). A read that fails part way (a process's
// files under /proc vanish with it: the stream library throws then) answers "" too.
inline std::string readFile(const std::filesystem::path& path)
{
    try {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    } catch (const std::exception&) {
        return {};
    }
}

// Every entry under `root`, at any depth, as a walk finds them while other processes may add
// and remove files there (what vanishes meanwhile is left out; the walk never throws).
inline std::vector<std::filesystem::path> entriesUnder(const std::filesystem::path& root)
{
    std::vector<std::filesystem::path> entries;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator
             it(root, std::filesystem::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    return entries;
}

// The process and its descendants, as /proc shows them now.
inline std::vector<pid_t> processTree(pid_t root)
{
    std::vector<pid_t> tree{root};
    std::error_code ec;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string stat = readFile(it->path() / "stat");
            const auto close = stat.rfind(')');
            if (close == std::string::npos || close + 2 >= stat.size()) continue;
            std::istringstream rest(stat.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            if (rest >> state >> parent && parent == tree[i]) tree.push_back(std::stoi(name));
        }
    }
    return tree;
}

}  // namespace kvtest
