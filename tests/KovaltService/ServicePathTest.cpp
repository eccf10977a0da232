/*
 * Checks which path each folder function answers and which directories it leaves on disk. The
 * fixture points the file manager at a temporary data root, and tree() lists what exists under
 * Documents, so a test can compare the disk before and after a call. One test runs a table of
 * valid calls, one feeds in ids that cannot be folder names, and one blocks creation with a plain
 * file and captures the log.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "KovaltService/ServicePath.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/SystemLog.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// A data root of its own for each test; the previous one is restored afterwards.
class ServicePathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old root has to be read before the next line replaces it, or TearDown would have
        // nothing to go back to.
        previous_ = ns::FileManager::defaultManager().dataRoot();
        ns::FileManager::defaultManager().setDataRoot(dir_.path());
        // Computed after the switch, because the documents directory is looked up through the file
        // manager whose root has just changed.
        root_ = ns::FileManager::defaultManager().documentsDirectory() / "Kovalt";
    }
    void TearDown() override { ns::FileManager::defaultManager().setDataRoot(previous_); }

    // Every entry under Documents, relative to it ("Kovalt", "Kovalt/a@c", ...).
    std::set<std::string> tree() const
    {
        // Directory iteration has no fixed order, so the entries go into a set that can be
        // compared directly with an expected one.
        std::set<std::string> out;
        const fs::path docs = ns::FileManager::defaultManager().documentsDirectory();
        for (const auto& entry : fs::recursive_directory_iterator(docs)) {
            // generic_string() uses forward slashes on every platform, which matches the literals
            // in the tables.
            out.insert(fs::relative(entry.path(), docs).generic_string());
        }
        return out;
    }

    // The directory lives as long as the fixture object, so TearDown has already moved the file
    // manager off it when it is removed.
    kvtest::TempDir dir_;
    fs::path previous_;
    fs::path root_;
};

// One row of the table. The ids are bound inside call, so functions with different parameters
// share one type. created must list the parent levels too, because tree() reports each directory
// and not just the deepest.
struct PathCase {
    const char* name;
    std::function<fs::path()> call;
    std::string expected;               // relative to ROOT; "" is ROOT itself
    std::set<std::string> created;      // everything under Documents afterwards
};

const std::string kJid = "alice@company1";
const std::string kPeer = "bob@company1";

// Builds the expected tree for one account. For example, home({"Audio", "Audio/r1"}) gives four
// entries: Kovalt, Kovalt/alice@company1, and the two names below that. Intermediate levels are
// not filled in, so a caller must name both Audio and Audio/r1.
std::set<std::string> home(std::initializer_list<std::string> below)
{
    std::set<std::string> out = {"Kovalt", "Kovalt/" + kJid};
    for (const std::string& b : below) out.insert("Kovalt/" + kJid + "/" + b);
    return out;
}

}  // namespace

TEST_F(ServicePathTest, EachFunctionAnswersItsPathAndCreatesItsLevels)
{
    // Passing false leaves out only the last level: the home row with false still creates Kovalt,
    // while the root row with false creates nothing. Group folders carry the prefix "group-", so
    // group g7 cannot share a folder with a room or peer called g7.
    const std::vector<PathCase> cases = {
        {"root, not created", [] { return KSApplicationDirectory(false); }, "", {}},
        {"root", [] { return KSApplicationDirectory(true); }, "", {"Kovalt"}},
        {"home, not created", [] { return KSHomeDirectoryForJID(kJid, false); }, kJid, {"Kovalt"}},
        {"home", [] { return KSHomeDirectoryForJID(kJid, true); }, kJid, home({})},
        {"log", [] { return KSLogDirectory(); }, "Log", {"Kovalt", "Kovalt/Log"}},
        {"skins", [] { return KSSkinDirectory(); }, "skins", {"Kovalt", "Kovalt/skins"}},
        {"channel images", [] { return KSWapChannelImagesDirectory(); }, "skins/WapChannelImages",
         {"Kovalt", "Kovalt/skins", "Kovalt/skins/WapChannelImages"}},
        {"system temp", [] { return KSSysTempDirectory(); }, "systemp", {"Kovalt", "Kovalt/systemp"}},
        {"message records", [] { return KSMsgRecordsDirectory(kJid); }, kJid + "/MsgRecords", home({"MsgRecords"})},
        {"photos", [] { return KSUserPhotoDirectory(kJid); }, kJid + "/UserPhotos", home({"UserPhotos"})},
        {"audio", [] { return KSAudioDirectory(kJid); }, kJid + "/Audio", home({"Audio"})},
        {"video", [] { return KSVideoDirectory(kJid); }, kJid + "/Video", home({"Video"})},
        {"images", [] { return KSImageDirectory(kJid); }, kJid + "/Image", home({"Image"})},
        {"received files", [] { return KSRecvFilesDirectory(kJid); }, kJid + "/RecvFiles", home({"RecvFiles"})},
        {"faces", [] { return KSUdefFacesDirectory(kJid); }, kJid + "/UdefFaces", home({"UdefFaces"})},
        {"peer audio", [] { return KSAudioUserDirectory(kJid, kPeer); }, kJid + "/Audio/" + kPeer,
         home({"Audio", "Audio/" + kPeer})},
        {"peer video", [] { return KSVideoUserDirectory(kJid, kPeer); }, kJid + "/Video/" + kPeer,
         home({"Video", "Video/" + kPeer})},
        {"peer images, no home yet", [] { return KSImageUserDirectory(kJid, kPeer); }, kJid + "/Image/" + kPeer,
         home({"Image", "Image/" + kPeer})},
        {"peer files", [] { return KSRecvFilesUserDirectory(kJid, kPeer); }, kJid + "/RecvFiles/" + kPeer,
         home({"RecvFiles", "RecvFiles/" + kPeer})},
        {"peer faces", [] { return KSUDefFacesUserDirectory(kJid, kPeer); }, kJid + "/UdefFaces/" + kPeer,
         home({"UdefFaces", "UdefFaces/" + kPeer})},
        {"room audio", [] { return KSAudioRoomDirectory(kJid, "r1"); }, kJid + "/Audio/r1", home({"Audio", "Audio/r1"})},
        {"room video", [] { return KSVideoRoomDirectory(kJid, "r1"); }, kJid + "/Video/r1", home({"Video", "Video/r1"})},
        {"room images", [] { return KSImageRoomDirectory(kJid, "r1"); }, kJid + "/Image/r1", home({"Image", "Image/r1"})},
        {"room files", [] { return KSRecvFilesRoomDirectory(kJid, "r1"); }, kJid + "/RecvFiles/r1",
         home({"RecvFiles", "RecvFiles/r1"})},
        {"group audio", [] { return KSAudioGroupDirectory(kJid, "g7"); }, kJid + "/Audio/group-g7",
         home({"Audio", "Audio/group-g7"})},
        {"group video", [] { return KSVideoGroupDirectory(kJid, "g7"); }, kJid + "/Video/group-g7",
         home({"Video", "Video/group-g7"})},
        {"group images", [] { return KSImageGroupDirectory(kJid, "g7"); }, kJid + "/Image/group-g7",
         home({"Image", "Image/group-g7"})},
        {"group files", [] { return KSRecvFilesGroupDirectory(kJid, "g7"); }, kJid + "/RecvFiles/group-g7",
         home({"RecvFiles", "RecvFiles/group-g7"})},
        {"group faces", [] { return KSUDefFacesGroupDirectory(kJid, "g7"); }, kJid + "/UdefFaces/group-g7",
         home({"UdefFaces", "UdefFaces/group-g7"})},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts without the Kovalt folder, so the tree afterwards shows what this call
        // alone created.
        fs::remove_all(root_);
        // Appending an empty string to a path adds a trailing separator, and the result would not
        // compare equal to root_, so the root rows are handled apart.
        const fs::path expected = c.expected.empty() ? root_ : root_ / c.expected;
        EXPECT_EQ(c.call(), expected);
        EXPECT_EQ(tree(), c.created);
        // A second call answers the same path and creates nothing new.
        EXPECT_EQ(c.call(), expected);
        EXPECT_EQ(tree(), c.created);
    }
}

TEST_F(ServicePathTest, AnIdThatIsNotOneSafeComponentCreatesNothingAndAnswersNoPath)
{
    // Covers the empty name, both dot names, both kinds of separator, a NUL, a line break, and a
    // name of 300 bytes, above the 255 that common file systems allow. The NUL entry passes its
    // length explicitly, since a plain literal would end at "a".
    const std::vector<std::string> hostile = {
        "", ".", "..", "a/b", "../x", "a\\b", std::string("a\0b", 3), "line\nbreak", std::string(300, 'x'),
    };
    using Call = std::function<fs::path(const std::string& jid, const std::string& other)>;
    // These functions take an account and a conversation id, so each hostile value is tried in
    // both positions below.
    const std::vector<std::pair<const char*, Call>> twoIds = {
        {"peer images", [](auto& j, auto& o) { return KSImageUserDirectory(j, o); }},
        {"peer faces", [](auto& j, auto& o) { return KSUDefFacesUserDirectory(j, o); }},
        {"room audio", [](auto& j, auto& o) { return KSAudioRoomDirectory(j, o); }},
        {"room files", [](auto& j, auto& o) { return KSRecvFilesRoomDirectory(j, o); }},
        {"group video", [](auto& j, auto& o) { return KSVideoGroupDirectory(j, o); }},
        {"group faces", [](auto& j, auto& o) { return KSUDefFacesGroupDirectory(j, o); }},
    };
    const std::vector<std::pair<const char*, std::function<fs::path(const std::string&)>>> oneId = {
        {"home", [](auto& j) { return KSHomeDirectoryForJID(j, true); }},
        {"home, not created", [](auto& j) { return KSHomeDirectoryForJID(j, false); }},
        {"records", [](auto& j) { return KSMsgRecordsDirectory(j); }},
        {"photos", [](auto& j) { return KSUserPhotoDirectory(j); }},
        {"received files", [](auto& j) { return KSRecvFilesDirectory(j); }},
    };
    // Taken before the first call, so a single stray directory from a later one makes the
    // comparison fail.
    const std::set<std::string> before = tree();
    for (const std::string& bad : hostile) {
        // Only the first 20 bytes are shown, to keep the trace short for the long id; the size
        // tells the entries apart.
        SCOPED_TRACE("id of " + std::to_string(bad.size()) + " bytes: " + bad.substr(0, 20));
        for (const auto& [name, call] : oneId) {
            SCOPED_TRACE(name);
            EXPECT_EQ(call(bad), fs::path());
        }
        for (const auto& [name, call] : twoIds) {
            SCOPED_TRACE(name);
            EXPECT_EQ(call(bad, "ok"), fs::path()) << "as the account";
            EXPECT_EQ(call(kJid, bad), fs::path()) << "as the conversation";
        }
        // This also covers a valid account with a bad conversation id: not even the account's home
        // may appear, so both ids have to be checked before the first directory is made.
        EXPECT_EQ(tree(), before);
    }
    // The group folder's name must itself fit in one component.
    EXPECT_EQ(KSAudioGroupDirectory(kJid, std::string(250, 'g')), fs::path());
    // 250 bytes would fit by themselves, but the "group-" prefix adds 6 and makes 256, one past
    // the usual limit of 255. Again the account's home must not be left behind.
    EXPECT_EQ(tree(), before);
}

TEST_F(ServicePathTest, AFolderThatCannotBeCreatedIsLoggedAndItsPathStillAnswered)
{
    // A file where the account's home should be: the image folder cannot be made under it.
    ASSERT_EQ(KSApplicationDirectory(true), root_);
    // An output stream does not create missing directories, so the root had to be made first.
    std::ofstream(root_ / kJid) << "not a folder";
    std::vector<std::string> lines;
    // setSink hands back the sink it replaces, which is kept so that it can be reinstalled. The
    // new sink copies each line, because a string_view need not outlive the call.
    auto previous = ns::SystemLog::shared().setSink(
        [&](ns::LogLevel, std::string_view line) { lines.emplace_back(line); });
    const fs::path path = KSImageDirectory(kJid);
    // Reinstalled before the checks: the sink refers to the local vector, and a failed ASSERT
    // would leave the function with it still installed.
    ns::SystemLog::shared().setSink(std::move(previous));

    EXPECT_EQ(path, root_ / kJid / "Image");
    EXPECT_FALSE(fs::exists(path));
    // One line is expected for the whole call. This is an ASSERT because the next check reads
    // lines[0].
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[KovaltService]"), std::string::npos);
}
