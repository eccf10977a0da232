#pragma once

#include <filesystem>
#include <optional>

// What kovalt-pad does by itself after start-up, for the scripts and the end-to-end tests.
struct AppTourOptions {
    // Log in through the login screen's controls and write a PNG per stop into this folder.
    std::optional<std::filesystem::path> folder;
    // Exit 0 once the home screen (or, with exitWhenLogin, the login screen) shows, after
    // drawing one frame of it and printing "<screen> drawn: resident <bytes>" (the process's
    // resident memory at that frame) on the standard output.
    bool exitWhenHome = false;
    bool exitWhenLogin = false;
};

// Schedules the tour on the main queue (nothing when no option is set). The tour ends the
// application with 0 once done, or with 3 naming the stop it did not reach in time.
void installAppTour(const AppTourOptions& options);
