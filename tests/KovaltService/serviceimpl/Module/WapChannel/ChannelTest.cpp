// The web-app channel module and its unread box: notices counted once per channel (also from
// many threads at once), mail changes, reading a channel (deletes seen by the loopback IM
// server), reset, the web-app token through the real engine, and the channel icons archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "EIMOperat/EIMStruct/ServerInfoRecords.h"
#include "KovaltService/ServicePath.h"
#include "platform/foundation/FileManager.h"
#include "tests/KovaltService/serviceimpl/Module/Message/MessageFixture.h"
#include "tests/KovaltService/serviceimpl/Module/WapChannel/TokenAnswer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ZipTestSupport.h"

using messagetest::MessageTest;
using messagetest::UnreadCountRecorder;

namespace {

class ChannelTest : public MessageTest {
protected:
    std::shared_ptr<KSWapChannelMessageBox> box() { return channel_->msgBox(); }
};

// Hears the token answers, each as "code token".
class TokenListener : public ChannelDelegate, public kvfake::CallRecorder {
public:
    void channeldidReceiveWapTokentoken(Channel&, int code, const std::optional<std::string>& token) override
    {
        record("token", {kvfake::describe(code), kvfake::describe(token)});
    }
};

}  // namespace

// One id twice in a channel counts once and posts once (the store's wait list is told each
// time); the same id in another channel counts there too. Unknown channels count 0; the
// total adds the mail count once, listed or not.
TEST_F(ChannelTest, EachIdCountsOncePerChannel)
{
    UnreadCountRecorder posts;
    core_->setMailUnreadCount(7);
    channel_->processPlatformMessagemid("103", "X");
    channel_->processPlatformMessagemid("103", "X");
    channel_->processPlatformMessagemid("106", "X");
    EXPECT_EQ(posts.posts(), (std::vector<std::string>{"103 1", "106 1"}));
    EXPECT_EQ(lines(core_->calls()), (std::vector<std::string>{"popMessage X", "popMessage X", "popMessage X",
                                                               "popMessage X", "popMessage X"}));
    EXPECT_EQ(box()->unreadMsgCountForChannel("103"), 1u);
    EXPECT_EQ(box()->unreadMsgCountForChannel("106"), 1u);
    EXPECT_EQ(box()->unreadMsgCountForChannel("999"), 0u);
    EXPECT_EQ(box()->unreadMsgCountForChannel("108"), 7u);
    EXPECT_EQ(box()->totalUnreadMsgCount({}), 7u);
    EXPECT_EQ(box()->totalUnreadMsgCount({"103", "108", "106"}), 9u);
    EXPECT_EQ(box()->totalUnreadMsgCount({"103"}), 8u);
}

// Notices for one channel filed from several threads at once: every id is counted exactly
// once, and the counts posted are 1 to the number of ids, each once.
TEST_F(ChannelTest, NoticesFromManyThreadsCountEachIdOnce)
{
    UnreadCountRecorder posts;
    constexpr int kIds = 120;
    constexpr int kThreads = 6;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            // Every thread files every id, each starting at another place.
            for (int i = 0; i < kIds; ++i)
                channel_->processPlatformMessagemid("107", "n" + std::to_string((i + t * 17) % kIds));
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(box()->unreadMsgCountForChannel("107"), static_cast<unsigned>(kIds));
    EXPECT_EQ(box()->midListWithChannelID("107").size(), static_cast<std::size_t>(kIds));
    const auto all = posts.posts();
    const std::multiset<std::string> posted(all.begin(), all.end());
    std::multiset<std::string> expected;
    for (int n = 1; n <= kIds; ++n) expected.insert("107 " + std::to_string(n));
    EXPECT_EQ(posted, expected);
}

// A mail change posts the mail count from the store, changed or not.
TEST_F(ChannelTest, MailChangesPostTheMailCount)
{
    UnreadCountRecorder posts;
    core_->setMailUnreadCount(3);
    channel_->processNewEMailMessage(nullptr);
    channel_->processReadEMailMessage(nullptr);
    core_->setMailUnreadCount(2);
    channel_->processReadEMailMessage(nullptr);
    EXPECT_EQ(posts.posts(), (std::vector<std::string>{"108 3", "108 3", "108 2"}));
    EXPECT_EQ(channel_->unreadMailCount(), 2);
}

// Reading a channel deletes each of its ids on the server, empties it and posts 0; the mail
// channel is left alone. After a reset every count but the mail's is 0 and a new notice
// starts again at 1.
TEST_F(ChannelTest, ReadingAndResetEmptyTheChannels)
{
    UnreadCountRecorder posts;
    core_->setMailUnreadCount(4);
    for (const char* mid : {"r1", "r2", "r3"}) channel_->processPlatformMessagemid("116", mid);
    channel_->processPlatformMessagemid("125", "r4");
    posts.clear();
    const std::size_t before = server_->stanzas().size();
    box()->setMessageReadForChannel("116");
    box()->setMessageReadForChannel("108");
    EXPECT_EQ(deletesSince(before), (std::vector<std::string>{"general r1", "general r2", "general r3"}));
    EXPECT_EQ(posts.posts(), std::vector<std::string>{"116 0"});
    EXPECT_EQ(box()->unreadMsgCountForChannel("116"), 0u);
    EXPECT_EQ(box()->unreadMsgCountForChannel("125"), 1u);

    const auto old = box();
    channel_->reset();
    EXPECT_NE(box(), old);
    EXPECT_EQ(box()->unreadMsgCountForChannel("125"), 0u);
    EXPECT_EQ(box()->unreadMsgCountForChannel("108"), 4u);
    EXPECT_EQ(box()->totalUnreadMsgCount({"116", "125"}), 4u);
    channel_->processPlatformMessagemid("125", "r4");
    EXPECT_EQ(box()->unreadMsgCountForChannel("125"), 1u);
}

// The web-app token through the engine: an answer reaches the delegate with code 0, an error
// with 1, a request that timed out with 2; answers to another kind of token are not ours.
TEST_F(ChannelTest, TokenAnswersReachTheDelegate)
{
    TokenListener listener;
    channel_->setDelegate(&listener);
    const std::string token = "xmlns='tavor:token'";
    std::size_t answers = 0;
    answerEvery(token, "<iq type='result' id='{id}'><query xmlns='tavor:token'><token>t&amp;1</token></query></iq>");
    channel_->getWapChannelToken();
    ASSERT_TRUE(handled(kNCTokenMsgNotification, ++answers));
    auto other = std::make_shared<NetCmd_GetToken>();
    other->settype(7);
    ASSERT_GE(center_->excuteCmd(other), 0);
    ASSERT_TRUE(handled(kNCTokenMsgNotification, ++answers));
    answerEvery(token, "<iq type='error' id='{id}'><error code='401'/></iq>");
    channel_->getWapChannelToken();
    ASSERT_TRUE(handled(kNCTokenMsgNotification, ++answers));
    answerEvery(token, "");
    channel_->getWapChannelToken();
    ASSERT_EQ(stanzasWith(token, 0, 4).size(), 4u);
    advance(11);
    ASSERT_TRUE(handled(kNCTokenMsgNotification, ++answers));
    EXPECT_EQ(lines(listener.calls()), (std::vector<std::string>{"token 0 t&1", "token 1 nil", "token 2 nil"}));
    server_->setScript({});
    channel_->setDelegate(nullptr);
}

// Without a delegate the answer goes to the data store.
TEST_F(ChannelTest, TokenWithoutDelegateGoesToTheStore)
{
    channeltest::postWapTokenAnswer(2);
    EXPECT_EQ(lines(core_->callsOf("channeldidReceiveWapTokentoken")),
              std::vector<std::string>{"channeldidReceiveWapTokentoken 2 nil"});
}

// The icons archive is unpacked into the channel images folder of the data root; an archive
// with an entry outside it is refused whole.
TEST_F(ChannelTest, IconArchiveIsUnpackedIntoTheChannelImagesFolder)
{
    kvtest::TempDir root;
    auto& files = ns::FileManager::defaultManager();
    const auto previous = files.dataRoot();
    files.setDataRoot(root.path());
    kvtest::writeZip(root.path() / "good.zip", {{"103.png", "png"}});
    kvtest::writeZip(root.path() / "evil.zip", {{"ok.png", "png"}, {"../../escape.png", "png"}});
    EXPECT_EQ(channel_->processImageZipFile((root.path() / "good.zip").string()), 1);
    EXPECT_TRUE(std::filesystem::exists(KSWapChannelImagesDirectory() / "103.png"));
    EXPECT_EQ(channel_->processImageZipFile((root.path() / "evil.zip").string()), 0);
    EXPECT_FALSE(std::filesystem::exists(KSWapChannelImagesDirectory() / "ok.png"));
    EXPECT_FALSE(std::filesystem::exists(KSWapChannelImagesDirectory().parent_path().parent_path() / "escape.png"));
    files.setDataRoot(previous);
}
