#include <gtest/gtest.h>

#include <vector>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/LaunchOptions.h"
#include "tests/support/TestSupport.h"

using ns::LaunchOptions;

TEST(LaunchOptions, ReadsTheFoldersAndKeepsTheRestInOrder)
{
    const char* argv[] = {"kovalt-pad", "-v", "--data-dir", "/tmp/d", "--headless", "--snapshot", "s.png",
                          "--resources", "res", "extra"};
    const LaunchOptions o = LaunchOptions::parse(static_cast<int>(std::size(argv)), argv);
    EXPECT_EQ(o.dataDir, std::filesystem::path("/tmp/d"));
    EXPECT_EQ(o.resourcesDir, std::filesystem::path("res"));
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.snapshot, std::filesystem::path("s.png"));
    EXPECT_EQ(o.rest, (std::vector<std::string>{"-v", "extra"}));
    EXPECT_FALSE(o.error);
}

TEST(LaunchOptions, AnOptionWithoutItsValueIsAnErrorNotTheNextOption)
{
    const char* argv[] = {"kovalt-pad", "--data-dir"};
    const LaunchOptions o = LaunchOptions::parse(2, argv);
    EXPECT_FALSE(o.dataDir);
    EXPECT_EQ(o.error, std::optional<std::string>("--data-dir"));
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
