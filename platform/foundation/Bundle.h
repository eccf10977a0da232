#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/foundation/Value.h"

namespace ns {

// A folder of read-only resources: the application bundle is the `resources/` folder.
//
// The main bundle's folder is, in order: the path given to setMainBundlePath() (the client's
// --resources option), else $KV_RESOURCES_DIR, else "<folder of the executable>/../resources"
// when that folder exists, else "resources" under the current folder when that exists, else the
// executable-relative path anyway (lookups then find nothing). There is no compiled-in path.
//
// A Bundle is immutable once made; the shared main bundle is replaced, never changed, so a
// pointer obtained earlier stays valid and consistent. Safe on any thread.
class Bundle {
public:
    explicit Bundle(std::filesystem::path root);

    // The application bundle, resolved on first use as described above.
    static std::shared_ptr<const Bundle> mainBundle();

    // Points the main bundle at `path` from now on; an empty path returns to the default lookup.
    static void setMainBundlePath(const std::filesystem::path& path);

    // The bundle's folder.
    const std::filesystem::path& resourcePath() const { return root_; }

    // The path of an existing file or folder "<name>.<type>" in the bundle or in `subdirectory`
    // of it (type may be empty when `name` carries the extension, and may start with a dot).
    // Empty when it does not exist, or when name, type or subdirectory would leave the bundle
    // (absolute, or with a ".." component).
    std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type,
                                                         std::string_view subdirectory = {}) const;

    // The property list "<name>" or "<name>.plist" at the bundle's top, parsed; empty when
    // missing or malformed.
    std::optional<Value> plistNamed(std::string_view name) const;

    // Kovalt.plist, the application's configuration dictionary; an empty dictionary when absent.
    Dictionary infoDictionary() const;

private:
    std::filesystem::path root_;
};

}  // namespace ns
