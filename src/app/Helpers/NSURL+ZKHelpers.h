#pragma once

#include <string>
#include <string_view>

// Addresses of the application's page in the platform's application store. No screen opens them
// yet. The identifier is percent-escaped for its place. Any thread.
namespace NSURLZKHelpers {

// "http://itunes.apple.com/us/app/id<identifier>?mt=8".
std::string appStoreURLforApplicationIdentifier(std::string_view identifier);
// The store application's review page of the application:
// "itms-apps://itunes.apple.com/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=<identifier>".
std::string appStoreReviewURLForApplicationIdentifier(std::string_view identifier);

}  // namespace NSURLZKHelpers
