#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "tests/support/DataRootGuard.h"
#include "tests/support/demo/ClientProcess.h"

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

// GoogleTest counts a failure reported while no test runs (an expectation checked on a worker
// thread after its test ended) against the whole program, yet its summary still reads PASSED:
// the binary exits with 1 and the cause is far up the output. Say it again at the end.
class FailuresOutsideTests : public testing::EmptyTestEventListener {
public:
    void OnTestProgramEnd(const testing::UnitTest& unit) override
    {
        const testing::TestResult& adHoc = unit.ad_hoc_test_result();
        if (!adHoc.Failed()) return;
        std::fprintf(stderr, "[  FAILED  ] failures reported outside any test:\n");
        for (int i = 0; i < adHoc.total_part_count(); ++i) {
            const testing::TestPartResult& part = adHoc.GetTestPartResult(i);
            if (!part.failed()) continue;
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                         part.message());
        }
    }
};

}  // namespace

// Every test binary starts in a fixed zone so that local-time expectations hold anywhere;
// tests that need another zone set it for themselves.
int main(int argc, char** argv)
{
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
    // No test plays on or records from the machine's sound device unless it asks for it: the
    // device differs from machine to machine (none at all on a build server), and the sound
    // library keeps per-thread state that is never freed on the threads that reach it.
    ::setenv("KV_AUDIO_BACKEND", "null", 0);
    kvtest::DataRootGuard& guard = kvtest::DataRootGuard::install();
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new DataRootCheck(guard));
    testing::UnitTest::GetInstance()->listeners().Append(new FailuresOutsideTests);
    kvdemo::sanitizerReportSink() = [](const std::string& report) { ADD_FAILURE() << report; };
    const int result = RUN_ALL_TESTS();
    // Says which way a failed run ended: a binary whose tests all passed can still fail here
    // (see FailuresOutsideTests), or later, in its exit handlers.
    if (result != 0) std::fprintf(stderr, "[  FAILED  ] the test program ends with %d\n", result);
    return result;
}
