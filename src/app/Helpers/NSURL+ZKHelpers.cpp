/*
 * Formats the two store addresses around one shared host. The identifier passes through
 * KArith::escapedURLString first, because it lands in the path of one address and in the query of
 * the other.
 */
#include "app/Helpers/NSURL+ZKHelpers.h"

#include <fmt/format.h>

#include "PubArith/KArith.h"

namespace NSURLZKHelpers {

namespace {

constexpr std::string_view kStoreHost = "itunes.apple.com";

}  // namespace

std::string appStoreURLforApplicationIdentifier(std::string_view identifier)
{
    return fmt::format("http://{}/us/app/id{}?mt=8", kStoreHost, KArith::escapedURLString(identifier));
}

std::string appStoreReviewURLForApplicationIdentifier(std::string_view identifier)
{
    return fmt::format("itms-apps://{}/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id={}",
                       kStoreHost, KArith::escapedURLString(identifier));
}

}  // namespace NSURLZKHelpers
