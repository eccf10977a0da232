/*
 * Checks FileManager against real files in temporary folders: where the data root lies, copying,
 * moving, removing, listing, attributes, disk space, atomic writes and the test for a usable path
 * component. Most tests call the shared manager through fm() and look at the result, the error
 * code and what is left on disk. Settings on that manager outlive a test, so the data root test
 * uses a manager of its own and the space test puts the former provider back.
 */
#include "platform/foundation/FileManager.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using ns::Bytes;
using ns::FileManager;

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

FileManager& fm() { return FileManager::defaultManager(); }

void writeText(const fs::path& path, std::string_view text)
{
    ASSERT_TRUE(fm().createFileAtPath(path, bytesOf(text))) << path;
}

// The marker text keeps a failed read apart from an empty file, which gives an empty string.
std::string readText(const fs::path& path)
{
    const auto data = fm().contentsAtPath(path);
    return data ? std::string(data->begin(), data->end()) : std::string("<unreadable>");
}

// A small tree: a/, a/one.txt, a/b/, a/b/two.txt, a/link -> one.txt
void makeTree(const fs::path& root)
{
    // Creating the inner folder with intermediates also makes "a". It has to come first, because
    // createFileAtPath does not create missing folders.
    ASSERT_TRUE(fm().createDirectoryAtPath(root / "a" / "b", true));
    writeText(root / "a" / "one.txt", "1");
    writeText(root / "a" / "b" / "two.txt", "22");
    // The target is relative to the folder holding the link, so the link still works after the
    // tree is copied or moved.
    fs::create_symlink("one.txt", root / "a" / "link");
}

// ---- data root ----------------------------------------------------------------------------

class ScopedEnv {
public:
    // A null value removes the variable for the lifetime of the object instead of setting it to
    // something.
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // The old value is copied before the next line changes the variable, since that may
        // invalidate the pointer from getenv.
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    // Kept as a bare pointer, so the name must outlive the object; the tests pass string literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(FileManagerDataRoot, DefaultFollowsXdgThenHomeAndSettingOverridesIt)
{
    FileManager own;  // not the shared one: other suites rely on its setting
    {
        // With both variables set, XDG_DATA_HOME decides and HOME plays no part; "kovalt" is
        // appended to it.
        ScopedEnv xdg("XDG_DATA_HOME", "/xdg/data");
        ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(own.dataRoot(), fs::path("/xdg/data/kovalt"));
    }
    // An empty root returns the manager to its default, which is then worked out from the
    // environment as the next block sets it.
    own.setDataRoot({});
    {
        ScopedEnv xdg("XDG_DATA_HOME", nullptr);
        ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(own.dataRoot(), fs::path("/home/someone/.local/share/kovalt"));
    }
    kvtest::TempDir dir;
    own.setDataRoot(dir.path());
    EXPECT_EQ(own.dataRoot(), dir.path());
    EXPECT_EQ(own.documentsDirectory(), dir / "Documents");
    EXPECT_EQ(own.cachesDirectory(), dir / "Caches");
    EXPECT_EQ(own.temporaryDirectory(), dir / "tmp");
    bool isDir = false;
    // The test never creates Documents itself, so the manager must have made it by the time the
    // path was handed out.
    EXPECT_TRUE(own.fileExistsAtPath(dir / "Documents", &isDir));
    EXPECT_TRUE(isDir);
}

// ---- copy, move, remove -------------------------------------------------------------------

TEST(FileManagerCopy, RefusesAnExistingTargetAndLeavesItAlone)
{
    kvtest::TempDir dir;
    writeText(dir / "src.txt", "new");
    writeText(dir / "dst.txt", "old");
    // A check that follows links would call this target free, because "nowhere" does not exist.
    // The link itself must count as an existing item.
    fs::create_symlink("nowhere", dir / "dangling");

    for (const char* target : {"dst.txt", "dangling"}) {
        SCOPED_TRACE(target);
        std::error_code ec;
        EXPECT_FALSE(fm().copyItemAtPath(dir / "src.txt", dir / target, &ec));
        EXPECT_EQ(ec, std::errc::file_exists);
    }
    EXPECT_EQ(readText(dir / "dst.txt"), "old");

    std::error_code ec;
    // A plain POSIX rename would silently replace dst.txt, so the move has to check the target
    // first. Both files must come through the refusal unchanged.
    EXPECT_FALSE(fm().moveItemAtPath(dir / "src.txt", dir / "dst.txt", &ec));
    EXPECT_EQ(ec, std::errc::file_exists);
    EXPECT_EQ(readText(dir / "dst.txt"), "old");
    EXPECT_EQ(readText(dir / "src.txt"), "new");
}

TEST(FileManagerCopy, CopiesFoldersDeeplyKeepingLinksAsLinks)
{
    kvtest::TempDir dir;
    makeTree(dir.path());
    ASSERT_TRUE(fm().copyItemAtPath(dir / "a", dir / "copy"));
    // Equal lists of relative paths show that no entry was lost or added at any depth; the
    // contents and the kind of the link are checked separately.
    EXPECT_EQ(fm().subpathsOfDirectoryAtPath(dir / "copy"), fm().subpathsOfDirectoryAtPath(dir / "a"));
    EXPECT_EQ(readText(dir / "copy" / "b" / "two.txt"), "22");
    EXPECT_TRUE(fs::is_symlink(dir / "copy" / "link"));

    std::error_code ec;
    // The target lies inside the source, so a recursive copy could keep meeting its own output. It
    // must be refused before anything is created, as the last check confirms.
    EXPECT_FALSE(fm().copyItemAtPath(dir / "a", dir / "a" / "b" / "inside", &ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    EXPECT_FALSE(fm().fileExistsAtPath(dir / "a" / "b" / "inside"));
}

TEST(FileManagerMove, MovesAndRemoveDeletesRecursively)
{
    kvtest::TempDir dir;
    makeTree(dir.path());
    ASSERT_TRUE(fm().moveItemAtPath(dir / "a", dir / "moved"));
    EXPECT_FALSE(fm().fileExistsAtPath(dir / "a"));
    EXPECT_EQ(readText(dir / "moved" / "b" / "two.txt"), "22");

    ASSERT_TRUE(fm().removeItemAtPath(dir / "moved"));
    EXPECT_FALSE(fm().fileExistsAtPath(dir / "moved"));
    std::error_code ec;
    // Removing something that is already gone is an error, not a silent success.
    EXPECT_FALSE(fm().removeItemAtPath(dir / "moved", &ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fm().moveItemAtPath(dir / "moved", dir / "again", &ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST(FileManagerRemove, RemovingALinkKeepsItsTarget)
{
    kvtest::TempDir dir;
    makeTree(dir.path());
    // Recursive removal must unlink the link without descending into it, or two.txt would be
    // deleted from the real folder.
    fs::create_directory_symlink(dir / "a" / "b", dir / "linkToB");
    ASSERT_TRUE(fm().removeItemAtPath(dir / "linkToB"));
    EXPECT_EQ(readText(dir / "a" / "b" / "two.txt"), "22");
}

// ---- listing and attributes ---------------------------------------------------------------

TEST(FileManagerListing, ListsOneLevelOrTheWholeTree)
{
    kvtest::TempDir dir;
    makeTree(dir.path());
    // The comparison depends on order: names come back sorted, and the link is listed as an entry
    // of its own.
    EXPECT_EQ(fm().contentsOfDirectoryAtPath(dir / "a"), (std::vector<std::string>{"b", "link", "one.txt"}));
    // Paths are relative to the listed folder, and a folder comes directly before its contents.
    EXPECT_EQ(fm().subpathsOfDirectoryAtPath(dir / "a"),
              (std::vector<std::string>{"b", "b/two.txt", "link", "one.txt"}));

    std::error_code ec;
    // A failed listing and an empty folder both give an empty vector, so the error code alone
    // tells them apart.
    EXPECT_TRUE(fm().contentsOfDirectoryAtPath(dir / "none", &ec).empty());
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    EXPECT_TRUE(fm().subpathsOfDirectoryAtPath(dir / "a" / "one.txt", &ec).empty());
    EXPECT_TRUE(ec);
}

TEST(FileManagerAttributes, SizesDatesAndSpace)
{
    kvtest::TempDir dir;
    makeTree(dir.path());
    EXPECT_EQ(fm().fileSizeAtPath(dir / "a" / "b" / "two.txt"), 2u);
    // "one.txt" holds one byte. The link's own size would be 7, the length of its target text.
    EXPECT_EQ(fm().fileSizeAtPath(dir / "a" / "link"), 1u);  // through the link
    // A folder has no file size, so the result is empty, not zero.
    EXPECT_FALSE(fm().fileSizeAtPath(dir / "a"));
    EXPECT_FALSE(fm().fileSizeAtPath(dir / "missing"));

    // The two entries are access and modification time. 250000000 ns is a quarter of a second,
    // which a double holds exactly, so a date cut to whole seconds would fail the comparison
    // below.
    const timespec times[2] = {{1369038600, 250000000}, {1369038600, 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a" / "one.txt").c_str(), times, 0), 0);
    const auto date = fm().modificationDateOfItemAtPath(dir / "a" / "one.txt");
    ASSERT_TRUE(date);
    EXPECT_DOUBLE_EQ(date->timeIntervalSince1970(), 1369038600.25);
    EXPECT_FALSE(fm().modificationDateOfItemAtPath(dir / "missing"));

    const auto freeSpace = fm().freeSpaceForPath(dir.path());
    const auto total = fm().totalSpaceForPath(dir.path());
    ASSERT_TRUE(freeSpace && total);
    EXPECT_GT(*freeSpace, 0u);
    EXPECT_GE(*total, *freeSpace);
    EXPECT_FALSE(fm().freeSpaceForPath(dir / "missing"));
}

TEST(FileManagerSpace, TheFileSystemAnswersUnlessAProviderIsInstalled)
{
    kvtest::TempDir dir;
    const auto real = fm().spaceForPath(dir.path());
    ASSERT_TRUE(real);
    EXPECT_GE(real->total, real->free);
    EXPECT_GE(real->free, real->available);   // the superuser's reserve is free, not available

    // The call returns the provider it replaces, which is needed at the end to undo the change on
    // the shared manager.
    const auto previous = fm().setSpaceProvider(
        [](const std::filesystem::path&) { return std::optional<FileManager::Space>(FileManager::Space{1000, 300, 200}); });
    // Of the 300 free and 200 available bytes, freeSpaceForPath reports the available ones.
    EXPECT_EQ(fm().freeSpaceForPath(dir.path()), 200u);
    EXPECT_EQ(fm().totalSpaceForPath(dir.path()), 1000u);
    (void)fm().setSpaceProvider([](const std::filesystem::path&) { return std::optional<FileManager::Space>(); });
    // A provider without an answer yields no answer; the manager does not fall back to the file
    // system.
    EXPECT_FALSE(fm().freeSpaceForPath(dir.path()));
    (void)fm().setSpaceProvider(previous);
    EXPECT_TRUE(fm().freeSpaceForPath(dir.path()));
    EXPECT_FALSE(fm().freeSpaceForPath(dir / "missing"));
}

TEST(FileManagerDirectories, CreateWithAndWithoutIntermediates)
{
    kvtest::TempDir dir;
    std::error_code ec;
    EXPECT_FALSE(fm().createDirectoryAtPath(dir / "x" / "y", false, &ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    EXPECT_TRUE(fm().createDirectoryAtPath(dir / "x" / "y", true));
    EXPECT_TRUE(fm().createDirectoryAtPath(dir / "x" / "y", true));  // existing folder is fine
    // Without intermediates an existing folder is an error, while the same call with them
    // succeeds.
    EXPECT_FALSE(fm().createDirectoryAtPath(dir / "x" / "y", false, &ec));
    EXPECT_EQ(ec, std::errc::file_exists);

    writeText(dir / "file", "f");
    // A plain file in the way fails both as the target itself and as a parent, even with
    // intermediates allowed.
    EXPECT_FALSE(fm().createDirectoryAtPath(dir / "file", true, &ec));
    EXPECT_FALSE(fm().createDirectoryAtPath(dir / "file" / "sub", true, &ec));
}

// ---- atomic writes ------------------------------------------------------------------------

TEST(FileManagerAtomicWrite, AFailedWriteLeavesTheOldFileAndNoDebris)
{
    kvtest::TempDir dir;
    const auto path = dir / "data.bin";
    writeText(path, "old contents");
    ::chmod(path.c_str(), 0600);

    std::error_code ec;
    {
        // The write is 64 * 1024 = 65536 bytes against a limit of 4096, so it breaks off partway.
        // The block ends the limit before the later writes.
        kvtest::ScopedFileSizeLimit limit(4096);
        EXPECT_FALSE(fm().createFileAtPath(path, Bytes(64 * 1024, 0x5A), &ec));
    }
    EXPECT_EQ(ec, std::errc::file_too_large);
    // The old text survives only if new data is written elsewhere and takes the file's place once
    // complete. The listing then shows that the partial file was cleared away.
    EXPECT_EQ(readText(path), "old contents");
    EXPECT_EQ(fm().contentsOfDirectoryAtPath(dir.path()), std::vector<std::string>{"data.bin"});

    // A successful replace keeps the file's permissions.
    ASSERT_TRUE(fm().createFileAtPath(path, bytesOf("new")));
    EXPECT_EQ(readText(path), "new");
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode. A replacement file starts with a mode of its
    // own, so 0600 must be carried over from the old one.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_FALSE(fm().createFileAtPath(dir / "no-such-folder" / "f", bytesOf("x"), &ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fm().contentsAtPath(dir / "missing"));
    // A folder exists but has no contents to read, so the result is empty as for a missing path.
    EXPECT_FALSE(fm().contentsAtPath(dir.path()));
}

}  // namespace

TEST(FileManagerPathComponent, AcceptsOneComponentAndRefusesEverythingElse) {
    // One byte over the limit: the table also holds a name of 255 bytes, which is accepted.
    const std::string longName(256, 'a');
    // Dots are refused only when they are the whole name, so "..hidden" passes. The name with a
    // NUL is built with an explicit length, since otherwise it would end at "a" and be accepted.
    const struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"alice@corp.example", true},
        {"photo.jpg", true},
        {"..hidden", true},
        {std::string(255, 'a'), true},
        {"\xe5\xbc\xa0\xe4\xb8\x89", true},  // UTF-8 text passes untouched
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"a/..", false},
        {"a\\b", false},
        {std::string("a\0b", 3), false},
        {"tab\there", false},
        {"del\x7f", false},
        {longName, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ns::FileManager::isSafePathComponent(c.name), c.safe) << c.name;
        // A refused name is not repaired but becomes an empty string. As the empty name is itself
        // refused, an empty result always means refusal.
        EXPECT_EQ(ns::FileManager::safePathComponent(c.name), c.safe ? c.name : std::string()) << c.name;
    }
}
