#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace crypto {

// Result codes of Keychain. Zero is success, positive values are outcomes worth telling
// apart, negative values are failures.
inline constexpr int kKeychainOk = 0;
// removeItem: there was no item with that identifier; nothing was written.
inline constexpr int kKeychainNotFound = 1;
// The identifier is empty.
inline constexpr int kKeychainBadIdentifier = -1;
// The store file exists but is not a whole, valid store (truncated, altered, foreign). It
// reads as an empty store and is left as it is until the next setItem (see Keychain).
inline constexpr int kKeychainCorrupt = -2;
// The store file exists but could not be opened or read (permissions, not a regular file,
// I/O error). Nothing is written over it.
inline constexpr int kKeychainReadFailed = -3;
// The new store could not be written (folder, temporary file, fsync or rename failed). The
// previous file, if any, is unchanged.
inline constexpr int kKeychainWriteFailed = -4;

// The keychain: small secret items (saved passwords, keys) by identifier, kept in one file
// that only the owner can read (mode 0600), in the data root.
//
// File: a text header, one line per item with identifier and value in hex, and a closing line
// with the item count and the SHA-1 of everything before it. Any truncation or alteration
// therefore reads as kKeychainCorrupt. Each change writes a complete new file: a temporary
// file created with mode 0600 in the same folder (whatever the umask), written, fsync'ed and
// renamed over the old one, so a crash leaves either the old or the new store.
//
// Corrupt file: reads (item, check) report kKeychainCorrupt and see no items; removeItem
// reports kKeychainCorrupt and writes nothing. The file is never overwritten by a read. The
// next setItem starts a fresh store holding just its item and keeps the damaged file beside
// it as "<file>.corrupt" (replacing an older one), so nothing is lost silently. A file that
// cannot be read at all is never written over.
//
// Every operation reads the file afresh, so instances for the same path (and the default
// keychain) always agree. Thread-safe: all keychain file work in the process is serialised
// by one lock. Other processes writing the same file at the same time are not coordinated.
class Keychain {
public:
    using Bytes = std::vector<std::uint8_t>;

    // A keychain kept in `file`. Nothing is read or created until the first operation; the
    // folder is created on the first write.
    explicit Keychain(std::filesystem::path file);
    Keychain(const Keychain&) = delete;
    Keychain& operator=(const Keychain&) = delete;

    // The application's keychain, the file "keychain" in ns::FileManager's data root. It
    // follows the data root: a root set later is used from the next operation on.
    static Keychain& defaultKeychain();

    // The file this keychain reads and writes.
    std::filesystem::path path() const;

    // Stores `value` (any bytes, NULs included, possibly empty) under `identifier`, replacing
    // an earlier value. Returns kKeychainOk, kKeychainBadIdentifier, kKeychainReadFailed or
    // kKeychainWriteFailed.
    [[nodiscard]] int setItem(std::string_view identifier, std::span<const std::uint8_t> value);
    [[nodiscard]] int setItem(std::string_view identifier, std::string_view value);

    // The value stored under `identifier`, or nullopt. When `result` is given it receives
    // kKeychainOk (found or simply absent), kKeychainBadIdentifier, kKeychainCorrupt or
    // kKeychainReadFailed.
    std::optional<Bytes> item(std::string_view identifier, int* result = nullptr) const;

    // Removes the item. Returns kKeychainOk, kKeychainNotFound, kKeychainBadIdentifier,
    // kKeychainCorrupt, kKeychainReadFailed or kKeychainWriteFailed.
    [[nodiscard]] int removeItem(std::string_view identifier);

    // Reads the file and reports its state: kKeychainOk (valid, or no file yet),
    // kKeychainCorrupt or kKeychainReadFailed.
    [[nodiscard]] int check() const;

private:
    struct FollowDataRoot {};
    explicit Keychain(FollowDataRoot);

    std::filesystem::path file_;
    bool followsDataRoot_ = false;
};

}  // namespace crypto
