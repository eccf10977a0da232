// The app-wide state, the common helpers and the start-up configuration.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>
#include <fstream>

#include "CommonKits/Additions/NSStringAdditions.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/ZKAppDelegate.h"
#include "platform/audio/SystemSound.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using apptest::ShellEnvironment;

// GoogleTest makes a new fixture object for each test, but the state behind it is process-wide. It
// is therefore reset on both sides: before the body, against whatever ran earlier, and after it,
// for other suites in the same program.
class AppShell : public ::testing::Test {
protected:
    AppShell()
    {
        GlobalCore::sharedInstance().resetForTesting();
        audio::SystemSound::clearPlayed();
        resetSoundForTesting();
    }
    ~AppShell() override
    {
        GlobalCore::sharedInstance().resetForTesting();
        ShellEnvironment::get().writeDocumentsPlist(std::nullopt);
        // This is the same empty configuration that ShellEnvironment::SetUp wrote, so a test may
        // replace the bundle's file without restoring it.
        ShellEnvironment::get().writeBundlePlist("<dict><key>Configure</key><dict/></dict>");
    }
};

// A token with every character that could add or change a parameter comes back exactly.
TEST_F(AppShell, WebAppAddressKeepsEveryValueWhole)
{
    const std::string token = "a&b=c d+%";
    // The second root already has a query, so the added parameters must continue it with '&'
    // instead of opening a new one with '?'.
    for (const std::string root : {"https://apps.example/app", "https://apps.example/app?x=1"}) {
        const std::string url =
            GlobalCore::sharedInstance().packageWithRootURLtokenuidcid(root, token, "u&1", "c=2");
        // rfind with position 0 checks that the address starts with the root. It is an ASSERT
        // because the next line indexes the address at the root's length.
        ASSERT_EQ(url.rfind(root, 0), 0u) << url;
        EXPECT_EQ(url[root.size()], root.find('?') == std::string::npos ? '?' : '&') << url;
        // Decoding the query again shows that the escaping is reversible: an unescaped '&' in the
        // token would cut it to "a" and start another parameter.
        const auto query = NSStringAdditions::queryDictionaryUsingEncoding(url.substr(url.find('?') + 1),
                                                                           NSStringAdditions::StringEncoding::UTF8);
        EXPECT_EQ(query["token"].stringValue(), token);
        EXPECT_EQ(query["uid"].stringValue(), "u&1");
        EXPECT_EQ(query["cid"].stringValue(), "c=2");
        EXPECT_EQ(query["auth"].stringValue(), "1");
        EXPECT_EQ(query["lang"].stringValue(), "zh_CN");
    }
    // Without a token both the token and the auth parameter are left out. The whole string is
    // compared, so the order of the remaining parameters is fixed as well.
    const std::string bare = GlobalCore::sharedInstance().packageWithRootURLtokenuidcid("https://a/b", std::nullopt, "u", "c");
    EXPECT_EQ(bare, "https://a/b?client=pip&uid=u&cid=c&lang=zh_CN&appver=2.1.1");
}

TEST_F(AppShell, FileKindsAndIcons)
{
    struct Case {
        const char* extension;
        const char* kind;
    };
    const Case cases[] = {{"JPG", "jpg"}, {"Jpeg", "jpg"}, {"TIFF", "jpg"}, {"wbmp", "jpg"}, {"docm", "doc"},
                          {"pps", "ppt"}, {"AMR", "music"}, {"avi", "mov"}, {"7z", "rar"}, {"mhtml", "html"},
                          {"rtf", "txt"}, {"xlsx", "xls"}, {"pdf", "pdf"}, {"", "unknown"}, {"apk", "unknown"},
                          {"jpg.exe", "unknown"}};
    // The kind is a family, not the extension itself: "TIFF" gives "jpg" and "7z" gives "rar",
    // whatever the case of the letters. The text is matched whole, so "jpg.exe" is unknown despite
    // its beginning.
    for (const Case& c : cases) EXPECT_EQ(transformExtension(c.extension), c.kind) << c.extension;
}

// Every key the shell's code names is in both tables, and a missing key reads as itself.
TEST_F(AppShell, EveryKeyTheCodeNamesIsInBothTables)
{
    std::set<std::string> keys;
    // Group 1 is the key without its quotes. Any quoted word made of str and further letters,
    // digits or underscores fits, so such a literal in the app's sources needs an entry in both
    // tables.
    const std::regex literal("\"((STR_|str)[A-Za-z0-9_]+)\"");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kvtest::sourceDir() / "src" / "app")) {
        const auto path = entry.path();
        // The rich-text engine's folders have their own keys.
        const std::string name = path.string();
        if (path.extension() != ".cpp" || name.find("CSLabel") != std::string::npos ||
            name.find("ZKHelpers") != std::string::npos) {
            continue;
        }
        std::ifstream in(path);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        // A default-made iterator marks the end of the matches. The set keeps a key used in
        // several files only once.
        for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) keys.insert((*it)[1]);
    }
    // The numbered failure texts are named by a prefix and the number.
    if (keys.erase("STR_PUBLIC_Error")) {
        for (int i = 1; i <= 12; ++i) keys.insert("STR_PUBLIC_Error" + std::to_string(i));
    }
    // Guards against an empty pass: if the scan found hardly any keys, the loop below would
    // succeed without checking much.
    ASSERT_GT(keys.size(), 20u);
    for (const std::string& key : keys) {
        EXPECT_FALSE(apptest::tableText("31", key).empty()) << key << " missing from 31";
        EXPECT_FALSE(apptest::tableText("29", key).empty()) << key << " missing from 29";
    }
    // After the fixture's reset the texts come from table 31; language type 2 switches to table
    // 29.
    EXPECT_EQ(stringWithKey("STR_Login_Account"), apptest::tableText("31", "STR_Login_Account"));
    GlobalCore::sharedInstance().setLanType(2);
    EXPECT_EQ(stringWithKey("STR_Login_Account"), apptest::tableText("29", "STR_Login_Account"));
    EXPECT_EQ(stringWithKey("STR_NoSuchKey"), "STR_NoSuchKey");
    EXPECT_EQ(stringWithKey(""), "");
}

// A 100 x 50 picture made 40 x 40 is scaled to 80 x 40 and cut 16 points at the left.
TEST_F(AppShell, PictureToAFixedSizeCutsFortyPercentBefore)
{
    const auto context = gfx::Context::makeBitmap({100, 50}, 1, true);
    const gfx::Color red = gfx::Color::rgb(1, 0, 0), green = gfx::Color::rgb(0, 1, 0), blue = gfx::Color::rgb(0, 0, 1);
    context->setFillColor(red);
    // Three stripes 30, 30 and 40 wide make the horizontal offset of the cut readable from the
    // colours.
    context->fillRect({0, 0, 30, 50});
    context->setFillColor(green);
    context->fillRect({30, 0, 30, 50});
    context->setFillColor(blue);
    context->fillRect({60, 0, 40, 50});
    // The larger ratio wins, 40 / 50 = 0.8 over 40 / 100 = 0.4, so the target is filled. Of the 80
    // - 40 = 40 surplus points, 40 percent, or 16, go at the left and 24 at the right.
    const gfx::Image out = getImageFromImage(context->makeImage(), 40, 40);
    ASSERT_EQ(out.pixelWidth(), 40);
    ASSERT_EQ(out.pixelHeight(), 40);
    // Source x 30 and 60 land at 30 * 0.8 - 16 = 8 and 60 * 0.8 - 16 = 32.
    struct Probe {
        int x;
        gfx::Color color;
    };
    // The probe at 29 tells this cut from a centred one: cutting 20 at the left would put the
    // green to blue edge at 60 * 0.8 - 20 = 28, and the pixel would be blue.
    for (const Probe& p : {Probe{2, red}, Probe{12, green}, Probe{29, green}, Probe{36, blue}}) {
        const gfx::Color c = out.pixel(p.x, 20);
        // The tolerance leaves room for rounding when the picture is resampled.
        EXPECT_NEAR(c.red(), p.color.red(), 0.05) << p.x;
        EXPECT_NEAR(c.green(), p.color.green(), 0.05) << p.x;
        EXPECT_NEAR(c.blue(), p.color.blue(), 0.05) << p.x;
    }
}

TEST_F(AppShell, MessageSoundAndVibration)
{
    struct Case {
        bool voice;
        bool vibra;
        std::vector<audio::SystemSound::Id> plays;  // 1 stands for the message sound
    };
    const Case cases[] = {{false, false, {}}, {true, false, {1}}, {false, true, {audio::SystemSound::kVibrate}},
                          {true, true, {1, audio::SystemSound::kVibrate}}};
    for (const Case& c : cases) {
        // Each case starts from a sound not yet made and an empty list of plays; otherwise the
        // silent first call would not be silent and earlier plays would count.
        resetSoundForTesting();
        audio::SystemSound::clearPlayed();
        GlobalCore::sharedInstance().resetForTesting();
        playSound();  // the first call makes the sound and plays nothing, switches on or off
        EXPECT_TRUE(audio::SystemSound::played().empty());
        // The switches are set without the service configuration (their write-through is the
        // service's); the sound reads them.
        GlobalCore::sharedInstance().setVoice(c.voice);
        GlobalCore::sharedInstance().setVibra(c.vibra);
        playSound();
        std::vector<audio::SystemSound::Id> played;
        // The message sound's real id is not known here, so every id other than the vibration's
        // becomes 1. The order is kept, and with both switches on the sound must come before the
        // vibration.
        for (const auto id : audio::SystemSound::played()) played.push_back(id == audio::SystemSound::kVibrate ? id : 1);
        EXPECT_EQ(played, c.plays) << c.voice << c.vibra;
    }
}

// Of many threads asking at once, one starts the sound; the next may start once it ended.
TEST_F(AppShell, OneSoundAtATimeFromManyThreads)
{
    // Uses up the silent first call, so that the threads compete for a sound that is already made.
    playSound();
    GlobalCore::sharedInstance().setVoice(true);
    std::vector<std::thread> threads;
    // 8 threads with 20 calls each make 160 attempts, of which exactly one may be recorded, as
    // nothing reports the sound's end in the meantime.
    for (int i = 0; i < 8; ++i) threads.emplace_back([] { for (int j = 0; j < 20; ++j) playSound(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(audio::SystemSound::played().size(), 1u);
    // Called by hand in place of the system's end-of-sound callback. The list is not cleared, so
    // the next play brings the total to 2.
    inCompletionRoutine();
    playSound();
    EXPECT_EQ(audio::SystemSound::played().size(), 2u);
}

// The configuration in force: the Documents copy when it parses and holds "Configure", else
// the bundle's; a copy that does not parse stays where it is.
TEST_F(AppShell, ConfigurationChoiceAndDefaults)
{
    const std::string bundle =
        "<dict><key>Configure</key><dict><key>Controls</key><dict><key>item1</key><string>https://bundle:1</string>"
        "</dict><key>Protocol</key><string>http</string><key>Release</key><true/></dict></dict>";
    // Leaves out Protocol and Release, which the bundle sets to http and true. The "copy" case
    // then expects "Default" and false, which shows that the two files are not merged key by key.
    const std::string copy =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Configure</key><dict><key>Controls</key><dict>"
        "<key>item1</key><string>https://copy:2</string><key>item2</key><string>https://copy:3</string></dict>"
        "<key>MGTServiceSite</key><string>https://copy/mgt/</string></dict></dict></plist>";
    struct Case {
        const char* name;
        std::optional<std::string> documents;
        std::vector<std::string> controls;
        std::string protocol;
        bool release;
        std::optional<std::string> site;
    };
    const Case cases[] = {
        {"bundle only", std::nullopt, {"https://bundle:1"}, "http", true, std::nullopt},
        {"copy", copy, {"https://copy:2", "https://copy:3"}, "Default", false, "https://copy/mgt/"},
        {"copy unparsable", std::string("<plist><dict><key>Configure"), {"https://bundle:1"}, "http", true, std::nullopt},
        {"copy without Configure", std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"),
         {"https://bundle:1"}, "http", true, std::nullopt},
    };
    ShellEnvironment& env = ShellEnvironment::get();
    env.writeBundlePlist(bundle);
    for (const Case& c : cases) {
        env.writeDocumentsPlist(c.documents);
        // The files change between cases without a restart, so these getters have to answer from
        // the files as they are now.
        EXPECT_EQ(ZKAppDelegate::getControlAddressList(), c.controls) << c.name;
        EXPECT_EQ(ZKAppDelegate::protocol(), c.protocol) << c.name;
        EXPECT_EQ(ZKAppDelegate::isRelease(), c.release) << c.name;
        EXPECT_EQ(ZKAppDelegate::mgtServiceSite(), c.site) << c.name;
        if (c.documents) {
            EXPECT_TRUE(std::filesystem::exists(env.dataRoot() / "Documents" / "Kovalt.plist")) << c.name;
        }
    }
    env.writeDocumentsPlist(std::nullopt);
    env.writeBundlePlist("<dict><key>Configure</key><dict/></dict>");
    // With Configure present but empty, each getter falls back to its own default.
    EXPECT_TRUE(ZKAppDelegate::getControlAddressList().empty());
    EXPECT_EQ(ZKAppDelegate::protocol(), "Default");
    EXPECT_FALSE(ZKAppDelegate::isRelease());
}

// Only http and https store pages open; the shipped setting is empty, so nothing does.
TEST_F(AppShell, StorePageOnlyWebAddresses)
{
    ShellEnvironment& env = ShellEnvironment::get();
    // Each pair is the configured page and the expected answer, where nullopt means the address is
    // refused.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"https://store.example/app", "https://store.example/app"},
    };
    for (const auto& [page, expected] : cases) {
        // The page goes into the XML unescaped, so a new case must not contain '&' or '<'.
        env.writeBundlePlist("<dict><key>Configure</key><dict><key>StorePage</key><string>" + page +
                             "</string></dict></dict>");
        EXPECT_EQ(ZKAppDelegate::storePage(), expected) << page;
    }
}

}  // namespace
