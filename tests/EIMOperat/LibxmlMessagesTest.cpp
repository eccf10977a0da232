// libxml2's own messages (its generic error channel, which writes to the standard error stream
// unless routed): a document whose declared encoding cannot convert its bytes makes libxml2 write
// several lines there. The readers route them into the system log, one line per parse, on every
// thread that parses; the XML stream reader refuses such a stream before libxml2 reads it.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "EIMOperat/ParseOrgDeptData.h"
#include "XmlParser/XmlParser.h"
#include "platform/foundation/SystemLog.h"
#include "tests/support/LogCapture.h"

namespace {

// An organisation document that declares ISO-2022-JP (7-bit) and holds UTF-8 letters in a name:
// libxml2 cannot convert them ("input conversion failed due to input error, bytes 0xC3 0xA9 ...",
// then "encoder error").
const std::string kBadlyEncodedDocument =
    "<?xml version='1.0' encoding='ISO-2022-JP'?><o><ds><d i='a' n='\xC3\xA9\xE4\xB8\xAD' p='-1'/></ds></o>";

std::vector<std::uint8_t> compressedDocument(const std::string& text)
{
    uLongf length = compressBound(static_cast<uLong>(text.size()));
    std::vector<std::uint8_t> packed(length);
    EXPECT_EQ(compress2(packed.data(), &length, reinterpret_cast<const Bytef*>(text.data()),
                        static_cast<uLong>(text.size()), 1),
              Z_OK);
    packed.resize(length);
    return packed;
}

// The log at debug level, collected, for the life of the object.
class DebugLog {
public:
    DebugLog() : previous_(ns::SystemLog::shared().minimumLevel()) { ns::SystemLog::shared().setMinimumLevel(ns::LogLevel::Debug); }
    ~DebugLog() { ns::SystemLog::shared().setMinimumLevel(previous_); }
    std::vector<std::string> linesWith(std::string_view text) const
    {
        std::vector<std::string> found;
        for (const auto& line : capture_.lines) {
            if (line.find(text) != std::string::npos) found.push_back(line);
        }
        return found;
    }

private:
    ns::LogLevel previous_;
    kvtest::LogCapture capture_;
};

TEST(LibxmlMessages, ABadlyEncodedDocumentPrintsNothingAndLogsOneLinePerParse)
{
    struct Case {
        const char* name;
        const char* what;  // named in the log line, when there is one
        std::size_t lines;
        std::function<void()> parse;
    };
    const Case cases[] = {
        {"organisation document", "organisation document", 1,
         [] {
             OrgDocument doc;
             EXPECT_NE(ParseOrgDeptData::ReadCompressedDocument(compressedDocument(kBadlyEncodedDocument), doc), 0);
         }},
        // Refused for its declaration (a stream is UTF-8 only): libxml2 reads none of it.
        {"XML stream pushed 7 bytes at a time", "XML stream", 0,
         [] {
             CXmlParser reader;
             int result = kXmlParseOk;
             for (std::size_t at = 0; at < kBadlyEncodedDocument.size(); at += 7)
                 result = reader.ParseData(std::string_view(kBadlyEncodedDocument).substr(at, 7));
             EXPECT_EQ(result, kXmlParseMalformed);
         }},
    };
    for (const Case& c : cases) {
        for (const bool ownThread : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (ownThread ? ", on a thread of its own" : ", on the test's thread"));
            const DebugLog log;
            testing::internal::CaptureStderr();
            if (ownThread) {
                std::thread(c.parse).join();
            } else {
                c.parse();
            }
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            const auto lines = log.linesWith("libxml2");
            ASSERT_EQ(lines.size(), c.lines);
            if (c.lines == 0) continue;
            EXPECT_NE(lines[0].find("[debug] " + std::string(c.what) + ": libxml2: input conversion failed"),
                      std::string::npos)
                << lines[0];
        }
    }
}

}  // namespace
