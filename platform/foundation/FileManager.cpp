/*
 * Gives file operations over POSIX calls and std::filesystem, reporting failure through error
 * codes or empty optionals. Mutating calls end in fail or succeed, which fill the caller's
 * optional error code and supply the bool result. Moves fall back to copyItemAtPath when a rename
 * cannot cross file systems, and createFileAtPath goes through writeFileAtomically, which fills a
 * temporary file beside the target and renames it into place. The standard folders hang off one
 * data root, worked out on first use. That root and the replaceable space provider are the state
 * shared between threads, both guarded by mutex_.
 */
#include "platform/foundation/FileManager.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ns {

namespace {

// Must run straight after the failing call, because a later call such as close may overwrite
// errno.
std::error_code lastError()
{
    return {errno, std::generic_category()};
}

// Returns false so that a caller can report and leave in one statement. A null out means the
// caller does not want the reason.
bool fail(std::error_code* out, std::error_code ec)
{
    if (out) *out = ec;
    return false;
}

// Clears the code as well, so an error left over from an earlier call in the same variable is not
// taken for a new one.
bool succeed(std::error_code* out)
{
    if (out) out->clear();
    return true;
}

// The default data root: $XDG_DATA_HOME/kovalt, else ~/.local/share/kovalt (home from $HOME,
// else the password database), else a folder under the system temp dir.
fs::path defaultDataRoot()
{
    // A relative or empty value is passed over, since it would make the root depend on the current
    // directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return fs::path(xdg) / "kovalt";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return fs::path(home) / ".local" / "share" / "kovalt";
    passwd pw{};
    passwd* found = nullptr;
    char buf[4096];
    // getpwuid_r returns 0 even when the user has no entry, so found has to be tested separately.
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return fs::path(found->pw_dir) / ".local" / "share" / "kovalt";
    std::error_code ec;
    // The user id in the name keeps users who share one temp dir apart; user 1000 gets a folder
    // ending in "-1000".
    return fs::temp_directory_path(ec) / ("kovalt-" + std::to_string(::getuid()));
}

// Writes all of `data` to `fd`, resuming after partial writes and signals.
std::error_code writeAll(int fd, std::span<const std::uint8_t> data)
{
    // Counts the bytes already accepted. If 100 bytes are asked for and write takes 60, the next
    // round starts at offset 60 and asks for 40.
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Creates a new, uniquely named file beside `target` (".<name>.<random>.tmp") and returns its
// descriptor, or -1 with `ec` set.
int createTempBeside(const fs::path& target, fs::path& tempPath, std::error_code& ec)
{
    // One generator per thread, so concurrent writers need no lock around it.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    // The temporary file has to share the target's folder, because rename can replace a file
    // atomically only within one file system.
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[24];
        // Sixteen hex digits and the terminator take 17 of the 24 bytes.
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
        std::string name = ".";
        name += target.filename().string();
        name += '.';
        name += suffix;
        name += ".tmp";
        tempPath = dir / name;
        // O_EXCL makes creation fail if the name is taken, so two writers can never share a
        // temporary file. The mode 0666 is narrowed by the process umask.
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        // Only a name clash is worth another random name; a missing folder or denied permission
        // would fail the same way each time.
        if (errno != EEXIST) {
            ec = lastError();
            return -1;
        }
    }
    ec = std::make_error_code(std::errc::file_exists);
    return -1;
}

// Flushes a folder's entry list so that a rename inside it survives a crash. Best effort.
void syncDirectory(const fs::path& dir)
{
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// True when `inner` is `outer` or lies below it, after resolving links and "..".
bool isInside(const fs::path& inner, const fs::path& outer)
{
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(inner, ec);
    if (ec) return false;
    const fs::path b = fs::weakly_canonical(outer, ec);
    if (ec) return false;
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty()) continue;  // trailing separator
        if (ai == a.end() || *ai != *bi) return false;
    }
    return true;
}

// Uses lstat, so a dangling link counts as something present. fileExistsAtPath follows links and
// would call the same path absent.
bool somethingAt(const fs::path& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

FileManager& FileManager::defaultManager()
{
    // Never destroyed: worker threads may still ask for paths while the process exits.
    static auto* manager = new FileManager;
    return *manager;
}

// An empty root brings back the default, which dataRoot works out at its next call.
void FileManager::setDataRoot(fs::path root)
{
    std::lock_guard lock(mutex_);
    dataRoot_ = std::move(root);
}

// Returns a copy, so the caller's path stays valid if another thread sets a new root. The default
// is stored once computed, and later changes to the environment have no effect on it.
fs::path FileManager::dataRoot() const
{
    std::lock_guard lock(mutex_);
    if (dataRoot_.empty()) dataRoot_ = defaultDataRoot();
    return dataRoot_;
}

fs::path FileManager::ensuredSubdirectory(const char* name) const
{
    // dataRoot takes and releases the lock itself, so the folder is created without holding it.
    fs::path dir = dataRoot() / name;
    std::error_code ec;
    fs::create_directories(dir, ec);  // best effort, see the header
    return dir;
}

fs::path FileManager::documentsDirectory() const { return ensuredSubdirectory("Documents"); }
fs::path FileManager::cachesDirectory() const { return ensuredSubdirectory("Caches"); }
fs::path FileManager::temporaryDirectory() const { return ensuredSubdirectory("tmp"); }
fs::path FileManager::libraryDirectory() const { return ensuredSubdirectory("Library"); }

bool FileManager::fileExistsAtPath(const fs::path& path, bool* isDirectory) const
{
    struct stat st{};
    const bool exists = !path.empty() && ::stat(path.c_str(), &st) == 0;
    // Set to false when nothing exists, so the caller never reads a stale flag. The test of exists
    // comes first because st holds no result after a failed stat.
    if (isDirectory) *isDirectory = exists && S_ISDIR(st.st_mode);
    return exists;
}

bool FileManager::createDirectoryAtPath(const fs::path& path, bool withIntermediates, std::error_code* error) const
{
    if (path.empty()) return fail(error, std::make_error_code(std::errc::invalid_argument));
    std::error_code ec;
    // The two modes differ on an existing folder: this one succeeds, while the plain mkdir below
    // fails with EEXIST, and also fails when the parent is missing.
    if (withIntermediates) {
        fs::create_directories(path, ec);
        if (ec) return fail(error, ec);
        // create_directories reports success when the path exists as a file.
        if (!fs::is_directory(path, ec)) return fail(error, std::make_error_code(std::errc::not_a_directory));
        return succeed(error);
    }
    if (::mkdir(path.c_str(), 0777) != 0) return fail(error, lastError());
    return succeed(error);
}

bool FileManager::copyItemAtPath(const fs::path& src, const fs::path& dst, std::error_code* error) const
{
    if (src.empty() || dst.empty()) return fail(error, std::make_error_code(std::errc::invalid_argument));
    std::error_code ec;
    // symlink_status looks at the link itself, so a link is copied as a link instead of as the
    // file it points to.
    const fs::file_status st = fs::symlink_status(src, ec);
    if (ec) return fail(error, ec);
    if (somethingAt(dst)) return fail(error, std::make_error_code(std::errc::file_exists));

    if (fs::is_directory(st)) {
        // Copying a folder into itself would feed on its own output.
        if (isInside(dst, src)) return fail(error, std::make_error_code(std::errc::invalid_argument));
        fs::copy(src, dst, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    } else if (fs::is_symlink(st)) {
        fs::copy_symlink(src, dst, ec);
    } else {
        fs::copy_file(src, dst, fs::copy_options::none, ec);  // fails if dst appeared meanwhile
    }
    if (ec) return fail(error, ec);
    return succeed(error);
}

bool FileManager::moveItemAtPath(const fs::path& src, const fs::path& dst, std::error_code* error) const
{
    if (src.empty() || dst.empty()) return fail(error, std::make_error_code(std::errc::invalid_argument));
    if (!somethingAt(src)) return fail(error, std::make_error_code(std::errc::no_such_file_or_directory));

    // RENAME_NOREPLACE makes "fail if the target exists" atomic where the file system allows it.
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return succeed(error);
    int err = errno;
    // These codes can mean that the file system or kernel lacks the flag. The fallback checks the
    // target first, because plain rename would silently replace an existing file; the check and
    // the rename are two steps here, not one.
    if (err == EINVAL || err == ENOSYS) {
        if (somethingAt(dst)) return fail(error, std::make_error_code(std::errc::file_exists));
        if (::rename(src.c_str(), dst.c_str()) == 0) return succeed(error);
        err = errno;
    }
    if (err != EXDEV) return fail(error, {err, std::generic_category()});

    // Another file system: copy, then remove the original only once the copy is complete.
    std::error_code ec;
    if (!copyItemAtPath(src, dst, &ec)) {
        std::error_code ignored;
        // Clears away a partial copy. With file_exists the item at dst belongs to someone else and
        // must be left alone.
        if (ec != std::errc::file_exists) fs::remove_all(dst, ignored);
        return fail(error, ec);
    }
    fs::remove_all(src, ec);
    // On failure here the complete copy stays at dst while some or all of src may remain.
    if (ec) return fail(error, ec);
    return succeed(error);
}

bool FileManager::removeItemAtPath(const fs::path& path, std::error_code* error) const
{
    if (path.empty()) return fail(error, std::make_error_code(std::errc::invalid_argument));
    // remove_all treats a missing path as success with a count of zero, so absence has to be
    // detected beforehand to be reported.
    if (!somethingAt(path)) return fail(error, std::make_error_code(std::errc::no_such_file_or_directory));
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return fail(error, ec);
    return succeed(error);
}

std::optional<std::uintmax_t> FileManager::fileSizeAtPath(const fs::path& path) const
{
    struct stat st{};
    // Folders, devices and other non-regular files give no size; a link to a regular file gives
    // the size of its target.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uintmax_t>(st.st_size);
}

std::vector<std::string> FileManager::contentsOfDirectoryAtPath(const fs::path& path, std::error_code* error) const
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // An error midway discards the names gathered so far, so a caller never takes a partial list
    // for a whole one.
    if (ec) {
        fail(error, ec);
        return {};
    }
    // Directory order is unspecified; sorting gives callers a repeatable result.
    std::sort(names.begin(), names.end());
    succeed(error);
    return names;
}

std::vector<std::string> FileManager::subpathsOfDirectoryAtPath(const fs::path& path, std::error_code* error) const
{
    std::vector<std::string> subpaths;
    std::error_code ec;
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
    // Paths are made relative to the starting folder: for /x, the file /x/a/b.txt is listed as
    // a/b.txt. Folders are listed as well as their contents, and links to folders are not
    // descended into.
    for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec))
        subpaths.push_back(it->path().lexically_relative(path).generic_string());
    if (ec) {
        fail(error, ec);
        return {};
    }
    std::sort(subpaths.begin(), subpaths.end());
    succeed(error);
    return subpaths;
}

std::optional<Date> FileManager::modificationDateOfItemAtPath(const fs::path& path) const
{
    struct stat st{};
    // Reads a link's own time, not its target's. Nanoseconds become a fraction: 10 s and 500000000
    // ns give 10.5.
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return Date(static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9);
}

std::optional<FileManager::Space> FileManager::spaceForPath(const fs::path& path) const
{
    // The provider is copied under the lock and called after its release, so a slow one does not
    // hold up threads asking for the data root.
    SpaceProvider provider;
    {
        std::lock_guard lock(mutex_);
        provider = spaceProvider_;
    }
    if (provider) return provider(path);
    struct statvfs sv{};
    if (::statvfs(path.c_str(), &sv) != 0) return std::nullopt;
    // statvfs counts blocks in units of f_frsize: 1000 blocks of 4096 give 4096000 bytes. Widening
    // to 64 bits before multiplying prevents overflow where the counts are narrower.
    const std::uint64_t block = sv.f_frsize;
    return Space{static_cast<std::uint64_t>(sv.f_blocks) * block, static_cast<std::uint64_t>(sv.f_bfree) * block,
                 static_cast<std::uint64_t>(sv.f_bavail) * block};
}

std::optional<std::uint64_t> FileManager::freeSpaceForPath(const fs::path& path) const
{
    // Reports what unprivileged users may use, which can be less than the free figure when blocks
    // are reserved.
    const auto space = spaceForPath(path);
    return space ? std::optional<std::uint64_t>(space->available) : std::nullopt;
}

std::optional<std::uint64_t> FileManager::totalSpaceForPath(const fs::path& path) const
{
    const auto space = spaceForPath(path);
    return space ? std::optional<std::uint64_t>(space->total) : std::nullopt;
}

// Hands back the previous provider so that a caller can restore it later. An empty one returns
// spaceForPath to statvfs.
FileManager::SpaceProvider FileManager::setSpaceProvider(SpaceProvider provider)
{
    std::lock_guard lock(mutex_);
    return std::exchange(spaceProvider_, std::move(provider));
}

std::optional<Bytes> FileManager::contentsAtPath(const fs::path& path) const
{
    Bytes data;
    // readFile returns an error code, so a true result means failure. An empty file yields an
    // empty Bytes, distinct from nullopt.
    if (readFile(path, data)) return std::nullopt;
    return data;
}

bool FileManager::createFileAtPath(const fs::path& path, std::span<const std::uint8_t> data,
                                   std::error_code* error) const
{
    if (const std::error_code ec = writeFileAtomically(path, data)) return fail(error, ec);
    return succeed(error);
}

// Readers of path see either the old content or the new, never a mixture, because the name
// switches over in a single rename.
std::error_code FileManager::writeFileAtomically(const fs::path& path, std::span<const std::uint8_t> data)
{
    if (path.empty() || !path.has_filename()) return std::make_error_code(std::errc::invalid_argument);

    std::error_code ec;
    fs::path tempPath;
    const int fd = createTempBeside(path, tempPath, ec);
    if (fd < 0) return ec;

    // Keep the permission bits of the file being replaced (a 0600 file stays private).
    struct stat old{};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);

    ec = writeAll(fd, data);
    // The data must reach the disk before the rename; otherwise a crash could leave the name
    // pointing at an incomplete file.
    if (!ec && ::fsync(fd) != 0) ec = lastError();
    // close runs even after a failed write, so the descriptor is not leaked, and the first error
    // is the one kept.
    if (::close(fd) != 0 && !ec) ec = lastError();
    if (!ec && ::rename(tempPath.c_str(), path.c_str()) != 0) ec = lastError();
    if (ec) {
        ::unlink(tempPath.c_str());
        return ec;
    }
    // Runs after the rename, since it is the changed folder entry that has to be flushed.
    syncDirectory(path.parent_path());
    return {};
}

// On any error out is left empty, including when some data had already been read.
std::error_code FileManager::readFile(const fs::path& path, Bytes& out, std::uintmax_t maxSize)
{
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return lastError();
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        const std::error_code ec = lastError();
        ::close(fd);
        return ec;
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::make_error_code(std::errc::is_a_directory);
    }
    if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > maxSize) {
        ::close(fd);
        return std::make_error_code(std::errc::file_too_large);
    }
    // The size is only a hint for reserving memory; the loop reads until end of file, so a file
    // that reports 0 but has content is still read in full.
    if (S_ISREG(st.st_mode)) out.reserve(static_cast<std::size_t>(st.st_size));

    std::uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const std::error_code ec = lastError();
            ::close(fd);
            out.clear();
            return ec;
        }
        if (n == 0) break;
        // With maxSize 100 and 60 bytes held, a read of 50 would make 110 and is refused before it
        // is appended.
        if (out.size() + static_cast<std::size_t>(n) > maxSize) {  // a file that grows while read
            ::close(fd);
            out.clear();
            return std::make_error_code(std::errc::file_too_large);
        }
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return {};
}

// Accepts a single name, not a path: separators of both kinds, control characters and the two dot
// names are refused. The limit of 255 counts bytes, not characters.
bool FileManager::isSafePathComponent(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    // unsigned char matters: as signed values, UTF-8 bytes from 0x80 up would be negative and fail
    // the test against 0x20.
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

// An unacceptable name becomes an empty string rather than a repaired one, so callers must check
// for empty before joining it to a folder.
std::string FileManager::safePathComponent(std::string_view name) {
    return isSafePathComponent(name) ? std::string(name) : std::string();
}

}  // namespace ns
