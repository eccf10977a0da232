#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DatabaseMan/DBDriver/DBConnection.h"
#include "DatabaseMan/DBDriver/DBQueue.h"
#include "KMOObject/KMOMgtPub.h"
#include "MgtPubDB/MgtPubDB.h"
#include "MgtService/MGTHttpRespose.h"
#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "NetDriver/HttpService.h"
#include "PubArith/KArith.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/HttpClient.h"
#include "tests/support/TestSupport.h"
#include "tests/support/mgtsite/ManagementSite.h"

namespace mgttest {

// The built template of the management database: $KV_DB_TEMPLATE_DIR, else the build's.
inline std::filesystem::path templatePath()
{
    if (const char* env = std::getenv("KV_DB_TEMPLATE_DIR")) return std::filesystem::path(env) / "MGTPub.db";
    return std::filesystem::path(KV_DB_TEMPLATE_DIR) / "MGTPub.db";
}

inline const std::string kPassword = "secret";
inline const std::string kPasswordHash = KArith::ComputeSHA(kPassword);

// What one caller's block received.
struct Answer {
    int code = -1;
    std::shared_ptr<MGTHttpRespose> response;
    std::int32_t responseCode() const { return response ? response->code() : -1; }
    const ns::Value& out() const
    {
        static const ns::Value kNone;
        return response ? response->outParam() : kNone;
    }
};

// A management service of its own over a temporary Documents folder, a loopback management
// site that knows the account "alice", and helpers that pump the main queue while requests run.
class MgtServiceTest : public ::testing::Test {
protected:
    explicit MgtServiceTest(kvtest::ManagementSite::Options options = {}) : site_(options) {}

    void SetUp() override
    {
        dispatch::setMainThread();
        site_.addAccount({"alice", kPasswordHash, "alice@corp", "A0001", "Alice", 1700000000000});
        service_ = std::make_shared<MGTService>(documents(), templatePath());
    }

    void TearDown() override
    {
        // Nothing of this test may stay on the process-wide network queue.
        dispatch::runMainUntil([] { return HttpService().requestsCount() == 0; }, 20);
        dispatch::drainMain();
    }

    std::filesystem::path documents() const { return dir_.path() / "Documents"; }

    std::shared_ptr<MGTUser> makeUser(const std::string& loginName = "alice",
                                      std::optional<std::string> hash = kPasswordHash)
    {
        auto user = std::make_shared<MGTUser>();
        user->setServiceSite(site_.url("/"));
        user->setClient("pip");
        user->setLoginName(loginName);
        user->setPasswdHash(std::move(hash));
        return user;
    }

    // A block that appends what it gets to `into`.
    static MGTBlock recorder(std::shared_ptr<std::vector<Answer>> into)
    {
        return [into](int code, const std::shared_ptr<MGTHttpRespose>& response) { into->push_back({code, response}); };
    }

    // Pumps until `count` answers arrived (false on time-out).
    static bool waitFor(const std::shared_ptr<std::vector<Answer>>& answers, std::size_t count = 1)
    {
        return dispatch::runMainUntil([&] { return answers->size() >= count; }, 20);
    }

    // Logs `user` in and returns the login block's answer.
    Answer login(const std::shared_ptr<MGTUser>& user)
    {
        auto answers = std::make_shared<std::vector<Answer>>();
        service_->startLoginDelegateusingBlock(user, nullptr, recorder(answers));
        EXPECT_TRUE(waitFor(answers));
        return answers->empty() ? Answer{} : answers->front();
    }

    // Logs alice in and checks that it worked.
    void loginAlice()
    {
        const Answer answer = login(makeUser());
        ASSERT_EQ(answer.code, 0);
        ASSERT_EQ(service_->status(), MGTService::kLoggedIn);
    }

    // The requests the site saw at `path`.
    std::vector<kvtest::MgtSiteRequest> requestsTo(const std::string& path) const
    {
        std::vector<kvtest::MgtSiteRequest> out;
        for (auto& r : site_.requests())
            if (r.path == path) out.push_back(r);
        return out;
    }

    static std::string queryValue(const kvtest::MgtSiteRequest& request, const std::string& key)
    {
        const auto it = request.query.find(key);
        return it == request.query.end() ? std::string("<absent>") : it->second;
    }

    kvtest::TempDir dir_;
    kvtest::ManagementSite site_;
    std::shared_ptr<MGTService> service_;
};

}  // namespace mgttest
