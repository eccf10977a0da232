// The built bundle holds a picture for every skin the application's code names as a literal: a
// name passed to skinImage or bubbleSkin (directly or as either side of a choice) or a path
// "Resource/Skins/<name>". A missing one draws nothing, and what should lie under it shows
// through (the organisation tree's sticky rows and every chat bubble did).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "tests/support/TestSupport.h"

namespace {

std::set<std::string> skinNamesInSources(const std::filesystem::path& root)
{
    static const std::regex direct(R"re((?:skinImage|bubbleSkin)\(\s*"([A-Za-z0-9_]+)"\s*\))re");
    static const std::regex choice(
        R"re((?:skinImage|bubbleSkin)\([^;"]*\?\s*"([A-Za-z0-9_]+)"\s*:\s*"([A-Za-z0-9_]+)"\s*\))re");
    static const std::regex path(R"re("Resource/Skins/([A-Za-z0-9_]+)")re");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".cpp") continue;
        std::ifstream in(entry.path());
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (const std::regex* pattern : {&direct, &choice, &path}) {
            for (std::sregex_iterator it(text.begin(), text.end(), *pattern), end; it != end; ++it) {
                for (std::size_t group = 1; group < it->size(); ++group) {
                    if ((*it)[group].matched) names.insert((*it)[group].str());
                }
            }
        }
    }
    return names;
}

TEST(AppResources, EverySkinTheCodeNamesIsDrawn)
{
    const auto names = skinNamesInSources(kvtest::sourceDir() / "src" / "app");
    // The scan finds the names it must (a broken pattern would pass an empty set).
    ASSERT_TRUE(names.count("org_dept_bg") && names.count("org_dept_bg_pre") && names.count("chat_send_nor") &&
                names.count("tips_failed"));
    const auto skins = std::filesystem::path(KV_DB_TEMPLATE_DIR).parent_path() / "Resource" / "Skins";
    for (const auto& name : names) {
        EXPECT_TRUE(std::filesystem::is_regular_file(skins / (name + ".png"))) << name;
    }
}

}  // namespace
