/*
 * Checks a cache that keeps pictures in memory, bounded by their pixel count, and data with etags
 * as files in a folder. Bundle and documents addresses are resolved to files and decoded, while
 * other addresses give only what was stored under them. Data is filed under a key derived from the
 * address and accepted or refused by its age. The fixture gives each test its own data root and
 * cache, and results are read back through the cache or from the files themselves.
 */
#include "app/Views/CSLabel/CSURLCache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "tests/app/Views/CSLabel/RichTextTestSupport.h"
#include "tests/support/HostilePictures.h"

namespace fs = std::filesystem;
using richtext_test::writePng;

namespace {

// The data root is declared before the cache, so it exists when the cache is made and outlives it.
// The screen scale is shared by all tests, hence the reset on both sides; TearDown runs even when
// a test stops early at an ASSERT.
class CSURLCacheTest : public ::testing::Test {
protected:
    void SetUp() override { gfx::Image::setScreenScale(1); }
    void TearDown() override { gfx::Image::setScreenScale(1); }

    richtext_test::ScopedDataRoot data_;
    std::shared_ptr<CSURLCache> cache_ = std::make_shared<CSURLCache>("TestCache");
};

// Every entry below the data root with its size and modification time, to show that nothing
// was written, moved, touched or deleted.
std::map<std::string, std::string> snapshot(const fs::path& root)
{
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // lstat describes a symbolic link itself, not its target, so a change to either shows
        // under its own entry. The values are only compared for equality.
        struct stat st{};
        ::lstat(entry.path().c_str(), &st);
        out[fs::relative(entry.path(), root).string()] =
            std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    return out;
}

TEST_F(CSURLCacheTest, BundlePictureIsReadOnceWhileHeld)
{
    writePng(data_.bundle() / "Face/a.png", 10, 10);
    const gfx::Image first = cache_->imageForURL("bundle://Face/a.png");
    ASSERT_FALSE(first.isNull());
    // With the file gone, the second request can be answered only from memory. The count of 10 x
    // 10 = 100 shows the picture was entered once, not twice.
    fs::remove(data_.bundle() / "Face/a.png");
    EXPECT_FALSE(cache_->imageForURL("bundle://Face/a.png").isNull());
    EXPECT_EQ(cache_->totalPixelCount(), 100u);
}

TEST_F(CSURLCacheTest, BundlePictureFollowsTheScreenScale)
{
    writePng(data_.bundle() / "b.png", 10, 10);
    writePng(data_.bundle() / "b@2x.png", 20, 20);
    gfx::Image::setScreenScale(2);
    const gfx::Image image = cache_->imageForURL("bundle://b.png");
    // The 20 x 20 pixel file at scale 2 measures 10 x 10 points, the same size as the plain file,
    // so a layout does not depend on which one was used.
    EXPECT_EQ(image.scale(), 2);
    EXPECT_EQ(image.size(), (gfx::Size{10, 10}));

    // Only the double-resolution file: the address still has a picture.
    fs::remove(data_.bundle() / "b.png");
    // The last argument set to true extends the question to the files; with false only the
    // pictures in memory are considered.
    EXPECT_TRUE(cache_->hasImageForURLfromDisk("bundle://b.png", true));
    EXPECT_FALSE(cache_->hasImageForURLfromDisk("bundle://c.png", true));
}

TEST_F(CSURLCacheTest, LargePicturesAreHeldOnlyWhenForced)
{
    // 600 x 400 = 240000 pixels, too many for the cache to hold unless the caller forces it.
    const gfx::Image large = gfx::Image::filled(600, 400, gfx::Color::blueColor());
    cache_->storeImageforURL(large, "big");
    EXPECT_FALSE(cache_->hasImageForURLfromDisk("big", false));
    EXPECT_EQ(cache_->totalPixelCount(), 0u);
    cache_->storeImageforURLforce(large, "big", true);
    EXPECT_TRUE(cache_->hasImageForURLfromDisk("big", false));
    EXPECT_EQ(cache_->totalPixelCount(), 240000u);

    // A documents picture is returned even when it is too large to be held.
    writePng(data_.root() / "Documents/large.png", 600, 400);
    EXPECT_FALSE(cache_->imageForURL("documents://large.png").isNull());
    EXPECT_FALSE(cache_->hasImageForURLfromDisk("documents://large.png", false));
}

// A documents picture is decoded under the decoder's pixel budget and scan limit: a picture
// above the budget, or a repeated-scan JPEG, gives no picture.
TEST_F(CSURLCacheTest, DocumentsPicturesAreDecodedWithinTheDecodersLimits)
{
    fs::create_directories(data_.root() / "Documents");
    // A false result means the write succeeded. The file has to be in place, or the null picture
    // below would only show that it was missing.
    ASSERT_FALSE(ns::FileManager::writeFileAtomically(
        data_.root() / "Documents/repeats.jpg", kvtest::withRepeatedLastScan(kvtest::progressiveJpeg(64, 64), 3)));
    EXPECT_TRUE(cache_->imageForURL("documents://repeats.jpg").isNull());

    writePng(data_.root() / "Documents/wide.png", 40, 30);
    // One pixel less than the picture's 1200, so it is refused by the narrowest margin.
    gfx::Image::setPixelBudget(40 * 30 - 1);
    const gfx::Image overBudget = cache_->imageForURL("documents://wide.png");
    // The budget applies to all decoding, so it is restored before the first expectation. The
    // final request also shows that a refusal is not remembered for the address.
    gfx::Image::setPixelBudget(gfx::Image::kDefaultPixelBudget);
    EXPECT_TRUE(overBudget.isNull());
    EXPECT_FALSE(cache_->imageForURL("documents://wide.png").isNull());
}

TEST_F(CSURLCacheTest, EvictsTheOldestPicturesOverTheLimit)
{
    const gfx::Image picture = gfx::Image::filled(30, 20, gfx::Color::redColor());  // 600 pixels
    // The second picture would bring the total to 1200, above 1000, so the oldest one leaves and
    // 600 remain.
    cache_->setMaxPixelCount(1000);
    cache_->storeImageforURL(picture, "one");
    cache_->storeImageforURL(picture, "two");
    EXPECT_EQ(cache_->imageSortedList(), (std::list<std::string>{"two"}));
    EXPECT_EQ(cache_->totalPixelCount(), 600u);

    // Storing again under the same address replaces it and makes it the newest.
    cache_->setMaxPixelCount(0);
    cache_->storeImageforURL(picture, "three");
    cache_->storeImageforURL(picture, "two");
    EXPECT_EQ(cache_->imageSortedList(), (std::list<std::string>{"three", "two"}));
    EXPECT_EQ(cache_->totalPixelCount(), 1200u);
    cache_->removeURLfromDisk("three", false);
    EXPECT_EQ(cache_->totalPixelCount(), 600u);
}

TEST_F(CSURLCacheTest, OtherAddressesLoadNothing)
{
    writePng(data_.root() / "plain.png", 4, 4);
    // The file exists, so the null result comes from the address lacking a known scheme.
    EXPECT_TRUE(cache_->imageForURL((data_.root() / "plain.png").string()).isNull());
    EXPECT_TRUE(cache_->imageForURL("http://example.com/a.png").isNull());
    EXPECT_TRUE(cache_->imageForURLfromDisk("bundle://plain.png", false).isNull());
}

TEST_F(CSURLCacheTest, DataExpiresAndInvalidates)
{
    const ns::Bytes data{1, 2, 3};
    cache_->storeDataforURL(data, "http://x/1");
    const std::string key = CSURLCache::keyForURL("http://x/1");
    EXPECT_EQ(key.size(), 32u);
    EXPECT_TRUE(cache_->hasDataForURL("http://x/1"));
    EXPECT_EQ(cache_->dataForURL("http://x/1"), data);

    // A start value far from the present shows whether the call filled it in: replaced for an
    // accepted entry, untouched for a stale one.
    ns::Date stamp(-1);
    EXPECT_EQ(cache_->dataForKeyexpirestimestamp(key, 60, &stamp), data);
    EXPECT_NEAR(stamp.timeIntervalSinceNow(), 0, 60);

    // Invalidating ages the entry without deleting it. At a day old, 86400 seconds, it fails a
    // limit of 3600 but is still returned when no limit is given.
    cache_->invalidateKey(key);  // now a day old
    EXPECT_FALSE(cache_->hasDataForKeyexpires(key, 3600));
    stamp = ns::Date(-1);
    EXPECT_EQ(cache_->dataForKeyexpirestimestamp(key, 3600, &stamp), std::nullopt);
    EXPECT_EQ(stamp, ns::Date(-1));  // no timestamp for a stale entry
    EXPECT_EQ(cache_->dataForURL("http://x/1"), data);  // any age is accepted by default

    cache_->storeEtagforKey("\"v1\"", key);
    EXPECT_EQ(cache_->etagForKey(key), "\"v1\"");
    cache_->removeKey(key);
    EXPECT_FALSE(cache_->hasDataForURL("http://x/1"));

    // With the disk side off, storing data is silently skipped and nothing can be found
    // afterwards.
    cache_->setDisableDiskCache(true);
    cache_->storeDataforURL(data, "http://x/2");
    EXPECT_FALSE(cache_->hasDataForURL("http://x/2"));
}

TEST_F(CSURLCacheTest, RemoveAllFromDiskLeavesAnEmptyFolderWithoutEtag)
{
    cache_->storeDataforURL({1}, "a");
    cache_->storeImageforURL(gfx::Image::filled(2, 2, gfx::Color::redColor()), "a");
    // Clears memory and disk together. The folder itself must remain, as later data needs a place
    // to go.
    cache_->removeAll(true);
    EXPECT_EQ(cache_->totalPixelCount(), 0u);
    EXPECT_TRUE(fs::is_directory(cache_->cachePath()));
    EXPECT_TRUE(fs::is_empty(cache_->cachePath()));
}

TEST_F(CSURLCacheTest, TemporaryAddressesSkipThoseWithData)
{
    const std::string first = cache_->createTemporaryURL();
    ASSERT_TRUE(first.starts_with("temp:"));
    // Skips the five characters of "temp:", so "temp:7" gives 7.
    const int n = std::stoi(first.substr(5));
    // Data left by an earlier launch under the next two numbers.
    cache_->storeDataforURL({9}, "temp:" + std::to_string(n + 1));
    cache_->storeDataforURL({9}, "temp:" + std::to_string(n + 2));
    // Numbers n + 1 and n + 2 already have data, so handing them out would overwrite it; the next
    // free one is n + 3.
    EXPECT_EQ(cache_->storeTemporaryData({7}), "temp:" + std::to_string(n + 3));

    const fs::path outside = data_.root() / "upload.bin";
    // The stream is a temporary and closes at the end of the statement, so the content is complete
    // before the file is moved.
    std::ofstream(outside) << "payload";
    const std::string moved = cache_->storeTemporaryFile("file://" + outside.string());
    ASSERT_FALSE(moved.empty());
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_EQ(cache_->dataForURL(moved), (ns::Bytes{'p', 'a', 'y', 'l', 'o', 'a', 'd'}));
    EXPECT_EQ(cache_->storeTemporaryFile(outside.string()), "");  // not a file address

    // 600 x 600 = 360000 pixels, more than the picture that was refused without force above, yet
    // it is held: a temporary address has no other source to load it from again.
    const std::string picture = cache_->storeTemporaryImagetoDisk(gfx::Image::filled(600, 600, gfx::Color::redColor()), false);
    EXPECT_TRUE(cache_->hasImageForURLfromDisk(picture, false));  // forced
    EXPECT_TRUE(cache_->hasDataForURL(picture));
    // Moving carries both sides over, the picture in memory and the data on disk, and the old
    // address no longer has data.
    cache_->moveDataForURLtoURL(picture, "moved");
    EXPECT_TRUE(cache_->hasImageForURLfromDisk("moved", false));
    EXPECT_TRUE(cache_->hasDataForURL("moved"));
    EXPECT_FALSE(cache_->hasDataForURL(picture));
}

TEST_F(CSURLCacheTest, HostileNamesKeysAndAddressesTouchNothing)
{
    writePng(data_.root() / "Documents/keep.png", 2, 2);
    std::ofstream(data_.root() / "secret") << "s";
    fs::create_symlink(data_.root() / "secret", cache_->cachePath() / "link");
    // Aged by an hour before the snapshot, so that a fresh write or touch would stand out by its
    // time.
    fs::last_write_time(data_.root() / "secret", fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto before = snapshot(data_.root());
    const auto bundleBefore = snapshot(data_.bundle());

    for (const char* name : {"../x", "a/b", "..", "", "x\n"}) {
        SCOPED_TRACE(name);
        // A refused name still gives an object, not null, but one with an empty path. The calls
        // that follow must all do nothing on it instead of falling back to some other folder.
        auto hostile = CSURLCache::cacheWithName(name);
        EXPECT_TRUE(hostile->cachePath().empty());
        hostile->storeDataforKey({1}, "k");
        hostile->storeDataforURL({1}, "u");
        hostile->storeEtagforKey("e", "k");
        hostile->removeAll(true);
        hostile->invalidateAll();
    }
    // Keys are passed in directly here, without keyForURL() turning an address into a plain name
    // first, so each call has to refuse them by itself.
    for (const char* key : {"../x", "a/b", "..", "../../Documents/keep.png", "/etc/passwd", ""}) {
        SCOPED_TRACE(key);
        cache_->storeDataforKey({1}, key);
        cache_->storeEtagforKey("e", key);
        cache_->removeKey(key);
        cache_->invalidateKey(key);
        // The age limit of 1e9 seconds, about 31 years, rules out age as the reason for the
        // missing data. The timestamp pointer may be null.
        EXPECT_EQ(cache_->dataForKeyexpirestimestamp(key, 1e9, nullptr), std::nullopt);
        EXPECT_EQ(cache_->etagForKey(key), std::nullopt);
    }
    for (const char* url : {"documents://../x", "documents://../secret", "documents:///etc/hostname",
                            "bundle://../../etc/hostname", "bundle://../data/secret", "documents://"}) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(cache_->imageForURL(url).isNull());
        EXPECT_FALSE(cache_->hasImageForURLfromDisk(url, true));
    }
    EXPECT_EQ(snapshot(data_.root()), before);
    EXPECT_EQ(snapshot(data_.bundle()), bundleBefore);

    // The walk stamps the link itself, never the file it points at.
    const auto secretTime = fs::last_write_time(data_.root() / "secret");
    cache_->invalidateAll();
    EXPECT_EQ(fs::last_write_time(data_.root() / "secret"), secretTime);
    // last_write_time() follows links, so the link's own time has to be read with lstat. It should
    // lie one day, 86400 seconds, back, give or take a minute.
    struct stat link{};
    ::lstat((cache_->cachePath() / "link").c_str(), &link);
    EXPECT_NEAR(double(link.st_mtim.tv_sec), ns::Date::now().timeIntervalSince1970() - 86400, 60);
}

TEST_F(CSURLCacheTest, MemoryWarningEmptiesTheMemorySide)
{
    cache_->storeImageforURL(gfx::Image::filled(10, 10, gfx::Color::redColor()), "a");
    cache_->storeDataforURL({1}, "a");
    // The expectations follow directly, so the cache must react while the notification is being
    // posted. Only pictures are dropped; the data stays on disk.
    ns::NotificationCenter::defaultCenter().postNotificationName(ui::Application::kDidReceiveMemoryWarningNotification);
    EXPECT_FALSE(cache_->hasImageForURLfromDisk("a", false));
    EXPECT_EQ(cache_->totalPixelCount(), 0u);
    EXPECT_TRUE(cache_->hasDataForURL("a"));
}

TEST_F(CSURLCacheTest, DoubleResolutionAddress)
{
    struct Case {
        const char* url;
        const char* expected;
    };
    // The mark goes before the extension of the last path part, or at the end if there is none.
    // The dot in "a.b/c" belongs to a folder and does not count, and a name whose only other dot
    // is its first character, as in ".hidden.png", stays unchanged.
    const Case cases[] = {
        {"bundle://Face/a.png", "bundle://Face/a@2x.png"},
        {"bundle://Face/a", "bundle://Face/a@2x"},
        {"bundle://a.b/c", "bundle://a.b/c@2x"},
        {".hidden.png", ".hidden.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(CSURLCache::doubleImageURLPath(c.url), c.expected) << c.url;
}

}  // namespace
