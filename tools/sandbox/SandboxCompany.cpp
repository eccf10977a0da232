/*
 * Builds the user list in the constructor, then registers each user with both IM servers and the
 * management site. Those peers are valid only after Sandbox::start(), so construct this
 * afterwards.
 */
#include "tools/sandbox/SandboxCompany.h"

#include "tests/support/imserver/ImHttpServer.h"
#include "tests/support/imserver/ImServer.h"
#include "tests/support/mgtsite/ManagementSite.h"
#include "tools/sandbox/Sandbox.h"

namespace {

constexpr const char* kCompanyDomain = "sandbox";
constexpr const char* kDemoPassword = "kovalt-demo";

}  // namespace

SandboxCompany::SandboxCompany(Sandbox& sandbox)
{
    // Zero or less falls back to the default, so users_ is never empty and demoLogin() can take
    // its front.
    const int count = sandbox.options().users > 0 ? sandbox.options().users : kDefaultUsers;
    users_.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i) {
        const std::string login = i == 1 ? "demo" : "user" + std::to_string(i);
        // User 1 becomes demo@sandbox with account A1001, user 2 user2@sandbox with A1002.
        users_.push_back({{login, kDemoPassword},
                          login + "@" + kCompanyDomain,
                          "A" + std::to_string(1000 + i),
                          i == 1 ? "Demo User" : "User " + std::to_string(i)});
    }
    for (const User& user : users_) {
        const kvtest::ImAccount account{user.login.name, user.login.password, user.jid, user.account, "pad"};
        sandbox.imTcp().addAccount(account);
        sandbox.imHttp().addAccount(account);
        // The management site gets the password's SHA-1 in hex, the IM servers the plain password.
        sandbox.managementSite().addAccount(
            {user.login.name, kvtest::ImServer::sha1Hex(user.login.password), user.jid, user.account, user.name});
    }
}
