#pragma once

#include "tests/KovaltService/serviceimpl/Module/CoreData/StoreFixture.h"

#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMObject/CEIMunContact.h"
#include "EIMObject/CEIMunDept.h"
#include "EIMObject/CEIMunTitle.h"
#include "KovaltService/serviceimpl/Module/GroupManager/GroupManager.h"

namespace storetest {

// The recording delegate with the single-chat callbacks recorded too, as
// "didReceiveSUCMsg <peer>" and "didLoadSUCMsgList <size> YES|NO".
class ChatRecordingDelegate : public RecordingDelegate {
public:
    std::size_t chatCount(const std::string& line) const { return chat_.count(line); }
    void clearChat() { chat_.clear(); }
    void coreDatadidReceiveSUCMsg(CoreData&, const std::shared_ptr<CEIMSUCMsg>& msg) override
    {
        chat_.add("didReceiveSUCMsg " + msg->FromJID());
    }
    void coreDatadidLoadSUCMsgListisAllLoaded(CoreData&, const KSSUCMsgList& msgs, bool allLoaded) override
    {
        chat_.add("didLoadSUCMsgList " + std::to_string(msgs.size()) + (allLoaded ? " YES" : " NO"));
    }

private:
    LineLog chat_;
};

// The store with alice@c1's account open: the own company c1 (departments d1 and d2, the
// colleagues u-d1, u-d2 and alice, the title t1) loaded from its database, and in memory one
// partner company p1 with the contact pat (department pd1, title pt1). A fresh group list per
// test.
class OpenAccountTest : public StoreTest {
public:
    static constexpr const char* kMe = "alice@c1";

    void SetUp() override
    {
        StoreTest::SetUp();
        groupsScope_ = std::make_unique<ScopedSeam<GroupManager>>(groups_);
        store_->setDelegate(&recorder_);
        openStoredAccount(kMe, smallCompany("c1", {{"d1", ""}, {"d2", "d1"}}, "alice"));
        if (HasFatalFailure()) return;

        partner_ = std::make_shared<CEIMunCompany>();
        partner_->setObjID("p1");
        auto dept = std::make_shared<CEIMunDept>();
        dept->setObjID("pd1");
        partner_->AllDeptList()->appendaKey(dept, "pd1");
        auto title = std::make_shared<CEIMunTitle>();
        title->setObjID("pt1");
        partner_->TitleList()->appendaKey(title, "pt1");
        auto pat = std::make_shared<CEIMunContact>();
        pat->setObjID("pat");
        pat->setJID("pat@p1");
        pat->setName("Pat");
        pat->setCompany(partner_);
        partner_->ContactList()->appendaKey(pat, "pat");
        store_->fetchUnCorp([&](KSUnCorp& partners) { partners.unCorpList().push_back(partner_); });
        recorder_.clear();
    }

    void TearDown() override
    {
        groupsScope_.reset();
        StoreTest::TearDown();
    }

    // A single-chat message with the peer (sender when received, recipient when sent).
    static std::shared_ptr<CEIMSUCMsg> chat(const std::string& peer, std::int32_t subType, std::int32_t status,
                                            std::int32_t face = kFaceText, const std::string& text = "hello",
                                            double stamp = 100.0)
    {
        auto msg = std::make_shared<CEIMSUCMsg>();
        msg->setFromJID(peer);
        msg->setFromName("Name of " + peer);
        msg->setMsgSubType(subType);
        msg->setStatus(status);
        msg->setFace(face);
        msg->setMsg(text);
        msg->setStamp(ns::Date(stamp));
        return msg;
    }

    std::shared_ptr<CEIMLocCompany> company() { return store_->locCorp(); }

    ChatRecordingDelegate recorder_;
    std::shared_ptr<CEIMunCompany> partner_;
    std::shared_ptr<GroupManager> groups_ = std::make_shared<GroupManager>();
    std::unique_ptr<ScopedSeam<GroupManager>> groupsScope_;
};

}  // namespace storetest
