// Recent-conversation entries built from each kind of message, as a table by kind and status.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMCMNMsg_Portal.h"
#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMKVGroupNotificationMsg.h"
#include "EIMObject/CEIMMUC.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSUC.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMRecentMsgActions.h"

namespace {

// Checks that initWithMessage maps a message of each kind to the right CEIMRecentMsg. A table row
// pairs a message, built by userMsg or by one of the test's lambdas, with the one-line text
// describe must return for its entry, so a single string comparison covers ten fields. The
// builders share this stamp, which lets describe write a plain T when the message's time reached
// the entry.
const ns::Date kStamp(1765700000);

// Sets no message kind, so the leading 1, 2, 3 or 6 in the expected entries has to come from M or
// from initWithMessage.
template <class M>
std::shared_ptr<M> userMsg(std::int32_t status)
{
    auto m = std::make_shared<M>();
    m->setMsgSubType(kMsgSubTypeReceived);
    m->setStatus(status);
    m->setFromJID("bob@company1");
    m->setFromName("Bob");
    m->setStamp(kStamp);
    m->setMsg("text");
    return m;
}

// The entry written as "type sub status from name key stamp? msg unread object".
std::string describe(const CEIMRecentMsg& e)
{
    // Stays "-" when the entry holds no object, since casting a null pointer gives null, or an
    // object of another class.
    std::string object = "-";
    if (std::dynamic_pointer_cast<CEIMSUC>(e.MsgObj())) object = "SUC";
    if (std::dynamic_pointer_cast<CEIMMUC>(e.MsgObj())) object = "MUC";
    if (std::dynamic_pointer_cast<CEIMMsgBase>(e.MsgObj())) object = "msg";
    // Empty strings become "-" so that the fields keep their positions; a field whose text really
    // is "-" would look the same as an empty one.
    return std::to_string(e.MsgType()) + " " + std::to_string(e.MsgSubType()) + " " + std::to_string(e.Status()) + " " +
           (e.FromJID().empty() ? "-" : e.FromJID()) + " " + (e.FromName().empty() ? "-" : e.FromName()) + " " +
           (e.MsgRecordID().empty() ? "-" : e.MsgRecordID()) + " " + (e.MsgStamp() == kStamp ? "T" : "-") + " " +
           (e.Msg().empty() ? "-" : e.Msg()) + " " + std::to_string(e.UnReadMsgCount()) + " " + object;
}

}  // namespace

TEST(RecentMsgActions, EntryIsFilledByTheMessagesKindAndStatus)
{
    auto room = [](std::int32_t status) {
        auto m = userMsg<CEIMMUCMsg>(status);
        m->setRoomID("r1@conference.company1");
        return m;
    };
    auto group = [](std::int32_t status) {
        auto m = userMsg<CEIMKVGroupMsg>(status);
        m->setgroupID("g1");
        return m;
    };
    // The subtype 4 differs from the 3 in the expected entries, so copying the message's subtype
    // into the entry would fail the test.
    auto system = [](std::int32_t status) {
        auto m = std::make_shared<CEIMSysMsg>();
        m->setSysMsgType(kSysMemo);
        m->setMsgSubType(4);
        m->setStatus(status);
        m->setStamp(kStamp);
        m->setMsg("memo");
        return m;
    };
    // Carries a text although the expected entry has "-" there, which proves that the text is left
    // out.
    auto groupNotice = [] {
        auto m = std::make_shared<CEIMKVGroupNotificationMsg>();
        m->setMsgType(kMsgTypeKVGroupNotice);
        m->setMsgSubType(kKVNoticeInvitation);
        m->setStatus(kMsgStatusUnread);
        m->setfromJID("carl@company1");
        m->setfromName("Carl");
        m->setstamp(kStamp);
        m->setMsg("never shown");
        return m;
    };
    struct Case {
        const char* name;
        std::shared_ptr<CEIMMsgBase> msg;
        std::string entry;
    };
    // In the first row, 1 2 1 is kind, subtype and unread status, the sender's JID serves again as
    // the key, and T text 1 SUC is stamp, text, unread count and object.
    const Case cases[] = {
        {"unread single chat", userMsg<CEIMSUCMsg>(kMsgStatusUnread), "1 2 1 bob@company1 Bob bob@company1 T text 1 SUC"},
        {"read single chat", userMsg<CEIMSUCMsg>(kMsgStatusRead), "1 2 2 bob@company1 Bob bob@company1 T text 0 SUC"},
        {"unread room", room(kMsgStatusUnread), "2 2 1 bob@company1 Bob r1@conference.company1 T text 1 MUC"},
        {"sent room", room(kMsgStatusSent), "2 2 6 bob@company1 Bob r1@conference.company1 T text 0 MUC"},
        {"unread broadcast counts nothing", userMsg<CEIMBrtMsg>(kMsgStatusUnread),
         "3 2 1 bob@company1 Bob kExtMsgRecordID T text 0 -"},
        {"management notice", userMsg<CEIMCMNMsg_Portal>(kMsgStatusUnread), "0 0 0 - - - - - 0 -"},
        {"unread system message", system(kMsgStatusUnread), "5 3 1 - - kSystemRecordID T memo 1 -"},
        {"read system message", system(kMsgStatusRead), "5 3 2 - - kSystemRecordID T memo 0 -"},
        {"unread group message", group(kMsgStatusUnread), "6 2 1 bob@company1 Bob g1 T text 1 msg"},
        {"read group message", group(kMsgStatusRead), "6 2 2 bob@company1 Bob g1 T text 0 msg"},
        {"group notice", groupNotice(), "7 1 1 carl@company1 Carl kGroupNotifyRecordID T - 1 -"},
        {"no message", nullptr, "0 0 0 - - - - - 0 -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entry = initWithMessage(c.msg);
        // Must stop the test on null, because the next line dereferences the entry; even a null
        // message has to yield one.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(describe(*entry), c.entry);
    }
    // A room entry made without a message takes only its kind and an empty conversation.
    CEIMRecentMsg entry;
    // Called directly because a null message given to initWithMessage yields kind 0, as the last
    // row shows, not a room entry.
    initWithMUCMsg(entry, nullptr);
    EXPECT_EQ(describe(entry), "2 0 0 - - - - - 0 MUC");
}
