#include "tests/KovaltService/serviceimpl/Module/CoreData/OpenAccountFixture.h"

#include <fstream>

#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMFile.h"
#include "EIMObject/CEIMSUC.h"
#include "KovaltService/serviceimpl/Module/FileTransfer/CEIMFTTaskActions.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"

using storetest::OpenAccountTest;

namespace {

class SingleChatStoreTest : public OpenAccountTest {
public:
    std::shared_ptr<CEIMRecentMsg> listedRow(const std::string& peer)
    {
        return ns::synchronized(*store_->messageList(), [&] { return store_->messageList()->searchAs<CEIMRecentMsg>(peer); });
    }
    std::optional<std::string> storedRow(const std::string& peer, const char* columns)
    {
        return scalar(std::string("select ") + columns + " from MU_RecentMsg where MsgRecordID = '" + peer + "'");
    }
    std::optional<std::string> storedCount(const std::string& peer)
    {
        return scalar("select count(*) from MU_SUCMsg where UserJID = '" + peer + "'");
    }
    // The peer's latest message as the first history page gives it back: a copy of the stored
    // message, not the object that was saved. Null unless the page holds `stored` messages.
    std::shared_ptr<CEIMSUCMsg> pageCopyOfLatest(const std::string& peer, std::size_t stored)
    {
        std::vector<std::shared_ptr<CEIMSUCMsg>> page;
        store_->loadSUCMessageHistroymsgList(peer, page);
        EXPECT_EQ(page.size(), stored);
        return page.size() == stored ? page.back() : nullptr;
    }
    // The refusals told to file senders so far, as "sid uid result type".
    static std::vector<std::string> refusals()
    {
        std::vector<std::string> out;
        NetCenter::sharedNetCenter()->fetchCMDList([&](const std::deque<std::shared_ptr<NetCommand>>& commands) {
            for (const auto& command : commands) {
                if (const auto notify = std::dynamic_pointer_cast<NetCmd_NotifySender>(command))
                    out.push_back(notify->sid() + " " + notify->senderUID() + " " + std::to_string(notify->result()) +
                                  " " + std::to_string(notify->fileType()));
            }
        });
        return out;
    }
};

}  // namespace

// Received messages count on the peer's row, new or existing, only while unread; the row joins
// the lists once and is stored.
TEST_F(SingleChatStoreTest, ReceivedMessagesCountOnTheirPeersRowOnlyWhileUnread)
{
    struct Step { std::int32_t status; int unread; const char* report; };
    const Step steps[] = {
        {kMsgStatusUnread, 1, "didReceiveNewMessage bob@c1"},
        {kMsgStatusUnread, 2, "didReceiveNewMessage bob@c1"},
        {kMsgStatusRead, 2, "didReceiveNewMessage bob@c1"},
    };
    double stamp = 100.0;
    for (const Step& step : steps) {
        SCOPED_TRACE(stamp);
        recorder_.clear();
        const auto msg = chat("bob@c1", kMsgSubTypeReceived, step.status, kFaceText, "hi", stamp += 1);
        store_->saveSucMsgstatusupdateRecentMsg(msg, step.status, true);
        EXPECT_GT(msg->RecordID(), 0);
        const auto row = listedRow("bob@c1");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->UnReadMsgCount(), step.unread);
        EXPECT_EQ(row->Status(), step.status);
        EXPECT_EQ(std::dynamic_pointer_cast<CEIMSUC>(row->MsgObj())->SUCMsg(), msg);
        EXPECT_EQ(std::dynamic_pointer_cast<CEIMSUC>(row->MsgObj())->ToContact()->JID(), "bob@c1");
        EXPECT_EQ(storedRow("bob@c1", "UnReadMsgCount || ',' || Status || ',' || VisibleFlag"),
                  std::to_string(step.unread) + "," + std::to_string(step.status) + ",1");
        EXPECT_EQ(recorder_.count(step.report), 1u);
    }
    EXPECT_EQ(recorder_.chatCount("didReceiveSUCMsg bob@c1"), 3u);
    EXPECT_EQ(recent_->recentMsgList()->count(), 1);
    EXPECT_EQ(store_->messageList()->count(), 1);
    EXPECT_EQ(storedCount("bob@c1"), std::optional<std::string>("3"));
}

// The row of a peer that is stored but not yet loaded is taken from the database, not made a
// second time.
TEST_F(SingleChatStoreTest, AStoredRowNotYetLoadedIsTakenFromTheDatabase)
{
    auto stored = std::make_shared<CEIMRecentMsg>();
    stored->setMsgType(kMsgTypeSUC);
    stored->setMsgRecordID("carl@c1");
    stored->setUnReadMsgCount(4);
    stored->setMsgStamp(ns::Date(10.0));
    ASSERT_GT(db().MU_RecentMsg_InsertData(stored.get()), 0);
    ASSERT_TRUE(db().MU_RecentMsg_UpdateFlagWithRecordIDflag(1, 0));  // hidden

    store_->saveSucMsgstatusupdateRecentMsg(chat("carl@c1", kMsgSubTypeReceived, kMsgStatusUnread), kMsgStatusUnread,
                                            true);
    EXPECT_EQ(scalar("select count(*) from MU_RecentMsg where MsgRecordID = 'carl@c1'"), std::optional<std::string>("1"));
    EXPECT_EQ(storedRow("carl@c1", "UnReadMsgCount || ',' || VisibleFlag"), std::optional<std::string>("5,1"));
    ASSERT_TRUE(recent_->recentMsgList()->search("carl@c1"));
}

// A row takes the stored status of a message without attachment, and the message's own status
// for an attachment, whose transfer owns it; it is reported as sent or received accordingly.
TEST_F(SingleChatStoreTest, ARowsStatusFollowsTheMessageOrItsAttachment)
{
    struct Case {
        const char* peer;
        std::int32_t subType, face, ownStatus, storedStatus, rowStatus;
        const char* report;
    };
    const Case cases[] = {
        {"p1@c1", kMsgSubTypeSent, kFaceImage, kMsgStatusSending, kMsgStatusSent, kMsgStatusSending, "didSendMessage p1@c1"},
        {"p2@c1", kMsgSubTypeSent, kFaceText, kMsgStatusSending, kMsgStatusSent, kMsgStatusSent, "didSendMessage p2@c1"},
        {"p3@c1", kMsgSubTypeSent, kFaceLocation, kMsgStatusFailed, kMsgStatusFailed, kMsgStatusFailed,
         "didSendMessage p3@c1"},
        {"p4@c1", kMsgSubTypeReceived, kFaceVoice, kMsgStatusUnread, kMsgStatusRead, kMsgStatusUnread,
         "didReceiveNewMessage p4@c1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peer);
        recorder_.clear();
        const auto msg = chat(c.peer, c.subType, c.ownStatus, c.face, "task-" + std::string(c.peer));
        store_->saveSucMsgstatusupdateRecentMsg(msg, c.storedStatus, true);
        EXPECT_EQ(listedRow(c.peer)->Status(), c.rowStatus);
        EXPECT_EQ(storedRow(c.peer, "Status"), std::to_string(c.rowStatus));
        EXPECT_EQ(scalar("select Status from MU_SUCMsg where RecordID = " + std::to_string(msg->RecordID())),
                  std::to_string(c.storedStatus));
        EXPECT_EQ(recorder_.count(c.report), 1u);
    }
}

TEST_F(SingleChatStoreTest, AStoredMessageIsNotInsertedTwiceButItsRowIsStillUpdated)
{
    const auto msg = chat("bob@c1", kMsgSubTypeReceived, kMsgStatusUnread);
    store_->saveSucMsgstatusupdateRecentMsg(msg, kMsgStatusUnread, false);
    const auto recordId = msg->RecordID();
    ASSERT_GT(recordId, 0);
    EXPECT_FALSE(listedRow("bob@c1"));
    EXPECT_EQ(recorder_.count("didReceiveNewMessage bob@c1"), 0u);

    store_->saveSucMsgstatusupdateRecentMsg(msg, kMsgStatusUnread, true);
    EXPECT_EQ(msg->RecordID(), recordId);
    EXPECT_EQ(storedCount("bob@c1"), std::optional<std::string>("1"));
    ASSERT_TRUE(listedRow("bob@c1"));
    EXPECT_EQ(listedRow("bob@c1")->UnReadMsgCount(), 1);
}

// The server's answer: a text message stored as sending becomes sent (or failed) in the table
// and on its row.
TEST_F(SingleChatStoreTest, TheServersAnswerSetsTheStoredStatusOfATextAndItsRow)
{
    for (bool sent : {true, false}) {
        SCOPED_TRACE(sent);
        const std::string peer = sent ? "yes@c1" : "no@c1";
        const auto msg = chat(peer, kMsgSubTypeSent, kMsgStatusSending);
        store_->saveSucMsgstatusupdateRecentMsg(msg, kMsgStatusSending, true);
        store_->sucMsgfromJIDsentStatus(msg, peer, sent);
        const std::string expected = std::to_string(sent ? kMsgStatusSent : kMsgStatusFailed);
        EXPECT_EQ(scalar("select Status from MU_SUCMsg where RecordID = " + std::to_string(msg->RecordID())), expected);
        EXPECT_EQ(storedRow(peer, "Status"), expected);
        EXPECT_EQ(listedRow(peer)->Status(), sent ? kMsgStatusSent : kMsgStatusFailed);
    }
    // A picture's stored status belongs to its transfer: the answer leaves it.
    const auto picture = chat("pic@c1", kMsgSubTypeSent, kMsgStatusSending, kFaceImage, "task-pic");
    store_->saveSucMsgstatusupdateRecentMsg(picture, kMsgStatusSending, true);
    store_->sucMsgfromJIDsentStatus(picture, "pic@c1", true);
    EXPECT_EQ(scalar("select Status from MU_SUCMsg where RecordID = " + std::to_string(picture->RecordID())),
              std::to_string(kMsgStatusSending));
}

// Deleting the row's latest message points the row at the newest one left, whether the
// deleted message is the row's own object or a history page's copy of it.
TEST_F(SingleChatStoreTest, DeletingTheLatestOfSeveralRepointsTheRow)
{
    for (bool sameObject : {true, false}) {
        SCOPED_TRACE(sameObject);
        const std::string peer = sameObject ? "bob@c1" : "carl@c1";
        const auto first = chat(peer, kMsgSubTypeReceived, kMsgStatusRead, kFaceText, "first", 100.0);
        const auto second = chat(peer, kMsgSubTypeSent, kMsgStatusSent, kFaceText, "second", 101.0);
        const auto last = chat(peer, kMsgSubTypeReceived, kMsgStatusUnread, kFaceText, "last", 102.0);
        for (const auto& msg : {first, second, last}) store_->saveSucMsgstatusupdateRecentMsg(msg, msg->Status(), true);
        const auto row = listedRow(peer);
        ASSERT_EQ(row->UnReadMsgCount(), 1);

        const auto doomed = sameObject ? last : pageCopyOfLatest(peer, 3);
        ASSERT_TRUE(doomed);
        ASSERT_EQ(doomed == last, sameObject);
        store_->deleteSucMsg(doomed);
        EXPECT_EQ(storedCount(peer), std::optional<std::string>("2"));
        const auto suc = std::dynamic_pointer_cast<CEIMSUC>(row->MsgObj());
        ASSERT_TRUE(suc->SUCMsg());
        EXPECT_EQ(suc->SUCMsg()->Msg(), "second");
        EXPECT_EQ(row->Msg(), "second");
        EXPECT_EQ(row->Status(), kMsgStatusSent);
        EXPECT_EQ(row->MsgSubType(), kMsgSubTypeSent);
        EXPECT_EQ(row->UnReadMsgCount(), 0);
        // The peer keeps one stored row, the row's own.
        EXPECT_EQ(scalar("select count(*) from MU_RecentMsg where MsgRecordID = '" + peer + "'"),
                  std::optional<std::string>("1"));
        EXPECT_EQ(storedRow(peer, "RecordID"), std::to_string(row->RecordID()));
        EXPECT_EQ(storedRow(peer, "Msg || ',' || UnReadMsgCount"), std::optional<std::string>("second,0"));
    }
    // Deleting an older message leaves the row as it is.
    const auto row = listedRow("bob@c1");
    std::vector<std::shared_ptr<CEIMSUCMsg>> page;
    store_->loadSUCMessageHistroymsgList("bob@c1", page);
    ASSERT_EQ(page.size(), 2u);
    store_->deleteSucMsg(page.front());
    EXPECT_EQ(row->Msg(), "second");
}

// Deleting a peer's only message takes the conversation away: its row leaves both lists and
// the file and the screens hear of it, whether the deleted object is the row's own or a history
// page's copy; other conversations stay.
TEST_F(SingleChatStoreTest, DeletingAPeersOnlyMessageRemovesItsConversation)
{
    const auto kept = chat("carl@c1", kMsgSubTypeReceived, kMsgStatusUnread, kFaceText, "stays");
    store_->saveSucMsgstatusupdateRecentMsg(kept, kMsgStatusUnread, true);
    for (bool sameObject : {true, false}) {
        SCOPED_TRACE(sameObject);
        const std::string peer = sameObject ? "bob@c1" : "dan@c1";
        const auto only = chat(peer, kMsgSubTypeReceived, kMsgStatusUnread, kFaceText, "only");
        store_->saveSucMsgstatusupdateRecentMsg(only, kMsgStatusUnread, true);
        ASSERT_TRUE(listedRow(peer));
        const auto doomed = sameObject ? only : pageCopyOfLatest(peer, 1);
        ASSERT_TRUE(doomed);
        recorder_.clear();
        store_->deleteSucMsg(doomed);
        EXPECT_EQ(storedCount(peer), std::optional<std::string>("0"));
        EXPECT_FALSE(listedRow(peer));
        EXPECT_FALSE(recent_->recentMsgList()->search(peer));
        EXPECT_EQ(scalar("select count(*) from MU_RecentMsg where MsgRecordID = '" + peer + "'"),
                  std::optional<std::string>("0"));
        EXPECT_EQ(recorder_.count("messageStatusChanged " + peer), 1u);
    }
    EXPECT_TRUE(listedRow("carl@c1"));
    EXPECT_EQ(storedRow("carl@c1", "Msg || ',' || UnReadMsgCount"), std::optional<std::string>("stays,1"));
    EXPECT_EQ(recent_->recentMsgList()->count(), 1);
}

// Deleting a received picture removes its file and task, telling the sender unless the file
// was complete; a path outside the account's folders is never removed.
TEST_F(SingleChatStoreTest, DeletingAReceivedPictureRemovesItsFileAndTellsTheSenderWhenUnfinished)
{
    struct Case { const char* id; std::int32_t status; bool told; };
    const Case cases[] = {{"pic-part", kFTStatusTransferring, true}, {"pic-done", kFTStatusFinished, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto task = std::make_shared<CEIMFTTask>();
        task->setTaskID(c.id);
        task->setSID(std::string("sid-") + c.id);
        task->setTaskType(kFTTaskReceive);
        task->setStatus(c.status);
        task->setFormType(kFTFormSingleChat);
        task->setFileType(kFTFileImage);
        task->setSenderJID("bob@c1");
        task->FileInfo()->setFileName(std::string(c.id) + ".jpg");
        ASSERT_TRUE(db().MU_FTTask_InsertData(task.get()));
        const auto path = extraFilePathName(*task);
        ASSERT_TRUE(path);
        std::filesystem::create_directories(std::filesystem::path(*path).parent_path());
        std::ofstream(*path) << "jpeg";

        const auto msg = chat("bob@c1", kMsgSubTypeReceived, kMsgStatusRead, kFaceImage, c.id);
        store_->saveSucMsgstatusupdateRecentMsg(msg, kMsgStatusRead, true);
        const auto before = refusals().size();
        store_->deleteSucMsg(msg);
        EXPECT_FALSE(std::filesystem::exists(*path));
        EXPECT_EQ(scalar(std::string("select count(*) from MU_FTTask where TaskID = '") + c.id + "'"),
                  std::optional<std::string>("0"));
        const auto told = refusals();
        ASSERT_EQ(told.size(), before + (c.told ? 1 : 0));
        if (c.told) {
            EXPECT_EQ(told.back(), std::string("sid-") + c.id + " bob 1 1");
        }
    }

    // The task's path as the transfer actions give it lies outside the account: left alone.
    kvtest::TempDir elsewhere;
    const auto outside = elsewhere.path() / "keep.jpg";
    std::ofstream(outside) << "jpeg";
    auto actions = std::make_shared<kvfake::FakeFTTaskActions>();
    actions->setAnswer<std::optional<std::string>>("extraFilePathName", outside.string());
    const ScopedSeam<FTTaskActions> scope(actions);
    auto task = std::make_shared<CEIMFTTask>();
    task->setTaskID("pic-out");
    task->setTaskType(kFTTaskReceive);
    task->setStatus(kFTStatusFinished);
    task->setFileType(kFTFileImage);
    ASSERT_TRUE(db().MU_FTTask_InsertData(task.get()));
    const auto msg = chat("bob@c1", kMsgSubTypeReceived, kMsgStatusRead, kFaceImage, "pic-out");
    store_->saveSucMsgstatusupdateRecentMsg(msg, kMsgStatusRead, false);
    store_->deleteSucMsg(msg);
    EXPECT_TRUE(std::filesystem::exists(outside));
}

// A page of exactly 20 is not the last; the asynchronous page reports it from the global
// queue.
TEST_F(SingleChatStoreTest, APageOfExactlyTwentyIsNotAllLoaded)
{
    for (int i = 0; i < 21; ++i) {
        const auto msg = chat("bob@c1", kMsgSubTypeReceived, kMsgStatusRead, kFaceText, "m" + std::to_string(i), 100.0 + i);
        store_->saveSucMsgstatusupdateRecentMsg(msg, kMsgStatusRead, false);
    }
    struct Case { int offset; std::size_t size; const char* first; const char* report; };
    const Case cases[] = {
        {0, 20, "m1", "didLoadSUCMsgList 20 NO"},
        {1, 20, "m0", "didLoadSUCMsgList 20 NO"},
        {2, 19, "m0", "didLoadSUCMsgList 19 YES"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        std::vector<std::shared_ptr<CEIMSUCMsg>> page;
        store_->loadSUCMsgWithJIDoffsetmsgList("bob@c1", c.offset, page);
        ASSERT_EQ(page.size(), c.size);
        EXPECT_EQ(page.front()->Msg(), c.first);
        EXPECT_TRUE(page.front()->SenderContact());

        recorder_.clearChat();
        store_->loadNextPageSucMessagesoffset("bob@c1", c.offset);
        EXPECT_TRUE(dispatch::runMainUntil([&] { return recorder_.chatCount(c.report) == 1; }, 10.0));
    }
    // The loader lets go of the store once it has reported.
    EXPECT_TRUE(dispatch::runMainUntil([&] { return store_.use_count() <= 2; }, 10.0));
}

TEST(SingleChatText, OnlyWhitespaceAndNewlinesCountAsEmpty)
{
    struct Case { const char* text; bool empty; };
    const Case cases[] = {{"", true}, {" \n\t \r\n", true}, {" a ", false}, {"\n.\n", false}, {"\xE3\x80\x80", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CoreData::isWhitespaceAndNewlines(c.text), c.empty);
    }
}
