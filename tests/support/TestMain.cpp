#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

// Every test binary starts in a fixed zone so that local-time expectations hold anywhere;
// tests that need another zone set it for themselves.
int main(int argc, char** argv)
{
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
