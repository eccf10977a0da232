/*
 * Feeds hand-written property lists to the emoticon reader through temporary bundle folders, then
 * checks the process-wide table and its use in translating text. Small string builders assemble
 * the XML, a fixture writes it to disk, and the parsed nodes are compared field by field with the
 * expected rows and with the rich-text table made from them. The language is app-wide state that
 * the phrases depend on, so tests change it only through a scoped guard. The process-wide table is
 * built once, which is why the test of its first creation runs in a child process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EIMObject/CEIMSUCMsg.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/ZKHelpers/NSString+ZKHelpers.h"
#include "app/Models/ZKEmoticonManager.h"
#include "app/Models/ZKEmoticonNode.h"
#include "app/Views/CSLabel/CSRichTextHooks.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Image.h"
#include "tests/support/TestSupport.h"

namespace {

// One element of a fixture table: faceID, fileName, phraseCN, phraseTW.
struct FaceRow {
    // An absent phraseTW is expected as an empty string in tw.
    std::string id, file, cn, tw;
};

// A bundle folder holding `plist` as face.plist (none when absent).
class FaceBundle {
public:
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before a bundle can read it.
    explicit FaceBundle(const std::optional<std::string>& plist)
    {
        if (plist) std::ofstream(dir_ / "face.plist") << *plist;
    }
    // The bundle is given just the folder's path, while the folder belongs to this fixture; keep
    // the fixture alive as long as the bundle is being read.
    ns::Bundle bundle() const { return ns::Bundle(dir_.path()); }

private:
    kvtest::TempDir dir_;
};

std::string facePlistOf(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// The arguments go into the XML unescaped, so a value containing & or < would make the list
// malformed.
std::string faceElement(const std::string& id, const std::string& file, const std::string& cn,
                    const std::optional<std::string>& tw)
{
    std::string out = "<dict><key>faceID</key><string>" + id + "</string><key>fileName</key><string>" + file +
                      "</string><key>phraseCN</key><string>" + cn + "</string>";
    // nullopt leaves the key out altogether, which is a different input from an empty string
    // element.
    if (tw) out += "<key>phraseTW</key><string>" + *tw + "</string>";
    // A key with no matching FaceRow field, and an integer among strings: the reader has to
    // tolerate it in each element.
    out += "<key>other</key><integer>7</integer></dict>";
    return out;
}

std::string faceListPlist(const std::string& elements)
{
    return facePlistOf("<dict><key>faceList</key><array>" + elements + "</array></dict>");
}

// The language type of the app-wide state, put back afterwards.
class ScopedFaceLanType {
public:
    // The old language is saved in the initialiser list, before the body overwrites it.
    explicit ScopedFaceLanType(int type) : previous_(GlobalCore::sharedInstance().lanType())
    {
        GlobalCore::sharedInstance().setLanType(type);
    }
    // Runs also when a failed ASSERT returns early, so the language does not leak into later
    // tests.
    ~ScopedFaceLanType() { GlobalCore::sharedInstance().setLanType(previous_); }

private:
    int previous_;
};

TEST(EmoticonTable, ReadsTheFileInOrderAndGivesNothingForWhatItCannotRead)
{
    struct Case {
        const char* name;
        std::optional<std::string> plist;
        std::vector<FaceRow> rows;
    };
    // Empty rows mean that no nodes are expected. The second case bypasses facePlistOf because its
    // XML has to stay unclosed.
    const Case cases[] = {
        {"missing file", std::nullopt, {}},
        {"not a property list", std::string("<plist><dict><key>faceList"), {}},
        {"no faceList", facePlistOf("<dict><key>faces</key><array>" + faceElement("1", "a.png", "笑", "笑") + "</array></dict>"), {}},
        {"faceList not an array", facePlistOf("<dict><key>faceList</key><string>x</string></dict>"), {}},
        {"root an array", facePlistOf("<array>" + faceElement("1", "a.png", "笑", "笑") + "</array>"), {}},
        {"element without phraseTW",
         faceListPlist(faceElement("1", "a.png", "微笑", "微笑") + faceElement("2", "b.png", "大哭", std::nullopt)),
         {{"1", "a.png", "微笑", "微笑"}, {"2", "b.png", "大哭", ""}}},
        {"duplicates kept in file order",
         faceListPlist(faceElement("9", "z.png", "后", "後") + faceElement("1", "a.png", "前", "前") + faceElement("9", "z.png", "后", "後")),
         {{"9", "z.png", "后", "後"}, {"1", "a.png", "前", "前"}, {"9", "z.png", "后", "後"}}},
        {"an element that is not a dictionary is skipped",
         faceListPlist("<string>stray</string>" + faceElement("3", "c.png", "酷", "酷")), {{"3", "c.png", "酷", "酷"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FaceBundle fixture(c.plist);
        const auto nodes = ZKEmoticonManager::emoticonsFromBundle(fixture.bundle());
        // Fatal on purpose: the loop below indexes c.rows by node position and would run past its
        // end if the sizes differed.
        ASSERT_EQ(nodes.size(), c.rows.size());
        const auto table = ZKEmoticonManager::richTextTableOf(nodes);
        ASSERT_EQ(table->entries().size(), c.rows.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const FaceRow& want = c.rows[i];
            EXPECT_EQ(nodes[i]->faceID(), want.id);
            EXPECT_EQ(nodes[i]->fileName(), want.file);
            EXPECT_EQ(nodes[i]->phrase_CN(), want.cn);
            EXPECT_EQ(nodes[i]->phrase_TW(), want.tw);
            {
                // phrase() follows the language at the time of the call, so one node answers for
                // both. The row without phraseTW gives "大哭" under 1 and an empty string under 2,
                // with no fallback to the other phrase.
                ScopedFaceLanType simplified(1);
                EXPECT_EQ(nodes[i]->phrase(), want.cn);
            }
            {
                ScopedFaceLanType traditional(2);
                EXPECT_EQ(nodes[i]->phrase(), want.tw);
            }
            // Table entries keep the order of the nodes, so the same index must name the same
            // emoticon in both.
            EXPECT_EQ(table->entries()[i].faceID, want.id);
            EXPECT_EQ(table->entries()[i].phrase_TW, want.tw);
        }
    }
}

// In a fresh process (the table is made once per process), threads released together all get
// the one table, read from the bundle in force at that moment.
TEST(EmoticonTable, FirstCallsFromSeveralThreadsGetOneTable)
{
    // The threadsafe style runs the test binary again for the child, so a table already created by
    // an earlier test in this process is not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Two elements are enough to tell this table from the bundled one, which has at least 60.
    const FaceBundle fixture(faceListPlist(faceElement("1", "a.png", "微笑", "微笑") + faceElement("2", "b.png", "大哭", "大哭")));
    EXPECT_EXIT(
        {
            ns::Bundle::setMainBundlePath(fixture.bundle().resourcePath());
            constexpr int kThreads = 8;
            std::latch start(kThreads);
            std::vector<const ZKEmoticonManager*> seen(kThreads, nullptr);
            std::vector<std::thread> threads;
            for (int i = 0; i < kThreads; ++i) {
                // Each thread writes its own slot, so no lock is needed, and i is captured by
                // value because the loop goes on changing it. The latch opens once all eight have
                // arrived.
                threads.emplace_back([&seen, &start, i] {
                    start.arrive_and_wait();
                    seen[std::size_t(i)] = &ZKEmoticonManager::sharedInstance();
                });
            }
            for (auto& t : threads) t.join();
            for (const auto* manager : seen) {
                // The slots are read only after the joins. _Exit ends the child at once with the
                // code that the parent compares, without running static destructors.
                if (manager != seen.front()) std::_Exit(1);
            }
            std::_Exit(seen.front()->emoticons().size() == 2 && seen.front()->richTextTable()->entries().size() == 2 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "")
        << "1: two threads got different tables; 2: the table is not the bundle's";
}

// The bundle's own table: two pages of emoticons, every one with its two phrases, its own
// identifier and a picture the build drew.
TEST(EmoticonTable, TheBundledTableIsWholeAndEveryPictureExists)
{
    const auto& nodes = ZKEmoticonManager::sharedInstance().emoticons();
    ASSERT_GE(nodes.size(), 60u);
    std::set<std::string> ids;
    for (const auto& node : nodes) {
        SCOPED_TRACE(node->faceID());
        // insert reports false for an identifier already in the set, so a duplicate faceID fails
        // here.
        EXPECT_TRUE(ids.insert(node->faceID()).second);
        EXPECT_FALSE(node->phrase_CN().empty());
        EXPECT_FALSE(node->phrase_TW().empty());
        EXPECT_FALSE(node->image().isNull());
    }
}

// Start-up hands the manager's table to the rich-text engine with the app-wide language: a typed
// phrase goes out as its code and comes back as the phrase of the language in force.
TEST(EmoticonTable, InstalledTableTranslatesPhrasesToCodesAndBack)
{
    CSRichTextHooks hooks;
    hooks.emoticons = ZKEmoticonManager::sharedInstance().richTextTable();
    // A callable rather than a value, so the language can change between translations while the
    // same hooks stay installed.
    hooks.lanType = [] { return GlobalCore::sharedInstance().lanType(); };
    ScopedRichTextHooks installed(std::move(hooks));
    // Two emoticons whose phrases differ between the languages.
    std::vector<const ZKEmoticonNode*> differing;
    for (const auto& node : ZKEmoticonManager::sharedInstance().emoticons()) {
        // An emoticon with equal phrases could not reveal a translation into the wrong language.
        // The raw pointers stay valid because the shared manager holds the nodes.
        if (node->phrase_CN() != node->phrase_TW()) differing.push_back(node.get());
    }
    ASSERT_GE(differing.size(), 2u);
    const auto& first = *differing[0];
    const auto& second = *differing[1];
    // With faceIDs 1 and 2 this is "/fs:1/a/fs:2/"; the plain "a" checks that text between two
    // codes survives.
    const std::string codes = "/fs:" + first.faceID() + "/a/fs:" + second.faceID() + "/";
    for (const int lanType : {1, 2}) {
        SCOPED_TRACE(lanType);
        // Must precede the building of typed, since phrase() reads the language set here.
        ScopedFaceLanType language(lanType);
        const std::string typed = "[" + first.phrase() + "]a[" + second.phrase() + "]";
        auto msg = std::make_shared<CEIMSUCMsg>();
        EXPECT_EQ(translate(typed, msg.get()), codes);
        // Translating a text that contains emoticons also marks the message passed in.
        EXPECT_EQ(msg->Face(), 1);
        EXPECT_EQ(translateWithFlag(codes, false), typed);
        // With the flag set, the result refers to the picture file instead of the bracketed
        // phrase.
        EXPECT_NE(translateWithFlag(codes, true).find("bundle://Resource/Face/" + first.fileName()), std::string::npos);
    }
}

}  // namespace
