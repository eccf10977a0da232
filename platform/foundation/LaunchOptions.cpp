/*
 * Reads the command line in one pass into a plain struct, then hands its two folder settings to
 * FileManager and Bundle. Parsing changes no global state, so a caller can check `error` before
 * apply() puts the folders into effect.
 */
#include "platform/foundation/LaunchOptions.h"

#include <string_view>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"

namespace ns {

LaunchOptions LaunchOptions::parse(int argc, const char* const* argv)
{
    LaunchOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i] != nullptr ? argv[i] : "";
        // Consumes the next argument by advancing the loop's own `i`, whatever that argument looks
        // like: "--data-dir --headless" gives the folder "--headless" and leaves `headless` false.
        auto value = [&]() -> std::optional<std::filesystem::path> {
            if (i + 1 >= argc || argv[i + 1] == nullptr) {
                options.error = std::string(arg);
                return std::nullopt;
            }
            return std::filesystem::path(argv[++i]);
        };
        if (arg == "--data-dir") {
            options.dataDir = value();
        } else if (arg == "--resources") {
            options.resourcesDir = value();
        } else if (arg == "--snapshot") {
            options.snapshot = value();
        } else if (arg == "--page-helper") {
            options.pageHelper = value();
        } else if (arg == "--web-pages") {
            options.webPages = true;
        } else if (arg == "--headless") {
            options.headless = true;
        } else {
            options.rest.emplace_back(arg);
        }
    }
    return options;
}

void LaunchOptions::apply() const
{
    // An option that was not given leaves the current setting as it is.
    if (dataDir) FileManager::defaultManager().setDataRoot(*dataDir);
    if (resourcesDir) Bundle::setMainBundlePath(*resourcesDir);
}

}  // namespace ns
