/*
 * Finds resources under a root folder and parses property lists from them. The shared main bundle
 * sits in one slot behind one mutex: mainBundle() fills it on first use, setMainBundlePath() swaps
 * or empties it, and callers hold their own shared_ptr to what they were given. Lookups run from
 * infoDictionary() through plistNamed() to pathForResource(), and each step turns a failure into
 * an empty result.
 */
#include "platform/foundation/Bundle.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/foundation/PropertyList.h"

namespace fs = std::filesystem;

namespace ns {

namespace {

std::mutex& mainMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<const Bundle>& mainSlot()
{
    static std::shared_ptr<const Bundle> slot;
    return slot;
}

// The default main bundle folder; see the class comment for the order.
fs::path defaultMainBundlePath()
{
    // An empty variable counts as unset, while a non-empty one is used without a check that the
    // folder exists.
    if (const char* env = std::getenv("KV_RESOURCES_DIR"); env && *env) return env;
    std::error_code ec;
    fs::path besideExecutable;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // Normalised on the text alone: /opt/app/bin/client gives /opt/app/resources.
        besideExecutable = (exe.parent_path() / ".." / "resources").lexically_normal();
        if (fs::is_directory(besideExecutable, ec)) return besideExecutable;
    }
    const fs::path inCurrent = fs::current_path(ec) / "resources";
    if (!ec && fs::is_directory(inCurrent, ec)) return inCurrent;
    return besideExecutable.empty() ? fs::path("resources") : besideExecutable;
}

// A relative path that stays inside its base: not absolute, no "..", no NUL.
bool staysInside(std::string_view part)
{
    if (part.find('\0') != std::string_view::npos) return false;
    const fs::path p(part);
    if (p.is_absolute()) return false;
    // Whole components are compared, so "a..b" passes, while "a/../b" is refused even though it
    // would end up inside.
    for (const fs::path& component : p)
        if (component == "..") return false;
    return true;
}

}  // namespace

Bundle::Bundle(fs::path root) : root_(std::move(root)) {}

std::shared_ptr<const Bundle> Bundle::mainBundle()
{
    std::lock_guard lock(mainMutex());
    auto& slot = mainSlot();
    if (!slot) slot = std::make_shared<const Bundle>(defaultMainBundlePath());
    return slot;
}

void Bundle::setMainBundlePath(const fs::path& path)
{
    std::lock_guard lock(mainMutex());
    // Emptying the slot makes the next mainBundle() run the default lookup again, environment
    // variable included.
    if (path.empty())
        mainSlot().reset();
    else
        mainSlot() = std::make_shared<const Bundle>(path);
}

std::optional<fs::path> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                std::string_view subdirectory) const
{
    if (name.empty() || !staysInside(name) || !staysInside(type) || !staysInside(subdirectory)) return std::nullopt;
    // One leading dot is dropped, so "png" and ".png" both turn "icon" into "icon.png". The type
    // may not hold a slash, though name may.
    if (type.starts_with('.')) type.remove_prefix(1);
    if (type.find('/') != std::string_view::npos) return std::nullopt;

    std::string file(name);
    if (!type.empty()) {
        file += '.';
        file += type;
    }
    fs::path path = root_;
    if (!subdirectory.empty()) path /= fs::path(subdirectory);
    path /= fs::path(file);

    std::error_code ec;
    // With an error code, exists() reports a failed check as false instead of throwing, so an
    // unreadable folder looks like a missing file.
    if (!fs::exists(path, ec)) return std::nullopt;
    return path;
}

std::optional<Value> Bundle::plistNamed(std::string_view name) const
{
    auto path = pathForResource(name, name.ends_with(".plist") ? "" : "plist");
    if (!path) return std::nullopt;
    Value v;
    if (PropertyList::readFromFile(*path, v) != PropertyList::Status::Ok) return std::nullopt;
    return v;
}

Dictionary Bundle::infoDictionary() const
{
    const auto v = plistNamed("Kovalt");
    // A list that parses but has something other than a dictionary at its top also gives an empty
    // dictionary.
    return v && v->isDictionary() ? v->dictionary() : Dictionary();
}

}  // namespace ns
