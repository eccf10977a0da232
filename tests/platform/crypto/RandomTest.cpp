#include "platform/crypto/Random.h"

#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(RandomBytes, ReturnsExactlyTheLengthAskedForAndFreshBytesEachCall)
{
    EXPECT_TRUE(crypto::randomBytes(0).empty());
    for (const std::size_t length : {1u, 16u, 4097u}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(crypto::randomBytes(length).size(), length);
    }
    // Two 32-byte draws agree only if the generator is broken (or was never called).
    EXPECT_NE(crypto::randomBytes(32), crypto::randomBytes(32));
    EXPECT_NE(crypto::randomBytes(32), std::vector<std::uint8_t>(32, 0));
}

TEST(UuidString, IsUpperCaseVersion4TextAndUnique)
{
    // Version nibble 4, variant nibble 8, 9, A or B, upper-case hex only.
    static const std::regex kForm("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    constexpr int kCount = 5000;
    std::set<std::string> seen;
    for (int i = 0; i < kCount; ++i) {
        const std::string uuid = crypto::uuidString();
        ASSERT_TRUE(std::regex_match(uuid, kForm)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kCount));
}

}  // namespace
