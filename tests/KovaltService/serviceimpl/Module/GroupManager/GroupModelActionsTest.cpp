#include "tests/KovaltService/serviceimpl/Module/CoreData/OpenAccountFixture.h"

#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMKVGroupNotificationMsg.h"
#include "EIMObject/CEIMStranger.h"
#include "KovaltService/serviceimpl/Module/GroupManager/CEIMKVGroupActions.h"

using storetest::OpenAccountTest;

namespace {

std::shared_ptr<CEIMKVGroup> storedGroup(CMobileDB& db, const std::string& id)
{
    auto g = std::make_shared<CEIMKVGroup>();
    g->setgroupID(id);
    g->setname("team " + id);
    g->setstatus(kKVGroupMember);
    EXPECT_GE(db.MU_KVGroup_InsertData(g), 0);
    return g;
}

}  // namespace

// The sender of a group message is the directory's own person where the directory knows the
// JID; anyone else gets a contact of their own that no list holds.
TEST_F(OpenAccountTest, AGroupSenderIsTheDirectorysPersonOrAContactOfItsOwn)
{
    struct Case {
        const char* jid;
        const char* expectedKind;  // "own", "partner", "colleague", "stranger", "none"
    };
    const Case cases[] = {
        {"u-d1@c1", "own"},
        {"pat@p1", "partner"},
        {"ghost@c1", "colleague"},  // of the own company, not in the directory
        {"nobody@p1", "stranger"},  // a loaded partner company, an unknown person
        {"zed@x9", "stranger"},     // neither the own nor a loaded partner company
        {"loner", "stranger"},      // no company at all
        {"", "none"},
    };
    const auto g = storedGroup(db(), "g1");
    const auto ownCount = inOwnCompany([&] { return company()->ContactList()->count(); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jid);
        const auto contact = fetchContactWithJIDname(*g, c.jid, std::string("Shown name"));
        const std::string kind = c.expectedKind;
        if (kind == "none") {
            EXPECT_EQ(contact, nullptr);
            continue;
        }
        ASSERT_NE(contact, nullptr);
        EXPECT_EQ(contact->JID(), c.jid);
        if (kind == "own") {
            EXPECT_EQ(contact, inOwnCompany([&] { return company()->ContactList()->searchAs<CEIMContact>("u-d1"); }));
        } else if (kind == "partner") {
            EXPECT_EQ(contact, ns::synchronized(*partner_, [&] { return partner_->ContactList()->searchAs<CEIMContact>("pat"); }));
        } else {
            EXPECT_EQ(contact->Name(), "Shown name");
            EXPECT_EQ(contact->OnlineStatus(), 0);
            EXPECT_EQ(contact->LoginType(), 0);
            EXPECT_EQ(contact->PushStatus(), 0);
            if (kind == "colleague") {
                EXPECT_TRUE(std::dynamic_pointer_cast<CEIMLocContact>(contact));
                EXPECT_EQ(contact->Status(), kContactStatusStopped);
                EXPECT_EQ(contact->ObjID(), "ghost");
            } else {
                EXPECT_TRUE(std::dynamic_pointer_cast<CEIMStranger>(contact));
            }
        }
    }
    // The contacts made for a message join no list.
    EXPECT_EQ(inOwnCompany([&] { return company()->ContactList()->count(); }), ownCount);
    EXPECT_FALSE(store_->strangerList()->search("zed"));
    EXPECT_FALSE(ns::synchronized(*partner_, [&] { return partner_->ContactList()->search("nobody"); }));
}

// The setting reads the on bit first, then the off bit; a change is stored as pending.
TEST_F(OpenAccountTest, TheGroupNotificationSettingReadsAndStoresItsBits)
{
    const std::pair<std::int32_t, int> reads[] = {{2, 1}, {4, 2}, {5, 2}, {0, 1}, {6, 1}, {3, 1}};
    CEIMKVGroup probe;
    for (const auto& [bits, shown] : reads) {
        SCOPED_TRACE(bits);
        probe.setmsgNotifyStatus(bits);
        EXPECT_EQ(extraMsgNotifyStatus(probe), shown);
    }

    const auto g = storedGroup(db(), "g1");
    const std::pair<int, std::int32_t> writes[] = {{2, 5}, {1, 3}, {7, 3}};
    for (const auto& [setting, stored] : writes) {
        SCOPED_TRACE(setting);
        setExtraMsgNotifyStatus(*g, setting);
        EXPECT_EQ(g->msgNotifyStatus(), stored);
        EXPECT_EQ(scalar("select MsgNotifyStatus from MU_KVGroup where GroupID = 'g1'"), std::to_string(stored));
    }
}

// The one group-notice row is recounted while notices remain and leaves with the last one.
TEST_F(OpenAccountTest, DeletingGroupNoticesRecountsTheirRowAndRemovesItWithTheLast)
{
    const auto g = storedGroup(db(), "g1");
    const auto first = store_->saveGroupInviteMessagefromNamefromJIDmidstamp(g, "Bob", "bob@c1", "m1", ns::Date(100));
    const auto second = store_->saveGroupInviteMessagefromNamefromJIDmidstamp(g, "Carl", "carl@c1", "m2", ns::Date(200));
    ASSERT_TRUE(first && second);
    const auto row = store_->messageList()->searchAs<CEIMRecentMsg>(kGroupNotifyRecordID);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->UnReadMsgCount(), 2);
    EXPECT_TRUE(groupInfo(*first));
    EXPECT_EQ(groupInfo(*first)->name(), "team g1");

    deleteFromDatabase(*first);
    EXPECT_EQ(row->UnReadMsgCount(), 1);
    EXPECT_EQ(store_->messageList()->search(kGroupNotifyRecordID), row);
    EXPECT_EQ(scalar("select count(*) from MU_RecentMsg where MsgRecordID = 'kGroupNotifyRecordID'"), "1");

    deleteFromDatabase(*second);
    EXPECT_FALSE(store_->messageList()->search(kGroupNotifyRecordID));
    EXPECT_FALSE(recent_->recentMsgList()->search(kGroupNotifyRecordID));
    EXPECT_EQ(scalar("select count(*) from MU_RecentMsg where MsgRecordID = 'kGroupNotifyRecordID'"), "0");
    EXPECT_EQ(scalar("select count(*) from MU_KVGroupNotificationMsg"), "0");
}

namespace {

std::shared_ptr<CEIMKVGroupMsg> storedMessage(CMobileDB& db, const std::string& gid, const std::string& msgId,
                                              const std::string& from, double stamp)
{
    auto m = std::make_shared<CEIMKVGroupMsg>();
    m->setgroupID(gid);
    m->setmsgID(msgId);
    m->setMsgSubType(2);
    m->setStatus(kMsgStatusUnread);
    m->setFromJID(from);
    m->setFromName("Name of " + from);
    m->setFace(kFaceText);
    m->setMsg("text " + msgId);
    m->setStamp(ns::Date(stamp));
    m->setRecordID(db.MU_KVGroupMsg_InsertData(m));
    EXPECT_GT(m->RecordID(), 0);
    return m;
}

}  // namespace

// A page counts from the newest message and hands its messages over oldest first, each with
// its sender again; reading the group marks every message read; a resent message leaves its
// stored row and goes out again as a new one, sending, stamped now.
TEST_F(OpenAccountTest, AGroupsMessagesArePagedReadAndResent)
{
    const auto g = storedGroup(db(), "g1");
    groups_->appendGroup(g);
    storedMessage(db(), "g1", "m1", "u-d1@c1", 100);
    storedMessage(db(), "g1", "m2", "pat@p1", 200);
    const auto newest = storedMessage(db(), "g1", "m3", "zed@x9", 300);
    storedMessage(db(), "g2", "other", "u-d1@c1", 400);

    std::vector<std::string> page;
    int calls = 0;
    loadGroupMessageWithRangemsgList(*g, {0, 2}, [&](const std::vector<std::shared_ptr<CEIMKVGroupMsg>>& msgs) {
        ++calls;
        for (const auto& m : msgs) {
            page.push_back(m->msgID() + "<" + (m->SenderContact() ? m->SenderContact()->JID() : std::string("nil")));
        }
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(page, (std::vector<std::string>{"m2<pat@p1", "m3<zed@x9"}));
    page.clear();
    loadGroupMessageWithRangemsgList(*g, {2, 20}, [&](const auto& msgs) {
        for (const auto& m : msgs) page.push_back(m->msgID());
    });
    EXPECT_EQ(page, std::vector<std::string>{"m1"});

    setAllMsgStatusRead(*g);
    EXPECT_EQ(scalar("select count(*) from MU_KVGroupMsg where GroupID = 'g1' and Status = 1"), "0");
    EXPECT_EQ(scalar("select count(*) from MU_KVGroupMsg where GroupID = 'g2' and Status = 1"), "1");

    EXPECT_EQ(fetchKVGroup(*newest), g);
    // Resending is for the user's own messages: one that failed goes out again as a new row,
    // stored as sending.
    const auto oldRecord = newest->RecordID();
    newest->setMsgSubType(kMsgSubTypeSent);
    newest->setStatus(kMsgStatusFailed);
    (void)reSend(newest);
    EXPECT_EQ(scalar("select count(*) from MU_KVGroupMsg where RecordID = " + std::to_string(oldRecord)), "0");
    EXPECT_NE(newest->RecordID(), oldRecord);
    EXPECT_EQ(scalar("select Status from MU_KVGroupMsg where RecordID = " + std::to_string(newest->RecordID())),
              std::to_string(kMsgStatusSending));
    ASSERT_TRUE(newest->Stamp());
    EXPECT_GT(newest->Stamp()->timeIntervalSince1970(), 300.0);
}
