/*
 * Checks the clip-length estimate in two ways: through MediaCodec, which gets a path and needs a
 * file on disk, and directly on byte vectors that also go through the frame reader and decoder.
 * The clips come from clipOfType, so the expected seconds follow from frames of 20 ms each. A
 * missing file or wrong extension yields -1, while damaged contents must still yield a number from
 * 0 to 60.
 */
#include <gtest/gtest.h>

#include "MediaCodec/MediaCodec.h"
#include "tests/MediaCodec/AMRClipFuzzTarget.h"
#include "tests/MediaCodec/VoiceTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(AMRPlayTime, EstimatesEveryKindOfClipFile)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;   // the file's contents; unset `name` means no file
        const char* name;
        int seconds;
    };
    std::vector<std::uint8_t> mixedSilence = kvtest::clipOfType(15, 100);   // no-data frames, 1 byte each
    // Frames last 20 ms and a started second counts as a whole one: 125 frames are 2.5 s and give
    // 3. In the cut case 150 whole comfort-noise frames give 3, where counting the 151st would
    // make 3.02 s and so 4.
    const Case cases[] = {
        {"a minute of the recorder's frames (39006 bytes)", kvtest::clipOfType(0, 3000), "a.amr", 60},
        {"2.5 s rounds up", kvtest::clipOfType(0, 125), "a.amr", 3},
        {"12.2 kbit/s frames", kvtest::clipOfType(7, 350), "a.amr", 7},
        {"100 s is capped", kvtest::clipOfType(0, 5000), "a.amr", 60},
        {"empty file", {}, "a.amr", 0},
        {"3 bytes", {0x23, 0x21, 0x41}, "a.amr", 0},
        {"only the magic", kvtest::clipOfType(0, 0), "a.amr", 0},
        {"extension in capitals", kvtest::clipOfType(0, 650), "b.AMR", 13},
        {"a first no-data frame: walked by frames", mixedSilence, "a.amr", 2},
        {"comfort-noise frames, last one cut", [] { auto c = kvtest::clipOfType(8, 151); c.pop_back(); return c; }(), "a.amr", 3},
        {"not an amr file", kvtest::clipOfType(0, 100), "a.wav", -1},
        {"no file", {}, nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::TempDir dir;
        const auto path = dir / (c.name ? c.name : "missing.amr");
        if (c.name) kvtest::writeBytes(path, c.bytes);
        EXPECT_EQ(MediaCodec::calculatePlayTime(path.string()), c.seconds);
    }
    EXPECT_EQ(kvtest::clipOfType(0, 3000).size(), 39006u);
    EXPECT_EQ(MediaCodec::calculatePlayTime(""), -1);
}

// Hostile clips through the same reader the fuzzer drives: none may crash or read past the end.
TEST(AMRClipReader, SurvivesMalformedClips)
{
    std::vector<std::vector<std::uint8_t>> cases = {
        {},
        {0x23},
        {kAMRMagic.begin(), kAMRMagic.end()},
        kvtest::clipOfType(7, 3),
    };
    cases.back().resize(cases.back().size() - 5);   // last frame cut inside its payload
    // The header's type field has four bits, so this tries every value it can hold.
    for (int type = 0; type < 16; ++type) {
        auto clip = kvtest::clipOfType(type, 2);
        clip.push_back(static_cast<std::uint8_t>(0xFF));   // a header byte with every bit set
        cases.push_back(clip);
    }
    std::vector<std::uint8_t> noise(kAMRMagic.begin(), kAMRMagic.end());
    // Repeatable noise: the cast wraps at 256, giving 7, 138, 13 and so on; since 131 is odd, each
    // run of 256 bytes holds every value once.
    for (int i = 0; i < 4000; ++i) noise.push_back(static_cast<std::uint8_t>(i * 131 + 7));
    cases.push_back(noise);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size());
        EXPECT_EQ(kvtest::fuzzAMRClip(c.data(), c.size()), 0);
        EXPECT_LE(estimateAMRPlayTime(c.data(), c.size()), 60);
        EXPECT_GE(estimateAMRPlayTime(c.data(), c.size()), 0);
    }
}

}  // namespace
