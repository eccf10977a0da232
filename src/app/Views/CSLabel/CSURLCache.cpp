#include "app/Views/CSLabel/CSURLCache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include "CommonKits/Additions/NSStringAdditions.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBundleScheme = "bundle://";
constexpr std::string_view kDocumentsScheme = "documents://";
constexpr std::string_view kFileScheme = "file://";
constexpr std::string_view kEtagFolder = "etag";

// The process-wide counter of temporary addresses; starts at 0 in every process.
std::atomic<int> gTemporaryCounter{0};

ns::FileManager& files()
{
    return ns::FileManager::defaultManager();
}

// True when `relative` names something inside its folder: not empty, not absolute, no ".."
// component and no NUL.
bool staysInside(std::string_view relative)
{
    // An absolute path must be refused because operator/ of fs::path drops its left side when the
    // right side is absolute, which would lose the folder.
    if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string_view::npos) return false;
    // Parts are compared whole, so "a..b" passes, while "a/../b" is refused even though it would
    // end inside the folder.
    for (const fs::path& part : fs::path(relative)) {
        if (part == "..") return false;
    }
    return true;
}

// The error_code overload keeps the test from throwing, so a path that cannot be examined counts
// as no file. A folder counts as no file too, while a link to a regular file passes.
bool regularFileExists(const fs::path& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// The pixels a picture counts for: its size in points, width times height, capped.
std::uint32_t pixelsOf(const gfx::Image& image)
{
    const gfx::Size size = image.size();
    const double pixels = std::floor(size.width * size.height);
    // The negated comparison also catches NaN, which a plain "pixels <= 0" would let through. A
    // size of 100.5 by 3 gives 301.5 and counts as 301.
    if (!(pixels > 0)) return 0;
    // The limit is tested before the cast, because converting a double outside the range of
    // uint32_t is undefined.
    return pixels >= double(std::numeric_limits<std::uint32_t>::max()) ? std::numeric_limits<std::uint32_t>::max()
                                                                         : static_cast<std::uint32_t>(pixels);
}

// Unsigned addition wraps, so a sum below one operand means overflow: 4294967290 + 10 wraps to 4,
// which is less than 4294967290, and the maximum is returned.
std::uint32_t saturatingAdd(std::uint32_t a, std::uint32_t b)
{
    const std::uint32_t sum = a + b;
    return sum < a ? std::numeric_limits<std::uint32_t>::max() : sum;
}

// The mutex guards both the map and the shared pointer. std::less<> lets the map be searched with
// a string_view without building a string first.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<CSURLCache>, std::less<>> caches;
    std::shared_ptr<CSURLCache> shared;
};

// A function-local static is built on first use, and the language makes that safe between threads.
Registry& registry()
{
    static Registry r;
    return r;
}

}  // namespace

CSURLCache::CSURLCache() : CSURLCache(kDefaultName) {}

// An unsafe name leaves cachePath_ empty, which every path method below passes on as "no file";
// the memory side still works.
CSURLCache::CSURLCache(std::string_view name) : name_(name), cachePath_(cachePathWithName(name)) {}

std::shared_ptr<CSURLCache> CSURLCache::cacheWithName(std::string_view name)
{
    Registry& r = registry();
    // The lock is held across the search and the creation, so two threads asking for one name get
    // the same cache. The constructor must not call back into the registry, since std::mutex
    // cannot be locked twice by one thread.
    std::lock_guard lock(r.mutex);
    if (auto it = r.caches.find(name); it != r.caches.end()) return it->second;
    auto cache = std::make_shared<CSURLCache>(name);
    r.caches.emplace(std::string(name), cache);
    return cache;
}

std::shared_ptr<CSURLCache> CSURLCache::sharedCache()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.shared) r.shared = std::make_shared<CSURLCache>();
    return r.shared;
}

// Passing null makes the next sharedCache() call build a fresh default cache. Callers that already
// hold the former cache keep it alive through their own pointers.
void CSURLCache::setSharedCache(std::shared_ptr<CSURLCache> cache)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.shared = std::move(cache);
}

fs::path CSURLCache::cachePathWithName(std::string_view name)
{
    if (!ns::FileManager::isSafePathComponent(name)) return {};
    const fs::path path = files().cachesDirectory() / std::string(name);
    // Asking for the deeper folder makes both levels in one call. The result is not checked, so
    // the path is returned even when the folder could not be made.
    createPathIfNecessary(path / std::string(kEtagFolder));
    return path;
}

bool CSURLCache::createPathIfNecessary(const fs::path& path)
{
    if (files().fileExistsAtPath(path)) return true;
    return files().createDirectoryAtPath(path, true);
}

std::string CSURLCache::doubleImageURLPath(std::string_view url)
{
    if (!url.empty() && url.front() == '.') return std::string(url);
    const std::size_t slash = url.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = url.rfind('.');
    if (dot == std::string_view::npos || dot <= nameStart) return std::string(url) + "@2x";
    return std::string(url.substr(0, dot)) + "@2x" + std::string(url.substr(dot));
}

fs::path CSURLCache::filePathForURL(std::string_view url)
{
    if (url.starts_with(kBundleScheme)) {
        const std::string_view relative = url.substr(kBundleScheme.size());
        if (!staysInside(relative)) return {};
        return ns::Bundle::mainBundle()->resourcePath() / fs::path(relative);
    }
    if (url.starts_with(kDocumentsScheme)) {
        const std::string_view relative = url.substr(kDocumentsScheme.size());
        if (!staysInside(relative)) return {};
        return files().documentsDirectory() / fs::path(relative);
    }
    return {};
}

// The digest cannot be turned back into an address, so code that starts from the cache folder has
// to work with paths and keys.
std::string CSURLCache::keyForURL(std::string_view url)
{
    return NSStringAdditions::md5Hash(url);
}

// Callers have to test for the empty result before they write, move or delete.
fs::path CSURLCache::cachePathForKey(std::string_view key) const
{
    if (cachePath_.empty() || !ns::FileManager::isSafePathComponent(key)) return {};
    return cachePath_ / std::string(key);
}

fs::path CSURLCache::cachePathForURL(std::string_view url) const
{
    return cachePathForKey(keyForURL(url));
}

fs::path CSURLCache::etagCachePath() const
{
    if (cachePath_.empty()) return {};
    return cachePath_ / std::string(kEtagFolder);
}

fs::path CSURLCache::etagCachePathForKey(std::string_view key) const
{
    const fs::path folder = etagCachePath();
    if (folder.empty() || !ns::FileManager::isSafePathComponent(key)) return {};
    return folder / std::string(key);
}

// ---- Pictures -------------------------------------------------------------------------------

gfx::Image CSURLCache::imageForURL(std::string_view url)
{
    return imageForURLfromDisk(url, true);
}

gfx::Image CSURLCache::imageForURLfromDisk(std::string_view url, bool fromDisk)
{
    // A hit does not move the address within order_, so eviction follows the time of storing, not
    // the time of last use.
    if (auto it = images_.find(std::string(url)); it != images_.end()) return it->second.image;
    if (!fromDisk) return {};
    gfx::Image image;
    if (url.starts_with(kBundleScheme)) {
        // The file the bundle's named pictures would use (the "@2x" one on a 2x screen); the
        // picture is kept only here, not in the platform's own cache of named pictures.
        const std::string_view relative = url.substr(kBundleScheme.size());
        if (!staysInside(relative)) return {};
        const auto path = gfx::Image::namedPath(relative, *ns::Bundle::mainBundle(), gfx::Image::screenScale());
        if (!path) return {};
        image = gfx::Image::fromFile(*path);
    } else if (url.starts_with(kDocumentsScheme)) {
        const fs::path path = filePathForURL(url);
        if (!regularFileExists(path)) return {};
        ns::Bytes data;
        // A true result from readFile means failure here.
        if (ns::FileManager::readFile(path, data)) return {};
        image = gfx::Image::decode(data);
    } else {
        return {};
    }
    if (image.isNull()) return {};
    // This store is not forced, so a picture that is too large, or any picture while the memory
    // cache is disabled, is still returned but gets read and decoded again on the next request.
    storeImageforURL(image, url);
    return image;
}

bool CSURLCache::hasImageForURLfromDisk(std::string_view url, bool fromDisk) const
{
    if (images_.count(std::string(url))) return true;
    if (!fromDisk) return false;
    if (!url.starts_with(kBundleScheme) && !url.starts_with(kDocumentsScheme)) return false;
    // Files are only looked for, not decoded, so a damaged picture file still answers true. Either
    // the plain or the "@2x" file is enough.
    return regularFileExists(filePathForURL(url)) || regularFileExists(filePathForURL(doubleImageURLPath(url)));
}

void CSURLCache::storeImageforURL(const gfx::Image& image, std::string_view url)
{
    storeImageforURLforce(image, url, false);
}

void CSURLCache::storeImageforURLforce(const gfx::Image& image, std::string_view url, bool force)
{
    if (image.isNull()) return;
    if (!force && disableImageCache_) return;
    const std::uint32_t pixels = pixelsOf(image);
    // A 600 by 400 picture is exactly 240000 pixels and is skipped; 599 by 400 is 239600 and is
    // held.
    if (!force && pixels >= kLargeImagePixels) return;

    std::string key(url);
    // An address already held is dropped first, so its pixels are not counted twice and it moves
    // to the newest place in order_.
    if (auto it = images_.find(key); it != images_.end()) forget(it);
    totalPixelCount_ = saturatingAdd(totalPixelCount_, pixels);
    // The new pixels are counted before the eviction, but the picture is added after it, so a
    // store cannot evict its own picture. With a limit of 100000, held pictures of 60000 then
    // 30000 and a new one of 50000, the count reaches 140000; dropping the oldest leaves 80000 and
    // the loop stops. A picture larger than the limit is still held, alone.
    if (maxPixelCount_ != 0 && totalPixelCount_ > maxPixelCount_) expireImagesFromMemory();
    order_.push_back(key);
    // List iterators stay valid while other elements come and go, so the saved position lets
    // forget() erase from order_ without a search.
    images_.emplace(std::move(key), Held{image, pixels, std::prev(order_.end())});
}

void CSURLCache::forget(std::unordered_map<std::string, Held>::iterator it)
{
    // The subtraction is clamped because a count that once saturated can be smaller than the
    // pixels really held, and an unsigned result would wrap.
    totalPixelCount_ -= std::min(totalPixelCount_, it->second.pixels);
    // The list entry goes first, since its position is stored in the map entry that the next line
    // destroys.
    order_.erase(it->second.position);
    images_.erase(it);
}

void CSURLCache::expireImagesFromMemory()
{
    while (!order_.empty()) {
        // The result of find is used unchecked, which relies on each address in order_ having an
        // entry in images_.
        forget(images_.find(order_.front()));
        // The test comes after the eviction, so a direct call drops at least one held picture even
        // when the count is within the limit.
        if (totalPixelCount_ <= maxPixelCount_) break;
    }
}

void CSURLCache::removeURLfromDisk(std::string_view url, bool fromDisk)
{
    if (auto it = images_.find(std::string(url)); it != images_.end()) forget(it);
    if (fromDisk) removeKey(keyForURL(url));
}

void CSURLCache::removeAll(bool fromDisk)
{
    images_.clear();
    order_.clear();
    totalPixelCount_ = 0;
    if (fromDisk && !cachePath_.empty()) {
        std::error_code ec;
        // The error_code form does not throw on a file-system error. The cache folder goes with
        // its contents, so it is made again for later writes.
        fs::remove_all(cachePath_, ec);  // removes links, never what they point at
        createPathIfNecessary(cachePath_);
    }
}

void CSURLCache::didReceiveMemoryWarning()
{
    removeAll(false);
}

// ---- Data on disk ---------------------------------------------------------------------------

void CSURLCache::storeDataforURL(const ns::Bytes& data, std::string_view url)
{
    storeDataforKey(data, keyForURL(url));
}

void CSURLCache::storeDataforKey(const ns::Bytes& data, std::string_view key)
{
    // The switch stops this write only; lookups and removals still work on files stored earlier.
    if (disableDiskCache_) return;
    const fs::path path = cachePathForKey(key);
    if (path.empty()) return;
    (void)ns::FileManager::writeFileAtomically(path, data);  // a failed write leaves no entry
}

bool CSURLCache::hasDataForURL(std::string_view url) const
{
    return regularFileExists(cachePathForURL(url));
}

bool CSURLCache::hasDataForKeyexpires(std::string_view key, double expirationAge) const
{
    const fs::path path = cachePathForKey(key);
    if (!regularFileExists(path)) return false;
    const auto modified = files().modificationDateOfItemAtPath(path);
    // An age equal to expirationAge still counts as fresh, and so does a file dated in the future,
    // whose age is negative.
    return modified && ns::Date::now().timeIntervalSinceDate(*modified) <= expirationAge;
}

std::optional<ns::Bytes> CSURLCache::dataForURL(std::string_view url) const
{
    // An infinite age limit means no file is too old, so invalidated data is still returned.
    return dataForURLexpirestimestamp(url, std::numeric_limits<double>::infinity(), nullptr);
}

std::optional<ns::Bytes> CSURLCache::dataForURLexpirestimestamp(std::string_view url, double expirationAge,
                                                                ns::Date* timestamp) const
{
    return dataForKeyexpirestimestamp(keyForURL(url), expirationAge, timestamp);
}

std::optional<ns::Bytes> CSURLCache::dataForKeyexpirestimestamp(std::string_view key, double expirationAge,
                                                                ns::Date* timestamp) const
{
    const fs::path path = cachePathForKey(key);
    if (!regularFileExists(path)) return std::nullopt;
    const auto modified = files().modificationDateOfItemAtPath(path);
    if (!modified || ns::Date::now().timeIntervalSinceDate(*modified) > expirationAge) return std::nullopt;
    ns::Bytes data;
    if (ns::FileManager::readFile(path, data)) return std::nullopt;
    // The timestamp is written only on success; on the other paths the caller's value is left as
    // it was.
    if (timestamp) *timestamp = *modified;
    return data;
}

void CSURLCache::storeEtagforKey(std::string_view etag, std::string_view key)
{
    const fs::path path = etagCachePathForKey(key);
    if (path.empty()) return;
    const ns::Bytes data(etag.begin(), etag.end());
    (void)ns::FileManager::writeFileAtomically(path, data);
}

std::optional<std::string> CSURLCache::etagForKey(std::string_view key) const
{
    return loadEtagFromCacheWithKey(key);
}

// No age is checked here, so a validator stays readable after its data has been invalidated.
std::optional<std::string> CSURLCache::loadEtagFromCacheWithKey(std::string_view key) const
{
    const fs::path path = etagCachePathForKey(key);
    if (!regularFileExists(path)) return std::nullopt;
    ns::Bytes data;
    if (ns::FileManager::readFile(path, data)) return std::nullopt;
    return std::string(data.begin(), data.end());
}

void CSURLCache::removeKey(std::string_view key)
{
    const fs::path path = cachePathForKey(key);
    if (path.empty() || !files().fileExistsAtPath(path)) return;
    std::error_code ec;
    fs::remove(path, ec);
}

void CSURLCache::setModificationDate(const fs::path& path, ns::Date date) const
{
    const double seconds = date.timeIntervalSince1970();
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // access time unchanged
    // Rounding down keeps the nanoseconds non-negative, as utimensat requires, even before 1970:
    // 10.25 gives 10 s and 250000000 ns, and -1.5 gives -2 s and 500000000 ns.
    times[1].tv_sec = static_cast<time_t>(std::floor(seconds));
    times[1].tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
    // The link itself, never what it points at.
    (void)::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void CSURLCache::invalidateURL(std::string_view url)
{
    invalidateKey(keyForURL(url));
}

void CSURLCache::invalidateKey(std::string_view key)
{
    const fs::path path = cachePathForKey(key);
    if (!regularFileExists(path)) return;
    // The bytes stay on disk. With the default age of 86400 seconds, a lookup allowing 3600 now
    // misses, while dataForURL still finds the data.
    setModificationDate(path, ns::Date::now().dateByAddingTimeInterval(-invalidationAge_));
}

void CSURLCache::invalidateAll()
{
    if (cachePath_.empty()) return;
    // Taken once, so the whole walk gets the same date.
    const ns::Date date = ns::Date::now().dateByAddingTimeInterval(-invalidationAge_);
    // The walk lists links without following them.
    for (const std::string& relative : files().subpathsOfDirectoryAtPath(cachePath_)) {
        setModificationDate(cachePath_ / relative, date);
    }
}

// ---- Temporary entries ----------------------------------------------------------------------

std::string CSURLCache::createTemporaryURL()
{
    // fetch_add returns the value before the increment, so the first address in a process is
    // "temp:0" and no two threads get the same number.
    return "temp:" + std::to_string(gTemporaryCounter.fetch_add(1));
}

std::string CSURLCache::createUniqueTemporaryURL()
{
    std::string url = createTemporaryURL();
    // Addresses of an earlier launch may still have data files; skip those.
    while (!cachePath_.empty() && files().fileExistsAtPath(cachePathForURL(url))) url = createTemporaryURL();
    return url;
}

std::string CSURLCache::storeTemporaryData(const ns::Bytes& data)
{
    std::string url = createUniqueTemporaryURL();
    // The address is returned whether or not the write succeeded, so a caller who must know has to
    // ask hasDataForURL.
    storeDataforURL(data, url);
    return url;
}

std::string CSURLCache::storeTemporaryImagetoDisk(const gfx::Image& image, bool)
{
    std::string url = createUniqueTemporaryURL();
    // Forced, so the picture is held whatever its size and even when the memory cache is disabled.
    storeImageforURLforce(image, url, true);
    storeDataforURL(image.pngData(), url);
    return url;
}

std::string CSURLCache::storeTemporaryFile(std::string_view fileURL)
{
    if (!fileURL.starts_with(kFileScheme)) return {};
    const fs::path source(fileURL.substr(kFileScheme.size()));
    if (!source.is_absolute() || !files().fileExistsAtPath(source)) return {};
    std::string url = createUniqueTemporaryURL();
    const fs::path target = cachePathForURL(url);
    if (target.empty() || !files().moveItemAtPath(source, target)) return {};
    return url;
}

void CSURLCache::moveDataForURLtoURL(std::string_view oldURL, std::string_view newURL)
{
    if (auto it = images_.find(std::string(oldURL)); it != images_.end()) {
        // Copied out first, because forget() destroys the entry that owns the picture.
        const gfx::Image image = it->second.image;
        forget(it);
        storeImageforURLforce(image, newURL, true);
    }
    moveDataFromPathtoURL(cachePathForURL(oldURL), newURL);
}

void CSURLCache::moveDataFromPathtoURL(const fs::path& path, std::string_view newURL)
{
    if (path.empty() || !files().fileExistsAtPath(path)) return;
    const fs::path target = cachePathForURL(newURL);
    if (target.empty()) return;
    (void)files().moveItemAtPath(path, target);  // a failed move leaves the file where it was
}

std::string CSURLCache::moveDataFromPathToTemporaryURL(const fs::path& path)
{
    std::string url = createUniqueTemporaryURL();
    moveDataFromPathtoURL(path, url);
    // The new address comes back even when nothing was moved, unlike storeTemporaryFile, which
    // reports failure with an empty string.
    return url;
}
