#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace ui {

// The page helper's (kovalt-webpage) folder of its own, which it gives WebKit as the runtime
// folder (XDG_RUNTIME_DIR): WebKit leaves a folder there for every page process it starts in its
// sandbox (.flatpak/webkit-<pid>-<n>, with bwrapinfo.json) and never removes them. The helper
// removes its folder when it ends; a helper that was killed leaves one, which the next sweep
// removes (the client sweeps once it has reaped a helper, and each helper when it starts).
// Without a toolkit: compiled into the helper and into the client.

// Where the helpers' folders are made: the user's runtime folder (XDG_RUNTIME_DIR, when set to
// an absolute path of a folder), else the temporary folder (TMPDIR, else /tmp).
std::filesystem::path pageHelperFolderBase();

// Makes the folder of the helper process `pid` in `base`: kovalt-webpage-<pid>-XXXXXX, readable
// by the user only. Empty when it cannot be made.
std::filesystem::path makePageHelperFolder(const std::filesystem::path& base, pid_t pid);

// Whether `name` is a helper's folder's name; its process in *pid.
bool isPageHelperFolderName(const std::string& name, pid_t* pid = nullptr);

// Removes the helper folders in `base` that belong to this user and whose process has ended
// (symbolic links inside are removed, never followed). A helper that sweeps as it starts passes
// its own process number as `startingHelper`: a folder bearing that number was left by an earlier
// process that had the number (process numbers come round again), as the helper has not made its
// own yet. Returns how many of those could not be removed (a page process of a killed helper may
// still be writing there for a moment).
std::size_t removeEndedPageHelperFolders(const std::filesystem::path& base, pid_t startingHelper = 0);

}  // namespace ui
