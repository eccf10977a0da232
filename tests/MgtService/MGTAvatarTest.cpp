/*
 * Checks how avatar fetches turn scripted site replies into picture files, index rows and answers.
 * A typical test queues a reply, starts a fetch, waits for the recorded answer and then looks at
 * the disk, the database and the requests the site received; the reply has to be queued before the
 * fetch that uses it. Two kinds of fetch are covered: one keeps pictures in the service's own
 * photo folder and indexes them, the other writes to a folder named by the caller and leaves the
 * index alone.
 */
#include "tests/support/DBTestSupport.h"
#include "tests/MgtService/MgtServiceTestSupport.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/FileManager.h"

using kvtest::MgtSiteReply;
using mgttest::Answer;

namespace {

const std::string kPath = "/common/GetUserHeadPic.json";
// These bytes are not valid UTF-8, so a picture that passed through a text conversion on its way
// to disk would no longer compare equal.
const std::string kPicture = "\xff\xd8\xff\xe0 picture";  // bytes of a JPEG's start
const std::string kOld = "old picture";

// The picture text goes in as given, which lets a case send empty or undecodable text. Width 70
// and height 60 differ so that swapping them shows. The code belongs to the envelope, not to the
// body.
MgtSiteReply photoReply(const std::string& jid, const std::string& pictureText, int code = 0)
{
    const nlohmann::json body = {{"jid", jid}, {"ver", "v2"}, {"photo", {{"photo_w", 70}, {"photo_h", 60}, {"photo", pictureText}}}};
    return MgtSiteReply::envelope("kovalt.mobile.mgt.pub", "common/getuserheadpic", code, body.dump());
}

std::string readAvatarFile(const std::filesystem::path& path)
{
    // The marker lets one string comparison cover both content and absence, and keeps a missing
    // file apart from an empty one.
    return std::filesystem::exists(path) ? dbtest::fileBytes(path) : std::string("<absent>");
}

void writeAvatarFile(const std::filesystem::path& path, const std::string& bytes)
{
    // The folder may not exist yet, and an ofstream does not create it. The temporary stream below
    // closes at the end of its statement, so the bytes are written before the function returns.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

class MGTAvatarTest : public mgttest::MgtServiceTest {
protected:
    void SetUp() override
    {
        // The base fixture has to be set up before the login, which relies on it.
        MgtServiceTest::SetUp();
        loginAlice();
    }

    Answer fetch(const std::optional<std::string>& jid, bool dataFromNet = true)
    {
        // The list is shared with the recorder, so it can outlive this function if the callback
        // comes after the wait has given up.
        auto answers = std::make_shared<std::vector<Answer>>();
        EXPECT_EQ(service_->avatarWithJIDdataFromNetusingBlock(jid, dataFromNet, recorder(answers)), 0);
        EXPECT_TRUE(waitFor(answers));
        // front() on an empty vector is undefined, so a fetch that timed out yields a blank answer
        // and the test goes on to its own checks.
        return answers->empty() ? Answer{} : answers->front();
    }

    Answer fetchInto(const std::filesystem::path& folder, const std::optional<std::string>& jid)
    {
        auto answers = std::make_shared<std::vector<Answer>>();
        // The call's return value is ignored here. A refusal is read from the code of the recorded
        // answer, as in the logged-out test.
        service_->avatarWithJIDrelativePathusingBlock(jid, folder.string(), recorder(answers));
        EXPECT_TRUE(waitFor(answers));
        return answers->empty() ? Answer{} : answers->front();
    }

    std::filesystem::path photoFolder() const { return service_->userPhotoFolder(); }

    // Every file under the test's folder, so that a write outside the photo folder shows.
    std::vector<std::string> allFiles() const
    {
        // Database files are left out so that they do not count as stray writes. Paths are
        // relative to the test's folder, so they compare alike wherever that folder lies.
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path()))
            if (e.is_regular_file() && e.path().extension() != ".db") out.push_back(e.path().lexically_relative(dir_.path()));
        return out;
    }
};

TEST_F(MGTAvatarTest, APictureIsDecodedIntoTheFolderAndIndexed)
{
    // An old picture is already there, so the test also proves that the new bytes replace it.
    writeAvatarFile(photoFolder() / "bob@corp.jpg", kOld);
    site_.queueReply(kPath, photoReply("bob@corp", KArith::base64Encoding(kPicture)));
    const Answer a = fetch("bob@corp");
    auto photo = a.out().objectAs<KMOMgtPubUserPhoto>();
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->photoFilePath(), (photoFolder() / "bob@corp.jpg").string());
    EXPECT_EQ(photo->photoWidth(), 70);
    EXPECT_EQ(photo->photoHeight(), 60);
    EXPECT_EQ(readAvatarFile(photoFolder() / "bob@corp.jpg"), kPicture);
    auto stored = service_->db()->userPhotoWithJID("bob@corp");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->ver(), "v2");
    EXPECT_EQ(service_->avatarFilePathWithJIDwithOwnerJID("bob@corp", std::nullopt), photo->photoFilePath());
    EXPECT_EQ(service_->avatarFilePathWithJIDwithOwnerJID("carol@corp", std::nullopt), std::nullopt);
    const auto body = nlohmann::json::parse(requestsTo(kPath).at(0).body);
    // The request asks for 70 by 70 while the reply says 70 by 60, so the height of 60 checked
    // above can only come from the reply.
    EXPECT_EQ(body["photo_w"], 70);
    EXPECT_EQ(body["photo_h"], 70);
}

TEST_F(MGTAvatarTest, TheStoredVersionIsSentOnlyWhenAskingTheNetwork)
{
    auto stored = std::make_shared<KMOMgtPubUserPhoto>();
    stored->setjid("bob@corp");
    stored->setver("v7");
    ASSERT_TRUE(service_->db()->userPhotoInsert(stored));
    site_.queueReply(kPath, photoReply("bob@corp", ""));
    site_.queueReply(kPath, photoReply("bob@corp", ""));
    fetch("bob@corp", true);
    fetch("bob@corp", false);
    const auto seen = requestsTo(kPath);
    // Fatal, because both elements are indexed next.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(seen[0].body)["ver"], "v7");
    // On a JSON object that is not const, the index operator yields null for an absent key too, so
    // this accepts a request without "ver" as well as one with a null.
    EXPECT_TRUE(nlohmann::json::parse(seen[1].body)["ver"].is_null());
}

// Replies that must leave the old picture alone, or remove it, and never write outside the folder.
TEST_F(MGTAvatarTest, RepliesKeepOrRemoveTheOldFileAndWriteNothingElsewhere)
{
    struct Case {
        const char* name;
        std::string requested;
        MgtSiteReply reply;
        std::string fileAfter;  // of the requested JID
        bool resultHasPath;
        // nullopt means that the answer carries no photo object at all, as opposed to a photo
        // without a path.
        std::optional<std::string> resultJid;
    };
    const std::string good = KArith::base64Encoding(kPicture);
    // The cases with a code or an odd JID carry a good picture, so nothing but that code or JID
    // can stop the write. Codes 300 and 301 also remove the old file, while 500 leaves it.
    const Case cases[] = {
        {"no picture text", "bob@corp", photoReply("bob@corp", ""), kOld, false, "bob@corp"},
        {"text that does not decode", "bob@corp", photoReply("bob@corp", "!!not base64!!"), kOld, false, "bob@corp"},
        {"code 301", "bob@corp", photoReply("bob@corp", good, 301), "<absent>", false, "bob@corp"},
        {"code 300", "bob@corp", photoReply("bob@corp", good, 300), "<absent>", false, "bob@corp"},
        {"code 500", "bob@corp", photoReply("bob@corp", good, 500), kOld, false, "bob@corp"},
        {"reply JID ..", "bob@corp", photoReply("..", good), kOld, false, ".."},
        {"reply JID a/b", "bob@corp", photoReply("a/b", good), kOld, false, "a/b"},
        {"reply JID empty", "bob@corp", photoReply("", good), kOld, false, ""},
        {"a body of another class", "bob@corp",
         MgtSiteReply::envelope("kovalt.mobile.mgt.pub", "common/login", 0, R"({"jid":"bob@corp"})"), kOld, false,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written again in each round, since some cases remove it.
        writeAvatarFile(photoFolder() / (c.requested + ".jpg"), kOld);
        site_.queueReply(kPath, c.reply);
        const Answer a = fetch(c.requested);
        // The site's code does not become the code of the answer: even the replies with 300, 301
        // and 500 give 0 here.
        EXPECT_EQ(a.code, 0);
        EXPECT_EQ(readAvatarFile(photoFolder() / (c.requested + ".jpg")), c.fileAfter);
        auto photo = a.out().objectAs<KMOMgtPubUserPhoto>();
        EXPECT_EQ(photo != nullptr, c.resultJid.has_value());
        if (photo) {
            EXPECT_EQ(photo->photoFilePath().has_value(), c.resultHasPath);
            EXPECT_EQ(photo->jid(), c.resultJid);
        }
        // The old picture is the one file allowed. After a case that removes it the list is empty
        // and the loop checks nothing.
        for (const std::string& file : allFiles()) EXPECT_EQ(file, "Documents/Kovalt/MGTPub/UserPhoto/bob@corp.jpg");
        // Removing a file that is already gone is not an error, which the 300 and 301 cases depend
        // on.
        std::filesystem::remove(photoFolder() / (c.requested + ".jpg"));
    }
}

TEST_F(MGTAvatarTest, ACallersFolderAnswersFromItsFileEvenWhenLoggedOut)
{
    const std::filesystem::path folder = dir_ / "contacts";
    writeAvatarFile(folder / "bob@corp.jpg", kOld);
    // From here on there is no session. A file already in the folder still answers with code 0, a
    // JID without a file gets code 1 and no response, and neither reaches the site.
    service_->startLogout();
    const Answer cached = fetchInto(folder, "bob@corp");
    EXPECT_EQ(cached.code, 0);
    EXPECT_EQ(cached.out().objectAs<KMOMgtPubUserPhoto>()->photoFilePath(), (folder / "bob@corp.jpg").string());
    const Answer refused = fetchInto(folder, "carol@corp");
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.response, nullptr);
    EXPECT_TRUE(requestsTo(kPath).empty());
    // With neither a folder nor a callback, the return value is the only way left to report the
    // refusal.
    EXPECT_EQ(service_->avatarWithJIDrelativePathusingBlock("bob@corp", std::nullopt, nullptr), 1);
}

TEST_F(MGTAvatarTest, ACallersFolderNamesTheFileAfterTheRequestedJid)
{
    const std::filesystem::path folder = dir_ / "contacts";
    site_.queueReply(kPath, photoReply("someone-else", KArith::base64Encoding(kPicture)));
    const Answer a = fetchInto(folder, "carol@corp");
    EXPECT_EQ(a.out().objectAs<KMOMgtPubUserPhoto>()->photoFilePath(), (folder / "carol@corp.jpg").string());
    EXPECT_EQ(readAvatarFile(folder / "carol@corp.jpg"), kPicture);
    EXPECT_EQ(service_->db()->userPhotoWithJID("someone-else"), nullptr);  // nothing indexed

    // The caller's file of that JID is removed, so the server is asked again; 301: no photo.
    std::filesystem::remove(folder / "carol@corp.jpg");
    site_.queueReply(kPath, photoReply("x", "", 301));
    const Answer gone = fetchInto(folder, "carol@corp");
    EXPECT_EQ(gone.responseCode(), 301);
    // A 301 still delivers a photo object; what it lacks is the path, so callers have to test the
    // path and not just the object.
    EXPECT_FALSE(gone.out().objectAs<KMOMgtPubUserPhoto>()->photoFilePath());
    EXPECT_FALSE(std::filesystem::exists(folder / "carol@corp.jpg"));

    // A hostile requested JID reads and writes nothing in or beside the folder.
    site_.queueReply(kPath, photoReply("x", KArith::base64Encoding(kPicture)));
    // Joined to the folder without a check, this JID would name escape.jpg in the parent folder,
    // which is the path looked for below.
    const Answer hostile = fetchInto(folder, "../escape");
    EXPECT_FALSE(hostile.out().objectAs<KMOMgtPubUserPhoto>()->photoFilePath());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "escape.jpg"));
}
