/*
 * Builds the store links as text; the review link extends the page link, so the empty-identifier
 * check and the percent-escaping sit in one function and hold for both.
 */
#include "CommonKits/Additions/AppLinks.h"

#include "CommonKits/Additions/NSStringAdditions.h"

namespace AppLinks {

std::optional<std::string> appStoreURLforApplicationIdentifier(std::string_view identifier)
{
    if (identifier.empty()) return std::nullopt;
    return std::string(kAppStoreBaseURL) + "/app/id" + NSStringAdditions::stringByEscapingURLComponent(identifier);
}

std::optional<std::string> appStoreReviewURLForApplicationIdentifier(std::string_view identifier)
{
    auto page = appStoreURLforApplicationIdentifier(identifier);
    if (page) page->append("?action=write-review");
    return page;
}

}  // namespace AppLinks
