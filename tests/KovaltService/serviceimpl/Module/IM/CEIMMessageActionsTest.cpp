// The actions of messages, broadcasts and system messages: re-sending by content kind through
// the real engine, the receivers of a broadcast from the real store and its user database, and
// the removal of the messages that share one recent row.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "EIMObject/CEIMUserLocation.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMObject/CEIMunContact.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMessageActions.h"
#include "tests/KovaltService/serviceimpl/Module/CoreData/OpenAccountFixture.h"
#include "tests/KovaltService/serviceimpl/Module/IM/IMFixture.h"

using imtest::IMTest;

namespace {

class ReSendTest : public IMTest {
protected:
    void SetUp() override
    {
        IMTest::SetUp();
        if (HasFatalFailure()) return;
        taskScope_ = std::make_unique<ScopedSeam<FTTaskActions>>(tasks_);
    }
    void TearDown() override
    {
        taskScope_.reset();
        IMTest::TearDown();
    }
    template <class M>
    std::shared_ptr<M> failed(std::int32_t face, std::int32_t recordId)
    {
        auto msg = std::make_shared<M>();
        msg->setFromJID("bob@company1");
        msg->setMsgSubType(kMsgSubTypeSent);
        msg->setFace(face);
        msg->setMsg("body");
        msg->setRecordID(recordId);
        msg->setStatus(kMsgStatusFailed);
        return msg;
    }

    std::shared_ptr<kvfake::FakeFTTaskActions> tasks_ = std::make_shared<kvfake::FakeFTTaskActions>();
    std::unique_ptr<ScopedSeam<FTTaskActions>> taskScope_;
};

}  // namespace

// By content kind: a failed text or location message leaves its row and comes back as a new
// one (the location re-pointed to it); a failed picture goes through its transfer and keeps
// its row; a file and a message of another kind do nothing. The answer is the new id or -1.
TEST_F(ReSendTest, EachKindOfMessageIsSentAgainItsWay)
{
    auto location = std::make_shared<CEIMUserLocation>();
    location->setlocationType(3);
    core_->setAnswer("queryLocationInDatabaserecordid", location);
    struct Case {
        const char* name;
        std::shared_ptr<CEIMUserMsg> msg;
        bool newRow;     // answered with a new RecordID
        bool answered;   // the engine's answer to the send is awaited
        std::vector<std::string> store;  // "{new}" stands for the new RecordID
        std::vector<std::string> tasks;
    };
    auto picture = failed<CEIMSUCMsg>(kFaceImage, 7);
    auto task = std::make_shared<CEIMFTTask>();
    task->setTaskType(kFTTaskSend);
    task->setStatus(kFTStatusFailed);
    picture->setFTTask(task);
    const std::vector<Case> cases = {
        {"text", failed<CEIMSUCMsg>(kFaceText, 5), true, true,
         {"removeIMessage CEIMSUCMsg", "saveSucMsgstatusupdateRecentMsg CEIMSUCMsg 4 YES",
          "sucMsgfromJIDsentStatus CEIMSUCMsg bob@company1 YES"},
         {}},
        {"location", failed<CEIMSUCMsg>(kFaceLocation, 6), true, true,
         {"removeIMessage CEIMSUCMsg", "queryLocationInDatabaserecordid 1 6",
          "saveSucMsgstatusupdateRecentMsg CEIMSUCMsg 4 YES", "saveLocationbusinessTyperecordid CEIMUserLocation 1 {new}",
          "updateLocationoldBusinessRecordidnewBusinessRecordid 1 6 {new}",
          "sucMsgfromJIDsentStatus CEIMSUCMsg bob@company1 YES"},
         {}},
        {"picture", picture, false, true,
         {"saveSucMsgstatusupdateRecentMsg CEIMSUCMsg 6 NO", "sucMsgfromJIDsentStatus CEIMSUCMsg bob@company1 YES"},
         {"reSend ?"}},
        {"file", failed<CEIMSUCMsg>(kFaceFile, 8), false, false, {}, {}},
        {"room text without its room", failed<CEIMMUCMsg>(kFaceText, 9), true, false,
         {"removeIMessage CEIMMUCMsg", "fetchMUCRoomcheckDB  YES", "saveMucMsgisHistroy CEIMMUCMsg NO"}, {}},
        {"broadcast", failed<CEIMBrtMsg>(kFaceText, 10), false, false, {}, {}},
    };
    std::size_t answers = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core_->clearCalls();
        tasks_->clearCalls();
        const std::int32_t oldId = c.msg->RecordID();
        const std::int64_t result = reSend(c.msg);
        if (c.answered) {
            ASSERT_TRUE(handled(kNCSUCSendMsgResponseNotification, ++answers));
        }
        std::vector<std::string> expected;
        for (std::string line : c.store) {
            if (const auto at = line.find("{new}"); at != std::string::npos) line.replace(at, 5, std::to_string(result));
            expected.push_back(line);
        }
        EXPECT_EQ(lines(core_->calls()), expected);
        EXPECT_EQ(lines(tasks_->calls()), c.tasks);
        if (c.newRow) {
            EXPECT_GT(result, 0);
            EXPECT_NE(result, oldId);
            EXPECT_EQ(c.msg->RecordID(), result);
            EXPECT_TRUE(c.msg->Stamp().has_value());
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(c.msg->RecordID(), oldId);
        }
    }
}

namespace {

std::vector<std::string> callLines(const kvfake::CallRecorder& recorder)
{
    std::vector<std::string> out;
    for (const auto& call : recorder.calls()) {
        std::string line = call.name;
        for (const auto& arg : call.args) line += " " + arg;
        out.push_back(line);
    }
    return out;
}

std::shared_ptr<CEIMToElementInfo> element(std::int16_t type, const std::string& company, bool whole,
                                           const std::string& depts = {}, const std::string& users = {},
                                           const std::string& titles = {})
{
    auto e = std::make_shared<CEIMToElementInfo>();
    e->setCompanyType(type);
    e->setCompanyID(company);
    e->setToCompany(whole);
    e->setToDepts(depts);
    e->setToUsers(users);
    e->setToTitles(titles);
    return e;
}

std::shared_ptr<CEIMBrtMsg> broadcastFrom(const std::string& sender,
                                          std::vector<std::shared_ptr<CEIMToElementInfo>> elements,
                                          const std::string& strangers = {})
{
    auto msg = std::make_shared<CEIMBrtMsg>();
    msg->setFromJID(sender);
    msg->Tos()->setToElementList(std::move(elements));
    msg->Tos()->setToStrangers(strangers);
    return msg;
}

std::vector<std::string> ids(const std::vector<std::shared_ptr<CEIMObject>>& list)
{
    std::vector<std::string> out;
    for (const auto& o : list) out.push_back(o->ObjID());
    return out;
}

// The receivers over the real store and its encrypted files: alice@c1's account (departments
// d1 and d2, the title t1, the colleagues u-d1, u-d2 and alice) with the colleagues s1, s2 and
// the stopped "gone", and the partner company p1 (pat, pd1, pt1) with pam and the stopped pip.
class ReceiversTest : public storetest::OpenAccountTest {
protected:
    void SetUp() override
    {
        OpenAccountTest::SetUp();
        if (HasFatalFailure()) return;
        inOwnCompany([&] {
            const auto title = company()->TitleList()->searchAs<CEIMTitle>("t1");
            for (const char* uid : {"s1", "s2", "gone"}) addContact(company(), uid, nullptr, title);
            company()->ContactList()->searchAs<CEIMContact>("gone")->setStatus(kContactStatusStopped);
        });
        ns::synchronized(*partner_, [&] {
            for (const char* uid : {"pam", "pip"}) {
                auto contact = std::make_shared<CEIMunContact>();
                contact->setObjID(uid);
                contact->setJID(std::string(uid) + "@p1");
                contact->setCompany(partner_);
                partner_->ContactList()->appendaKey(contact, uid);
            }
            partner_->ContactList()->searchAs<CEIMContact>("pip")->setStatus(kContactStatusStopped);
        });
    }
};

}  // namespace

// A department of the own company and a whole partner company: the department, then the
// partner's contacts in status 1, whatever the order of the elements.
TEST_F(ReceiversTest, OwnKindsComeBeforePartnerKinds)
{
    for (bool partnerFirst : {false, true}) {
        SCOPED_TRACE(partnerFirst ? "partner element first" : "own element first");
        std::vector<std::shared_ptr<CEIMToElementInfo>> elements = {element(kToOwnCompany, "c1", false, "d1"),
                                                                    element(kToPartnerCompany, "p1", true)};
        if (partnerFirst) std::swap(elements[0], elements[1]);
        auto msg = broadcastFrom("bob@c1", elements);
        EXPECT_EQ(ids(receiversList(*msg)), (std::vector<std::string>{"d1", "pat", "pam"}));
    }
}

// The contacts named as strangers come after the elements' objects when the sender is of the
// own company and before them otherwise; each object once, stopped contacts and unknown ids
// left out. A broadcast whose recipients are not held reads them from the database.
TEST_F(ReceiversTest, StrangersFollowOrLeadByTheSendersCompany)
{
    const auto elements = {element(kToOwnCompany, "c1", true),
                           element(kToOwnCompany, "c1", false, "d1,x", "u-d1,gone,s1")};
    EXPECT_EQ(ids(receiversList(*broadcastFrom("bob@c1", elements, "s2,s1,gone,nobody"))),
              (std::vector<std::string>{"c1", "d1", "u-d1", "s1", "s2"}));
    EXPECT_EQ(ids(receiversList(*broadcastFrom("eve@company9", elements, "s2,s1,gone,nobody"))),
              (std::vector<std::string>{"s2", "s1", "c1", "d1", "u-d1"}));

    auto stored = broadcastFrom("bob@c1", {element(kToOwnCompany, "c1", false, "d1", "u-d1")}, "s2");
    stored->setRecordID(31);
    ASSERT_TRUE(db().MU_MsgTosInfo_InsertDatamsgRecordIDMidmsgTypemsgSubType(stored->Tos().get(), "31",
                                                                            std::string("m31"), 2, 1));
    auto bare = std::make_shared<CEIMBrtMsg>();
    bare->setFromJID("bob@c1");
    bare->setRecordID(31);
    bare->setTos(nullptr);
    EXPECT_EQ(ids(receiversList(*bare)), (std::vector<std::string>{"d1", "u-d1", "s2"}));
    EXPECT_TRUE(isExistReceiversInDatabase(*bare));
}

// Partner people and units named by id, in a partner element, an own element or as strangers,
// are receivers of the partner kinds: after the own kinds, stopped ones left out.
TEST_F(ReceiversTest, PartnerPeopleAndUnitsNamedByIdAreReceivers)
{
    EXPECT_EQ(ids(receiversList(*broadcastFrom("bob@c1", {element(kToPartnerCompany, "p1", false, {}, "pip,pat")}))),
              (std::vector<std::string>{"pat"}));
    const auto elements = {element(kToOwnCompany, "c1", false, "pd1,d1", "pam,u-d1", "pt1,t1")};
    EXPECT_EQ(ids(receiversList(*broadcastFrom("bob@c1", elements, "pat,pip"))),
              (std::vector<std::string>{"d1", "t1", "u-d1", "pd1", "pt1", "pam", "pat"}));
}

namespace {

// The shared rows of system messages over a stand-in store and the real user database.
class SharedRowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db_->isOpen());
        auto own = std::make_shared<CEIMLocCompany>();
        own->setObjID("company1");
        store_->setLocCorp(own);
    }

    std::shared_ptr<kvfake::FakeCoreData> store_ = std::make_shared<kvfake::FakeCoreData>();
    std::shared_ptr<kvfake::FakeDatabase> db_ = std::make_shared<kvfake::FakeDatabase>();
    ScopedSeam<CoreData> storeScope_{store_};
    ScopedSeam<Database> dbScope_{db_};
};

}  // namespace

// Deleting one of several system messages recounts the shared row; deleting the last removes
// the row from the recent list, the store's list and the database.
TEST_F(SharedRowTest, LastSystemMessageTakesItsSharedRowAlong)
{
    auto recent = std::make_shared<kvfake::FakeRecentMsgCenter>();
    ScopedSeam<RecentMsgCenter> recentScope(recent);
    CMobileDB& db = db_->database();
    auto row = std::make_shared<CEIMRecentMsg>();
    row->setMsgType(kMsgTypeSys);
    row->setMsgRecordID(kSystemRecordID);
    const std::int64_t rowId = db.MU_RecentMsg_InsertData(row.get());
    ASSERT_GT(rowId, 0);
    store_->messageList()->appendaKey(row, kSystemRecordID);
    recent->setAnswer("removeMessageWithRecordID", rowId);
    std::vector<std::shared_ptr<CEIMSysMsg>> msgs;
    for (const char* mid : {"a", "b"}) {
        auto msg = std::make_shared<CEIMSysMsg>();
        msg->setSysMsgType(kSysServiceNotice);
        msg->setMid(mid);
        msg->setRecordID(static_cast<std::int32_t>(db.MU_SysMsg_InsertData(msg.get())));
        ASSERT_GT(msg->RecordID(), 0);
        msgs.push_back(msg);
    }
    auto rowStored = [&] {
        return db.MU_RecentMsg_QueryDataWithMsgTypemsgRecordIDwithLocCompanyID(kMsgTypeSys, kSystemRecordID,
                                                                              std::string("company1")) != nullptr;
    };
    deleteFromDatabase(*msgs[0]);
    EXPECT_EQ(callLines(*recent),
              std::vector<std::string>{"updateRecentMsgTotalReadMsgCount kSystemRecordID"});
    EXPECT_TRUE(rowStored());
    recent->clearCalls();
    deleteFromDatabase(*msgs[1]);
    EXPECT_EQ(callLines(*recent),
              std::vector<std::string>{"removeMessageWithRecordID kSystemRecordID"});
    EXPECT_FALSE(rowStored());
    EXPECT_EQ(store_->messageList()->count(), 0);
}
