// kovalt-pad: the tablet client.
//
//   kovalt-pad [--data-dir DIR] [--resources DIR] [--headless [--snapshot FILE]]
//              [--page-helper FILE] [--web-pages] [--tour DIR] [--exit-when home|login]
//
// (the first options are the platform's: see platform/foundation/LaunchOptions.h)
// --tour DIR        logs the demo user in through the login screen's controls and writes a PNG
//                   per stop (login, spinner, home) into DIR; exits 0 once every stop is
//                   reached, else 3 naming the stop that was not (KV_TOUR_USER and
//                   KV_TOUR_PASSWORD choose another account)
// --exit-when home  exits 0 once the home screen shows, after drawing one frame of it, printing
//                   "home drawn: resident <bytes>" (its resident memory then)
// --exit-when login the same on the login screen
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/AppTour.h"
#include "app/ZKAppDelegate.h"
#include "platform/foundation/LaunchOptions.h"
#include "platform/ui/ApplicationMain.h"

namespace {

int usage()
{
    std::cerr << "usage: kovalt-pad [--data-dir DIR] [--resources DIR] [--headless [--snapshot FILE]]"
                 " [--page-helper FILE] [--web-pages] [--tour DIR] [--exit-when home|login]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    ns::LaunchOptions options = ns::LaunchOptions::parse(argc, argv);
    if (options.error) return usage();
    AppTourOptions tour;
    for (std::size_t i = 0; i < options.rest.size(); ++i) {
        const std::string& arg = options.rest[i];
        if (arg == "--tour" && i + 1 < options.rest.size()) {
            tour.folder = options.rest[++i];
        } else if (arg == "--exit-when" && i + 1 < options.rest.size() &&
                   (options.rest[i + 1] == "home" || options.rest[i + 1] == "login")) {
            (options.rest[++i] == "home" ? tour.exitWhenHome : tour.exitWhenLogin) = true;
        } else {
            return usage();
        }
    }
    options.apply();
    ZKAppDelegate::registerClass();
    installAppTour(tour);
    const int code = ui::runApplication(options, "ZKAppDelegate");
    // The service's threads (the login download, the engine's queues) run until the process
    // ends, as on the device: the process ends here without running the static destructors
    // under them.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}
