// A program compiled against the project's headers outside the build's own targets (a tool, a
// test client) sees the directory list's layout of the libraries it links with, or does not
// compile: it never takes a layout of its own from what it happens to define.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "EIMObject/CEIMList.h"

namespace {

struct OutsideCompile {
    bool compiled = false;
    std::string output;
};

// Compiles `source` with the plain compiler and only the given flags (no definition of the
// build's), checking syntax and static assertions only.
OutsideCompile compileOutside(const std::string& source, const std::string& flags)
{
    const auto folder = std::filesystem::temp_directory_path() / ("kv-layout-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / "probe.cpp";
    std::ofstream(file) << source;
    const std::string command = std::string("'") + KV_CXX_COMPILER + "' -std=c++20 -fsyntax-only -I'" + KV_SOURCE_DIR +
                                "' -I'" + KV_SOURCE_DIR + "/src' " + flags + " '" + file.string() + "' 2>&1";
    OutsideCompile result;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) result.output += buffer.data();
        result.compiled = ::pclose(pipe) == 0;
    }
    std::filesystem::remove_all(folder);
    return result;
}

TEST(HeaderLayout, AProgramOutsideTheBuildSeesTheLibrariesLayoutOrDoesNotCompile)
{
    // The size this build's libraries were compiled with (this file is one of the build's own).
    const std::string probe = "#include \"EIMObject/CEIMList.h\"\n"
                              "static_assert(sizeof(CEIMList) == " +
                              std::to_string(sizeof(CEIMList)) + ", \"another layout of CEIMList\");\n";
    const std::string generated = std::string("-I'") + KV_GENERATED_INCLUDE_DIR + "'";
    const std::string otherSetting = std::string("-DKV_LOCK_CHECKS=") + (ns::kLockChecks ? "0" : "1");
    const std::string sameSetting = std::string("-DKV_LOCK_CHECKS=") + (ns::kLockChecks ? "1" : "0");

    struct Case {
        const char* what;
        std::string flags;
        bool compiles;
    } cases[] = {
        {"the build folder's include path, nothing defined", generated, true},
        {"the build folder's include path and the same setting defined", generated + " " + sameSetting, true},
        {"the build folder's include path and the other setting defined", generated + " " + otherSetting, false},
        {"the sources' include path only", "", false},
        {"the sources' include path only and either setting defined", otherSetting, false},
    };
    for (const Case& c : cases) {
        const OutsideCompile result = compileOutside(probe, c.flags);
        EXPECT_EQ(result.compiled, c.compiles) << c.what << "\n" << result.output;
        // Refused before any layout is taken, not by the probe's own check of it.
        if (!c.compiles) {
            EXPECT_EQ(result.output.find("another layout"), std::string::npos) << c.what << "\n" << result.output;
        }
    }
}

}  // namespace
