#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/Image.h"
#include "platform/ui/MemoryWarningObserver.h"

// Pictures held in memory under their address, and raw data and validators on disk under the
// MD5 digest of the address, in <caches>/<name>/ and <caches>/<name>/etag/.
//
// Addresses: "bundle://<path>" is a file below the application bundle, "documents://<path>"
// one below the Documents folder, "temp:<n>" a temporary address the cache makes. Memory is
// bounded by pixels: a picture of 240000 pixels or more is held only when forced, and a
// non-zero maxPixelCount evicts the oldest pictures first.
//
// Names from outside are contained: a cache name and a key must each be one safe path
// component, and the path of a "bundle://" or "documents://" address must stay inside its
// folder (relative, no ".."). Anything else reads, writes and deletes nothing: the cache
// answers as if no file were there. File-system errors are ignored (a failed write leaves no
// entry). Main thread only; nothing here takes a lock except the registry of named caches.
class CSURLCache : public ns::Object {
public:
    // The name of the default and shared cache's folder.
    static constexpr std::string_view kDefaultName = "CSURLCache";
    // Pictures of this many pixels or more are held only when forced.
    static constexpr std::uint32_t kLargeImagePixels = 240000;

    // A cache of the default name.
    CSURLCache();
    // A cache named `name`: its folder is <caches>/<name>, created when missing. An unsafe name
    // gives a cache without a disk side.
    explicit CSURLCache(std::string_view name);

    const char* className() const override { return "CSURLCache"; }

    // The cache of that name from a process-wide registry, made on first request. Any thread.
    static std::shared_ptr<CSURLCache> cacheWithName(std::string_view name);
    // The process-wide shared cache (not in the registry), made on first use.
    static std::shared_ptr<CSURLCache> sharedCache();
    static void setSharedCache(std::shared_ptr<CSURLCache> cache);

    // <caches>/<name>, created (with its "etag" sub-folder) when missing; empty for an unsafe name.
    static std::filesystem::path cachePathWithName(std::string_view name);
    // True when something exists at the path, else whether the folder could be made.
    static bool createPathIfNecessary(const std::filesystem::path& path);
    // The address of the double-resolution picture: "@2x" before the extension.
    static std::string doubleImageURLPath(std::string_view url);

    // Keys and paths. An empty path means "no file" (unsafe key or no disk side).
    static std::string keyForURL(std::string_view url);
    std::filesystem::path cachePathForKey(std::string_view key) const;
    std::filesystem::path cachePathForURL(std::string_view url) const;
    std::filesystem::path etagCachePath() const;
    std::filesystem::path etagCachePathForKey(std::string_view key) const;

    // --- Pictures
    gfx::Image imageForURL(std::string_view url);
    gfx::Image imageForURLfromDisk(std::string_view url, bool fromDisk);
    bool hasImageForURLfromDisk(std::string_view url, bool fromDisk) const;
    void storeImageforURL(const gfx::Image& image, std::string_view url);
    void storeImageforURLforce(const gfx::Image& image, std::string_view url, bool force);
    void expireImagesFromMemory();
    void removeURLfromDisk(std::string_view url, bool fromDisk);
    void removeAll(bool fromDisk);
    void didReceiveMemoryWarning();

    // --- Data on disk
    void storeDataforURL(const ns::Bytes& data, std::string_view url);
    void storeDataforKey(const ns::Bytes& data, std::string_view key);
    bool hasDataForURL(std::string_view url) const;
    bool hasDataForKeyexpires(std::string_view key, double expirationAge) const;
    std::optional<ns::Bytes> dataForURL(std::string_view url) const;
    std::optional<ns::Bytes> dataForURLexpirestimestamp(std::string_view url, double expirationAge,
                                                        ns::Date* timestamp) const;
    std::optional<ns::Bytes> dataForKeyexpirestimestamp(std::string_view key, double expirationAge,
                                                        ns::Date* timestamp) const;
    void storeEtagforKey(std::string_view etag, std::string_view key);
    std::optional<std::string> etagForKey(std::string_view key) const;
    std::optional<std::string> loadEtagFromCacheWithKey(std::string_view key) const;
    void removeKey(std::string_view key);
    void invalidateURL(std::string_view url);
    void invalidateKey(std::string_view key);
    // Makes every file and folder below the cache folder look invalidationAge old (symbolic
    // links are not followed).
    void invalidateAll();

    // --- Temporary entries
    std::string createTemporaryURL();
    std::string createUniqueTemporaryURL();
    std::string storeTemporaryData(const ns::Bytes& data);
    std::string storeTemporaryImagetoDisk(const gfx::Image& image, bool toDisk);
    // Moves the file of a "file://" address into the cache under a new temporary address;
    // empty when the address is not a file address, the file is missing or the move fails.
    std::string storeTemporaryFile(std::string_view fileURL);
    void moveDataForURLtoURL(std::string_view oldURL, std::string_view newURL);
    void moveDataFromPathtoURL(const std::filesystem::path& path, std::string_view newURL);
    std::string moveDataFromPathToTemporaryURL(const std::filesystem::path& path);

    void logMemoryUsage() const {}

    // --- Fields
    const std::string& name() const { return name_; }
    const std::filesystem::path& cachePath() const { return cachePath_; }
    void setCachePath(std::filesystem::path path) { cachePath_ = std::move(path); }
    std::uint32_t totalPixelCount() const { return totalPixelCount_; }
    std::uint32_t maxPixelCount() const { return maxPixelCount_; }
    void setMaxPixelCount(std::uint32_t count) { maxPixelCount_ = count; }
    double invalidationAge() const { return invalidationAge_; }
    void setInvalidationAge(double age) { invalidationAge_ = age; }
    bool disableDiskCache() const { return disableDiskCache_; }
    void setDisableDiskCache(bool disable) { disableDiskCache_ = disable; }
    bool disableImageCache() const { return disableImageCache_; }
    void setDisableImageCache(bool disable) { disableImageCache_ = disable; }
    // The held addresses, oldest first (for tests and diagnostics).
    std::list<std::string> imageSortedList() const { return order_; }

    // The file of a "bundle://" or "documents://" address; empty for any other address and
    // for a path that would leave its folder.
    static std::filesystem::path filePathForURL(std::string_view url);

private:
    struct Held {
        gfx::Image image;
        std::uint32_t pixels = 0;
        std::list<std::string>::iterator position;
    };

    void forget(std::unordered_map<std::string, Held>::iterator it);
    void setModificationDate(const std::filesystem::path& path, ns::Date date) const;

    std::string name_;
    std::filesystem::path cachePath_;
    std::unordered_map<std::string, Held> images_;
    std::list<std::string> order_;  // oldest first
    std::uint32_t totalPixelCount_ = 0;
    std::uint32_t maxPixelCount_ = 0;
    double invalidationAge_ = 86400;
    bool disableDiskCache_ = false;
    bool disableImageCache_ = false;
    ui::MemoryWarningObserver memoryWarnings_{[this] { didReceiveMemoryWarning(); }};  // last: ends first
};
