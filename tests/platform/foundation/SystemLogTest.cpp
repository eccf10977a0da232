/*
 * Checks the form of logged lines, the filter by minimum level, and that lines stay whole when
 * several threads log at once. The log is one shared object, so the fixture installs a sink that
 * fills captured_ and restores the former sink and level after each test. The two thread tests
 * replace that sink again, one with a plain string and one with the default output to stderr,
 * redirected to a file. Both sort what arrived before comparing it with expectedLines, because the
 * order between threads is not fixed.
 */
#include "platform/foundation/SystemLog.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

// Counts how often it is formatted, to show that filtered messages cost no formatting.
struct CountedArgument {
    // A pointer lets the count reach the test's own variable, although the formatter receives the
    // argument by const reference.
    int* formats;
};

}  // namespace

// The anonymous namespace is closed around this because a template of fmt cannot be specialized
// inside it. The base class supplies the parsing of the format spec, and the definition must come
// before the first log call that uses the type.
template <>
struct fmt::formatter<CountedArgument> : fmt::formatter<std::string_view> {
    auto format(const CountedArgument& argument, fmt::format_context& context) const
    {
        ++*argument.formats;
        return fmt::formatter<std::string_view>::format("counted", context);
    }
};

namespace {

struct Captured {
    ns::LogLevel level;
    // An owned copy, since the sink is handed a string_view that need not outlive the call.
    std::string line;
};

// Points the shared log at a capturing sink and puts sink and level back afterwards.
class SystemLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousLevel_ = log().minimumLevel();
        // The lambda holds this, so it must not stay installed once the fixture is gone. setSink
        // returns the sink it replaces, which TearDown moves back.
        previousSink_ = log().setSink([this](ns::LogLevel level, std::string_view line) {
            captured_.push_back({level, std::string(line)});
        });
    }

    void TearDown() override
    {
        log().setSink(std::move(previousSink_));
        log().setMinimumLevel(previousLevel_);
    }

    static ns::SystemLog& log() { return ns::SystemLog::shared(); }

    // Filled without a lock, so it suits tests that log from the test thread alone; the thread
    // tests install other output first.
    std::vector<Captured> captured_;

private:
    ns::LogLevel previousLevel_ = ns::LogLevel::Info;
    ns::SystemLog::Sink previousSink_;
};

// Every line a set of threads would log, sorted, for comparing with what arrived.
std::vector<std::string> expectedLines(int threads, int perThread, const std::string& padding)
{
    std::vector<std::string> lines;
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < perThread; ++i) {
            // This text has to match the format string in logFromThreads, with the "[warning] "
            // prefix that the log adds.
            lines.push_back(fmt::format("[warning] thread {} message {} {}", t, i, padding));
        }
    }
    // The order is by characters and not by number, so message 10 comes before message 2. The
    // received lines are sorted the same way.
    std::sort(lines.begin(), lines.end());
    return lines;
}

void logFromThreads(int threads, int perThread, const std::string& padding)
{
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is copied because the loop goes on changing it. padding can be held by reference
        // because the threads are joined before the function returns.
        workers.emplace_back([t, perThread, &padding] {
            for (int i = 0; i < perThread; ++i) {
                ns::logWarning("thread {} message {} {}", t, i, padding);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
}

TEST_F(SystemLogTest, SinkReceivesOneFormattedLinePerMessage)
{
    log().setMinimumLevel(ns::LogLevel::Debug);
    ns::logDebug("queue {} drained", "db");
    ns::logInfo("login finished, code {}", 0);
    ns::logWarning("retry {} of {}", 2, 3);
    ns::logError("write failed: {:#x}", 255);
    ns::logInfo("peer said \"a\nb\r\x01\"");  // control characters must not split the line

    const std::vector<std::pair<ns::LogLevel, std::string>> expected = {
        {ns::LogLevel::Debug, "[debug] queue db drained"},
        {ns::LogLevel::Info, "[info] login finished, code 0"},
        {ns::LogLevel::Warning, "[warning] retry 2 of 3"},
        {ns::LogLevel::Error, "[error] write failed: 0xff"},
        {ns::LogLevel::Info, "[info] peer said \"a\\nb\\r\\x01\""},
    };
    // An ASSERT, because the loop below would index past the end of captured_ if lines were
    // missing.
    ASSERT_EQ(captured_.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(captured_[i].level, expected[i].first);
        EXPECT_EQ(captured_[i].line, expected[i].second);
    }
}

TEST_F(SystemLogTest, MessagesBelowTheMinimumLevelAreDroppedUnformatted)
{
    int formats = 0;
    log().setMinimumLevel(ns::LogLevel::Warning);
    ns::logDebug("{}", CountedArgument{&formats});
    ns::logInfo("{}", CountedArgument{&formats});
    log().write(ns::LogLevel::Info, "plain info");
    ns::logWarning("{}", CountedArgument{&formats});
    ns::logError("{}", CountedArgument{&formats});

    // Of the four calls that carry the counter, only the warning and the error pass the filter. A
    // count of 4 would mean that dropped messages were still formatted.
    EXPECT_EQ(formats, 2);
    ASSERT_EQ(captured_.size(), 2u);
    EXPECT_EQ(captured_[0].line, "[warning] counted");
    EXPECT_EQ(captured_[1].line, "[error] counted");

    log().setMinimumLevel(ns::LogLevel::Debug);
    log().write(ns::LogLevel::Debug, "now visible");
    ASSERT_EQ(captured_.size(), 3u);
    EXPECT_EQ(captured_[2].line, "[debug] now visible");
}

TEST_F(SystemLogTest, LinesFromManyThreadsReachTheSinkWhole)
{
    // The sink appends byte by byte without a lock of its own: two sink calls at once would
    // interleave characters (and race under the sanitizers).
    std::string received;
    log().setSink([&received](ns::LogLevel, std::string_view line) {
        for (const char c : line) {
            received.push_back(c);
        }
        received.push_back('\n');
    });
    const std::string padding(120, 'x');
    logFromThreads(8, 200, padding);

    std::vector<std::string> lines;
    std::istringstream in(received);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, expectedLines(8, 200, padding));
}

TEST_F(SystemLogTest, LinesFromManyThreadsReachStderrWhole)
{
    kvtest::TempDir dir;
    const auto capture = dir / "stderr.txt";
    log().setSink({});  // back to stderr

    // Text still buffered must go to the old stderr before the descriptor is switched, or it would
    // land in the capture file.
    std::fflush(stderr);
    const int savedStderr = ::dup(STDERR_FILENO);
    ASSERT_GE(savedStderr, 0);
    const int fileFd = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fileFd, 0);
    // After dup2, descriptor 2 refers to the opened file on its own, so fileFd can be closed while
    // logging goes on.
    ASSERT_GE(::dup2(fileFd, STDERR_FILENO), 0);
    ::close(fileFd);

    const std::string padding(3000, 'y');  // longer than a pipe's atomic write
    // No ASSERT may stand between the redirection and its undoing: an early return would leave
    // stderr pointing at the file for later tests.
    logFromThreads(6, 50, padding);

    std::fflush(stderr);
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);

    std::ifstream in(capture);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, expectedLines(6, 50, padding));
}

}  // namespace
