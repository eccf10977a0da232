#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ns {

// The options of the client's command line that the platform layer acts on:
//   --data-dir DIR      the data root (Documents, Caches, tmp, the keychain, user defaults);
//                       default $XDG_DATA_HOME/kovalt (see FileManager)
//   --resources DIR     the application bundle; default as Bundle::mainBundle finds it
//   --headless          render without a window
//   --snapshot FILE     write the screen after start-up to FILE (PNG); with a window, what the
//                       window shows, and the application then ends
//   --page-helper FILE  the web-page helper program; default kovalt-webpage in the running
//                       program's folder
//   --web-pages         web views show real pages through the helper headless too (it needs an
//                       X display: $DISPLAY, e.g. under xvfb-run); with a window they always do
// Anything else is kept, in order, in `rest` for the application.
struct LaunchOptions {
    std::optional<std::filesystem::path> dataDir;
    std::optional<std::filesystem::path> resourcesDir;
    bool headless = false;
    std::optional<std::filesystem::path> snapshot;
    std::optional<std::filesystem::path> pageHelper;
    bool webPages = false;
    std::vector<std::string> rest;
    // Set when an option lacks its value (e.g. "--data-dir" last); names the option.
    std::optional<std::string> error;

    static LaunchOptions parse(int argc, const char* const* argv);

    // Points FileManager's data root and the main bundle at the chosen folders (those given).
    void apply() const;
};

}  // namespace ns
