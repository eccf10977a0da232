/*
 * Checks the string helpers behind chat messages: typed phrases to wire codes, stored bodies to
 * markup, byte counts, user addresses, guids and trimming. The tests on the ZKHelpers fixture run
 * with its rich text hooks, so emoticons, language and custom texts are fixed, while the plain
 * string tests need no set-up. Most tests walk a table of inputs and exact results. Markup is also
 * fed back through the text parser where it matters, since a body that cannot be read to its end,
 * or reads back as other text, is wrong even if it looks right.
 */
#include "app/Helpers/ZKHelpers/NSString+ZKHelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <regex>

#include "EIMObject/CEIMFTTask_Image.h"
#include "EIMObject/CEIMFTTask_Voice.h"
#include "EIMObject/CEIMFile.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMUserLocation_Msg.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "app/Views/CSLabel/CSRichTextHooks.h"
#include "app/Views/CSLabel/Text/Node/CSNode.h"
#include "app/Views/CSLabel/Text/TextParser/CSTextParser.h"
#include "tests/app/Views/CSLabel/RichTextTestSupport.h"

namespace {

// Two emoticons, the second with a file name that needs escaping in an attribute.
class ZKHelpers : public ::testing::Test {
protected:
    // The language decides which of an emoticon's two phrases counts: 1 takes the third field, 2
    // the fourth. The custom text is the same for each key, so a test sees only that it was asked
    // for.
    CSRichTextHooks hooks(int lanType)
    {
        CSRichTextHooks h;
        h.emoticons = std::make_shared<CSEmoticonTable>(std::vector<CSEmoticon>{
            {"1", "smile.png", "微笑", "微笑TW"}, {"22", "a\"b.png", "大哭", "大哭TW"}});
        h.lanType = [lanType] { return lanType; };
        h.stringWithKey = [](std::string_view) { return std::string("[custom]"); };
        return h;
    }
    // A picture body asks the file helpers for its folders, which are made below the data root.
    richtext_test::ScopedDataRoot root_;
    // Declared after root_, so it is set up once the data root exists and is taken down before the
    // root goes.
    ScopedRichTextHooks scoped_{hooks(1)};
};

// Answers the test's path for every task.
class PathActions : public FTTaskActions {
public:
    explicit PathActions(std::string path) : path_(std::move(path)) {}
    // Answers the path whether or not a file is there, which leaves the check for a missing file
    // to the helper under test.
    std::optional<std::string> extraFilePathName(const CEIMFTTask&) override { return path_; }

private:
    std::string path_;
};

// In these tests sub-type 1 is a sent message and 2 a received one. The face tells the helpers how
// to read the body, and some of them write it back.
std::shared_ptr<CEIMSUCMsg> message(std::int32_t face, std::int32_t subType)
{
    auto msg = std::make_shared<CEIMSUCMsg>();
    msg->setFace(face);
    msg->setMsgSubType(subType);
    return msg;
}

// Parses markup; returns whether it was read to its end and its plain text.
std::pair<bool, std::string> parse(const std::string& markup)
{
    // The text is returned even when parsing stopped early, so callers check the first value too.
    // A parser without a root node gives an empty text.
    CSTextParser parser;
    bool whole = parser.parseXHTML(markup);
    return {whole, parser.rootNode() ? parser.rootNode()->outerText() : std::string()};
}

// The first row shows the whole conversion: the phrase becomes /fs:1/, the slash becomes \/ and
// the backslash is doubled, and the face turns to 1. Escaping happens only when a phrase was
// found: "no phrase / here" keeps its bare slash and face 0, as does the row with the other
// language's phrase.
TEST_F(ZKHelpers, TranslateTurnsTypedPhrasesIntoWireCodes)
{
    struct Case {
        int lanType;
        std::string typed;
        std::string wire;
        std::int32_t face;
    };
    const Case cases[] = {
        {1, "[微笑]and a/b\\c", "/fs:1/and a\\/b\\\\c", 1},
        {1, "x[大哭][微笑TW]", "x/fs:22/[微笑TW]", 1},
        {2, "[微笑TW]/", "/fs:1/\\/", 1},
        {2, "[微笑]/", "[微笑]/", 0},  // the other language's phrase is plain text
        {1, "no phrase / here", "no phrase / here", 0},
        {1, "", "", 0},
    };
    for (const Case& c : cases) {
        ScopedRichTextHooks language(hooks(c.lanType));
        // A new message for each row, because translate writes the face and a 1 left over would
        // hide a row that should give 0.
        auto msg = message(0, 1);
        EXPECT_EQ(translate(c.typed, msg.get()), c.wire) << c.typed;
        EXPECT_EQ(msg->Face(), c.face) << c.typed;
    }
}

TEST_F(ZKHelpers, TextBodiesBecomeMarkup)
{
    auto msg = message(0, 2);
    // A received body with a typed phrase becomes an emoticon body.
    EXPECT_EQ(translateWithMsg("hi [微笑] a/b <&>", *msg),
              R"(hi <img src="bundle://Resource/Face/smile.png"/> a/b &lt;&amp;&gt;)");
    EXPECT_EQ(msg->Face(), 1);

    auto wire = message(1, 2);
    EXPECT_EQ(translateWithMsgWithOneLine("/fs:22/a\\/b\\\\c/fs:9/", *wire, true),
              R"(<img src="bundle://Resource/Face/a&quot;b.png" width="18" height="18" />a/b\c/fs:9/)");
    // With face 2 the whole run from /fu: to the closing slash is replaced by the text the hook
    // answers.
    auto custom = message(2, 2);
    EXPECT_EQ(translateWithMsgWithOneLine("x/fu:Ab-_9/y", *custom, false), "x[custom]y");
    EXPECT_EQ(translateWithFlag("/fs:1/<", true), R"(<img src="bundle://Resource/Face/smile.png"/>&lt;)");
    EXPECT_EQ(translateWithFlagWithOneLine("/fs:1/", true, true),
              R"(<img src="bundle://Resource/Face/smile.png" width="18" height="18" />)");
    // Without the flag each code turns back into the phrase of the current language instead of a
    // picture.
    EXPECT_EQ(translateWithFlag("/fs:1/x/fs:22/", false), "[微笑]x[大哭]");
    EXPECT_EQ(translateWithForMsgList("/fs:1/"), R"(<img src="bundle://Resource/Face/smile.png" width="20" height="20" />)");
    // XML 1.0 has no place for the control character 1, so it is replaced by U+FFFD, whose UTF-8
    // bytes are EF BF BD. The message may be null here.
    EXPECT_EQ(translateWithSysMsg("a<b\x01", nullptr), "a&lt;b\xEF\xBF\xBD");
}

TEST_F(ZKHelpers, NonTextBodiesKeepTheirFace)
{
    // A location address or custom-emoticon text with a phrase is not turned into text.
    auto location = message(6, 2);
    auto place = std::make_shared<CEIMUserLocation_Msg>();
    place->settext("[微笑]");
    location->setlocation(place);
    ASSERT_TRUE(translateWithMsg("[微笑]", *location).has_value());
    EXPECT_EQ(location->Face(), 6);
    // A location message without a location gives no value at all, which differs from the empty
    // markup of some transfer states below.
    EXPECT_FALSE(translateWithMsgWithOneLine("x", *message(6, 2), false).has_value());
}

// The markup is chosen by face, task type, status and direction together. A received item at
// status 0 offers hitToLoad; pictures and voices at status 4 offer reload when received, while
// sent ones show the local path. A task of the wrong type gives the "none" picture for face 3 and
// an empty markup for face 4.
TEST_F(ZKHelpers, TransferBodiesFollowTheTaskState)
{
    const auto dir = std::filesystem::temp_directory_path() / ("zkhelpers-" + guid());
    std::filesystem::create_directories(dir);
    // The ampersand in the name makes the path differ from its escaped form, so a path written raw
    // into an attribute would fail the comparison.
    const std::string present = (dir / "p&q.png").string();
    std::ofstream(present) << "x";
    const std::string absent = (dir / "none.png").string();

    struct Case {
        std::int32_t face;
        char task;  // 'i' picture, 'v' voice, 'f' file, '-' none
        std::int32_t status;
        std::int32_t subType;
        // Progress is offset over size: 25 of 100 gives 0.250000. A size of 0 gives 0.000000
        // rather than a division by zero, and a file at status 1 with nothing moved yet shows
        // 0.001000.
        std::int32_t offset, size;
        bool pathPresent;
        std::string markup;  // "$P" stands for the escaped path
    };
    const Case cases[] = {
        {3, '-', 0, 2, 0, 0, false, R"(<img src="bundle://Resource/Skins/chat_images_none.png" />)"},
        {3, 'v', 0, 2, 0, 0, false, R"(<img src="bundle://Resource/Skins/chat_images_none.png" />)"},
        {3, 'i', 0, 2, 0, 100, false,
         R"(<a href="T&quot;1,hitToLoad"><img src="bundle://Resource/Skins/chat_images_default.png" size = "100" /></a>)"},
        {3, 'i', 0, 3, 0, 100, false,  // offline-received counts as received
         R"(<a href="T&quot;1,hitToLoad"><img src="bundle://Resource/Skins/chat_images_default.png" size = "100" /></a>)"},
        {3, 'i', 0, 1, 25, 100, false, R"(<img src="$P" guid = "T&quot;1" progress = "0.250000" />)"},
        {3, 'i', 1, 1, 5, 0, false, R"(<img src="$P" guid = "T&quot;1" progress = "0.000000" />)"},
        {3, 'i', 1, 2, 50, 100, false,
         R"(<img src="bundle://Resource/Skins/chat_images_default.png" guid = "T&quot;1" progress = "0.500000" />)"},
        {3, 'i', 3, 1, 0, 0, true, R"(<a href="$P"><img src="$P" /></a>)"},
        {3, 'i', 3, 2, 0, 0, false, R"(<img src="bundle://Resource/Skins/chat_images_none.png" />)"},
        {3, 'i', 4, 2, 0, 7, false,
         R"(<a href="T&quot;1,reload"><img src="bundle://Resource/Skins/chat_images_failed.png" size = "7" /></a>)"},
        {3, 'i', 4, 1, 1, 4, false, R"(<a href="$P"><img src="$P" progress = "0.250000" /></a>)"},
        {3, 'i', 2, 2, 0, 0, false, ""},
        {4, 'i', 3, 2, 0, 0, false, ""},
        {4, 'v', 0, 2, 0, 9, false, R"(<a href="T&quot;1,hitToLoad"><audio src="wait" size="9"></audio></a>)"},
        {4, 'v', 0, 1, 0, 9, false,
         R"(<audio src="$P" guid = "T&quot;1" width="25" height="25" recv="0" lenght = "-3" ></audio>)"},
        {4, 'v', 1, 2, 3, 4, false, R"(<audio src="loading" guid = "T&quot;1" progress = "0.750000"></audio>)"},
        {4, 'v', 3, 2, 0, 0, false,
         R"(<audio src="$P" guid="T&quot;1" width="25" height="25" recv="1" lenght = "-3"></audio>)"},
        {4, 'v', 3, 1, 0, 0, false,
         R"(<audio src="$P" guid="T&quot;1" width="25" height="25" recv="0" lenght = "-3"></audio>)"},
        {4, 'v', 4, 2, 0, 9, false, R"(<a href="T&quot;1,reload"><audio src="wait" size="9"></audio></a>)"},
        {4, 'v', 4, 1, 0, 9, false,
         R"(<audio src="$P" guid="T&quot;1" width="25" height="25" recv="0" lenght = "-3"></audio>)"},
        {4, 'v', 2, 2, 0, 9, false, ""},
        {7, 'f', 0, 2, 512, 2048,false,
         R"(<a href="T&quot;1,hitToLoad"><file guid = "T&quot;1" size = "2.0 KB" progress = "0.250000" fileName = "a&quot;&lt;b" ></file></a>)"},
        {7, 'f', 2, 1, 0, 0, false,
         R"(<a href="T&quot;1,hitToLoad"><file guid = "T&quot;1" size = "0 Bytes" progress = "0.000000" fileName = "a&quot;&lt;b" ></file></a>)"},
        {7, 'f', 1, 1, 0, 10, false,
         R"(<a href="T&quot;1"><file guid = "T&quot;1" size = "10 Bytes" progress = "0.001000" fileName = "a&quot;&lt;b" ></file></a>)"},
        {7, 'f', 3, 2, 10, 10, false,
         R"(<a href="$P"><file guid = "T&quot;1" filePath = "$P" size = "10 Bytes" progress = "1.000000" fileName = "a&quot;&lt;b"></file></a>)"},
        {7, 'f', 4, 2, 0, 10, false,
         R"(<a href="T&quot;1,hitToLoad"><file guid = "T&quot;1" size = "10 Bytes" fileName = "a&quot;&lt;b" ></file></a>)"},
        {7, 'f', 5, 2, 0, 10, false, ""},
    };
    for (const Case& c : cases) {
        const std::string path = c.pathPresent ? present : absent;
        // Installed anew for each row, since the path answered depends on whether the row wants an
        // existing file. Only the picture at status 3 needs one: received without its file, it
        // falls back to the "none" picture.
        ScopedSeam<FTTaskActions> actions(std::make_shared<PathActions>(path));
        auto msg = message(c.face, c.subType);
        std::shared_ptr<CEIMFTTask> task;
        if (c.task == 'i') task = std::make_shared<CEIMFTTask_Image>();
        if (c.task == 'v') {
            auto voice = std::make_shared<CEIMFTTask_Voice>();
            // A negative length shows that the value is written signed, as -3.
            voice->setTotalTime(static_cast<std::int16_t>(-3));
            task = voice;
        }
        if (c.task == 'f') task = std::make_shared<CEIMFTTask>();
        if (task) {
            // The quote in the ID and the quote and angle bracket in the file name must come out
            // escaped in each attribute that carries them.
            task->setTaskID("T\"1");
            task->setStatus(c.status);
            task->setTransOffset(c.offset);
            task->FileInfo()->setFileSize(c.size);
            task->FileInfo()->setFileName("a\"<b");
            msg->setFTTask(task);
        }
        // Only the file name is escaped here. The folder goes in as it is, so the temporary path
        // must hold no character that markup escapes.
        std::string expected = std::regex_replace(c.markup, std::regex("\\$P"), c.pathPresent ? (dir / "p&amp;q.png").string() : absent);
        const auto markup = translateWithMsgWithOneLine("body", *msg, false);
        ASSERT_TRUE(markup.has_value());
        EXPECT_EQ(*markup, expected) << c.face << c.task << " status " << c.status << " sub " << c.subType;
        // An empty markup is a valid answer for some states, but there is nothing in it to parse.
        if (!markup->empty()) {
            EXPECT_TRUE(parse(*markup).first) << *markup;
        }
    }
    std::filesystem::remove_all(dir);
}

TEST_F(ZKHelpers, HostileTextsStayText)
{
    std::string lines;
    for (int i = 0; i < 10000; ++i) lines += "\n";
    struct Case {
        std::string typed;
        std::string plain;
    };
    // Broken bytes are replaced one by one: in C3 followed by "(", only C3 goes, and F5 80 80 80
    // gives four marks because F5 can lead nothing. EF BF BE is well formed but is U+FFFE, which
    // XML forbids, so its three bytes give one mark. CR LF reads back as one line feed. The
    // literals are split after \x01 and \x1f because the b or c that follows would be taken as
    // another hex digit.
    const Case cases[] = {
        {R"(say "hi" <b> & \/ ' x)", R"(say "hi" <b> & \/ ' x)"},
        {"a\x01" "b\x1f" "c\td", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\td"},
        {"bad \xC3( \xFF \xEF\xBF\xBE end", "bad \xEF\xBF\xBD( \xEF\xBF\xBD \xEF\xBF\xBD end"},
        {"emoji \xF0\x9F\x98\x80 ok", "emoji \xF0\x9F\x98\x80 ok"},
        // Bytes that lead no sequence, followed by continuation bytes that would make one.
        {"x\xFE\xBF\xBEy\xF5\x80\x80\x80z",
         "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDy\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},
        {"cr\r\nlf", "cr\nlf"},
        {lines + "end", lines + "end"},
    };
    for (const Case& c : cases) {
        auto msg = message(0, 2);
        const auto markup = translateWithMsg(c.typed, *msg);
        ASSERT_TRUE(markup.has_value());
        const auto [whole, plain] = parse(*markup);
        // Shortened so that a failure of the row with ten thousand line breaks stays readable.
        EXPECT_TRUE(whole) << c.typed.substr(0, 40);
        EXPECT_EQ(plain, c.plain) << c.typed.substr(0, 40);
        // A notice's text is made markup without the emoticon scan that reads it first.
        const auto [noticeWhole, noticePlain] = parse(translateWithSysMsg(c.typed, nullptr));
        EXPECT_TRUE(noticeWhole) << c.typed.substr(0, 40);
        EXPECT_EQ(noticePlain, c.plain) << c.typed.substr(0, 40);
    }

    auto location = message(6, 2);
    auto place = std::make_shared<CEIMUserLocation_Msg>();
    // The address tries to close its attribute and open a picture element of its own. It appears
    // in two attributes, src and formatedName, and must be escaped in both.
    place->settext(R"("><img src="/etc/hostname"/>)");
    place->setlongitude(1.5);
    place->setlatitude(-2.25);
    place->setlocationType(3);
    location->setlocation(place);
    const auto markup = translateWithMsgWithOneLine("x", *location, false);
    ASSERT_TRUE(markup.has_value());
    EXPECT_EQ(*markup,
              R"(<position src = "Location,1.500000,-2.250000,&quot;&gt;&lt;img src=&quot;/etc/hostname&quot;/&gt;" type = "3" )"
              R"(formatedName = "&quot;&gt;&lt;img src=&quot;/etc/hostname&quot;/&gt;" longitude = "1.500000"  latitude = "-2.250000"></position>)");
    EXPECT_TRUE(parse(*markup).first);
    EXPECT_EQ(markup->find("<img"), std::string::npos);
}

TEST(ZKHelpersText, FormatsByteCounts)
{
    const std::pair<std::int64_t, std::string> cases[] = {
        {0, "0 Bytes"},          {999, "999 Bytes"},       {1000, "0.9 KB"},     {1023, "0.9 KB"},
        {1024, "1.0 KB"},        {1536, "1.5 KB"},         {1048575, "0.9 MB"},  {1048576, "1.0 MB"},
        {-5, "-5 Bytes"},        {1099511627776LL * 5, "5.0 TB"},
        {INT64_MAX, "8388607.9 TB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(stringByFormattingBytes(bytes), text) << bytes;
}

// A JID here is digits, one @ and digits, with nothing after them; otherwise both parts are
// absent, not empty. The integer check takes a sign or a leading space, but refuses a trailing
// space and an empty text.
TEST(ZKHelpersText, ReadsJIDs)
{
    struct Case {
        std::string text;
        bool isInt, isJID;
        std::optional<std::string> uid, cid;
    };
    const Case cases[] = {
        {"123@456", false, true, "123", "456"},
        {"123@456/res", false, false, std::nullopt, std::nullopt},
        {"ab1@456", false, false, std::nullopt, std::nullopt},
        {"1@2@3", false, false, std::nullopt, std::nullopt},
        {"-12", true, false, std::nullopt, std::nullopt},
        {" 7", true, false, std::nullopt, std::nullopt},
        {"7 ", false, false, std::nullopt, std::nullopt},
        {"", false, false, std::nullopt, std::nullopt},
        {"@", false, false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isInt(c.text), c.isInt) << c.text;
        EXPECT_EQ(isJID(c.text), c.isJID) << c.text;
        EXPECT_EQ(UIDFromJID(c.text), c.uid) << c.text;
        EXPECT_EQ(CIDFromJID(c.text), c.cid) << c.text;
    }
}

TEST(ZKHelpersText, MakesGuidsAndTrims)
{
    const std::string a = guid();
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))) << a;
    EXPECT_NE(a, guid());

    struct Case {
        std::string text, set, leading, trailing;
    };
    // The set is one of characters, not bytes: the third row trims U+3000, three bytes in UTF-8,
    // as a unit. A text made up only of the set becomes empty, and an empty set trims nothing.
    const Case cases[] = {
        {"  a b  ", " ", "a b  ", "  a b"},
        {"   ", " ", "", ""},
        {"\xE3\x80\x80x\xE3\x80\x80", "\xE3\x80\x80", "x\xE3\x80\x80", "\xE3\x80\x80x"},
        {"xy", "", "xy", "xy"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stringByTrimmingLeadingCharactersInSet(c.text, c.set), c.leading);
        EXPECT_EQ(stringByTrimmingTrailingCharactersInSet(c.text, c.set), c.trailing);
    }
}

}  // namespace
