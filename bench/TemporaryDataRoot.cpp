// Linked into every benchmark program: the process's data root is a temporary folder of its own,
// made before main and removed at exit, so that no benchmark writes into the user's data root
// (~/.local/share/kovalt). It is set on the file manager and, for the programs a benchmark
// starts (the sandbox, the headless client), as $XDG_DATA_HOME. A benchmark that sets a data
// root of its own still may.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/foundation/FileManager.h"

namespace {

class TemporaryDataRoot {
public:
    TemporaryDataRoot()
    {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "kv-bench-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) return;
        folder_ = buffer.data();
        ::setenv("XDG_DATA_HOME", folder_.c_str(), 1);
        ns::FileManager::defaultManager().setDataRoot(folder_ / "kovalt");
    }
    ~TemporaryDataRoot()
    {
        std::error_code ec;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
    }
    TemporaryDataRoot(const TemporaryDataRoot&) = delete;
    TemporaryDataRoot& operator=(const TemporaryDataRoot&) = delete;

private:
    std::filesystem::path folder_;
};

const TemporaryDataRoot gDataRoot;

}  // namespace
