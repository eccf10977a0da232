/*
 * Checks how a command line is split into launch options: known folders and switches land in their
 * own fields, other arguments stay in a leftover list, and a missing value is reported as an
 * error. The last case applies the parsed options, which changes the process-wide file manager, so
 * it puts the earlier data root back at the end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/LaunchOptions.h"
#include "tests/support/TestSupport.h"

using ns::LaunchOptions;

TEST(LaunchOptions, ReadsTheFoldersAndKeepsTheRestInOrder)
{
    const char* argv[] = {"kovalt-pad", "-v", "--data-dir", "/tmp/d", "--headless", "--snapshot", "s.png",
                          "--resources", "res", "--page-helper", "/opt/k/kovalt-webpage", "--web-pages", "extra"};
    const LaunchOptions o = LaunchOptions::parse(static_cast<int>(std::size(argv)), argv);
    EXPECT_EQ(o.dataDir, std::filesystem::path("/tmp/d"));
    EXPECT_EQ(o.resourcesDir, std::filesystem::path("res"));
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.snapshot, std::filesystem::path("s.png"));
    EXPECT_EQ(o.pageHelper, std::filesystem::path("/opt/k/kovalt-webpage"));
    EXPECT_TRUE(o.webPages);
    // The program name at index 0 is not a leftover. The two unrecognised arguments keep their
    // order although options stand between them.
    EXPECT_EQ(o.rest, (std::vector<std::string>{"-v", "extra"}));
    EXPECT_FALSE(o.error);
}

TEST(LaunchOptions, AnOptionWithoutItsValueIsAnErrorNotTheNextOption)
{
    for (const char* option : {"--data-dir", "--page-helper"}) {
        const char* argv[] = {"kovalt-pad", option};
        const LaunchOptions o = LaunchOptions::parse(2, argv);
        EXPECT_FALSE(o.dataDir);
        EXPECT_FALSE(o.pageHelper);
        // The error holds the option's own text.
        EXPECT_EQ(o.error, std::optional<std::string>(option));
    }
}

TEST(LaunchOptions, TheDataDirectoryBecomesTheDataRoot)
{
    kvtest::TempDir dir;
    const auto previous = ns::FileManager::defaultManager().dataRoot();
    const std::string path = dir.path().string();
    const char* argv[] = {"kovalt-pad", "--data-dir", path.c_str()};
    LaunchOptions::parse(3, argv).apply();
    EXPECT_EQ(ns::FileManager::defaultManager().documentsDirectory(), dir.path() / "Documents");
    ns::FileManager::defaultManager().setDataRoot(previous);
}
