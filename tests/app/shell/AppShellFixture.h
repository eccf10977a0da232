#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/foundation/StringTable.h"
#include "tests/support/TestSupport.h"

namespace apptest {

// The one data root and bundle of this test program: the shell's services are process-wide and
// keep the folders they were first given, so every test of the program shares them. The bundle
// holds the source tree's string tables, a configuration the test writes, and a message sound.
class ShellEnvironment : public ::testing::Environment {
public:
    static ShellEnvironment& get();
    void SetUp() override;

    const std::filesystem::path& dataRoot() const { return dataRoot_; }
    const std::filesystem::path& bundle() const { return bundle_; }
    // Writes the bundle's Kovalt.plist (an XML property list body: what goes inside <plist>).
    void writeBundlePlist(const std::string& body) const;
    // Writes, or with nullopt removes, the Documents copy (raw bytes as given).
    void writeDocumentsPlist(const std::optional<std::string>& text) const;

private:
    kvtest::TempDir dir_;
    std::filesystem::path dataRoot_;
    std::filesystem::path bundle_;
};

// The text of `key` in the string table `table` ("31" or "29") of the source tree.
std::string tableText(const std::string& table, const std::string& key);

}  // namespace apptest
