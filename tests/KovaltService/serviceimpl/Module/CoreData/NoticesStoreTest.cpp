#include "tests/KovaltService/serviceimpl/Module/CoreData/AccountStoreFixture.h"
#include "tests/KovaltService/serviceimpl/Module/CoreData/OpenAccountFixture.h"

#include "EIMObject/CEIMBrtReMsg.h"
#include "EIMObject/CEIMCMNMsg_Memo.h"
#include "EIMObject/CEIMCMNMsg_UnionInfo.h"
#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMKVGroupNotificationMsg.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "EIMOperat/EIMStruct/SystemMsgRecords.h"

using storetest::AccountStoreTest;
using storetest::OpenAccountTest;

namespace {

std::shared_ptr<CEIMBrtMsg> replyTo(const std::string& mid, const std::string& originalMid)
{
    auto reply = AccountStoreTest::receivedBroadcast(mid, 1700000500);
    reply->setNcType(kNcTypeReply);
    reply->ReBrtMsg()->setMid(originalMid);
    reply->ReBrtMsg()->setSubject("Original subject");
    reply->ReBrtMsg()->setMsg("Original body");
    reply->ReBrtMsg()->setStamp(ns::Date(1700000000));
    reply->ReBrtMsg()->setFormType(kBrtFormMulti);
    return reply;
}

std::shared_ptr<CEIMSysMsg> unreadSysMsg(double stamp, const std::string& text)
{
    auto msg = std::make_shared<CEIMSysMsg>();
    msg->setMsgSubType(2);
    msg->setSysMsgType(kSysOrgUserJoined);
    msg->setStatus(kMsgStatusUnread);
    msg->setStamp(ns::Date(stamp));
    msg->setMsg(text);
    return msg;
}

}  // namespace

// Two broadcasts arrive, the second while the broadcast screen is open: it is stored read, and
// the one box row counts only the first.
TEST_F(AccountStoreTest, TwoBroadcastsOneReadOnScreenLeaveOneUnread)
{
    EXPECT_EQ(store_->saveExtmsg(receivedBroadcast("b1", 1700000100)), CoreDataSaveResult::Kept);
    events_.broadcastScreenOpen = true;
    const auto second = receivedBroadcast("b2", 1700000200);
    EXPECT_EQ(store_->saveExtmsg(second), CoreDataSaveResult::Kept);

    EXPECT_GT(second->RecordID(), 0);
    EXPECT_EQ(second->Status(), kMsgStatusRead);
    const auto box = store_->messageList()->searchAs<CEIMRecentMsg>(kExtMsgRecordID);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->UnReadMsgCount(), 1);
    EXPECT_EQ(box->Status(), kMsgStatusRead);
    EXPECT_EQ(box->MsgStamp()->timeIntervalSince1970(), 1700000200);
    EXPECT_EQ(countOf("MU_RecentMsg", "MsgRecordID = 'kExtMsgRecordID' and UnReadMsgCount = 1"), 1);
    EXPECT_EQ(recent_->brtMsgList()->search(kExtMsgRecordID), box);
    EXPECT_EQ(events_.lines(), (std::vector<std::string>{"didReceiveNewMessage kExtMsgRecordID", "didReceiveExgmsg b1",
                                                         "didReceiveNewMessage kExtMsgRecordID", "didReceiveExgmsg b2"}));

    // Read later: the count follows the database.
    events_.clear();
    const auto first = db().MU_ExtMsg_QueryDataWithMidcompanyid("b1", "c1");
    ASSERT_NE(first, nullptr);
    first->setStatus(kMsgStatusRead);
    store_->updateExtMsgStatus(first);
    EXPECT_EQ(box->UnReadMsgCount(), 0);
    EXPECT_EQ(events_.lines(), std::vector<std::string>{"messageStatusChanged kExtMsgRecordID"});
}

// A reply to a broadcast of the user's that this client does not hold brings the broadcast,
// once, holding the first reply; pages list broadcasts, never replies.
TEST_F(AccountStoreTest, AReplyToAnUnstoredBroadcastCreatesItOnce)
{
    ASSERT_EQ(store_->saveExtmsg(replyTo("r1", "o1")), CoreDataSaveResult::Kept);
    ASSERT_EQ(store_->saveExtmsg(replyTo("r2", "o1")), CoreDataSaveResult::Kept);
    EXPECT_EQ(countOf("MU_ExtMsg", "Mid = 'o1'"), 1);
    const auto original = db().MU_ExtMsg_QueryDataWithMidcompanyid("o1", "c1");
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(original->BrtType(), kBrtSent);
    EXPECT_EQ(original->NcType(), kNcTypeAsksReply);
    EXPECT_EQ(original->FromJID(), kMe);
    EXPECT_EQ(original->Subject(), "Original subject");
    EXPECT_EQ(original->Msg(), "Original body");

    const auto page = store_->loadBroadcastMessages({0, 20});
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page.front()->Mid(), "o1");
    EXPECT_EQ(page.front()->RevertMsgList().size(), 2u);
}

// The server's answers to a sent broadcast: sending is stored quietly, accepted and refused are
// reported; an accepted reply marks the broadcast replied.
TEST_F(AccountStoreTest, AnswersToASentBroadcastAreStoredAndReported)
{
    auto sent = receivedBroadcast("", 1700000300);
    sent->setBrtType(kBrtSent);
    sent->setMsgSubType(kMsgSubTypeSent);
    sent->setStatus(kMsgStatusSending);
    ASSERT_EQ(store_->saveExtmsg(sent), CoreDataSaveResult::Kept);
    const std::string id = std::to_string(sent->RecordID());
    events_.clear();
    struct Case { int status; std::vector<std::string> lines; };
    const Case cases[] = {
        {kMsgStatusSending, {}},
        {kMsgStatusFailed, {"extMsgSentStatus " + id + " NO"}},
        {kMsgStatusSent, {"extMsgSentStatus " + id + " YES"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        events_.clear();
        store_->updateExtmsgstatusmid(sent->RecordID(), c.status, "srv-" + std::to_string(c.status));
        EXPECT_EQ(events_.lines(), c.lines);
        EXPECT_EQ(countOf("MU_ExtMsg", "RecordID = " + id + " and Status = " + std::to_string(c.status) +
                                           " and Mid = 'srv-" + std::to_string(c.status) + "'"),
                  1);
    }

    const auto box = store_->messageList()->searchAs<CEIMRecentMsg>(kExtMsgRecordID);
    ASSERT_NE(box, nullptr);
    auto shown = receivedBroadcast("asks", 1700000400);
    box->setMsgObj(shown);
    ASSERT_GT(db().MU_ExtMsg_InsertData(shown.get()), 0);
    events_.clear();
    store_->updateExtmsgNcStatusncStatus("asks", kNcReplied);
    EXPECT_EQ(shown->NcStatus(), kNcReplied);
    EXPECT_EQ(countOf("MU_ExtMsg", "Mid = 'asks' and NcStatus = 1"), 1);
    EXPECT_EQ(events_.lines(), std::vector<std::string>{"messageStatusChanged kExtMsgRecordID"});
}

// Recipients resolve to the directory objects known here: a whole company only as the company,
// otherwise departments, titles and users in that order, unknown ids skipped.
TEST_F(AccountStoreTest, RecipientsResolveToKnownDirectoryObjects)
{
    const auto company = store_->locCorp();
    ASSERT_NE(company, nullptr);
    auto dept = std::make_shared<CEIMLocDept>();
    dept->setObjID("d1");
    auto title = std::make_shared<CEIMLocTitle>();
    title->setObjID("t1");
    inOwnCompany([&] {
        company->AllDeptList()->appendaKey(dept, "d1");
        company->TitleList()->appendaKey(title, "t1");
    });

    auto brt = receivedBroadcast("b1", 1700000000);
    auto whole = std::make_shared<CEIMToElementInfo>();
    whole->setCompanyID("c1");
    whole->setToCompany(true);
    whole->setToDepts("d1");
    auto parts = std::make_shared<CEIMToElementInfo>();
    parts->setCompanyID("c1");
    parts->setToTitles("t1,t9");
    parts->setToDepts("zz,d1");
    auto unknown = std::make_shared<CEIMToElementInfo>();
    unknown->setCompanyID("other");
    unknown->setToCompany(true);
    brt->Tos()->setToElementList({whole, parts, unknown});
    brt->Tos()->setToObjectList({dept});  // left from before: replaced
    store_->processExtMsgToObjectList(brt);
    const auto& objects = brt->Tos()->ToObjectList();
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0], company);
    EXPECT_EQ(objects[1], dept);
    EXPECT_EQ(objects[2], title);
}

// A partner company's department, title and user named in a recipient element resolve to that
// company's objects.
TEST_F(OpenAccountTest, RecipientsInAPartnerCompanyResolveToItsObjects)
{
    auto brt = AccountStoreTest::receivedBroadcast("b1", 1700000000);
    auto element = std::make_shared<CEIMToElementInfo>();
    element->setCompanyID("p1");
    element->setCompanyType(kToPartnerCompany);
    element->setToDepts("pd1");
    element->setToTitles("pt1");
    element->setToUsers("nobody,pat");
    brt->Tos()->setToElementList({element});
    store_->processExtMsgToObjectList(brt);
    const auto expected = ns::synchronized(*partner_, [&] {
        return std::vector<std::shared_ptr<CEIMObject>>{partner_->AllDeptList()->searchAs<CEIMObject>("pd1"),
                                                        partner_->TitleList()->searchAs<CEIMObject>("pt1"),
                                                        partner_->ContactList()->searchAs<CEIMObject>("pat")};
    });
    EXPECT_EQ(brt->Tos()->ToObjectList(), expected);
}

// A memo is stored once: held already, it changes nothing and says so.
TEST_F(AccountStoreTest, AMemoIsStoredOnce)
{
    auto memo = std::make_shared<CEIMCMNMsg_Memo>();
    memo->setMid("memo-1");
    memo->setFromJID("boss@c1");
    memo->setFromName("Boss");
    memo->setMsg("Meeting at ten");
    memo->setTime(ns::Date(1700000000));
    EXPECT_EQ(store_->saveMemoMessage(memo), CoreDataSaveResult::Kept);
    EXPECT_EQ(store_->saveMemoMessage(memo), CoreDataSaveResult::AlreadyHeld);
    EXPECT_EQ(countOf("MU_SysMsg"), 1);
    EXPECT_EQ(events_.lines(), (std::vector<std::string>{"didReceiveNewMessage kSystemRecordID",
                                                         "memo 401 Boss<strMemoOwner>|Meeting at ten"}));
    const auto row = store_->messageList()->searchAs<CEIMRecentMsg>(kSystemRecordID);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->UnReadMsgCount(), 1);
    EXPECT_GT(row->RecordID(), 0);
}

// What each builder makes of its record: the type and the translated subject or text.
TEST_F(AccountStoreTest, SystemMessagesAreBuiltByKind)
{
    struct UnionCase { std::int16_t adminType; std::string line; };
    const UnionCase unions[] = {
        {1, "union 101 Src<strApplyForFriendlyCorp>|why"},
        {2, "union 102 Src<strAgreeFriendlyCorpApply>|why"},
        {3, "union 103 Src<strRefuseFriendlyCorpApply>|why"},
        {4, "union 104 Src<strReleaseWith>Dst<strFriendship>|why"},
        {5, "union 104 Src<strReleaseWith>Dst<strFriendship>|why"},
        {7, "union 0 |why"},
    };
    for (const UnionCase& c : unions) {
        SCOPED_TRACE(c.adminType);
        events_.clear();
        auto notice = std::make_shared<CEIMCMNMsg_UnionInfo>();
        notice->setAdminType(c.adminType);
        notice->setSourceName("Src");
        notice->setTargetName("Dst");
        notice->setMsg("why");
        notice->setCreateTime(ns::Date(1700000000 + c.adminType));
        EXPECT_EQ(store_->saveUnionMessage(notice), CoreDataSaveResult::Kept);
        EXPECT_EQ(events_.lines().back(), c.line);
    }
    auto colleague = std::make_shared<CEIMContact>();
    colleague->setName("Dana");
    struct OrgCase { int kind; std::string line; };
    for (const OrgCase& c : {OrgCase{0, "org 202 |Dana<strAccountBeHalted>"}, OrgCase{1, "org 201 |Dana<strBeFamilyOfYou>"},
                             OrgCase{5, "org 0 |"}}) {
        SCOPED_TRACE(c.kind);
        store_->saveOrgUpdateMessagecontact(c.kind, colleague);
        EXPECT_EQ(events_.lines().back(), c.line);
    }
    EXPECT_EQ(countOf("MU_SysMsg", "Status = 1"), 9);
}

// A service notice takes the entry of the language the device setting selects, else the first.
TEST_F(AccountStoreTest, AServiceNoticeTakesTheDeviceLanguage)
{
    const auto entry = [](std::uint8_t lang, const std::string& title) {
        auto info = std::make_shared<EIM_SysMsg_Info>();
        info->setLang(lang);
        info->setTitle(title);
        info->setText("text-" + title);
        info->setUrl("http://x/" + title);
        return info;
    };
    struct Case { std::string setting; std::vector<std::uint8_t> langs; std::string title; };
    const Case cases[] = {
        {"2", {0, 2}, "T0"},  // wants 1, has none: the first
        {"1", {2, 0}, "T1"},  // wants 0: the second entry
        {"5", {0, 1, 2}, "T2"},
        {"", {1, 2}, "T1"},
        {"1", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        store_->sysConfig()->setsysLanguage(c.setting);
        auto record = std::make_shared<EIM_SysMsg>();
        EIM_SysMsg::Infos infos;
        for (std::size_t i = 0; i < c.langs.size(); ++i) infos.push_back(entry(c.langs[i], "T" + std::to_string(i)));
        record->setMsgInfoList(infos);
        record->setStamp(ns::Date(1700000000));
        store_->saveKovaltSystemMessage(record);
        const std::string text = c.title.empty() ? "" : "text-" + c.title + "\nhttp://x/" + c.title;
        EXPECT_EQ(events_.lines().back(), "service 301 " + c.title + "|" + text);
    }
}

// The system row: a message older than it leaves its text and place, refreshes its count and
// still sounds; a newer one rewrites it and brings it to the head.
TEST_F(AccountStoreTest, TheSystemRowFollowsOnlyNewerMessages)
{
    ns::synchronized(*store_->messageList(), [&] {
        auto msg = unreadSysMsg(1700000200, "newer");
        store_->insertSystemMessageToDatabase(msg);
        store_->appendRecentMsgWithSystemMsgfromJIDfromName(msg, std::nullopt, std::nullopt);
    });
    auto chat = std::make_shared<CEIMRecentMsg>();
    chat->setMsgType(kMsgTypeSUC);
    chat->setMsgRecordID("peer@c1");
    recent_->insertMessage(chat);
    events_.clear();

    auto older = unreadSysMsg(1700000100, "older");
    store_->insertSystemMessageToDatabase(older);
    store_->appendRecentMsgWithSystemMsgfromJIDfromName(older, std::nullopt, std::nullopt);
    const auto row = store_->messageList()->searchAs<CEIMRecentMsg>(kSystemRecordID);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Msg(), "newer");
    EXPECT_EQ(row->UnReadMsgCount(), 2);
    EXPECT_EQ(recent_->recentMsgList()->objectAtIndexAs<CEIMRecentMsg>(0), chat);
    EXPECT_EQ(events_.lines(), std::vector<std::string>{"didReceiveNewMessage kSystemRecordID"});
    EXPECT_EQ(countOf("MU_RecentMsg", "MsgRecordID = 'kSystemRecordID' and UnReadMsgCount = 2"), 1);

    auto newest = unreadSysMsg(1700000300, "newest");
    store_->insertSystemMessageToDatabase(newest);
    store_->appendRecentMsgWithSystemMsgfromJIDfromName(newest, std::string("boss@c1"), std::string("Boss"));
    EXPECT_EQ(row->Msg(), "newest");
    EXPECT_EQ(row->FromJID(), "boss@c1");
    EXPECT_EQ(row->UnReadMsgCount(), 3);
    EXPECT_EQ(row->MsgObj(), newest);
    EXPECT_EQ(recent_->recentMsgList()->objectAtIndexAs<CEIMRecentMsg>(0), row);
    EXPECT_EQ(countOf("MU_RecentMsg", "MsgRecordID = 'kSystemRecordID'"), 1);
    EXPECT_EQ(countOf("MU_RecentMsg", "MsgRecordID = 'kSystemRecordID' and Msg = 'newest' and VisibleFlag = 1"), 1);
}

// Reading lowers the row's count; the last unread message marks the stored row read; a
// message read already changes nothing. Group notices read the same way.
TEST_F(AccountStoreTest, ReadingTheLastUnreadMessageMarksTheRowRead)
{
    std::vector<std::shared_ptr<CEIMSysMsg>> msgs;
    for (double stamp : {1700000100.0, 1700000200.0}) {
        auto msg = unreadSysMsg(stamp, "m");
        ns::synchronized(*store_->messageList(), [&] {
            store_->insertSystemMessageToDatabase(msg);
            store_->appendRecentMsgWithSystemMsgfromJIDfromName(msg, std::nullopt, std::nullopt);
        });
        msgs.push_back(msg);
    }
    const auto row = store_->messageList()->searchAs<CEIMRecentMsg>(kSystemRecordID);
    ASSERT_NE(row, nullptr);
    const auto storedStatus = [&] {
        return scalar("select Status from MU_RecentMsg where RecordID = " + std::to_string(row->RecordID())).value_or("");
    };
    ASSERT_EQ(row->UnReadMsgCount(), 2);
    events_.clear();
    store_->setSystemMsgRead(msgs[0]);
    EXPECT_EQ(row->UnReadMsgCount(), 1);
    EXPECT_NE(storedStatus(), "2");
    store_->setSystemMsgRead(msgs[1]);
    EXPECT_EQ(row->UnReadMsgCount(), 0);
    EXPECT_EQ(storedStatus(), "2");
    EXPECT_EQ(countOf("MU_SysMsg", "Status = 1"), 0);
    store_->setSystemMsgRead(msgs[1]);
    EXPECT_EQ(events_.lines(), (std::vector<std::string>{"messageStatusChanged kSystemRecordID",
                                                         "messageStatusChanged kSystemRecordID"}));

    // Invitations: stored unread, counted on their row, read one by one.
    auto group = std::make_shared<CEIMKVGroup>();
    group->setgroupID("g1");
    const auto first = store_->saveGroupInviteMessagefromNamefromJIDmidstamp(group, "Bob", "bob@c1", "inv-1",
                                                                             ns::Date(1700000300));
    const auto second = store_->saveGroupInviteMessagefromNamefromJIDmidstamp(group, "Carl", "carl@c1", "inv-2",
                                                                              ns::Date(1700000400));
    ASSERT_NE(first, nullptr);
    EXPECT_GT(first->RecordID(), 0);
    EXPECT_EQ(first->MsgType(), kMsgTypeKVGroupNotice);
    EXPECT_EQ(first->groupID(), "g1");
    const auto noticeRow = store_->messageList()->searchAs<CEIMRecentMsg>(kGroupNotifyRecordID);
    ASSERT_NE(noticeRow, nullptr);
    EXPECT_EQ(noticeRow->UnReadMsgCount(), 2);
    EXPECT_EQ(noticeRow->FromJID(), "carl@c1");
    store_->setGroupNotificationMsgRead(second);
    EXPECT_EQ(noticeRow->UnReadMsgCount(), 1);
    EXPECT_EQ(countOf("MU_KVGroupNotificationMsg", "Status = 1"), 1);
}

// Pages of system messages are read on a thread of their own, 20 at a time.
TEST_F(AccountStoreTest, SystemMessagePagesArriveFromTheirOwnThread)
{
    for (int i = 0; i < 25; ++i) {
        auto msg = unreadSysMsg(1700000000 + i, "m" + std::to_string(i));
        ASSERT_GT(db().MU_SysMsg_InsertData(msg.get()), 0);
    }
    const long holders = store_.use_count();
    for (const auto& [offset, line] : {std::pair{0, "didLoadSYSMsgList 20 NO"}, std::pair{20, "didLoadSYSMsgList 5 YES"}}) {
        events_.clear();
        store_->loadNextPageSysMessage(offset);
        ASSERT_TRUE(waitUntil([&] { return !events_.lines().empty(); }, 5.0));
        waitForStoreHolders(holders);
        EXPECT_EQ(events_.lines(), std::vector<std::string>{line});
    }
}
