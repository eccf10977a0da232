// The guard every test binary runs after each test: a test that writes below the default data
// root, or changes the user's real one, is named; one that keeps to its own temporary root is not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/FileManager.h"
#include "tests/support/DataRootGuard.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

TEST(DataRootGuard, NamesWritesBelowTheDefaultRootAndChangesOfTheRealOne)
{
    kvtest::TempDir dir;
    const fs::path real = dir / "real";
    fs::create_directories(real / "Documents");
    std::ofstream(real / "Documents" / "kept.db") << "the user's";
    kvtest::DataRootGuard guard(real, dir / "stand-in");

    // A test of its own temporary root leaves both alone.
    {
        kvtest::TempDir own;
        std::ofstream(own / "a.txt") << "x";
    }
    EXPECT_EQ(guard.check(), "");

    // A data store that fell back to the default root: named, and cleared for the next test.
    fs::create_directories(guard.defaultRoot() / "Documents" / "Kovalt");
    std::ofstream(guard.defaultRoot() / "Documents" / "Kovalt" / "KovaltSys.db") << "x";
    const std::string complaint = guard.check();
    EXPECT_NE(complaint.find("Documents/Kovalt/KovaltSys.db"), std::string::npos) << complaint;
    EXPECT_FALSE(fs::exists(guard.defaultRoot()));
    EXPECT_EQ(guard.check(), "");

    // The user's real root is not watched: another test binary running beside this one, or the
    // user's own client, may write there.
    std::ofstream(real / "keychain") << "secret";
    EXPECT_EQ(guard.check(), "");
}

// In a test binary the default data root is the guard's stand-in, never the user's.
TEST(DataRootGuard, TheTestBinarysDefaultRootIsTheStandIn)
{
    ns::FileManager own;   // resolves the default from the environment, as the shared one does
    EXPECT_EQ(own.dataRoot(), kvtest::DataRootGuard::install().defaultRoot());
    EXPECT_NE(own.dataRoot(), kvtest::DataRootGuard::install().realRoot());
}
