#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kvtest {

// Keeps the tests off the user's own data root. Every test binary installs one (TestMain): it
// points $XDG_DATA_HOME, from which the default data root is resolved, at a throw-away folder
// of its own (inherited by the programs the tests start), so that code that falls back to the
// default root writes there and not into the user's files. After each test, check() says what
// went wrong: something was written below the stand-in default root (a test that set no data
// root of its own). The stand-in is emptied again, so
// the complaint names the test that wrote, not the ones after it.
class DataRootGuard {
public:
    // `realRoot`: the data root the process would use without the guard; `standIn`: the folder
    // $XDG_DATA_HOME now names (made, and removed with the guard).
    DataRootGuard(std::filesystem::path realRoot, std::filesystem::path standIn);
    ~DataRootGuard();
    DataRootGuard(const DataRootGuard&) = delete;
    DataRootGuard& operator=(const DataRootGuard&) = delete;

    // The guard of a test binary: the real default root as the environment names it now, and a
    // new folder under the system temp dir, put into $XDG_DATA_HOME.
    static DataRootGuard& install();

    // What the last test did to a data root it must not touch ("" when nothing): the paths
    // written below the stand-in's "kovalt" folder.
    std::string check();

    // The default data root the tests now resolve (standIn/kovalt).
    std::filesystem::path defaultRoot() const { return standIn_ / "kovalt"; }
    const std::filesystem::path& realRoot() const { return realRoot_; }

private:
    std::filesystem::path realRoot_;
    std::filesystem::path standIn_;
};

}  // namespace kvtest
