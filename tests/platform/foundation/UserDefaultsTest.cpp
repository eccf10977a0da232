/*
 * Checks a preferences store backed by a property-list file: what survives a reload, how typed
 * readers treat other types and missing keys, and what happens when the file cannot be read or
 * written. Setters report success as a bool, and several tests open a second UserDefaults on the
 * same path to see what reached the disk without a call to synchronize. The test of the standard
 * instance changes the process-wide data root, so it has to restore the root and reset the
 * instance when done.
 */
#include "platform/foundation/UserDefaults.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/TestSupport.h"

namespace {

using ns::Array;
using ns::Bytes;
using ns::Date;
using ns::Dictionary;
using ns::UserDefaults;
using ns::Value;

TEST(UserDefaultsPersistence, ValuesSurviveAReload)
{
    kvtest::TempDir dir;
    const auto path = dir / "Library" / "Preferences" / "Preferences.plist";  // folders made on write
    const Value nested = Dictionary{{"servers", Array{"a.example", "b.example"}}, {"port", 5222}};
    {
        // The first instance lives only in this block, so the checks after it can draw on nothing
        // but the file.
        UserDefaults defaults(path);
        EXPECT_TRUE(defaults.setObjectForKey("张三", "UserName"));
        // Beyond the 32-bit range, so a narrower integer on the way to the file or back would
        // change it.
        EXPECT_TRUE(defaults.setIntegerForKey(-9000000000LL, "Big"));
        EXPECT_TRUE(defaults.setBoolForKey(true, "Remember"));
        EXPECT_TRUE(defaults.setDoubleForKey(0.25, "Volume"));
        // The half second must come back too, so the stored form has to keep fractions of a
        // second.
        EXPECT_TRUE(defaults.setObjectForKey(Date(1369038600.5), "LastLogin"));
        EXPECT_TRUE(defaults.setObjectForKey(Bytes{0, 1, 2}, "Token"));
        EXPECT_TRUE(defaults.setObjectForKey(nested, "Config"));
        EXPECT_TRUE(defaults.setObjectForKey("temporary", "Gone"));
        EXPECT_TRUE(defaults.removeObjectForKey("Gone"));
    }
    UserDefaults reloaded(path);
    EXPECT_EQ(reloaded.stringForKey("UserName"), "张三");
    EXPECT_EQ(reloaded.integerForKey("Big"), -9000000000LL);
    EXPECT_TRUE(reloaded.boolForKey("Remember"));
    EXPECT_EQ(reloaded.doubleForKey("Volume"), 0.25);
    EXPECT_EQ(reloaded.objectForKey("LastLogin"), Value(Date(1369038600.5)));
    EXPECT_EQ(reloaded.objectForKey("Token"), Value(Bytes{0, 1, 2}));
    EXPECT_EQ(reloaded.objectForKey("Config"), nested);
    EXPECT_TRUE(reloaded.objectForKey("Gone").isNull());
}

TEST(UserDefaultsReaders, AreLenientAndDefaultWhenMissing)
{
    kvtest::TempDir dir;
    UserDefaults defaults(dir / "p.plist");
    ASSERT_TRUE(defaults.setObjectForKey("42", "Number"));
    ASSERT_TRUE(defaults.setObjectForKey("YES", "Flag"));
    ASSERT_TRUE(defaults.setIntegerForKey(7, "Seven"));
    EXPECT_EQ(defaults.integerForKey("Number"), 42);
    EXPECT_TRUE(defaults.boolForKey("Flag"));
    EXPECT_EQ(defaults.stringForKey("Seven"), "7");

    // A missing key reads the same as a stored "", 0 or false. Callers who need the difference
    // have to use objectForKey, which gives null for a missing key.
    EXPECT_EQ(defaults.stringForKey("missing"), "");
    EXPECT_EQ(defaults.integerForKey("missing"), 0);
    EXPECT_FALSE(defaults.boolForKey("missing"));
    EXPECT_EQ(defaults.doubleForKey("missing"), 0.0);
}

TEST(UserDefaultsWrites, UnstorableValuesAreRefusedAndNullRemoves)
{
    kvtest::TempDir dir;
    UserDefaults defaults(dir / "p.plist");
    ASSERT_TRUE(defaults.setObjectForKey("kept", "Key"));

    EXPECT_FALSE(defaults.setObjectForKey(Value(std::make_shared<ns::Object>()), "Key"));
    // A null inside a container is refused, whereas a null as the whole value, further down,
    // removes the key and counts as success.
    EXPECT_FALSE(defaults.setObjectForKey(Array{1, Value()}, "Key"));
    // The length of 7 keeps the NUL and the "key" after it in the name; without it the key would
    // be just "bad".
    EXPECT_FALSE(defaults.setObjectForKey("v", std::string("bad\0key", 7)));
    EXPECT_EQ(defaults.stringForKey("Key"), "kept");

    EXPECT_TRUE(defaults.setObjectForKey(Value(), "Key"));
    // A new instance reads the file, which shows that the removal was saved and not only made in
    // memory.
    EXPECT_TRUE(UserDefaults(dir / "p.plist").objectForKey("Key").isNull());
}

TEST(UserDefaultsWrites, AFailedWriteKeepsTheChangeForSynchronize)
{
    kvtest::TempDir dir;
    ASSERT_TRUE(ns::FileManager::defaultManager().createFileAtPath(dir / "blocker", Bytes{'x'}));
    UserDefaults defaults(dir / "blocker" / "p.plist");  // the folder is a file
    // False has two meanings. For an unstorable value the old one stays, but here the value is
    // fine and only the write failed, so the new value stays in memory for a later synchronize.
    EXPECT_FALSE(defaults.setObjectForKey("v", "Key"));
    EXPECT_EQ(defaults.stringForKey("Key"), "v");
    // The blocking file is still there, so the retry meets the same obstacle and must report it.
    EXPECT_FALSE(defaults.synchronize());
}

TEST(UserDefaultsLoad, CorruptFileStartsEmptyAndIsReplacedOnWrite)
{
    kvtest::TempDir dir;
    const auto path = dir / "p.plist";
    // A valid header and one more byte, far too short to hold the 32-byte trailer.
    const Bytes truncated{'b', 'p', 'l', 'i', 's', 't', '0', '0', 1};
    ASSERT_TRUE(ns::FileManager::defaultManager().createFileAtPath(path, truncated));
    UserDefaults defaults(path);
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
    ASSERT_TRUE(defaults.setIntegerForKey(1, "Fresh"));
    EXPECT_EQ(UserDefaults(path).integerForKey("Fresh"), 1);
}

TEST(UserDefaultsStandard, LivesInTheDataRootAndReloadsAfterReset)
{
    kvtest::TempDir dir;
    auto& fm = ns::FileManager::defaultManager();
    const auto previousRoot = fm.dataRoot();
    fm.setDataRoot(dir.path());
    // The reset follows the change of root, so that the next standardUserDefaults call builds an
    // instance from the new folder and not the old one.
    UserDefaults::resetStandardUserDefaults();

    ASSERT_TRUE(UserDefaults::standardUserDefaults()->setObjectForKey("on disk", "Where"));
    const auto file = dir / "Library" / "Preferences" / "Preferences.plist";
    Value stored;
    ASSERT_EQ(ns::PropertyList::readFromFile(file, stored), ns::PropertyList::Status::Ok);
    EXPECT_EQ(stored.dictionary()["Where"], Value("on disk"));

    // Edit the file behind the shared instance's back; only a reset sees it.
    ASSERT_EQ(ns::PropertyList::writeToFile(Value(Dictionary{{"Where", "edited"}}), file,
                                            ns::PropertyList::Format::Binary),
              ns::PropertyList::Status::Ok);
    // The live instance answers from memory, so a change made to the file by other means stays
    // unseen until a reset.
    EXPECT_EQ(UserDefaults::standardUserDefaults()->stringForKey("Where"), "on disk");
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(UserDefaults::standardUserDefaults()->stringForKey("Where"), "edited");

    // Drops the instance tied to the temporary folder, so later users get one built from the
    // restored root.
    UserDefaults::resetStandardUserDefaults();
    fm.setDataRoot(previousRoot);
}

TEST(UserDefaultsThreads, ConcurrentWritersLoseNothing)
{
    kvtest::TempDir dir;
    UserDefaults defaults(dir / "p.plist");
    constexpr int kThreads = 4;
    constexpr int kKeysEach = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&defaults, t] {
            for (int i = 0; i < kKeysEach; ++i) {
                // Each thread has keys of its own, and the value encodes both numbers: thread 2
                // with i = 7 writes 207 under "k2_7". A mixed-up write would therefore show as a
                // wrong value.
                const std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
                (void)defaults.setIntegerForKey(t * 100 + i, key);
                (void)defaults.integerForKey(key);
            }
        });
    }
    for (auto& th : threads) th.join();

    UserDefaults reloaded(dir / "p.plist");
    // All 4 * 10 = 40 keys must be in the file. If a thread saved an older snapshot last, keys set
    // by the others would be missing here.
    EXPECT_EQ(reloaded.dictionaryRepresentation().size(), static_cast<std::size_t>(kThreads * kKeysEach));
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kKeysEach; ++i)
            EXPECT_EQ(reloaded.integerForKey("k" + std::to_string(t) + "_" + std::to_string(i)), t * 100 + i);
}

}  // namespace
