#include "platform/crypto/Keychain.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "platform/crypto/Digest.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/SystemLog.h"

namespace crypto {
namespace {

namespace fs = std::filesystem;
using Bytes = Keychain::Bytes;

constexpr std::string_view kHeader = "kovalt-keychain 1\n";
constexpr std::string_view kTrailerTag = "end ";
constexpr std::string_view kCorruptSuffix = ".corrupt";
constexpr std::string_view kFileName = "keychain";
// A keychain holds a handful of short items; anything this large is not ours.
constexpr std::size_t kMaxFileSize = 16u * 1024u * 1024u;
constexpr mode_t kFileMode = S_IRUSR | S_IWUSR;

// Serialises all keychain file work in the process, whichever instance does it, so that
// read-modify-write cycles on one file never overlap.
std::mutex& fileMutex()
{
    static std::mutex mutex;
    return mutex;
}

// A string holding secret material; its bytes are cleared when it goes away (best effort:
// copies made by earlier reallocations are not reached).
struct SecretText {
    std::string text;
    ~SecretText() { OPENSSL_cleanse(text.data(), text.size()); }
};

// The decoded items of one store, cleared when it goes away.
struct Items {
    std::map<std::string, Bytes, std::less<>> map;
    ~Items()
    {
        for (auto& [identifier, value] : map) {
            OPENSSL_cleanse(value.data(), value.size());
        }
    }
};

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Decodes lower-case hex; false on an odd length or any other character.
bool decodeHex(std::string_view hex, Bytes& out)
{
    if (hex.size() % 2 != 0) {
        return false;
    }
    out.clear();
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexValue(hex[i]);
        const int low = hexValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return true;
}

std::span<const std::uint8_t> asBytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Parses a whole store file into `items`. Returns kKeychainOk, or kKeychainCorrupt for
// anything but a complete file as serialize() writes it: header, item lines with unique
// non-empty identifiers, and a last line whose count and SHA-1 match what precedes it.
int parse(std::string_view text, Items& items)
{
    if (text.substr(0, kHeader.size()) != kHeader) {
        return kKeychainCorrupt;
    }
    std::size_t pos = kHeader.size();
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            return kKeychainCorrupt;  // cut inside a line
        }
        const std::string_view line = text.substr(pos, end - pos);
        if (line.substr(0, kTrailerTag.size()) == kTrailerTag) {
            if (end + 1 != text.size()) {
                return kKeychainCorrupt;  // something after the closing line
            }
            const std::string expected = std::to_string(items.map.size()) + " " + sha1(text.substr(0, pos));
            return line.substr(kTrailerTag.size()) == expected ? kKeychainOk : kKeychainCorrupt;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            return kKeychainCorrupt;
        }
        Bytes identifier;
        Bytes value;
        if (!decodeHex(line.substr(0, equals), identifier) || !decodeHex(line.substr(equals + 1), value)) {
            return kKeychainCorrupt;
        }
        std::string key(identifier.begin(), identifier.end());
        if (!items.map.emplace(std::move(key), std::move(value)).second) {
            return kKeychainCorrupt;  // the same identifier twice
        }
        pos = end + 1;
    }
    return kKeychainCorrupt;  // no closing line
}

// The file text for `items`; see parse().
void serialize(const Items& items, std::string& out)
{
    out.assign(kHeader);
    for (const auto& [identifier, value] : items.map) {
        out += hexString(asBytes(identifier));
        out += '=';
        out += hexString(value);
        out += '\n';
    }
    const std::string digest = sha1(out);
    out += kTrailerTag;
    out += std::to_string(items.map.size());
    out += ' ';
    out += digest;
    out += '\n';
}

// Reads the whole file at `file` into `out`. Returns kKeychainOk with `exists` false when
// there is no file, kKeychainOk with the contents, kKeychainReadFailed when it cannot be
// read or is not a regular file, kKeychainCorrupt when it is implausibly large. A file that
// others could read is tightened to 0600 on the way.
int readFile(const fs::path& file, std::string& out, bool& exists)
{
    exists = false;
    out.clear();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return errno == ENOENT ? kKeychainOk : kKeychainReadFailed;
    }
    exists = true;
    struct stat info {};
    int result = kKeychainOk;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result = kKeychainReadFailed;
    } else if (static_cast<std::uintmax_t>(info.st_size) > kMaxFileSize) {
        result = kKeychainCorrupt;
    } else {
        if ((info.st_mode & 07777) != kFileMode && info.st_uid == ::geteuid()) {
            (void)::fchmod(fd, kFileMode);
        }
        out.reserve(static_cast<std::size_t>(info.st_size));
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                result = kKeychainReadFailed;
                break;
            }
            if (n == 0) {
                break;
            }
            out.append(buffer, static_cast<std::size_t>(n));
            if (out.size() > kMaxFileSize) {
                result = kKeychainCorrupt;
                break;
            }
        }
        OPENSSL_cleanse(buffer, sizeof buffer);
    }
    ::close(fd);
    return result;
}

bool writeAllText(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Replaces `file` with `contents` atomically: a temporary file in the same folder, mode 0600
// set explicitly (mkostemp's mode is subject to the umask), written, fsync'ed, then renamed
// over `file`; the folder is fsync'ed after. When `keepAside` is given, the old file is first
// renamed to it. Returns kKeychainOk or kKeychainWriteFailed; on failure the temporary file
// is removed and `file` is as it was.
int writeAtomically(const fs::path& file, std::string_view contents, const fs::path* keepAside)
{
    fs::path folder = file.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        ns::logError("keychain: cannot create its folder, error {}", ec.value());
        return kKeychainWriteFailed;
    }
    std::string temporary = file.string() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        ns::logError("keychain: cannot create a temporary file, errno {}", errno);
        return kKeychainWriteFailed;
    }
    bool ok = ::fchmod(fd, kFileMode) == 0 && writeAllText(fd, contents) && ::fsync(fd) == 0;
    const int savedErrno = errno;
    ok = (::close(fd) == 0) && ok;
    if (ok && keepAside != nullptr && ::rename(file.c_str(), keepAside->c_str()) != 0) {
        ok = false;
    }
    if (ok && ::rename(temporary.c_str(), file.c_str()) != 0) {
        ok = false;
    }
    if (!ok) {
        ns::logError("keychain: writing the store failed, errno {}", errno != 0 ? errno : savedErrno);
        ::unlink(temporary.c_str());
        return kKeychainWriteFailed;
    }
    // The rename is durable only once the folder's entry is on disk.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        (void)::fsync(folderFd);
        ::close(folderFd);
    }
    return kKeychainOk;
}

// Reads and parses the store at `file`. Returns kKeychainOk (items filled, or empty when
// there is no file), kKeychainCorrupt or kKeychainReadFailed (items empty). Caller holds
// fileMutex().
int load(const fs::path& file, Items& items)
{
    items.map.clear();
    SecretText text;
    bool exists = false;
    int result = readFile(file, text.text, exists);
    if (result == kKeychainOk && exists) {
        result = parse(text.text, items);
    }
    if (result != kKeychainOk) {
        items.map.clear();
    }
    return result;
}

// Writes `items` as the store at `file`; see writeAtomically. Caller holds fileMutex().
int store(const fs::path& file, const Items& items, const fs::path* keepAside)
{
    SecretText text;
    serialize(items, text.text);
    return writeAtomically(file, text.text, keepAside);
}

}  // namespace

Keychain::Keychain(std::filesystem::path file) : file_(std::move(file)) {}

Keychain::Keychain(FollowDataRoot) : followsDataRoot_(true) {}

Keychain& Keychain::defaultKeychain()
{
    // Never destroyed: worker threads may still read items while the process exits.
    static auto* keychain = new Keychain{FollowDataRoot{}};
    return *keychain;
}

std::filesystem::path Keychain::path() const
{
    if (followsDataRoot_) {
        return ns::FileManager::defaultManager().dataRoot() / kFileName;
    }
    return file_;
}

int Keychain::setItem(std::string_view identifier, std::span<const std::uint8_t> value)
{
    if (identifier.empty()) {
        return kKeychainBadIdentifier;
    }
    const fs::path file = path();
    std::lock_guard lock(fileMutex());
    Items items;
    const int loaded = load(file, items);
    if (loaded == kKeychainReadFailed) {
        return loaded;
    }
    // A damaged store is not rewritten behind the user's back: it is kept beside the new one.
    fs::path aside;
    if (loaded == kKeychainCorrupt) {
        aside = file;
        aside += kCorruptSuffix;
        ns::logWarning("keychain: the store file is damaged; starting a new one, old kept as {}",
                       aside.filename().string());
    }
    Bytes& slot = items.map[std::string(identifier)];
    OPENSSL_cleanse(slot.data(), slot.size());
    slot.assign(value.begin(), value.end());
    return store(file, items, loaded == kKeychainCorrupt ? &aside : nullptr);
}

int Keychain::setItem(std::string_view identifier, std::string_view value)
{
    return setItem(identifier, asBytes(value));
}

std::optional<Keychain::Bytes> Keychain::item(std::string_view identifier, int* result) const
{
    int code = kKeychainBadIdentifier;
    std::optional<Bytes> value;
    if (!identifier.empty()) {
        const fs::path file = path();
        std::lock_guard lock(fileMutex());
        Items items;
        code = load(file, items);
        if (code == kKeychainOk) {
            if (const auto found = items.map.find(identifier); found != items.map.end()) {
                value = found->second;
            }
        }
    }
    if (result != nullptr) {
        *result = code;
    }
    return value;
}

int Keychain::removeItem(std::string_view identifier)
{
    if (identifier.empty()) {
        return kKeychainBadIdentifier;
    }
    const fs::path file = path();
    std::lock_guard lock(fileMutex());
    Items items;
    if (const int loaded = load(file, items); loaded != kKeychainOk) {
        return loaded;
    }
    const auto found = items.map.find(identifier);
    if (found == items.map.end()) {
        return kKeychainNotFound;
    }
    OPENSSL_cleanse(found->second.data(), found->second.size());
    items.map.erase(found);
    return store(file, items, nullptr);
}

int Keychain::check() const
{
    const fs::path file = path();
    std::lock_guard lock(fileMutex());
    Items items;
    return load(file, items);
}

}  // namespace crypto
