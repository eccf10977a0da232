// The conversation list row over a signed-in account's store: what it shows of a single chat,
// a broadcast, a system message and a room (avatar, name line, caption, preview, sending state,
// unread count or dot) and where it puts it; a photo loaded for its peer.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "KMOObject/KMOMgtPub.h"
#include "app/Helpers/NSObject+KVUIColor.h"
#include "app/Helpers/UIImage+UIImageUtils.h"
#include "app/Models/CEIMContact+CEIMContactUtils.h"
#include "app/Views/CSLabel/CSLabel.h"
#include "app/Views/cells/ZKMsgCell.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "tests/app/CSKits/WidgetTestSupport.h"
#include "tests/app/Models/ListDisplayFixture.h"

namespace {

using listtest::middle;
using listtest::skinName;

// Expected captions are looked up by key, so the cases below compare with the table's wording and
// not with a copy of it.
std::string msgRowText(const char* key) { return apptest::tableText("31", key); }

}  // namespace

// The skins the row sizes itself by, shared with the other tests of the process' bundle: the
// built ones (the failure icon is 16 points wide), and the dot as the home screen's tests draw it.
void provideMsgRowSkins()
{
    // The built skins are found beside the folder of the database template, one level up from it.
    const auto built = std::filesystem::path(KV_DB_TEMPLATE_DIR).parent_path() / "Resource" / "Skins";
    const auto dir = apptest::ShellEnvironment::get().bundle() / "Resource" / "Skins";
    std::filesystem::create_directories(dir);
    for (const char* name : {"muc_unreadCount", "sendMsgFailed", "msg_cell_background_nor", "msg_cell_background_pre", "msg_none"}) {
        const auto from = built / (std::string(name) + ".png");
        const auto to = dir / (std::string(name) + ".png");
        // SetUp runs this for every test, so a second pass must do nothing: copy_file throws when
        // the target exists. A skin already in the bundle is left as it is, and one the build did
        // not draw is skipped without an error.
        if (std::filesystem::exists(from) && !std::filesystem::exists(to)) std::filesystem::copy_file(from, to);
    }
    if (!std::filesystem::exists(dir / "msg_cell_badge.png")) listtest::writePng(dir / "msg_cell_badge.png", 0xff0000, 12);
}

namespace {

// The factories build their objects in memory only. The unread count comes from messages that
// storeMessages puts in the store, so a test that needs a count sets both: the object for the row
// and the stored messages behind it.
class MsgRow : public listtest::SignedInAccount {
protected:
    void SetUp() override
    {
        // The account comes first because the colleague is added to it, and the skins must be in
        // place before a test builds its first row.
        SignedInAccount::SetUp();
        provideMsgRowSkins();
        bob_ = addColleague("bob", "Bob");
        // The chat cases expect the "online" avatar. The photo test switches this off later to get
        // the greyed picture.
        setOnline(*bob_, true);
    }

    // A single-chat message with Bob: received, or sent by the user (`sent`).
    std::shared_ptr<CEIMSUCMsg> chat(bool sent, std::int32_t status, const std::string& text = "hello")
    {
        auto msg = std::make_shared<CEIMSUCMsg>();
        msg->setMsgType(kMsgTypeSUC);
        msg->setMsgSubType(sent ? kMsgSubTypeSent : kMsgSubTypeReceived);
        // The peer's JID in either direction.
        msg->setFromJID(bob_->JID());
        msg->setFromName("Bob");
        msg->setStatus(status);
        msg->setMsg(text);
        // A fixed stamp keeps the objects the same from run to run. The tests check where the
        // stamp's label is and that it has text, not its wording.
        msg->setStamp(ns::Date(1'700'000'000));
        return msg;
    }
    // The message itself is marked read, so a spinner or failure icon on a picture row has to come
    // from the task's status. The text "task1" equals the task's id, and the row must show the
    // image caption in its place.
    std::shared_ptr<CEIMSUCMsg> picture(bool sent, std::int32_t taskStatus)
    {
        auto msg = chat(sent, kMsgStatusRead, "task1");
        msg->setFace(kFaceImage);
        auto task = std::make_shared<CEIMFTTask>();
        task->setTaskID("task1");
        task->setStatus(taskStatus);
        msg->setFTTask(task);
        return msg;
    }
    // The sender's name is given on the message, as SetUp adds no colleague for this JID.
    static std::shared_ptr<CEIMBrtMsg> broadcast(const std::string& subject, std::int32_t status)
    {
        auto msg = std::make_shared<CEIMBrtMsg>();
        msg->setMsgType(kMsgTypeBrt);
        msg->setBrtType(kBrtReceived);
        msg->setFromJID("carol@c1");
        msg->setFromName("Carol");
        msg->setSubject(subject);
        msg->setStatus(status);
        msg->setStamp(ns::Date(1'700'000'000));
        return msg;
    }
    // The sub type is derived from the type so that the two agree. Subject and text differ on
    // purpose: the memo case expects "Buy milk" on the name line and "text" in the preview.
    static std::shared_ptr<CEIMSysMsg> system(std::int32_t type, const std::string& subject, std::int32_t status)
    {
        auto msg = std::make_shared<CEIMSysMsg>();
        msg->setMsgType(kMsgTypeSys);
        msg->setSysMsgType(type);
        msg->setMsgSubType(sysMsgGroupForType(type));
        msg->setSubject(subject);
        msg->setMsg("text");
        msg->setStatus(status);
        msg->setStamp(ns::Date(1'700'000'000));
        return msg;
    }
    // The room gets no name of its own, only Bob as a member, which is why the closed room's name
    // line is expected to read "Bob". Members are keyed by JID.
    std::shared_ptr<CEIMMUCRoom> room(std::int32_t status)
    {
        auto r = std::make_shared<CEIMMUCRoom>();
        r->setRoomID("room1");
        r->setStatus(status);
        auto member = std::make_shared<CEIMMUCContact>();
        member->setContact(bob_);
        member->setStatus(1);
        (void)r->MembersList()->appendaKey(member, bob_->JID());
        return r;
    }

    // A row of the tab's width showing `object`, laid out.
    static std::shared_ptr<ZKMsgCell> row(const std::shared_ptr<ns::Object>& object)
    {
        // The frame is set before the object and layout is forced last, so the subviews have their
        // final frames when a test reads them. The height of 83 enters the avatar's expected
        // position.
        auto cell = CSTableViewCell::make<ZKMsgCell>(ui::TableViewCellStyle::Default);
        cell->setFrame({0, 0, 600, 83});
        cell->setObject(object);
        cell->layoutIfNeeded();
        return cell;
    }

    // Its JID has to match the literal "bob@c1" that the tests pass to storeMessages and put in
    // the photo notices. Rows built afterwards show changes made to this contact.
    std::shared_ptr<CEIMLocContact> bob_;
};

// What each kind of object shows: avatar, name line, caption, preview, sending state, unread
// count or dot, and where the preview starts.
TEST_F(MsgRow, ShowsEachKindOfObject)
{
    storeMessages("bob@c1", 0, 1);
    enum State { kNone, kSpinner, kIcon };
    struct Case {
        const char* name;
        // Called in the loop body, after the case's unread messages are stored, so each case gets
        // a fresh object.
        std::function<std::shared_ptr<ns::Object>()> make;
        int unread;                // Bob's unread messages stored
        const char* avatar;        // test skin name ("(other)": a contact's picture)
        std::string nameLine;
        std::string caption;       // "" when hidden
        std::string preview;       // the preview's plain text
        State state;
        std::string count;         // "" when hidden
        bool dot;
        double previewX;           // 17 + 50 + 12, moved right by a sending state
    };
    const double x0 = 79;
    // The counts 99 and 100 sit on either side of the "99+" limit. The memo case stores 5 unread
    // messages from Bob to show that they do not turn into a count on a system message's row,
    // which has the dot instead. A failure icon moves the preview to 79 + 16 + 17 = 112; -1 marks
    // the spinner cases, whose offset is worked out in the loop.
    const Case cases[] = {
        {"chat read", [&] { return chat(false, kMsgStatusRead); }, 0, "online", "Bob", "", "hello", kNone, "", false, x0},
        {"chat 99 unread", [&] { return chat(false, kMsgStatusUnread); }, 99, "online", "Bob", "", "hello", kNone, "99", false, x0},
        {"chat 100 unread", [&] { return chat(false, kMsgStatusUnread); }, 100, "online", "Bob", "", "hello", kNone, "99+", false, x0},
        {"own message failed", [&] { return chat(true, kMsgStatusFailed); }, 0, "online", "Bob", "", "hello", kIcon, "", false,
         x0 + 16 + 17},
        {"own message sending", [&] { return chat(true, kMsgStatusSending); }, 0, "online", "Bob", "", "hello", kSpinner, "", false,
         -1},
        {"received picture downloading", [&] { return picture(false, kFTStatusTransferring); }, 0, "online", "Bob", "",
         msgRowText("STR_MessageList_Image"), kNone, "", false, x0},
        {"own picture uploading", [&] { return picture(true, kFTStatusTransferring); }, 0, "online", "Bob", "",
         msgRowText("STR_MessageList_Image"), kSpinner, "", false, -1},
        {"own picture failed", [&] { return picture(true, kFTStatusFailed); }, 0, "online", "Bob", "",
         msgRowText("STR_MessageList_Image"), kIcon, "", false, x0 + 16 + 17},
        {"memo unread", [&] { return system(kSysMemo, "Buy milk", kMsgStatusUnread); }, 5, "msg_sys", "Buy milk",
         msgRowText("STR_Memo_Title"), "text", kNone, "", true, x0},
        {"system message read", [&] { return system(kSysServiceNotice, "Notice", kMsgStatusRead); }, 0, "msg_sys", "Notice",
         msgRowText("STR_PUBLIC_NewSysMsg"), "text", kNone, "", false, x0},
        {"broadcast without subject", [&] { return broadcast("", kMsgStatusUnread); }, 0, "msg_brt", "Carol",
         msgRowText("STR_Broadcast_Title"), msgRowText("STR_Broadcast_NoneSubject"), kNone, "", true, x0},
        {"broadcast with markup", [&] { return broadcast("<b>a&b</b>", kMsgStatusRead); }, 0, "msg_brt", "Carol",
         msgRowText("STR_Broadcast_Title"), "<b>a&b</b>", kNone, "", false, x0},
        {"closed room", [&] { return room(kRoomStatusClosed); }, 0, "(other)", "Bob", msgRowText("STR_MessageList_AlreadyClose"),
         "", kNone, "", false, x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the unread messages of the case before, which would otherwise add up: after 99
        // and 100, "own message failed" would start with 199 and show a count where none is
        // expected.
        ASSERT_TRUE(front_->database().inTransaction(DBFile::User, [](DBWork& w) {
            (void)w.update("delete from MU_SUCMsg where UserJID = 'bob@c1' and Status = 1", {});
        }));
        storeMessages("bob@c1", c.unread, 0);
        const auto cell = row(c.make());
        EXPECT_EQ(skinName(cell->imageView()->image()), c.avatar);
        EXPECT_EQ(cell->textLabel()->text(), c.nameLine);
        // A hidden label and a visible one without text both count as no caption.
        const bool captionShown = !cell->detailTextLabel()->isHidden() && !cell->detailTextLabel()->text().empty();
        EXPECT_EQ(captionShown ? cell->detailTextLabel()->text() : "", c.caption);
        EXPECT_EQ(cell->contentLabel()->isHidden() ? "" : cell->contentLabel()->html(), c.preview);
        EXPECT_EQ(cell->activity()->isAnimating(), c.state == kSpinner);
        EXPECT_EQ(!cell->stateImageView()->isHidden(), c.state == kIcon);
        EXPECT_EQ(cell->mucBadge()->isHidden() ? "" : cell->mucBadgeCountLabel()->text(), c.count);
        // The count's background and its label are separate views and must be shown or hidden
        // together.
        EXPECT_EQ(cell->mucBadge()->isHidden(), cell->mucBadgeCountLabel()->isHidden());
        EXPECT_EQ(!cell->badge()->isHidden(), c.dot);
        const double x = cell->contentLabel()->frame().minX();
        if (c.previewX >= 0) {
            EXPECT_EQ(x, c.previewX);
        } else {
            // The spinner's width is taken from the view, with the same 17-point gap that follows
            // the failure icon.
            EXPECT_EQ(x, x0 + cell->activity()->bounds().size.width + 17);
        }
    }
}

// The count sits over the avatar's top right corner; the name ends 10 points before the stamp,
// however long it is.
TEST_F(MsgRow, NameEndsBeforeTheStampAndTheCountSitsOnTheAvatar)
{
    // Far wider than the 600-point row, so the name's label has to be cut at the stamp. It is set
    // before the row is built.
    bob_->setName(std::string(200, 'W'));
    storeMessages("bob@c1", 3, 0);
    const auto cell = row(chat(false, kMsgStatusUnread));
    const gfx::Rect name = cell->textLabel()->frame();
    const gfx::Rect stamp = cell->stampLabel()->frame();
    EXPECT_FALSE(cell->stampLabel()->text().empty());
    EXPECT_DOUBLE_EQ(name.maxX() + 10, stamp.minX());
    EXPECT_DOUBLE_EQ(stamp.maxX(), cell->contentView()->bounds().maxX() - 17);
    const gfx::Rect avatar = cell->imageView()->frame();
    // Centred in the row's height: (83 - 50) / 2 = 16.5 from the top.
    EXPECT_EQ(avatar, gfx::Rect(17, (83 - 50) / 2.0, 50, 50));
    const gfx::Rect count = cell->mucBadge()->frame();
    // Three fifths of the count's width lie over the avatar and two fifths stick out. With a width
    // of 20 it would run from 67 - 12 = 55 to 75; with a height of 20 its top would be at 16.5 - 8
    // = 8.5.
    EXPECT_DOUBLE_EQ(count.minX(), avatar.maxX() - 0.6 * count.width());
    EXPECT_DOUBLE_EQ(count.minY(), avatar.minY() - 0.4 * count.height());
    EXPECT_EQ(cell->mucBadgeCountLabel()->center(), cell->mucBadge()->center());
}

// A received broadcast that asks for a reply not given yet previews in orange; once replied,
// or when the user wrote it, in grey.
TEST_F(MsgRow, BroadcastAwaitingReplyPreviewsInOrange)
{
    const gfx::Color orange = gfx::Color::fromHex(0xff6222);
    const gfx::Color grey = gfx::Color::rgb(139 / 255.0, 139 / 255.0, 139 / 255.0);
    struct Case {
        const char* name;
        std::int16_t ncType;
        std::int16_t ncStatus;
        bool fromMe;
        gfx::Color colour;
    };
    // Each grey case differs from the orange one in a single condition, so all three are needed
    // for orange.
    const Case cases[] = {
        {"asks, not replied", kNcTypeAsksReply, kNcNotReplied, false, orange},
        {"asks, replied", kNcTypeAsksReply, 1, false, grey},
        {"plain notice", kNcTypeNotice, kNcNotReplied, false, grey},
        {"own", kNcTypeAsksReply, kNcNotReplied, true, grey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto brt = broadcast("s", kMsgStatusRead);
        brt->setNcType(c.ncType);
        brt->setNcStatus(c.ncStatus);
        // The broadcast type stays kBrtReceived, so it is the sender's JID that marks the
        // broadcast as the user's own.
        if (c.fromMe) brt->setFromJID(me_->JID());
        const auto cell = row(brt);
        EXPECT_TRUE(widgettest::near(cell->contentLabel()->textColor(), c.colour));
    }
}

// A photo loaded for the row's peer becomes the avatar, greyed while the peer is offline; an
// unreadable file or another person's photo changes nothing.
TEST_F(MsgRow, LoadedPhotoOfThePeer)
{
    const auto file = photoFolder() / "bob.png";
    // One flat colour, so the middle pixel is enough to recognise the picture.
    listtest::writePng(file, 0x3070c0, 50);
    // Draining the main queue lets work queued by the notice finish before the checks. Without it
    // the "nothing changed" checks could pass merely because nothing had run yet.
    const auto post = [](const std::string& jid, const std::string& path) {
        auto photo = std::make_shared<KMOMgtPubUserPhoto>();
        photo->setjid(jid);
        photo->setphotoFilePath(path);
        ns::NotificationCenter::defaultCenter().postNotificationName(kContactAvatarDidLoad, photo);
        dispatch::drainMain();
    };
    const auto cell = row(chat(false, kMsgStatusRead));
    const std::uint32_t before = middle(cell->imageView()->image());

    // A readable file with the wrong JID, then the right JID with no file: each notice fails on
    // one condition only. Both come before the good one, since afterwards the avatar would already
    // show this file and the wrong JID would go unnoticed.
    post("other@c1", file.string());
    EXPECT_EQ(middle(cell->imageView()->image()), before);
    post("bob@c1", (photoFolder() / "missing.png").string());
    EXPECT_EQ(middle(cell->imageView()->image()), before);

    post("bob@c1", file.string());
    EXPECT_EQ(middle(cell->imageView()->image()), 0x3070c0u);

    // The photo is posted again after the status change, so the check covers a photo that loads
    // while the peer is offline.
    setOnline(*bob_, false);
    post("bob@c1", file.string());
    const auto greyed = UIImageUtils::imageWithGradientTintColor(gfx::Image::fromFile(file), KVAvatarMaskColor());
    EXPECT_EQ(middle(cell->imageView()->image()), middle(greyed));
    // Guards the comparison above: if the tint left the middle pixel as it was, an avatar that was
    // never greyed would pass too.
    EXPECT_NE(middle(greyed), 0x3070c0u);
}

}  // namespace
