#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "tests/support/DataRootGuard.h"

namespace {

// Fails the test that touched a data root no test may touch (the default one, or the user's
// real one): every test works in a temporary data root of its own.
class DataRootCheck : public testing::EmptyTestEventListener {
public:
    explicit DataRootCheck(kvtest::DataRootGuard& guard) : guard_(guard) {}
    void OnTestEnd(const testing::TestInfo&) override
    {
        if (const std::string complaint = guard_.check(); !complaint.empty()) ADD_FAILURE() << complaint;
    }

private:
    kvtest::DataRootGuard& guard_;
};

}  // namespace

// Every test binary starts in a fixed zone so that local-time expectations hold anywhere;
// tests that need another zone set it for themselves.
int main(int argc, char** argv)
{
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
    kvtest::DataRootGuard& guard = kvtest::DataRootGuard::install();
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new DataRootCheck(guard));
    return RUN_ALL_TESTS();
}
