// Group messages as the group manager receives them from the group service: split by the
// content tokens of their text into stored messages and download tasks, the history flags,
// the offline notice ids; over the store on real encrypted files with alice@c1's account open.
#include "tests/KovaltService/serviceimpl/Module/CoreData/OpenAccountFixture.h"

#include <thread>
#include <utility>

#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/GroupRecords.h"
#include "GroupService/GSGroupRecords.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManager.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManagerDelegate.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterData.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/KovaltService/serviceimpl/Module/NetCenter/NetCenterFixture.h"

using storetest::OpenAccountTest;

namespace {

// A group-service answer dictionary as the manager's dispatch builds it.
ns::Dictionary answer(int status, const std::shared_ptr<ns::Object>& in, const std::shared_ptr<ns::Object>& out,
                      int errorCode = 0)
{
    ns::Dictionary dict;
    dict.set(GroupManager::kResponseStatusKey, ns::Value(static_cast<std::int64_t>(status)));
    dict.set(GroupManager::kResponseErrorCodeKey, ns::Value(static_cast<std::int64_t>(errorCode)));
    if (in) dict.set(GroupManager::kResponseInParamKey, ns::Value(in));
    if (out) dict.set(GroupManager::kResponseOutParamKey, ns::Value(out));
    return dict;
}

std::shared_ptr<GSGroupMessage> groupMessage(const std::string& gid, const std::string& id, const std::string& text,
                                             bool face, bool history = false)
{
    auto record = std::make_shared<GSGroupMessage>();
    record->setgid(gid);
    record->setfromJID("bob@c1");
    record->setfromName("Bob");
    record->setmsgID(id);
    record->setstamp(ns::Date(1000.0));
    record->setface(face);
    record->settext(text);
    record->setisHistroy(history);
    return record;
}

// An engine notification as the net center posts it, done, with `record` as its result.
ns::Notification engineEvent(const std::shared_ptr<ns::Object>& record)
{
    auto data = std::make_shared<NetCenterData>();
    data->setOut_pParam(record);
    return ns::Notification{"", data, {}};
}

std::shared_ptr<EIM_Group_OfflineMsg> offlineNotice(const std::string& gids, const std::string& mid)
{
    auto notice = std::make_shared<EIM_Group_OfflineMsg>();
    notice->setgids(gids);
    notice->setmid(mid);
    return notice;
}

// Records the send results as "sent MSGID-OR-EMPTY STATUS error CODE|none".
class SendRecorder : public GroupManagerDelegate {
public:
    void groupManagerdidFinishSendGroupMsgerror(GroupManager*, const std::shared_ptr<CEIMKVGroupMsg>& message,
                                               const Error& error) override
    {
        std::lock_guard lock(mutex_);
        lines.push_back("sent " + message->msgID() + " " + std::to_string(message->Status()) + " error " +
                        (error ? std::to_string(error->code) : std::string("none")));
    }
    std::vector<std::string> taken()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(lines, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines;
};

class GroupMessagesTest : public OpenAccountTest {
public:
    void SetUp() override
    {
        OpenAccountTest::SetUp();
        group_ = std::make_shared<CEIMKVGroup>();
        group_->setgroupID("g1");
        group_->setname("team");
        group_->setstatus(kKVGroupMember);
        group_->setmsgSyncFlag(true);
        groups_->appendGroup(group_);
        observer_ = ns::NotificationCenter::defaultCenter().addObserverForName(
            GroupManager::kNewGroupMessageNotification, nullptr, [this](const ns::Notification& n) {
                std::lock_guard lock(postedMutex_);
                posted_.push_back(std::dynamic_pointer_cast<CEIMKVGroupMsg>(
                    n.userInfo.dictionary()[GroupManager::kGroupMessageKey].object()));
            });
    }
    void TearDown() override
    {
        ns::NotificationCenter::defaultCenter().removeObserver(observer_);
        OpenAccountTest::TearDown();
    }

    void receive(const std::shared_ptr<GSGroupMessage>& record) { groups_->processReceiveGroupMsg(answer(0, nullptr, record)); }

    // The stored messages in order, each as "FACE TEXT", where a message with a download task
    // reads "FACE task sid=SID [img=IMGID] file=NAME" and the new task id in NAME is "*".
    std::vector<std::string> stored()
    {
        std::vector<std::string> out;
        (void)db().inDatabase(DBFile::User, [&](DBWork& w) {
            DBResultSet rs = w.query(
                "select m.Face, m.Msg, t.TaskID, t.SID, i.ImgID, t.FileName, t.FormType, t.GroupID, t.TaskType "
                "from MU_KVGroupMsg m left join MU_FTTask t on t.TaskID = m.Msg "
                "left join MU_FTTask_Image i on i.TaskID = t.TaskID order by m.RecordID");
            while (rs.next()) {
                std::string line = std::to_string(rs.intForColumnIndex(0)) + " ";
                const std::string text = rs.stringForColumnIndex(1).value_or("");
                if (rs.columnIsNull(2)) {
                    out.push_back(line + text);
                    continue;
                }
                std::string file = rs.stringForColumnIndex(5).value_or("");
                if (!rs.columnIsNull(4) && file.rfind(text, 0) == 0) file.replace(0, text.size(), "*");
                line += "task sid=" + rs.stringForColumnIndex(3).value_or("");
                if (!rs.columnIsNull(4)) line += " img=" + rs.stringForColumnIndex(4).value_or("");
                line += " file=" + file;
                EXPECT_EQ(rs.intForColumnIndex(6), kFTFormGroupMsg);
                EXPECT_EQ(rs.stringForColumnIndex(7), std::optional<std::string>("g1"));
                EXPECT_EQ(rs.intForColumnIndex(8), kFTTaskReceive);
                out.push_back(line);
            }
        });
        return out;
    }

    std::vector<std::shared_ptr<CEIMKVGroupMsg>> posted()
    {
        std::lock_guard lock(postedMutex_);
        return posted_;
    }

    std::shared_ptr<CEIMKVGroup> group_;
    std::shared_ptr<ns::NotificationObserver> observer_;
    std::mutex postedMutex_;
    std::vector<std::shared_ptr<CEIMKVGroupMsg>> posted_;
};

struct TokenCase {
    const char* text;
    std::vector<std::string> expand;  // the image tokens, letter case ignored
    const char* normal;               // without "fu", "im" and "au" tokens
};

// Token edges: an empty id, characters outside the id set, adjacent tokens, a slash before
// the token, the tag in capitals, and a token that only appears once an inner one is gone.
const TokenCase kTokenCases[] = {
    {"hi/im:a1/", {"/im:a1/"}, "hi"},
    {"/im://", {"/im:/"}, "/"},
    {"/im:a b/ /im:a.b/", {}, "/im:a b/ /im:a.b/"},
    {"/im:a1//im:A_2-x/", {"/im:a1/", "/im:A_2-x/"}, ""},
    {"//im:a1/ /IM:b2/", {"/im:a1/", "/IM:b2/"}, "/ /IM:b2/"},
    {"/au:x/ /fu:f/ /vi:v/ /fs:1/", {}, "  /vi:v/ /fs:1/"},
    {"/im/fu:f/:z/", {}, ""},
    {"报告 /im:图/ /im:a1", {}, "报告 /im:图/ /im:a1"},
};

}  // namespace

TEST(GroupMessageTokens, FindsAndRemovesTheTokensOfTheTagsAsThePatternMatchesThem)
{
    for (const TokenCase& c : kTokenCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GroupManager::extraExpandMessageInOriginalMessagewithTag(c.text, "im"), c.expand);
        EXPECT_EQ(GroupManager::extraNormalMessageInOriginalMsg(c.text), c.normal);
    }
    EXPECT_TRUE(GroupManager::extraExpandMessageInOriginalMessagewithTag("/im:a1/", "").empty());
}

struct ReceivedCase {
    const char* what;
    const char* text;
    bool face;
    std::vector<std::string> stored;
};

const ReceivedCase kReceivedCases[] = {
    {"text then an image", "hi/im:a1/", true, {"1 hi", "3 task sid=a1 img=a1 file=*.jpg"}},
    {"a lone voice clip", "/au:x-9/", true, {"4 task sid=x-9 file=x-9.amr"}},
    {"an image tag in capitals stays in the text", "see /IM:b2/", true, {"1 see /IM:b2/", "3 task sid=b2 img=b2 file=*.jpg"}},
    {"a video token stays in the text", "/vi:v1/", true, {"1 /vi:v1/"}},
    {"text, then images, voice clips and custom emoticons",
     "/fu:f1/ and /au:a1/ /im:i1/",
     true,
     {"1  and  ", "3 task sid=i1 img=i1 file=*.jpg", "4 task sid=a1 file=a1.amr", "2 task sid=f1 img=f1 file=*.jpg"}},
    {"without the face flag the text is kept whole", "/im:a1/", false, {"1 /im:a1/"}},
    {"an empty token makes no voice message", "/au://", true, {"1 /"}},
};

TEST_F(GroupMessagesTest, AReceivedTextBecomesItsTextMessageAndOneMessageWithATaskPerFileToken)
{
    int n = 0;
    for (const ReceivedCase& c : kReceivedCases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(db().MU_KVGroupMsg_ClearData() >= 0);
        receive(groupMessage("g1", "id" + std::to_string(++n), c.text, c.face));
        EXPECT_EQ(stored(), c.stored);
    }
    // The files go into the group's own folders of the account.
    EXPECT_TRUE(std::filesystem::is_directory(KSAudioGroupDirectory(kMe, "g1")));
    EXPECT_TRUE(std::filesystem::is_directory(KSImageGroupDirectory(kMe, "g1")));
}

// Messages that the group service delivers one after another (from a group server's reading
// thread) are handled in that order: stored once each, in the order delivered.
TEST_F(GroupMessagesTest, DeliveredMessagesAreStoredInTheOrderTheyCame)
{
    constexpr int kMessages = 100;
    std::vector<std::string> expected;
    std::thread reader([&] {
        for (int n = 0; n < kMessages; ++n) {
            groups_->groupServicetypestatuserrorCodeinParamoutParam(nullptr, 5, 0, 0, nullptr,
                                                                    groupMessage("g1", "d" + std::to_string(n),
                                                                                 "t" + std::to_string(n), true));
        }
    });
    for (int n = 0; n < kMessages; ++n) expected.push_back("1 t" + std::to_string(n));
    reader.join();
    ASSERT_TRUE(netcentertest::drainGlobalQueue());
    EXPECT_EQ(stored(), expected);
}

TEST_F(GroupMessagesTest, AMessageIsStoredOnlyForAListedGroupInStepAndOnlyOnce)
{
    receive(groupMessage("g1", "m1", "first", true));
    receive(groupMessage("g1", "m1", "first again", true));
    // A known id is dropped even for a group the list does not hold.
    receive(groupMessage("g-unknown", "m1", "elsewhere", true));
    receive(groupMessage("g-unknown", "m2", "not stored", true));
    EXPECT_EQ(stored(), std::vector<std::string>{"1 first"});
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0]->msgID(), "m1");
    EXPECT_EQ(posted()[0]->FromJID(), "bob@c1");
    EXPECT_EQ(posted()[0]->MsgSubType(), kMsgSubTypeReceived);

    // A live message of a group out of step is not stored: the history is fetched instead,
    // and what it brings is new to the user.
    group_->setmsgSyncFlag(false);
    receive(groupMessage("g1", "m3", "live", true));
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_TRUE(group_->filterOfflineMsgEnabled());
}

TEST_F(GroupMessagesTest, HistoryIsNewToTheUserOnlyWhenANoticeOrALiveMessageAskedForIt)
{
    group_->setmsgSyncFlag(false);  // the history arrives before its answer marks the group in step
    receive(groupMessage("g1", "h1", "old", true, true));
    group_->setfilterOfflineMsgEnabled(true);
    receive(groupMessage("g1", "h2", "asked for", true, true));
    auto own = groupMessage("g1", "h3", "mine", true, true);
    own->setfromJID(kMe);
    group_->setfilterOfflineMsgEnabled(false);
    groups_->processReceiveGroupMsg(answer(0, nullptr, own));

    const auto messages = posted();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_TRUE(messages[0]->isHistroy());
    EXPECT_FALSE(messages[1]->isHistroy());
    EXPECT_EQ(messages[1]->Status(), kMsgStatusUnread);
    EXPECT_TRUE(messages[2]->isHistroy());
    EXPECT_EQ(messages[2]->MsgSubType(), kMsgSubTypeSent);
    EXPECT_EQ(messages[2]->Status(), kMsgStatusRead);
    EXPECT_EQ(stored().size(), 3u);
}

TEST_F(GroupMessagesTest, OfflineNoticeIdsAreKeptOncePerGroupUntilTheHistoryArrives)
{
    groups_->processGroupOfflineMsg(engineEvent(offlineNotice("g1,g2", "m1")));
    groups_->processGroupOfflineMsg(engineEvent(offlineNotice("g1", "m2")));
    groups_->processGroupOfflineMsg(engineEvent(offlineNotice("g1", "m1")));  // delivered twice
    groups_->processGroupOfflineMsg(engineEvent(offlineNotice("g1", "")));    // asks for no acknowledgement
    EXPECT_EQ(groups_->offlineMidsWithGroupID("g1"), std::optional<std::string>("m1,m2"));
    EXPECT_EQ(groups_->offlineMidsWithGroupID("g2"), std::optional<std::string>("m1"));
    EXPECT_TRUE(group_->filterOfflineMsgEnabled());

    const auto gid = EIM_StringRecord::make("g1");
    group_->setmsgSyncFlag(true);
    groups_->processFetchHistroyMessage(answer(1, gid, nullptr, 4));  // a failed history keeps them
    EXPECT_FALSE(group_->msgSyncFlag());
    EXPECT_EQ(groups_->offlineMidsWithGroupID("g1"), std::optional<std::string>("m1,m2"));
    groups_->processFetchHistroyMessage(answer(0, gid, nullptr));
    EXPECT_TRUE(group_->msgSyncFlag());
    EXPECT_EQ(groups_->offlineMidsWithGroupID("g1"), std::nullopt);
    EXPECT_EQ(groups_->offlineMidsWithGroupID("g2"), std::optional<std::string>("m1"));
}

struct SendAnswerCase {
    const char* what;
    int status, errorCode;
    bool echo;
    const char* result;  // what the delegate hears; the stored row and recent row agree
};

const SendAnswerCase kSendAnswerCases[] = {
    {"sent", 0, 0, true, "sent srv-1 6 error none"},
    {"refused by the server", 1, 4, false, "sent  5 error 7"},
    {"timed out", 2, 0, false, "sent  5 error 1"},
    {"done without the server's echo", 0, 0, false, "sent  5 error 0"},
};

TEST_F(GroupMessagesTest, ASendAnswerWritesTheOutcomeToTheMessageAndTheGroupRow)
{
    const auto recorder = std::make_shared<SendRecorder>();
    groups_->setDelegate(recorder);
    double stamp = 2000.0;  // each message newer than the last answered one
    for (const SendAnswerCase& c : kSendAnswerCases) {
        SCOPED_TRACE(c.what);
        auto msg = std::make_shared<CEIMKVGroupMsg>();
        msg->setMsgType(kMsgTypeKVGroup);
        msg->setMsgSubType(kMsgSubTypeSent);
        msg->setStatus(kMsgStatusSending);
        msg->setgroupID("g1");
        msg->setFromJID(kMe);
        msg->setFace(kFaceEmoticon);
        msg->setMsg(std::string("about ") + c.what);
        msg->setStamp(ns::Date(stamp += 10));
        ASSERT_TRUE(store_->saveGroupMessage(msg));
        advance(1.0);  // the group's row follows its newest message
        ASSERT_EQ(scalar("select Status from MU_RecentMsg where MsgType = 6 and MsgRecordID = 'g1'"),
                  std::optional<std::string>("4"));

        std::shared_ptr<GSGroupMessage> echo;
        if (c.echo) {
            echo = groupMessage("g1", "srv-1", msg->Msg(), false);
            echo->setstamp(ns::Date(stamp + 1));
        }
        groups_->processSendGroupMsgResponse(answer(c.status, msg, echo, c.errorCode));
        const std::string status = std::to_string(msg->Status());
        EXPECT_EQ(recorder->taken(), std::vector<std::string>{c.result});
        const std::string where = " where RecordID = " + std::to_string(msg->RecordID());
        EXPECT_EQ(scalar("select Status from MU_KVGroupMsg" + where), status);
        EXPECT_EQ(scalar("select MsgID from MU_KVGroupMsg" + where), msg->msgID());
        EXPECT_EQ(scalar("select Status from MU_RecentMsg where MsgType = 6 and MsgRecordID = 'g1'"), status);
        if (c.echo) {
            EXPECT_EQ(msg->Stamp().value_or(ns::Date(0)).timeIntervalSince1970(), stamp + 1);
        }
    }
}
