/*
 * Tests a keychain that stores named byte values in one file: its results, the exact bytes it
 * keeps, the file's permissions, and its behaviour with damaged files, several instances and
 * several threads. Most tests go through the public calls and then look at the file itself, or
 * open a second instance on the same path, to show that the state lives on disk and not in the
 * object. Damage is made by writing the file directly. The last test covers the default keychain,
 * which follows the data root.
 */
#include "platform/crypto/Keychain.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/foundation/FileManager.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using KeyBytes = crypto::Keychain::Bytes;

// The length comes from the view, so NUL bytes inside the text are kept.
KeyBytes keyBytesOf(std::string_view text)
{
    return KeyBytes(text.begin(), text.end());
}

std::string readWhole(const fs::path& file)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeWhole(const fs::path& file, std::string_view contents)
{
    // Writes over the file in place, bypassing the keychain, so that tests can plant any contents.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

mode_t permissions(const fs::path& file)
{
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    // Drops the file type but keeps the setuid, setgid and sticky bits, so comparing with 0600
    // also shows that none of those is set.
    return info.st_mode & 07777;
}

// Sets the process umask for the life of the object.
class ScopedUmask {
public:
    // The umask belongs to the whole process, not to a thread, so files made by other threads
    // meanwhile are affected too.
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }

private:
    mode_t previous_;
};

class KeychainTest : public ::testing::Test {
protected:
    // The file does not exist until the first item is set.
    fs::path file() const { return dir_ / "keychain"; }

    kvtest::TempDir dir_;
};

TEST_F(KeychainTest, SetsReplacesReadsAndRemovesItems)
{
    crypto::Keychain keychain(file());

    // A value that is none of the expected codes, so a call that left it untouched would be
    // noticed.
    int rc = -100;
    EXPECT_EQ(keychain.item("password", &rc), std::nullopt);
    EXPECT_EQ(rc, crypto::kKeychainOk) << "no file yet is an empty store, not an error";
    EXPECT_EQ(keychain.removeItem("password"), crypto::kKeychainNotFound);
    EXPECT_FALSE(fs::exists(file())) << "nothing to remove must not create the file";

    ASSERT_EQ(keychain.setItem("password", "first"), crypto::kKeychainOk);
    ASSERT_EQ(keychain.setItem("token", "tok"), crypto::kKeychainOk);
    ASSERT_EQ(keychain.setItem("password", "second"), crypto::kKeychainOk);
    EXPECT_EQ(keychain.item("password"), keyBytesOf("second"));
    EXPECT_EQ(keychain.item("token"), keyBytesOf("tok"));
    // A missing item is no error when reading: the result is empty and the code is still OK.
    // Removing a missing item, by contrast, reports not found.
    EXPECT_EQ(keychain.item("other", &rc), std::nullopt);
    EXPECT_EQ(rc, crypto::kKeychainOk);

    EXPECT_EQ(keychain.removeItem("password"), crypto::kKeychainOk);
    EXPECT_EQ(keychain.item("password"), std::nullopt);
    EXPECT_EQ(keychain.item("token"), keyBytesOf("tok")) << "removal must touch only its item";
    EXPECT_EQ(keychain.removeItem("password"), crypto::kKeychainNotFound);

    // An empty identifier is refused by all three operations, and reading reports it through the
    // code.
    EXPECT_EQ(keychain.setItem("", "x"), crypto::kKeychainBadIdentifier);
    EXPECT_EQ(keychain.item("", &rc), std::nullopt);
    EXPECT_EQ(rc, crypto::kKeychainBadIdentifier);
    EXPECT_EQ(keychain.removeItem(""), crypto::kKeychainBadIdentifier);
}

TEST_F(KeychainTest, AnyBytesSurviveIntoAFreshInstance)
{
    KeyBytes everyByte;
    // The counter is an int because a byte would wrap from 255 to 0 and never end the loop.
    for (int b = 0; b < 256; ++b) {
        everyByte.push_back(static_cast<std::uint8_t>(b));
    }
    using namespace std::string_view_literals;
    // Identifiers carry the characters a line- or '='-based format would trip over.
    const std::vector<std::pair<std::string, KeyBytes>> items = {
        {"com.kovalt.pad/password", keyBytesOf("pa\0ss\nwo=rd"sv)},
        {"every byte", everyByte},
        {"empty value", {}},
        {std::string("line\nbreak = and\0nul"sv), keyBytesOf("v")},
        {"用户 alice@corp.example", keyBytesOf("\xff\xfe\x00\x01"sv)},
    };
    {
        crypto::Keychain writer(file());
        for (const auto& [identifier, value] : items) {
            ASSERT_EQ(writer.setItem(identifier, value), crypto::kKeychainOk) << identifier;
        }
    }
    crypto::Keychain reader(file());
    EXPECT_EQ(reader.check(), crypto::kKeychainOk);
    for (const auto& [identifier, value] : items) {
        SCOPED_TRACE(identifier);
        // The item with an empty value must come back as a value of no bytes. An empty optional
        // would mean that it is missing and would not compare equal.
        EXPECT_EQ(reader.item(identifier), value);
    }

    // A second live instance sees the other's change at once.
    crypto::Keychain writer(file());
    ASSERT_EQ(writer.removeItem("every byte"), crypto::kKeychainOk);
    // The reader has already returned this item once, so an answer remembered from then would show
    // here.
    EXPECT_EQ(reader.item("every byte"), std::nullopt);
}

TEST_F(KeychainTest, FileIsOwnerOnlyWhateverTheUmaskAndLeavesNoTemporaryFiles)
{
    // 0000 removes no permissions, so a file created with a wide mode would stay open to others.
    // 0277 takes away the owner's write bit as well, turning a requested 0600 into 0400, so the
    // mode cannot be left to file creation alone.
    for (const mode_t mask : {mode_t{0000}, mode_t{0022}, mode_t{0277}}) {
        SCOPED_TRACE(mask);
        // Each round must create the file under its own umask. On the first round there is nothing
        // to remove, which is not an error.
        fs::remove(file());
        ScopedUmask umask(mask);
        crypto::Keychain keychain(file());
        ASSERT_EQ(keychain.setItem("password", "secret"), crypto::kKeychainOk);
        EXPECT_EQ(permissions(file()), mode_t{0600});
        ASSERT_EQ(keychain.setItem("password", "changed"), crypto::kKeychainOk);
        ASSERT_EQ(keychain.removeItem("password"), crypto::kKeychainOk);
        // Checked again because changing and removing items may replace the file. It stays in
        // place even after its last item is gone.
        EXPECT_EQ(permissions(file()), mode_t{0600});
        EXPECT_EQ(keychain.item("password"), std::nullopt);
    }
    // A file someone loosened is tightened again when the keychain next touches it.
    ASSERT_EQ(::chmod(file().c_str(), 0644), 0);
    EXPECT_EQ(crypto::Keychain(file()).check(), crypto::kKeychainOk);
    EXPECT_EQ(permissions(file()), mode_t{0600});

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        names.push_back(entry.path().filename().string());
    }
    // The keychain file is the only entry left, so neither temporary nor lock files remain beside
    // it.
    EXPECT_EQ(names, std::vector<std::string>{"keychain"});
}

TEST_F(KeychainTest, ADamagedFileReadsAsEmptyAndIsNeverOverwrittenByReadsOrRemoval)
{
    {
        crypto::Keychain keychain(file());
        ASSERT_EQ(keychain.setItem("password", "secret"), crypto::kKeychainOk);
        ASSERT_EQ(keychain.setItem("token", "abc"), crypto::kKeychainOk);
    }
    const std::string valid = readWhole(file());
    // Makes sure that the store really holds data, so the truncations below cover more than a few
    // bytes.
    ASSERT_GT(valid.size(), 40u);

    std::vector<std::pair<std::string, std::string>> damaged;
    // Every truncation, down to an empty file: a crash or a full disk under a non-atomic writer.
    for (std::size_t length = 0; length < valid.size(); ++length) {
        damaged.emplace_back("cut to " + std::to_string(length), valid.substr(0, length));
    }
    std::string flipped = valid;
    // Flipping the lowest bit changes a digit such as 7 into 6, so the line still parses and only
    // the checksum can tell.
    flipped[flipped.find('=') + 1] ^= 0x01;  // one digit of a value: still hex, wrong checksum
    damaged.emplace_back("altered value", flipped);
    damaged.emplace_back("trailing garbage", valid + "x");
    damaged.emplace_back("foreign file", "<?xml version=\"1.0\"?><plist/>\n");
    // The length is given because the first byte is a NUL, at which a plain C string would end.
    damaged.emplace_back("binary noise", std::string("\0\xff\x10kovalt", 9));

    for (const auto& [what, contents] : damaged) {
        SCOPED_TRACE(what);
        writeWhole(file(), contents);
        crypto::Keychain keychain(file());
        int rc = 0;
        EXPECT_EQ(keychain.item("password", &rc), std::nullopt);
        EXPECT_EQ(rc, crypto::kKeychainCorrupt);
        EXPECT_EQ(keychain.check(), crypto::kKeychainCorrupt);
        EXPECT_EQ(keychain.removeItem("password"), crypto::kKeychainCorrupt);
        // After two kinds of reading and a refused removal the file must be the same byte for
        // byte, so whatever can be recovered from it is still there.
        EXPECT_EQ(readWhole(file()), contents);
    }
}

TEST_F(KeychainTest, SetOnADamagedFileStartsAFreshStoreAndKeepsTheDamagedOneAside)
{
    const std::string damaged = "kovalt-keychain 1\n70617373776f7264=736563";  // cut mid-line
    writeWhole(file(), damaged);
    // With no umask to narrow them, both the new file and the one set aside have to be given 0600
    // explicitly.
    ScopedUmask umask(0);

    crypto::Keychain keychain(file());
    // Setting an item is the one operation that succeeds on a damaged file; reading, checking and
    // removing all report it as corrupt.
    ASSERT_EQ(keychain.setItem("token", "new"), crypto::kKeychainOk);
    EXPECT_EQ(keychain.check(), crypto::kKeychainOk);
    EXPECT_EQ(keychain.item("token"), keyBytesOf("new"));
    // Nothing is salvaged from the damaged file: the new store holds only the item just set.
    EXPECT_EQ(keychain.item("password"), std::nullopt);
    EXPECT_EQ(permissions(file()), mode_t{0600});

    fs::path aside = file();
    // Appends to the file name itself, giving "keychain.corrupt" in the same directory, where the
    // / operator would add a path component.
    aside += ".corrupt";
    EXPECT_EQ(readWhole(aside), damaged);
    EXPECT_EQ(permissions(aside), mode_t{0600});
}

TEST_F(KeychainTest, ConcurrentChangesThroughSeparateInstancesAreAllKept)
{
    constexpr int kThreads = 4;
    constexpr int kItemsEach = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            // Each thread has its own instance, so a lock inside the object would not help:
            // reading, changing and writing the file must be guarded across instances.
            crypto::Keychain keychain(file());
            for (int i = 0; i < kItemsEach; ++i) {
                // Thread and item number make the identifier unique, such as "2/5", so no thread
                // replaces another's item and all 32 must survive.
                const std::string identifier = std::to_string(t) + "/" + std::to_string(i);
                EXPECT_EQ(keychain.setItem(identifier, identifier), crypto::kKeychainOk);
            }
        });
    }
    for (std::thread& thread : threads) {
        // All threads must finish before the store is read back.
        thread.join();
    }
    crypto::Keychain keychain(file());
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kItemsEach; ++i) {
            const std::string identifier = std::to_string(t) + "/" + std::to_string(i);
            EXPECT_EQ(keychain.item(identifier), keyBytesOf(identifier)) << "lost update of " << identifier;
        }
    }
}

TEST(DefaultKeychain, LivesInTheCurrentDataRoot)
{
    ns::FileManager& files = ns::FileManager::defaultManager();
    // The data root is shared by the whole process, so it is saved here and restored at the end.
    const fs::path previousRoot = files.dataRoot();
    kvtest::TempDir first;
    kvtest::TempDir second;
    // Obtained before either root is set, so the checks below show that the path is not fixed at
    // this moment.
    crypto::Keychain& keychain = crypto::Keychain::defaultKeychain();

    files.setDataRoot(first.path());
    EXPECT_EQ(keychain.path(), first / "keychain");
    EXPECT_EQ(keychain.setItem("password", "one"), crypto::kKeychainOk);
    // An instance opened on the explicit path confirms that the item really went into the first
    // directory's file.
    EXPECT_EQ(crypto::Keychain(first / "keychain").item("password"), keyBytesOf("one"));

    // A data root chosen later (another --data-dir) is followed, not the one seen first.
    files.setDataRoot(second.path());
    // The new root has no file yet, so the first root's item must not show through.
    EXPECT_EQ(keychain.item("password"), std::nullopt);
    EXPECT_EQ(keychain.setItem("password", "two"), crypto::kKeychainOk);
    EXPECT_EQ(crypto::Keychain(second / "keychain").item("password"), keyBytesOf("two"));
    // The first store keeps its old value, since the second write went only to the new root.
    EXPECT_EQ(crypto::Keychain(first / "keychain").item("password"), keyBytesOf("one"));

    files.setDataRoot(previousRoot);
}

}  // namespace
