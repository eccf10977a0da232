/*
 * Checks resource lookup through Bundle, and parsing and lookup of localized strings through
 * StringTable, against files that the tests write themselves. The parse tests pass text or bytes
 * straight in. The StringTable lookup tests write .lproj folders, point the main bundle at them
 * and ask for keys, so they depend on process-wide state: the bundle path, the table cache, the
 * language and KV_LANG. ScopedMainBundle resets the first three around a test, while environment
 * variables are saved and put back by hand in the tests that change them.
 */
#include "platform/foundation/Bundle.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringTable.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using ns::Bundle;
using ns::Bytes;
using ns::Dictionary;
using ns::StringTable;
using ns::Value;

// An ASSERT in a helper returns from the helper alone, so after a failed write the calling test
// still runs on; the streamed path tells which file was at fault.
void writeFile(const fs::path& path, std::string_view text)
{
    std::error_code ec;
    // The error code is ignored because a folder that could not be made shows up in the next line,
    // where creating the file then fails.
    fs::create_directories(path.parent_path(), ec);
    ASSERT_TRUE(ns::FileManager::defaultManager().createFileAtPath(path, Bytes(text.begin(), text.end()))) << path;
}

// Points the main bundle somewhere for one test and restores the previous folder afterwards.
class ScopedMainBundle {
public:
    // The initializer list runs before the body, so previous_ takes the old path before
    // setMainBundlePath replaces it.
    explicit ScopedMainBundle(const fs::path& path) : previous_(Bundle::mainBundle()->resourcePath())
    {
        Bundle::setMainBundlePath(path);
        // Tables already read from the former folder would otherwise still answer lookups made
        // against the new one.
        StringTable::clearCache();
    }
    // The language is not saved on entry. It goes back to empty, the state in which
    // StringTable::language() takes its answer from KV_LANG or the built-in default.
    ~ScopedMainBundle()
    {
        Bundle::setMainBundlePath(previous_);
        StringTable::clearCache();
        StringTable::setLanguage({});
    }

private:
    fs::path previous_;
};

// ---- Bundle -------------------------------------------------------------------------------

TEST(BundleResources, FindsExistingFilesAndNothingElse)
{
    kvtest::TempDir dir;
    const fs::path root = dir / "resources";
    writeFile(root / "face.plist", "<plist><dict/></plist>");
    writeFile(root / "skins" / "blue" / "bg.png", "png");
    // This file lies beside the bundle root and really exists, so a miss on it below shows that
    // the lookup refused to leave the root, not that the file was absent.
    writeFile(dir / "secret.txt", "outside the bundle");
    const Bundle bundle(root);
    // The path lacks its extension, so adding "txt" names the existing file. Joining an absolute
    // path with fs::path's operator/ drops the left side, which is how a plain join would escape
    // the root.
    const std::string absolute = (dir / "secret").string();

    // The same file must be found whether the type is given without a dot, with one, or as part of
    // the name with an empty type.
    EXPECT_EQ(bundle.pathForResource("face", "plist"), root / "face.plist");
    EXPECT_EQ(bundle.pathForResource("face", ".plist"), root / "face.plist");
    EXPECT_EQ(bundle.pathForResource("face.plist", ""), root / "face.plist");
    EXPECT_EQ(bundle.pathForResource("bg", "png", "skins/blue"), root / "skins" / "blue" / "bg.png");

    struct Miss {
        const char* name;
        const char* type;
        const char* subdirectory;
    };
    // The escapes are tried through each argument. For example, root/skins/../.. is the folder
    // above the root, where secret.txt does exist.
    const Miss misses[] = {
        {"face", "png", ""},          // wrong type
        {"bg", "png", ""},            // in a subfolder, not at the top
        {"nothing", "plist", ""},     // absent
        {"", "plist", ""},            // no name
        {"../secret", "txt", ""},     // would leave the bundle
        {"secret", "txt", ".."},
        {"secret.txt", "", "skins/../.."},
        {absolute.c_str(), "txt", ""},  // absolute
    };
    for (const Miss& m : misses) {
        SCOPED_TRACE(std::string(m.name) + " | " + m.type + " | " + m.subdirectory);
        EXPECT_FALSE(bundle.pathForResource(m.name, m.type, m.subdirectory));
    }
}

TEST(BundleResources, ReadsPropertyListsByName)
{
    kvtest::TempDir dir;
    const Value config = Dictionary{{"Configure", Dictionary{{"ServerHost", "im.example"}, {"Port", 5222}}}};
    ASSERT_EQ(ns::PropertyList::writeToFile(config, dir / "Kovalt.plist", ns::PropertyList::Format::Xml),
              ns::PropertyList::Status::Ok);
    // Cut off after a key, with neither dict nor plist closed. plistNamed must give the same empty
    // result for it as for a file that is not there.
    writeFile(dir / "broken.plist", "<plist><dict><key>x</key>");
    const Bundle bundle(dir.path());

    EXPECT_EQ(bundle.plistNamed("Kovalt"), config);
    EXPECT_EQ(bundle.plistNamed("Kovalt.plist"), config);
    // No name is passed here: infoDictionary() finds Kovalt.plist by itself. For a folder without
    // one it gives an empty dictionary, as the last check shows.
    EXPECT_EQ(Value(bundle.infoDictionary()), config);
    EXPECT_FALSE(bundle.plistNamed("broken"));
    EXPECT_FALSE(bundle.plistNamed("absent"));
    EXPECT_TRUE(Bundle(dir / "empty").infoDictionary().empty());
}

TEST(BundleMain, SettingWinsThenEnvironment)
{
    kvtest::TempDir dir;
    ScopedMainBundle scoped(dir / "set");
    const auto held = Bundle::mainBundle();
    EXPECT_EQ(held->resourcePath(), dir / "set");

    const char* oldEnv = std::getenv("KV_RESOURCES_DIR");
    // Copied into a string because setenv may invalidate the pointer from getenv. The optional
    // keeps "not set" apart from "set to empty", so that the last line can unset the variable
    // instead of leaving it empty.
    const std::optional<std::string> saved = oldEnv ? std::optional<std::string>(oldEnv) : std::nullopt;
    ::setenv("KV_RESOURCES_DIR", (dir / "env").c_str(), 1);
    // An empty path withdraws the setting made by the scoped object, which lets the environment
    // variable decide.
    Bundle::setMainBundlePath({});
    // EXPECT matters from here on: a failed ASSERT would leave the test before the variable is put
    // back.
    EXPECT_EQ(Bundle::mainBundle()->resourcePath(), dir / "env");
    EXPECT_EQ(held->resourcePath(), dir / "set");  // an earlier pointer is not changed under its holder
    saved ? ::setenv("KV_RESOURCES_DIR", saved->c_str(), 1) : ::unsetenv("KV_RESOURCES_DIR");
}

// ---- StringTable parsing ------------------------------------------------------------------

TEST(StringTableParse, TextFormatWithCommentsEscapesAndUnicode)
{
    const std::string text = R"(/* Login screen
   "not" = "an entry"; */
"login.title" = "登录";   // trailing comment with "quotes" = "x";
"quote" = "say \"hi\"";
"lines" = "one\ntwo\\three\ttab";
"url" = "http://im.example/a//b";
"slash.star" = "/* kept */";
unquoted_key = plain.value;
"alias";
"emoji" = "\ud83d\ude00 \U00e9";
"dup" = "first";
"dup" = "second";
"empty" = "";
)";
    std::string error;
    const auto table = StringTable::parse(text, &error);
    ASSERT_TRUE(table) << error;
    struct Expect {
        const char* key;
        const char* value;
    };
    // An entry without a value stands for its own key, as "alias" does, and of two entries with
    // one key the later wins.
    const Expect expected[] = {
        {"login.title", "登录"},
        {"quote", "say \"hi\""},
        {"lines", "one\ntwo\\three\ttab"},
        {"url", "http://im.example/a//b"},
        {"slash.star", "/* kept */"},
        {"unquoted_key", "plain.value"},
        {"alias", "alias"},
        {"emoji", "😀 é"},
        {"dup", "second"},
        {"empty", ""},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.key);
        const std::string* v = table->find(e.key);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(*v, e.value);
    }
    // The text holds eleven entries but "dup" occurs twice, so ten remain. An equal size also
    // shows that nothing inside a comment became an entry.
    EXPECT_EQ(table->size(), std::size(expected));
    EXPECT_EQ(table->find("not"), nullptr);
}

TEST(StringTableParse, MalformedTextIsRejectedWithItsLine)
{
    struct Case {
        const char* text;
        // A piece of text the error message must contain: the line number for syntax errors, but
        // "UTF-8" for the bad encoding.
        const char* line;
    };
    const Case cases[] = {
        {"\"a\" = \"b\"\n\"c\" = \"d\";", "line 2"},  // missing ';' noticed at the next entry
        {"\"a\" = \"b\";\n\"c\" = \"unterminated;\n", "line 3"},
        {"\"a\" = \"b\";\n/* never closed", "line 2"},
        {"\"a\" = ;", "line 1"},
        {"\"a\" = \"b\";\n\n= \"c\";", "line 3"},
        {"\"a\" = \"\\uZZZZ\";", "line 1"},
        {"{ \"a\" = \"b\";", "line 1"},
        {"\"bad utf8 \xC3\x28\" = \"x\";", "UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(StringTable::parse(c.text, &error));
        EXPECT_NE(error.find(c.line), std::string::npos) << error;
    }
}

TEST(StringTableParse, Utf16AndPropertyListForms)
{
    // "k" = "中"; in UTF-16 both ways round, with the byte-order mark.
    const std::u16string text = u"\"k\" = \"中\";";
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "UTF-16BE" : "UTF-16LE");
        Bytes data = bigEndian ? Bytes{0xFE, 0xFF} : Bytes{0xFF, 0xFE};
        for (char16_t u : text) {
            // Each code unit is split by hand, so the result does not depend on the byte order of
            // the host. "中" is U+4E2D: 4E 2D in big-endian order, 2D 4E in little-endian.
            const auto hi = static_cast<std::uint8_t>(u >> 8), lo = static_cast<std::uint8_t>(u & 0xFF);
            data.push_back(bigEndian ? hi : lo);
            data.push_back(bigEndian ? lo : hi);
        }
        const auto table = StringTable::parse(data);
        ASSERT_TRUE(table);
        ASSERT_NE(table->find("k"), nullptr);
        EXPECT_EQ(*table->find("k"), "中");
    }

    Bytes binary;
    ASSERT_EQ(ns::PropertyList::dataFromValue(Value(Dictionary{{"hello", "你好"}}), ns::PropertyList::Format::Binary,
                                              binary),
              ns::PropertyList::Status::Ok);
    // The three leading bytes are the UTF-8 byte-order mark, which must not keep the text from
    // being recognised as a property list.
    const std::string xml = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>"
                            "<key>hello</key><string>你好</string></dict></plist>";
    for (const auto& table : {StringTable::parse(binary), StringTable::parse(xml)}) {
        ASSERT_TRUE(table);
        EXPECT_EQ(*table->find("hello"), "你好");
    }
    // Both are well-formed property lists, yet a table maps strings to strings, so an integer
    // value or an array at the top makes the whole parse fail.
    EXPECT_FALSE(StringTable::parse("<plist><dict><key>n</key><integer>1</integer></dict></plist>"));
    EXPECT_FALSE(StringTable::parse("<plist><array/></plist>"));
}

// ---- StringTable lookup -------------------------------------------------------------------

TEST(StringTableLookup, LanguageThenBaseThenTheKey)
{
    kvtest::TempDir dir;
    // "hello" differs in each folder, so the answer tells which one was used: 你好 from zh-Hans,
    // Hello from Base, Hi from en.
    writeFile(dir / "zh-Hans.lproj" / "Localizable.strings", "\"hello\" = \"你好\";");
    writeFile(dir / "Base.lproj" / "Localizable.strings", "\"hello\" = \"Hello\"; \"bye\" = \"Goodbye\";");
    writeFile(dir / "en.lproj" / "Localizable.strings", "\"hello\" = \"Hi\";");
    writeFile(dir / "zh-Hans.lproj" / "Errors.strings", "\"E1\" = \"连接失败\";");
    writeFile(dir / "zh-Hans.lproj" / "Broken.strings", "\"E1\" = ");
    ScopedMainBundle scoped(dir.path());

    StringTable::setLanguage("zh-Hans");
    EXPECT_EQ(StringTable::stringWithKey("hello"), "你好");
    EXPECT_EQ(StringTable::stringWithKey("bye"), "Goodbye");        // only in Base
    EXPECT_EQ(StringTable::stringWithKey("missing key"), "missing key");
    EXPECT_EQ(StringTable::stringWithKeyTable("E1", "Errors"), "连接失败");
    EXPECT_EQ(StringTable::stringWithKeyTable("E1", "Broken"), "E1");  // unreadable table: the key
    EXPECT_EQ(StringTable::stringWithKeyTable("E1", "NoSuchTable"), "E1");

    // The fallback is Base even though en.lproj exists; "Hi" here would mean that the default
    // language had been tried first.
    StringTable::setLanguage("fr");  // no fr.lproj at all
    EXPECT_EQ(StringTable::stringWithKey("hello"), "Hello");
    StringTable::setLanguage("../zh-Hans.lproj/..");  // cannot reach outside the .lproj folders
    EXPECT_EQ(StringTable::stringWithKey("hello"), "Hello");

    StringTable::setLanguage({});
    const char* oldLang = std::getenv("KV_LANG");
    const std::optional<std::string> saved = oldLang ? std::optional<std::string>(oldLang) : std::nullopt;
    ::unsetenv("KV_LANG");
    // With neither a setting nor KV_LANG the language is "en", and its own folder comes before
    // Base.
    EXPECT_EQ(StringTable::language(), "en");
    EXPECT_EQ(StringTable::stringWithKey("hello"), "Hi");
    ::setenv("KV_LANG", "zh-Hans", 1);
    // Neither setLanguage nor clearCache is called after KV_LANG changes, so the variable has to
    // be consulted again for this lookup.
    EXPECT_EQ(StringTable::stringWithKey("hello"), "你好");
    saved ? ::setenv("KV_LANG", saved->c_str(), 1) : ::unsetenv("KV_LANG");
}

TEST(StringTableLookup, TablesAreReadOnceUntilTheCacheIsCleared)
{
    kvtest::TempDir dir;
    const auto file = dir / "en.lproj" / "Localizable.strings";
    writeFile(file, "\"k\" = \"before\";");
    ScopedMainBundle scoped(dir.path());
    // Set outright so that a KV_LANG in the environment cannot send the lookup to another folder.
    StringTable::setLanguage("en");

    EXPECT_EQ(StringTable::stringWithKey("k"), "before");
    writeFile(file, "\"k\" = \"after\";");
    // The file on disk already says "after"; the old answer can only come from the cached table.
    EXPECT_EQ(StringTable::stringWithKey("k"), "before");
    StringTable::clearCache();
    EXPECT_EQ(StringTable::stringWithKey("k"), "after");
}

}  // namespace
