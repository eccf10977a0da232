// What the message list, the recent list and the room list show of the model: titles,
// previews (markup), times, images, badges, unread counts and delivery states, answered by
// the object's own class.
#include <gtest/gtest.h>

#include <functional>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMMUC.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSUC.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "app/Models/CEIMDept+Helpers.h"
#include "app/Models/CEIMList+CEIMListUtils.h"
#include "app/Models/CEIMMUCRoom+CEIMMUCRoomUtils.h"
#include "app/Models/CEIMMsgBase+ZKHelpers.h"
#include "app/Models/CEIMRecentMsg+CEIMRecentMsgUtils.h"
#include "app/Models/CEIMSUCMsg+Helpers.h"
#include "tests/app/Models/ListDisplayFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using listtest::middle;
using listtest::skinName;
using listtest::writePng;
using Text = std::optional<std::string>;

// "No answer" in the tables, which differs from an empty string. An empty single-chat text has the
// preview "", while a group message has no preview at all, and swapping the two makes the
// comparison fail.
const Text kNil;
// 2013-05-04 09:07:00 as a shifted date: more than a year ago in any zone.
const ns::Date kOld(1367658420);
// Previews are compared as whole strings, so attribute order, spacing and the closing slash have
// to match the produced markup exactly.
const std::string kVoiceIcon =
    R"(<img src="bundle://Resource/Skins/recent_icon_voice.png" width="18" height="18" />)";
// Expected only for a picture in a room, after the sender's "Ann:". A picture in a single chat is
// expected as the localized STR_MessageList_Image text instead.
const std::string kPictureIcon =
    R"(<img src="bundle://Resource/Skins/recent_icon_image.png" width="18" height="18" />)";

// Looks a key up in string table "31", so the expected texts follow the table and a changed
// wording there doesn't break the tests.
std::string t(const char* key) { return apptest::tableText("31", key); }

// The colour of one pixel as 0xRRGGBB.
std::uint32_t rgbAt(const gfx::Image& image, int x, int y)
{
    const gfx::Color c = image.pixel(x, y);
    // Adding 0.5 rounds to the nearest step. A component stored as a fraction, such as 64/255, may
    // come back as 63.999 after scaling, and a bare cast would cut it to 63.
    const auto byte = [](double v) { return static_cast<std::uint32_t>(v * 255 + 0.5); };
    return byte(c.red()) << 16 | byte(c.green()) << 8 | byte(c.blue());
}

// Adds to the signed-in account one mobile contact, Bob, and stored messages from two peers. The
// builders below make messages in memory only and never write them to the database, so unread
// counts taken from the database depend on SetUp alone, not on how many messages a test builds.
class ListRows : public listtest::SignedInAccount {
protected:
    void SetUp() override
    {
        // Has to come first: addColleague needs the loaded store with its company, and
        // storeMessages needs the open user database.
        SignedInAccount::SetUp();
        bob_ = addColleague("bob", "Bob");
        // Bob is a mobile user who is offline. The single-chat rows with a direction still expect
        // "online" as his picture and "iphone_online" as the state picture.
        bob_->setLoginType(kLoginTypeMobile);
        setOnline(*bob_, false);
        // Bob's count has to come out as 3. A result of 5 would mean that read messages were
        // counted, and 7 that the other peer's four unread ones were added.
        storeMessages("bob@c1", 3, 2);
        storeMessages("other@c1", 4, 0);
    }

    // The sender is Bob even when the direction says the message was sent, so `direction` is the
    // only thing that tells the two sides apart. For pictures, voice clips and files the tests
    // pass a task name as `text`.
    std::shared_ptr<CEIMSUCMsg> single(std::int32_t face, std::int32_t direction, const std::string& text)
    {
        auto msg = std::make_shared<CEIMSUCMsg>();
        msg->setFromJID("bob@c1");
        msg->setFromName("Bob");
        msg->setFace(face);
        msg->setMsgSubType(direction);
        msg->setMsg(text);
        msg->setStamp(kOld);
        return msg;
    }

    // Marked as received; a test that needs another direction overwrites it afterwards. The "Ann:"
    // in front of room previews comes from the name set here, since the message table runs without
    // any colleague called Ann.
    static std::shared_ptr<CEIMMUCMsg> roomMsg(std::int32_t face, const std::string& text)
    {
        auto msg = std::make_shared<CEIMMUCMsg>();
        msg->setFromJID("ann@c1");
        msg->setFromName("Ann");
        msg->setFace(face);
        msg->setMsgSubType(kMsgSubTypeReceived);
        msg->setMsg(text);
        msg->setStamp(kOld);
        return msg;
    }

    // An empty subject is allowed, and the tables then expect the STR_Broadcast_NoneSubject text
    // in its place, both as subject and as preview.
    static std::shared_ptr<CEIMBrtMsg> broadcast(const std::string& subject, const std::string& text)
    {
        auto msg = std::make_shared<CEIMBrtMsg>();
        msg->setSubject(subject);
        msg->setFromName("Carol");
        msg->setMsg(text);
        msg->setStamp(kOld);
        return msg;
    }

    static std::shared_ptr<CEIMSysMsg> system(std::int32_t type, const std::string& subject, const std::string& text)
    {
        auto msg = std::make_shared<CEIMSysMsg>();
        msg->setSysMsgType(type);
        // The group is derived from the type, so a test can't build a message whose two values
        // contradict each other.
        msg->setMsgSubType(sysMsgGroupForType(type));
        msg->setSubject(subject);
        msg->setMsg(text);
        msg->setStamp(kOld);
        return msg;
    }

    // A room with members (contact, member status) in order.
    static std::shared_ptr<CEIMMUCRoom> room(std::int32_t status,
                                             const std::vector<std::pair<std::shared_ptr<CEIMContact>, int>>& members)
    {
        auto r = std::make_shared<CEIMMUCRoom>();
        // Every room gets this same id. It holds no time, which is why an open room without
        // messages is expected to have an empty stamp.
        r->setRoomID("r1");
        r->setStatus(status);
        for (const auto& [person, memberStatus] : members) {
            // The member status sits on this wrapper and not on the person, so one contact can be
            // present in one room and gone from another within the same test.
            auto member = std::make_shared<CEIMMUCContact>();
            member->setContact(person);
            member->setStatus(memberStatus);
            (void)r->MembersList()->appendaKey(member, person->JID());
        }
        return r;
    }

    std::shared_ptr<CEIMLocContact> bob_;
};

// (class, content kind, direction, ...) -> title, preview markup, publisher, images, unread count.
TEST_F(ListRows, MessagesAnswerByTheirClass)
{
    struct Case {
        const char* name;
        // A function rather than a finished object, so each message is built inside the loop while
        // the trace with its row's name is active.
        std::function<std::shared_ptr<CEIMMsgBase>()> make;
        Text subject, detail, publisher;
        // Both pictures are given as skinName tells them: a skin's name, or "" for no image.
        const char* image;
        const char* state;
        std::int32_t unread;
        Text text;
    };
    // Subjects stay raw while previews are markup, so "Plan <A&B>" is expected unchanged as
    // subject but as "Plan &lt;A&amp;B&gt;" in the preview. The message without a direction loses
    // both pictures and the name, yet keeps its preview and the unread count of 3.
    const Case cases[] = {
        {"single-chat text", [&] { return single(kFaceText, kMsgSubTypeReceived, "hi <you>"); }, kNil,
         "hi &lt;you&gt;", kNil, "online", "iphone_online", 3, "Bob"},
        {"single-chat picture sent", [&] { return single(kFaceImage, kMsgSubTypeSent, "task-1"); }, kNil,
         t("STR_MessageList_Image"), kNil, "online", "iphone_online", 3, "Bob"},
        {"single-chat voice clip", [&] { return single(kFaceVoice, kMsgSubTypeOffline, "task-2"); }, kNil, kVoiceIcon,
         kNil, "online", "iphone_online", 3, "Bob"},
        {"custom emoticon", [&] { return single(kFaceCustomEmoticon, kMsgSubTypeReceived, "x"); }, kNil,
         t("STR_MessageList_Emoticon"), kNil, "online", "iphone_online", 3, "Bob"},
        {"location", [&] { return single(kFaceLocation, kMsgSubTypeReceived, ""); }, kNil,
         t("STR_MessageList_Location"), kNil, "online", "iphone_online", 3, "Bob"},
        {"file", [&] { return single(kFaceFile, kMsgSubTypeReceived, "task-3"); }, kNil, t("STR_MessageList_Document"),
         kNil, "online", "iphone_online", 3, "Bob"},
        {"empty text", [&] { return single(kFaceText, kMsgSubTypeReceived, ""); }, kNil, "", kNil, "online",
         "iphone_online", 3, "Bob"},
        {"message without a direction", [&] { return single(kFaceText, kMsgSubTypeUnset, "x"); }, kNil, "x", kNil, "",
         "", 3, kNil},
        {"room picture", [] { return roomMsg(kFaceImage, "task-4"); }, kNil, "Ann:" + kPictureIcon, kNil, "online", "", 0,
         kNil},
        {"room text", [] { return roomMsg(kFaceText, "a&b"); }, kNil, "Ann:a&amp;b", kNil, "online", "", 0, kNil},
        {"broadcast", [] { return broadcast("Plan <A&B>", "body"); }, "Plan <A&B>", "Plan &lt;A&amp;B&gt;",
         t("STR_Ext_Publisher") + ":Carol", "msg_brt", "", 0, kNil},
        {"broadcast without subject", [] { return broadcast("", "body"); }, t("STR_Broadcast_NoneSubject"),
         t("STR_Broadcast_NoneSubject"), t("STR_Ext_Publisher") + ":Carol", "msg_brt", "", 0, kNil},
        {"partner-company message", [] { return system(kSysUnionAgreed, "Acme", "welcome <3>"); }, "Acme",
         "Acme 附言：welcome &lt;3&gt;", t("STR_PUBLIC_KovaltTeam"), "msg_sys", "", 0, kNil},
        {"partner-company message without text", [] { return system(kSysUnionApply, "A<B", ""); }, "A<B", "A&lt;B",
         t("STR_PUBLIC_KovaltTeam"), "msg_sys", "", 0, kNil},
        {"memo", [] { return system(kSysMemo, "", "x>y"); }, t("STR_Broadcast_NoneSubject"), "x&gt;y", kNil, "msg_sys",
         "", 0, kNil},
        {"group message", [] {
             // Only the text is set, and even so the row expects no preview. No stamp is set
             // either, in line with the date checks in the loop.
             auto msg = std::make_shared<CEIMKVGroupMsg>();
             msg->setMsg("hi");
             return msg;
         }, kNil, kNil, kNil, "online", "", 0, kNil},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<CEIMMsgBase> msg = c.make();
        EXPECT_EQ(subject(*msg), c.subject);
        EXPECT_EQ(detailText(*msg), c.detail);
        // A different function from detailText despite the nearly equal name. It has no answer for
        // any class in the table.
        EXPECT_EQ(detialText(*msg), kNil);
        EXPECT_EQ(publisher(*msg), c.publisher);
        EXPECT_EQ(skinName(imageInMsgList(*msg)), c.image);
        EXPECT_EQ(skinName(stateImageInMsgList(*msg)), c.state);
        // For single chats this is the number of unread messages stored in SetUp, not a property
        // of the message just built. The other classes give 0.
        EXPECT_EQ(UnReadMsgCount(*msg), c.unread);
        EXPECT_EQ(text(*msg), c.text);
        const bool dated = dynamic_cast<CEIMUserMsg*>(msg.get()) || dynamic_cast<CEIMSysMsg*>(msg.get());
        // Group messages are taken out by their own cast, so the expectation of no stamp holds for
        // them whichever of the two casts above they pass.
        const bool grouped = dynamic_cast<CEIMKVGroupMsg*>(msg.get()) != nullptr;
        // The stamp is more than a year old, so the list shows the bare day without a time.
        EXPECT_EQ(stampInMsgList(*msg), dated && !grouped ? Text("2013-05-04") : kNil);
        // Only broadcasts and system messages have the labelled line with day, hour and minute.
        // The other classes answer none, even where the list shows a stamp for them.
        const bool header = dynamic_cast<CEIMBrtMsg*>(msg.get()) || dynamic_cast<CEIMSysMsg*>(msg.get());
        EXPECT_EQ(date(*msg), header ? Text(t("STR_Ext_Time") + ":2013-05-04 09:07") : kNil);
    }
}

// A preview shows the first 150 UTF-16 units, and never half of a character that takes two.
TEST_F(ListRows, PreviewsAreCutAt150UnitsBetweenCharacters)
{
    // One character, two UTF-16 units and four UTF-8 bytes. As the three counts differ, a cut that
    // counted characters or bytes would give another preview than the expected one.
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, two units
    struct Case {
        const char* name;
        std::string text;
        std::string preview;
    };
    // After 149 letters the emoji takes units 150 and 151, so the limit would split it and it is
    // dropped whole, leaving 149 units. After 148 letters it takes units 149 and 150 and just
    // fits.
    const Case cases[] = {
        {"400 characters", std::string(400, 'a'), std::string(150, 'a')},
        {"an emoji starting at unit 150", std::string(149, 'b') + emoji + "ccc", std::string(149, 'b')},
        {"an emoji ending at unit 150", std::string(148, 'b') + emoji + "ccc", std::string(148, 'b') + emoji},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detailText(*single(kFaceText, kMsgSubTypeReceived, c.text)), c.preview);
        // The sender's prefix is not counted in the limit: with 400 letters the result is "Ann:"
        // plus 150 letters, 154 units in all.
        EXPECT_EQ(detailText(*roomMsg(kFaceText, c.text)), "Ann:" + c.preview);
        auto entry = std::make_shared<CEIMRecentMsg>();
        entry->setMsgType(kMsgTypeBrt);
        // In the recent list a broadcast is previewed by its body, so the subject "s" must not
        // appear. In the message list the same class is previewed by its subject.
        entry->setMsgObj(broadcast("s", c.text));
        EXPECT_EQ(detailText(*entry), c.preview);
    }
}

// Recent entries of every kind, with their delivery state.
TEST_F(ListRows, RecentEntriesOfEveryKind)
{
    const auto ann = addColleague("ann", "Ann");
    setOnline(*ann, true);
    struct Case {
        const char* name;
        std::int32_t type;
        std::function<std::shared_ptr<CEIMBase>()> object;
        // These three are set on the entry itself, not on the message inside it, which may carry a
        // status of its own.
        std::int32_t status, direction, unread;
        Text text, detail, stamp;
        const char* image;  // "(other)" for a drawn picture
        const char* state;
        std::int32_t delivery;
    };
    // A null `msg` is allowed and stands for a room in which nothing has been said yet. The
    // members' order gives the expected title "Ann,Me".
    const auto roomPair = [&](std::int32_t roomStatus, std::shared_ptr<CEIMMUCMsg> msg) {
        auto pair = std::make_shared<CEIMMUC>();
        pair->setMUCRoom(room(roomStatus, {{ann, kRoomMemberEntered}, {me_, kRoomMemberEntered}}));
        pair->setMUCMsg(std::move(msg));
        return pair;
    };
    // The status goes on the message while the room rows leave the entry's status at 0. An
    // expected kMsgStatusSent can therefore only come from the message.
    const auto sentRoomMsg = [&](std::int32_t status) {
        auto msg = roomMsg(kFaceText, "yo");
        msg->setStatus(status);
        return msg;
    };
    // The delivery state has several sources. An open room gives its message's status, or 0
    // without a message, while a room being joined, closed or left gives 2. A received single chat
    // gives 2 as well, and a failed sent one its failed status. Broadcasts, system messages and
    // unknown kinds give the entry's own status, so 3 stays 3.
    const Case cases[] = {
        {"single chat received", kMsgTypeSUC,
         [&] {
             auto pair = std::make_shared<CEIMSUC>();
             pair->setToContact(bob_);
             pair->setSUCMsg(single(kFaceText, kMsgSubTypeReceived, "hey"));
             return pair;
         },
         kMsgStatusUnread, kMsgSubTypeReceived, 2, "Bob", "hey", "2013-05-04", "(other)", "iphone_online", 2},
        {"single chat that failed to send", kMsgTypeSUC,
         [&] {
             auto pair = std::make_shared<CEIMSUC>();
             pair->setToContact(bob_);
             return pair;
         },
         kMsgStatusFailed, kMsgSubTypeSent, 0, "Bob", "", "2013-05-04", "(other)", "iphone_online", kMsgStatusFailed},
        {"open room", kMsgTypeMUC, [&] { return roomPair(kRoomStatusIn, sentRoomMsg(kMsgStatusSent)); }, 0, 0, 0,
         "Ann,Me", "Ann:yo", "2013-05-04", "(other)", "", kMsgStatusSent},
        {"room being joined", kMsgTypeMUC, [&] { return roomPair(kRoomStatusEntering, sentRoomMsg(kMsgStatusSent)); }, 0,
         0, 0, "Ann,Me", "Ann:yo", "2013-05-04", "(other)", "", 2},
        {"open room without a message", kMsgTypeMUC, [&] { return roomPair(kRoomStatusIn, nullptr); }, 0, 0, 0,
         "Ann,Me", "", "2013-05-04", "(other)", "", 0},
        {"closed room", kMsgTypeMUC, [&] { return roomPair(kRoomStatusClosedByOther, nullptr); }, 0, 0, 0, "Ann,Me", "",
         t("STR_MessageList_AlreadyClose"), "(other)", "", 2},
        {"room left", kMsgTypeMUC, [&] { return roomPair(kRoomStatusEnded, nullptr); }, 0, 0, 0, "Ann,Me", "",
         t("STR_MessageList_AlreadyLeave"), "(other)", "", 2},
        {"broadcast that failed", kMsgTypeBrt, [] { return broadcast("s", "notice <1>"); }, kMsgStatusFailed, 0, 1,
         t("STR_Broadcast_Title"), "notice &lt;1&gt;", "2013-05-04", "msg_ext_readed", "", kMsgStatusFailed},
        {"system message", kMsgTypeSys, [] { return system(kSysOrgUserJoined, "", "joined"); }, kMsgStatusRead, 0, 0,
         t("STR_PUBLIC_SysMessage"), "joined", "2013-05-04", "msg_system", "", kMsgStatusRead},
        {"entry of no known kind", kMsgTypeCMN, [] { return nullptr; }, 3, 0, 0, kNil, "", "", "", "", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto entry = std::make_shared<CEIMRecentMsg>();
        entry->setMsgType(c.type);
        entry->setMsgObj(c.object());
        entry->setStatus(c.status);
        entry->setMsgSubType(c.direction);
        entry->setUnReadMsgCount(c.unread);
        // Set on every entry, but only single chats expect "Bob" as title. The other rows thus
        // also show that their kinds take the title from somewhere else.
        entry->setFromName("Bob");
        // The unknown kind is left without a stamp, and its row expects an empty string for it,
        // not a missing answer.
        if (c.type != kMsgTypeCMN) entry->setMsgStamp(kOld);
        EXPECT_EQ(text(*entry), c.text);
        EXPECT_EQ(detailText(*entry), c.detail);
        EXPECT_EQ(stamp(*entry), c.stamp);
        EXPECT_EQ(skinName(image(*entry)), c.image);
        EXPECT_EQ(skinName(stateImage(*entry)), c.state);
        EXPECT_EQ(UnReadMsgCount(*entry), c.unread);
        // Zero unread messages give no badge at all, not a badge reading "0".
        EXPECT_EQ(badgeValue(*entry), c.unread ? Text(std::to_string(c.unread)) : kNil);
        EXPECT_EQ(recentMsgStatus(*entry), c.delivery);
        EXPECT_EQ(subject(*entry), kNil);
    }
}

// A conversation with a file in transfer shows the transfer's state, for what the user sent.
TEST_F(ListRows, TransferStateDecidesTheDeliveryState)
{
    struct Case {
        std::int32_t task;
        std::int32_t direction;
        std::int32_t shown;
    };
    // The same task state counts only for what the user sent: a failed transfer shows 5 when sent
    // but 2 when received, and a running one 4 against 2. The last two rows pass bare numbers as
    // task states, where 5 shows 2 and 6 shows 0.
    const Case cases[] = {
        {kFTStatusWaiting, kMsgSubTypeSent, 2},   {kFTStatusTransferring, kMsgSubTypeSent, 4},
        {kFTStatusTransferring, kMsgSubTypeReceived, 2}, {kFTStatusPaused, kMsgSubTypeSent, 2},
        {kFTStatusFinished, kMsgSubTypeSent, 2},  {kFTStatusFailed, kMsgSubTypeSent, 5},
        {kFTStatusFailed, kMsgSubTypeReceived, 2}, {5, kMsgSubTypeSent, 2},
        {6, kMsgSubTypeSent, 0},
    };
    const auto ann = addColleague("ann", "Ann");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.task) + " " + std::to_string(c.direction));
        auto task = std::make_shared<CEIMFTTask>();
        task->setStatus(c.task);
        auto suc = single(kFaceImage, c.direction, "task");
        suc->setFTTask(task);
        auto sucPair = std::make_shared<CEIMSUC>();
        sucPair->setSUCMsg(suc);
        auto entry = std::make_shared<CEIMRecentMsg>();
        entry->setMsgType(kMsgTypeSUC);
        entry->setStatus(kMsgStatusSent);
        // The entry says "sent" in every case, while the message carries the case's direction. A
        // received message with a failed transfer has to show 2, which proves that the direction
        // is read from the message and not from the entry.
        entry->setMsgSubType(kMsgSubTypeSent);
        entry->setMsgObj(sucPair);
        EXPECT_EQ(recentMsgStatus(*entry), c.shown);

        auto muc = roomMsg(kFaceImage, "task");
        // roomMsg marks its messages as received, so the case's direction has to be put in here
        // before the same expectation can hold for a room.
        muc->setMsgSubType(c.direction);
        muc->setFTTask(task);
        auto mucPair = std::make_shared<CEIMMUC>();
        mucPair->setMUCRoom(room(kRoomStatusIn, {{ann, 1}}));
        mucPair->setMUCMsg(muc);
        // The entry is used again for the room, so type and object have to change together before
        // the next question is asked.
        entry->setMsgType(kMsgTypeMUC);
        entry->setMsgObj(mucPair);
        EXPECT_EQ(recentMsgStatus(*entry), c.shown);
    }
}

// Who counts as present, the title and the room picture.
TEST_F(ListRows, RoomsShowTheirPresentMembers)
{
    std::vector<std::shared_ptr<CEIMContact>> people;
    // One colour for each person, so that a single pixel of a room picture tells whose photo was
    // drawn there.
    const std::uint32_t colours[] = {0x110000, 0x220000, 0x330000, 0x440000, 0x550000, 0x660000, 0x770000};
    for (int i = 0; i < 7; ++i) {
        const std::string uid = "m" + std::to_string(i);
        auto person = addColleague(uid, "M" + std::to_string(i));
        // The photo lies in this account's own folder under the same file name that setPhotoName
        // gets. It has to be there before a room picture is drawn.
        writePng(photoFolder() / (uid + ".png"), colours[i], 40);
        person->setPhotoName(uid + ".png");
        people.push_back(person);
    }
    // Not a CEIMLocContact, so addColleague leaves it out of the company's list. It has no photo,
    // and its default picture is expected in the mixed room below.
    const auto partner = addColleague<CEIMunContact>("p", "P");

    // The user still counts although marked as left, whereas the others, one left and one with
    // status 2, don't. That leaves one present member, "Me".
    const auto alone = room(kRoomStatusIn, {{people[0], kRoomMemberLeft}, {me_, kRoomMemberLeft}, {people[1], 2}});
    EXPECT_EQ(validMembers(*alone).size(), 1u);
    EXPECT_EQ(membersNameDescription(*alone), "Me");
    EXPECT_EQ(middle(image(*alone)), 0x4060a0u);  // the user's default picture fills the square

    std::vector<std::pair<std::shared_ptr<CEIMContact>, int>> seven;
    // The statuses run 0, 1, 100, 0, 1, 100, 0, and all three values count as present.
    for (int i = 0; i < 7; ++i) seven.emplace_back(people[i], i % 3 == 0 ? 0 : i % 3 == 1 ? 1 : 100);
    const auto full = room(kRoomStatusIn, seven);
    EXPECT_EQ(validMembersName(*full), "M0,M1,M2,M3,M4,M5,M6");
    const gfx::Image picture = image(*full);
    // Stops the test on another size, because the pixel positions below only fit a square of 49.
    ASSERT_EQ(picture.pixelWidth(), 49);
    // Halving 49 gives cells of about 24, with their middles near 12 and 36. The order is left to
    // right, then top to bottom, and only the first four of the seven members are drawn.
    const int centres[4][2] = {{12, 12}, {36, 12}, {12, 36}, {36, 36}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rgbAt(picture, centres[i][0], centres[i][1]), colours[i]) << "avatar " << i;

    const auto mixed = room(kRoomStatusIn, {{partner, 1}, {people[0], 1}});
    const gfx::Image two = image(*mixed);
    // Two members stand side by side, so both are read at half height, y = 24, with the first
    // member on the left.
    EXPECT_EQ(rgbAt(two, 12, 24), 0x40a060u);  // the partner's default picture
    EXPECT_EQ(rgbAt(two, 36, 24), colours[0]);

    const auto creating = room(kRoomStatusEntering, {});
    EXPECT_EQ(membersNameDescription(*creating), t("STR_Muc_Creating"));
    EXPECT_EQ(skinName(image(*creating)), "msg_muc_unread");
    // A room that is already open but has nobody present gets another title than one still being
    // created.
    EXPECT_EQ(membersNameDescription(*room(kRoomStatusIn, {{people[0], kRoomMemberLeft}})), t("STR_Muc_Title2"));

    const std::pair<std::int32_t, const char*> states[] = {
        {kRoomStatusClosed, "STR_MessageList_AlreadyClose"}, {kRoomStatusClosedByOther, "STR_MessageList_AlreadyClose"},
        {kRoomStatusLeft, "STR_MessageList_AlreadyLeave"}, {kRoomStatusEnded, "STR_MessageList_AlreadyLeave"}};
    for (const auto& [status, key] : states) EXPECT_EQ(stamp(*room(status, {})), t(key)) << status;
    EXPECT_EQ(stamp(*room(kRoomStatusIn, {})), "");  // an id without a time, no message
}

// A department holds contacts when any department below it does, however deep.
TEST(DepartmentTree, ContactsDeepInTheTreeCount)
{
    auto top = std::make_shared<CEIMLocDept>();
    std::shared_ptr<CEIMDept> leaf = top;
    // Each level gets an empty sibling before the department that leads on. A search that followed
    // only the first child would end at once, and 200 levels also try the depth.
    for (int i = 0; i < 200; ++i) {
        auto sibling = std::make_shared<CEIMLocDept>();
        auto child = std::make_shared<CEIMLocDept>();
        (void)leaf->ChildDeptList()->appendaKey(sibling, "s" + std::to_string(i));
        (void)leaf->ChildDeptList()->appendaKey(child, "d" + std::to_string(i));
        leaf = child;
    }
    // Departments alone don't count, however many there are: the tree has 400 of them below the
    // top and still no contact.
    EXPECT_FALSE(hasContact(*top));
    (void)leaf->ContactList()->appendaKey(std::make_shared<CEIMLocContact>(), "c");
    EXPECT_TRUE(hasContact(*top));
    // The first child of the top is the empty sibling, so its answer stays false although a
    // contact now exists elsewhere in the tree.
    EXPECT_FALSE(hasContact(*std::static_pointer_cast<CEIMDept>(top->ChildDeptList()->getObjectByIndex(0))));
}

TEST(ModelList, CollectionAccess)
{
    CEIMList list;
    // An empty list gives no enumerator at all, so callers have to test for a value before they
    // use it.
    EXPECT_FALSE(objectEnumerator(list).has_value());
    const auto a = std::make_shared<CEIMLocContact>();
    (void)list.appendaKey(a, "a");
    EXPECT_EQ(objectAtIndex(list, 0), a);
    EXPECT_EQ(objectForKey(list, "a"), a);
    EXPECT_EQ(objectForKey(list, "b"), nullptr);
    // Ends the test if there is no value, since the next line reads through the optional.
    ASSERT_TRUE(objectEnumerator(list).has_value());
    EXPECT_EQ(objectEnumerator(list)->size(), 1u);
}

}  // namespace
