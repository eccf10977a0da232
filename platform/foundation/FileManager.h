#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"

namespace ns {

// Files and folders under the application's data root, the stand-in for the device sandbox.
//
// The data root is a setting: setDataRoot() (the client passes --data-dir), else
// $XDG_DATA_HOME/kovalt, else $HOME/.local/share/kovalt. Under it live Documents/, Caches/,
// tmp/ and Library/ (Library/Preferences holds the user defaults).
//
// Every method is safe to call from any thread; none throws. Operations that can fail return
// false (or an empty optional) and, when `error` is given, store the reason there.
class FileManager {
public:
    // The process-wide instance, created on first use and kept until exit.
    static FileManager& defaultManager();

    FileManager() = default;
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // Chooses the data root. An empty path restores the default. Folders are not created here.
    void setDataRoot(std::filesystem::path root);
    std::filesystem::path dataRoot() const;

    // dataRoot/Documents, dataRoot/Caches, dataRoot/tmp and dataRoot/Library. As on the device
    // these folders always exist: each accessor creates its folder if missing (best effort; a
    // failure shows up when the caller uses the path).
    std::filesystem::path documentsDirectory() const;
    std::filesystem::path cachesDirectory() const;
    std::filesystem::path temporaryDirectory() const;
    std::filesystem::path libraryDirectory() const;

    // True when something exists at `path` (a symbolic link counts by its target). `isDirectory`,
    // when given, is set to whether it is a folder.
    bool fileExistsAtPath(const std::filesystem::path& path, bool* isDirectory = nullptr) const;

    // Creates a folder; with `withIntermediates` missing parents too, and an existing folder is
    // then success. Without it the parent must exist and the folder must not.
    [[nodiscard]] bool createDirectoryAtPath(const std::filesystem::path& path, bool withIntermediates,
                                             std::error_code* error = nullptr) const;

    // Copies a file, a symbolic link (as a link) or a folder with everything in it to `dst`, the
    // full path of the copy. Fails with file_exists when anything is at `dst` already, and with
    // invalid_argument when `dst` lies inside the folder `src`. A failed folder copy may leave a
    // partial copy behind.
    [[nodiscard]] bool copyItemAtPath(const std::filesystem::path& src, const std::filesystem::path& dst,
                                      std::error_code* error = nullptr) const;

    // Moves `src` to `dst` (a rename, or copy and remove across file systems). Fails with
    // file_exists when anything is at `dst` already; never replaces it.
    [[nodiscard]] bool moveItemAtPath(const std::filesystem::path& src, const std::filesystem::path& dst,
                                      std::error_code* error = nullptr) const;

    // Removes a file, link or folder with everything in it. Fails with no_such_file_or_directory
    // when nothing is there.
    [[nodiscard]] bool removeItemAtPath(const std::filesystem::path& path, std::error_code* error = nullptr) const;

    // Size in bytes of a regular file (a link counts by its target); empty for anything else.
    std::optional<std::uintmax_t> fileSizeAtPath(const std::filesystem::path& path) const;

    // Names of the entries of a folder, sorted, without "." and "..". Empty on error.
    std::vector<std::string> contentsOfDirectoryAtPath(const std::filesystem::path& path,
                                                       std::error_code* error = nullptr) const;

    // Every entry below a folder, at any depth, as paths relative to it ("a", "a/b.txt"), sorted.
    // Symbolic links are listed but not followed; unreadable folders are skipped.
    std::vector<std::string> subpathsOfDirectoryAtPath(const std::filesystem::path& path,
                                                       std::error_code* error = nullptr) const;

    // Last modification time of the item itself (links are not followed), to the nanosecond.
    std::optional<Date> modificationDateOfItemAtPath(const std::filesystem::path& path) const;

    // The space of a file system, in bytes.
    struct Space {
        std::uint64_t total = 0;      // its size
        std::uint64_t free = 0;       // its free blocks, the superuser's reserve included
        std::uint64_t available = 0;  // the free blocks this user may fill
    };
    // The space of the file system holding `path` (statvfs), or the installed provider's answer;
    // nothing when it cannot be read.
    std::optional<Space> spaceForPath(const std::filesystem::path& path) const;
    // Its available bytes, and its size.
    std::optional<std::uint64_t> freeSpaceForPath(const std::filesystem::path& path) const;
    std::optional<std::uint64_t> totalSpaceForPath(const std::filesystem::path& path) const;

    // Answers spaceForPath instead of the file systems, so that a test can play a nearly full
    // disk, or one whose figures cannot be read; an empty provider gives the questions back to
    // the file systems. Returns the provider it replaces. The provider is called on the asking
    // thread, outside the manager's lock.
    using SpaceProvider = std::function<std::optional<Space>(const std::filesystem::path&)>;
    SpaceProvider setSpaceProvider(SpaceProvider provider);

    // The whole content of a file; empty when it cannot be read.
    std::optional<Bytes> contentsAtPath(const std::filesystem::path& path) const;

    // Writes `data` to `path` atomically (see writeFileAtomically). The parent folder must exist.
    [[nodiscard]] bool createFileAtPath(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                                        std::error_code* error = nullptr) const;

    // Replaces `path` by a file holding exactly `data`, or leaves it untouched: the bytes go to a
    // new file in the same folder, which is flushed to disk (fsync) and renamed over `path`;
    // on any failure the new file is removed. An existing file's permission bits are kept, a new
    // file gets 0666 less the umask. Returns the first error met, or an empty code.
    [[nodiscard]] static std::error_code writeFileAtomically(const std::filesystem::path& path,
                                                            std::span<const std::uint8_t> data);

    // Reads a whole regular file into `out`. Fails with file_too_large beyond `maxSize` bytes.
    [[nodiscard]] static std::error_code readFile(const std::filesystem::path& path, Bytes& out,
                                                  std::uintmax_t maxSize = kMaxReadSize);

    // True when `name`, which came from outside (a peer's id, a JID, a photo type, a file name),
    // can stand as exactly one component of a path: not empty, at most 255 bytes, not "." or
    // "..", and free of "/", "\\", NUL and every other control character.
    static bool isSafePathComponent(std::string_view name);

    // `name` itself when isSafePathComponent(name), else "". Callers treat "" as a refusal and
    // must never join it to a folder (that would name the folder itself).
    static std::string safePathComponent(std::string_view name);

    // The largest file readFile() reads by default (1 GiB).
    static constexpr std::uintmax_t kMaxReadSize = std::uintmax_t{1} << 30;

private:
    std::filesystem::path ensuredSubdirectory(const char* name) const;

    mutable std::mutex mutex_;
    mutable std::filesystem::path dataRoot_;  // resolved lazily when empty
    SpaceProvider spaceProvider_;             // empty: statvfs
};

}  // namespace ns
