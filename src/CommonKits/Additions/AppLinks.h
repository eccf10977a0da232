#pragma once

#include <optional>
#include <string>
#include <string_view>

// Addresses of the application's pages in the platform's application store. Any thread.
namespace AppLinks {

// The store's web address; every link is built on it.
inline constexpr std::string_view kAppStoreBaseURL = "https://apps.apple.com";

// "<base>/app/id<identifier>": the application's page. The identifier is percent-escaped, so
// it cannot change the address's structure. nullopt for an empty identifier.
std::optional<std::string> appStoreURLforApplicationIdentifier(std::string_view identifier);

// "<base>/app/id<identifier>?action=write-review": the page for writing a review. nullopt for
// an empty identifier.
std::optional<std::string> appStoreReviewURLForApplicationIdentifier(std::string_view identifier);

}  // namespace AppLinks
