#include "LogProcess/Log.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LogProcess/LogStruct.h"
#include "tests/support/TestSupport.h"

namespace {

// 2024-03-05 06:07:09.250 GMT, 14:07:09.250 in the tests' zone (Asia/Shanghai).
ns::Date fixedNow() { return ns::Date(1709618829.25); }

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class LogFile : public testing::Test {
protected:
    void SetUp() override { Log::setTimeSource(&fixedNow); }
    void TearDown() override
    {
        Log::UnInit();
        Log::setTimeSource(nullptr);
    }

    kvtest::TempDir dir_;
    std::filesystem::path path_ = dir_ / "log.txt";
};

TEST_F(LogFile, NewFileStartsWithCrLfThenHeaderAndBody)
{
    ASSERT_TRUE(Log::InitmoduleLogType(path_, std::nullopt));
    EXPECT_EQ(readAll(path_), "\r\n");

    Log::AddLogInfobufbufLensubModule(Log::kModuleEIMOperat, "<iq id='pip_1'/>", -1, Log::kSubMobileToServer);
    Log::AddLogInfobufbufLensubModule(Log::kModuleEIMOperat, "answer", 6, Log::kSubServerToMobile);
    EXPECT_EQ(readAll(path_),
              "\r\n"
              "[EIMOperat][MobileToServer]2024-03-05 14:07:09.250\r\n"
              "____<iq id='pip_1'/>\n\r\n"
              "[EIMOperat]ServerToMobile2024-03-05 14:07:09.250\r\n"
              "____answer\n\r\n");
}

TEST_F(LogFile, ReopeningAnExistingFileAppendsAfterItsLastEntry)
{
    std::ofstream(path_, std::ios::binary) << "\r\n[Control][General]earlier\r\n____old\n\r\n";
    ASSERT_TRUE(Log::InitmoduleLogType(path_, std::nullopt));
    ASSERT_TRUE(Log::InitmoduleLogType(path_, std::nullopt));  // a second start adds nothing either
    Log::AddLogInfobufbufLensubModule(Log::kModuleKovaltMain, "start", -1, 0);
    Log::AddLogInfobufbufLensubModule(Log::kModuleKovaltMain, "", -1, 0);  // empty: nothing
    EXPECT_EQ(readAll(path_),
              "\r\n[Control][General]earlier\r\n____old\n\r\n"
              "[KovaltMain][General]2024-03-05 14:07:09.250\r\n____start\n\r\n");
}

TEST(LogHeader, TagsFollowTheModuleTable)
{
    struct Case { int module, sub; std::string_view prefix; };
    // Only the first submodule tag of modules 8 and 9 is bracketed; files are read with that.
    const Case cases[] = {
        {8, 1, "[EIMOperat][MobileToServer]"}, {8, 2, "[EIMOperat]ServerToMobile"},
        {8, 3, "[EIMOperat]General"},          {9, 3, "[WebOperat][MobileToMGT]"},
        {9, 4, "[WebOperat]MGTToMobile"},      {9, 1, "[WebOperat]General"},
        {1, 2, "[LogProcess][General]"},       {6, 0, "[DatabaseMan][General]"},
        {16, 1, "[KovaltMain][General]"},      {42, 1, "[Unknown][General]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.module << "/" << c.sub);
        EXPECT_EQ(Log::headerLine(c.module, c.sub, fixedNow()),
                  std::string(c.prefix) + "2024-03-05 14:07:09.250\r\n");
    }
}

TEST_F(LogFile, ModuleFilterMatchesTwoDigitHexEntries)
{
    EXPECT_FALSE(Log::CheckModuleLog(8));  // no filter
    ASSERT_TRUE(Log::InitmoduleLogType(path_, "0x08,0x10"));
    EXPECT_TRUE(Log::CheckModuleLog(8));
    EXPECT_TRUE(Log::CheckModuleLog(16));
    EXPECT_FALSE(Log::CheckModuleLog(9));
    EXPECT_FALSE(Log::CheckModuleLog(1));
    Log::UnInit();
    EXPECT_FALSE(Log::CheckModuleLog(8));
}

TEST_F(LogFile, FailuresAreReportedNotPassedOffAsWritten)
{
    EXPECT_FALSE(Log::InitmoduleLogType(dir_ / "missing-folder" / "log.txt", std::nullopt));
    ASSERT_TRUE(Log::InitmoduleLogType(path_, std::nullopt));
    EXPECT_FALSE(Log::SaveLogToFile(nullptr));

    auto info = std::make_shared<Log_SLogInfo>();
    info->setlogBuf("____x\n");
    EXPECT_TRUE(Log::SaveLogToFile(info));
    std::filesystem::remove(path_);
    EXPECT_FALSE(Log::SaveLogToFile(info));  // the file went away: not recreated, not "written"
    EXPECT_FALSE(std::filesystem::exists(path_));
}

std::string entryText(int thread, int index)
{
    // Long texts make a split write likely if an entry were written in pieces.
    return "t" + std::to_string(thread) + "-" + std::to_string(index) + " " +
           std::string(3000 + thread * 100, static_cast<char>('a' + thread));
}

// Writers on several threads: every header must be followed directly by its own body.
TEST_F(LogFile, ConcurrentWritersNeverInterleaveAnEntry)
{
    ASSERT_TRUE(Log::InitmoduleLogType(path_, std::nullopt));
    constexpr int kThreads = 8;
    constexpr int kEntries = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEntries; ++i)
                Log::AddLogInfobufbufLensubModule(Log::kModuleEIMOperat, entryText(t, i), -1, 1 + t % 2);
        });
    }
    for (auto& th : threads) th.join();

    const std::string content = readAll(path_);
    ASSERT_EQ(content.substr(0, 2), "\r\n");
    const std::regex header(R"(\[EIMOperat\](\[MobileToServer\]|ServerToMobile)\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");
    std::vector<int> next(kThreads, 0);
    std::size_t pos = 2;
    int total = 0;
    while (pos < content.size()) {
        SCOPED_TRACE(testing::Message() << "entry at byte " << pos);
        const auto headerEnd = content.find("\r\n", pos);
        ASSERT_NE(headerEnd, std::string::npos);
        std::smatch m;
        const std::string headerText = content.substr(pos, headerEnd - pos);
        ASSERT_TRUE(std::regex_match(headerText, m, header)) << headerText.substr(0, 80);
        const auto bodyEnd = content.find("\n\r\n", headerEnd + 2);
        ASSERT_NE(bodyEnd, std::string::npos);
        const std::string body = content.substr(headerEnd + 2, bodyEnd - headerEnd - 2);
        ASSERT_EQ(body.substr(0, 5), "____t");
        const int t = std::stoi(body.substr(5));
        ASSERT_TRUE(t >= 0 && t < kThreads);
        const int i = next[t]++;
        ASSERT_EQ(body, "____" + entryText(t, i));
        ASSERT_EQ(m[1] == "[MobileToServer]", t % 2 == 0);
        pos = bodyEnd + 3;
        ++total;
    }
    EXPECT_EQ(total, kThreads * kEntries);
}

}  // namespace
