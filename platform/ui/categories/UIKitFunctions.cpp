/*
 * Answers questions about the device, screen and language from the shared device, screen and
 * defaults objects. The orientation functions build on one another: screenBounds asks isLandscape,
 * which asks deviceOrientation, so a change to how unknown orientations are mapped reaches all
 * three.
 */
#include "platform/ui/categories/UIKitFunctions.h"

#include <unicode/errorcode.h>
#include <unicode/locid.h>

#include <utility>

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"

namespace UIKitFunctions {

bool isPhoneSupported() { return ui::Device::currentDevice().model() == "iPhone"; }

int deviceOrientation()
{
    const int o = static_cast<int>(ui::Device::currentDevice().orientation());
    return o == 0 ? 1 : o;
}

bool isLandscape()
{
    const int o = deviceOrientation();
    // Any other value, including the 1 substituted for unknown, counts as not landscape.
    return o == 3 || o == 4;
}

gfx::Rect screenBounds()
{
    gfx::Rect r = ui::Screen::mainScreen().fixedCoordinateBounds();
    // Exchanges the size and leaves the origin alone: 768 x 1024 becomes 1024 x 768.
    if (isLandscape()) std::swap(r.size.width, r.size.height);
    return r;
}

std::string currentLocale()
{
    std::string first;
    if (auto defaults = ns::UserDefaults::standardUserDefaults()) {
        const ns::Value languages = defaults->objectForKey("AppleLanguages");
        if (languages.isArray() && !languages.array().empty()) first = languages.array().front().stringValue();
    }
    if (first.empty()) return icu::Locale::getDefault().getName();
    // Language tags ("zh-Hans") and ICU identifiers ("zh_Hans") are both accepted.
    icu::ErrorCode status;
    icu::Locale locale = icu::Locale::forLanguageTag(first, status);
    // A failed, bogus or nameless result sends the text to ICU's more lenient canonicalisation.
    if (status.isFailure() || locale.isBogus() || std::string(locale.getName()).empty()) {
        locale = icu::Locale::createCanonical(first.c_str());
    }
    return locale.getName();
}

}  // namespace UIKitFunctions
