// The send commands: what message each builds from its conversation and its screen's answers.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMToInfo.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "PubArith/KArith.h"
#include "app/Command/BrtCommand.h"
#include "app/Command/MucCommand.h"
#include "app/Command/SucCommand.h"

namespace {

// A screen that answers every question, or only the one it must (tos).
class AnsweringScreen : public SucCommandDelegate, public MucCommandDelegate, public BrtCommandDelegate {
public:
    // The body built here comes back through Msg(), and the face set on the message has to last
    // too: the single chat test expects kFaceEmoticon after excute(), so the command must not
    // reset the face once the screen has answered.
    std::string contentOfMsgWithObject(CEIMSUCMsg& message) override
    {
        message.setFace(kFaceEmoticon);  // a screen marks the message while giving its body
        return "hello /fs:3/";
    }
    std::string contentOfMsgWithObject(CEIMMUCMsg&) override { return "room text"; }
    std::string contentOfBrtWithObject(CEIMBrtMsg&) override { return "notice body"; }
    std::string subjectOfBrt() override { return "subject"; }
    std::int16_t ncTypeOfBrt() override { return kNcTypeAsksReply; }
    std::shared_ptr<CEIMToInfo> tos() override { return recipients; }
    std::shared_ptr<CEIMToInfo> recipients = std::make_shared<CEIMToInfo>();
};
// Overrides only tos(), so the other questions fall to the delegates' own defaults. The tests
// expect an empty body, an empty subject, kFaceText and kNcTypeNone from it, and the null set
// returned here must not replace the message's own recipients.
class SilentScreen : public SucCommandDelegate, public MucCommandDelegate, public BrtCommandDelegate {
public:
    std::shared_ptr<CEIMToInfo> tos() override { return nullptr; }
};

// Gives the commands a signed-in user, a chat partner and a room. The commands find the user
// through the installed CoreData, not through a parameter, so the store has to be in place before
// excute() runs.
class SendCommands : public ::testing::Test {
protected:
    // The two contacts differ in JID, name and id, so a From field shows which of them it was
    // taken from: "2" can only come from peer_, "1" only from me_.
    void SetUp() override
    {
        me_->setJID("me@c1");
        me_->setName("Me");
        me_->setObjID("1");
        store_->setCurContact(me_);
        peer_->setJID("peer@c1");
        peer_->setName("Peer");
        peer_->setObjID("2");
        room_->setRoomID("r1@cf.c1");
    }

    // Made before the store is installed: the facade ties itself to what it finds when made.
    KovaltService& facade_ = KovaltService::sharedKovaltService();
    // Members are made in the order they are declared and destroyed in reverse. The store
    // therefore has to stand before the scope that installs it, and it outlives that scope.
    std::shared_ptr<CoreData> store_ = std::make_shared<CoreData>();
    ScopedSeam<CoreData> storeScope_{store_};
    std::shared_ptr<CEIMLocContact> me_ = std::make_shared<CEIMLocContact>();
    std::shared_ptr<CEIMLocContact> peer_ = std::make_shared<CEIMLocContact>();
    std::shared_ptr<CEIMMUCRoom> room_ = std::make_shared<CEIMMUCRoom>();
};

// A broadcast as the list holds it.
std::shared_ptr<CEIMBrtMsg> broadcast(std::int16_t brtType, int status)
{
    // The texts, form type and face differ from what AnsweringScreen and a new broadcast give
    // ("old subject" against "subject", kBrtFormMuc against kBrtFormMulti). A reply that mixed up
    // its own fields with those of its quote would fail the test.
    auto b = std::make_shared<CEIMBrtMsg>();
    b->setBrtType(brtType);
    b->setStatus(status);
    b->setMid("m-7");
    b->setStamp(ns::Date(1700000000));
    b->setFormType(kBrtFormMuc);
    b->setRoomID("r9@cf.c1");
    b->setFace(kFaceImage);
    b->setSubject("old subject");
    b->setMsg("old body");
    return b;
}

TEST_F(SendCommands, BuildTheMessageOfTheirConversation)
{
    // The test holds both screens itself for the whole loop, because a command does not keep its
    // screen alive; the last test in the file relies on exactly that.
    auto answering = std::make_shared<AnsweringScreen>();
    auto silent = std::make_shared<SilentScreen>();
    // Type and status together decide between sending again and replying. Own broadcasts that
    // failed or are still sending are sent again; an own sent one gets a reply. The received one
    // has the failed status on purpose: status alone must not make it count as the user's own.
    const auto failedOwn = broadcast(kBrtSent, kMsgStatusFailed);
    const auto sendingOwn = broadcast(kBrtSent, kMsgStatusSending);
    const auto sentOwn = broadcast(kBrtSent, kMsgStatusSent);
    const auto received = broadcast(kBrtReceived, kMsgStatusFailed);

    enum Kind { Suc, Muc, Brt };
    // One row gives a conversation, a screen and the message expected from them. In rows with
    // sameObject set, fromJID and msgType are only fillers, since the loop moves on before
    // comparing them.
    struct Case {
        const char* name;
        Kind kind;
        std::shared_ptr<CEIMBase> conversation;
        bool answers;  // the answering screen, else the silent one
        const char* className;
        const char* fromJID;
        int msgType;
        const char* body;
        const char* roomID;      // of the room message
        // True only for single chats: there the From fields name the peer, so the user appears as
        // SenderContact instead. Room messages and broadcasts carry the user in the From fields
        // and have no SenderContact.
        bool senderIsMe;         // SenderContact
        bool sameObject;         // the conversation's own broadcast sent again
        // An empty string differs from nullptr here: a new broadcast still has a quote object,
        // whose Mid is empty.
        const char* quotedMid;   // of a new broadcast's quote; nullptr: no quote checked
    };
    const Case cases[] = {
        {"single chat answered", Suc, peer_, true, "CEIMSUCMsg", "peer@c1", kMsgTypeSUC, "hello /fs:3/", "", true, false,
         nullptr},
        {"single chat, no body answered", Suc, peer_, false, "CEIMSUCMsg", "peer@c1", kMsgTypeSUC, "", "", true, false,
         nullptr},
        {"room answered", Muc, room_, true, "CEIMMUCMsg", "me@c1", kMsgTypeMUC, "room text", "r1@cf.c1", false, false,
         nullptr},
        {"room, no body answered", Muc, room_, false, "CEIMMUCMsg", "me@c1", kMsgTypeMUC, "", "r1@cf.c1", false, false,
         nullptr},
        {"own failed broadcast again", Brt, failedOwn, true, "CEIMBrtMsg", "", kMsgTypeNone, "notice body", "", false,
         true, nullptr},
        {"own sending broadcast again", Brt, sendingOwn, true, "CEIMBrtMsg", "", kMsgTypeNone, "notice body", "", false,
         true, nullptr},
        {"reply to an own sent broadcast", Brt, sentOwn, true, "CEIMBrtMsg", "me@c1", kMsgTypeBrt, "notice body", "",
         false, false, "m-7"},
        {"reply to a received broadcast", Brt, received, true, "CEIMBrtMsg", "me@c1", kMsgTypeBrt, "notice body", "",
         false, false, "m-7"},
        {"new broadcast", Brt, nullptr, true, "CEIMBrtMsg", "me@c1", kMsgTypeBrt, "notice body", "", false, false, ""},
        {"new broadcast, nothing answered", Brt, nullptr, false, "CEIMBrtMsg", "me@c1", kMsgTypeBrt, "", "", false,
         false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Command> command;
        switch (c.kind) {
        case Suc:
            // Both arms of the conditional need one common type. The two screen classes are
            // unrelated, so without the casts to the delegate this would not compile.
            command = std::make_shared<SucCommand>(c.answers ? std::static_pointer_cast<SucCommandDelegate>(answering)
                                                             : std::static_pointer_cast<SucCommandDelegate>(silent));
            break;
        case Muc:
            command = std::make_shared<MucCommand>(c.answers ? std::static_pointer_cast<MucCommandDelegate>(answering)
                                                             : std::static_pointer_cast<MucCommandDelegate>(silent));
            break;
        case Brt:
            command = std::make_shared<BrtCommand>(c.answers ? std::static_pointer_cast<BrtCommandDelegate>(answering)
                                                             : std::static_pointer_cast<BrtCommandDelegate>(silent));
            break;
        }
        // Null for the new broadcast rows, which is how the command is told that there is nothing
        // to send again or to quote.
        command->setUserInfo(c.conversation);
        // Read just before and just after the call, so the message's stamp can be checked against
        // a range instead of a fixed time.
        const ns::Date before = KArith::localCurrentData();
        const auto message = command->excute();
        const ns::Date after = KArith::localCurrentData();
        ASSERT_TRUE(message);
        // Both sides are C strings, so they are compared by content; EXPECT_EQ would compare the
        // pointers.
        EXPECT_STREQ(c.className, message->className());
        EXPECT_EQ(c.body, message->Msg());
        EXPECT_EQ(c.senderIsMe ? me_ : nullptr, message->SenderContact());
        if (c.sameObject) {
            // Compares addresses: sending again must hand back the very broadcast from the list,
            // not a copy of it.
            EXPECT_EQ(c.conversation, message);
            // Sent again as it was: only the content changes.
            EXPECT_EQ("subject", std::static_pointer_cast<CEIMBrtMsg>(message)->Subject());
            EXPECT_EQ(kNcTypeAsksReply, std::static_pointer_cast<CEIMBrtMsg>(message)->NcType());
            EXPECT_EQ("m-7", std::static_pointer_cast<CEIMBrtMsg>(message)->Mid());
            // Its state is left to the service's send.
            EXPECT_EQ(c.conversation == failedOwn ? kMsgStatusFailed : kMsgStatusSending, message->Status());
            // What follows describes a newly made message with a new stamp and the sending status,
            // which a broadcast sent again does not have.
            continue;
        }
        EXPECT_NE(c.conversation, message);
        EXPECT_EQ(kMsgStatusSending, message->Status());
        EXPECT_EQ(c.fromJID, message->FromJID());
        // A single chat message takes its From fields from the other side of the conversation even
        // though the user is writing it; the other kinds take them from the signed-in user.
        EXPECT_EQ(c.kind == Suc ? "Peer" : "Me", message->FromName());
        EXPECT_EQ(c.kind == Suc ? "2" : "1", message->FromUID());
        EXPECT_EQ(c.msgType, message->MsgType());
        EXPECT_EQ(kMsgSubTypeSent, message->MsgSubType());
        // Fatal, because the stamp is dereferenced a few lines down.
        ASSERT_TRUE(message->Stamp());
        // The two times must be equal, so they have to come from one reading of the clock; two
        // readings could differ.
        EXPECT_EQ(message->Stamp(), message->MTime());
        EXPECT_LE(before.timeIntervalSince1970(), message->Stamp()->timeIntervalSince1970());
        EXPECT_GE(after.timeIntervalSince1970(), message->Stamp()->timeIntervalSince1970());
        if (c.kind == Suc) {
            EXPECT_EQ(c.answers ? kFaceEmoticon : kFaceText, message->Face());
        }
        if (c.kind == Muc) {
            const auto roomMessage = std::static_pointer_cast<CEIMMUCMsg>(message);
            EXPECT_EQ(c.roomID, roomMessage->RoomID());
            EXPECT_TRUE(roomMessage->IsMe());
        }
        if (c.kind == Brt) {
            const auto b = std::static_pointer_cast<CEIMBrtMsg>(message);
            // A reply to a received broadcast is itself a sent one: the type is not carried over
            // from the conversation.
            EXPECT_EQ(kBrtSent, b->BrtType());
            EXPECT_EQ(kBrtFormMulti, b->FormType());
            EXPECT_EQ(c.answers ? "subject" : "", b->Subject());
            EXPECT_EQ(c.answers ? kNcTypeAsksReply : kNcTypeNone, b->NcType());
            if (c.answers) {
                // The same object, not an equal one: the screen's recipient set is handed to the
                // message as it is.
                EXPECT_EQ(answering->recipients, b->Tos());
            } else {
                EXPECT_TRUE(b->Tos());  // the message's own recipient set stays
            }
            const auto quote = b->ReBrtMsg();
            // Expected for a new broadcast as well, so code reading the quote has to look at its
            // Mid, not at whether it exists, to tell a reply from a new broadcast.
            ASSERT_TRUE(quote);
            EXPECT_EQ(c.quotedMid, quote->Mid());
            // For a reply the quote repeats the original's fields, while the message around it
            // holds the screen's answers: quote->Subject() is "old subject" where b->Subject() is
            // "subject".
            if (c.conversation) {
                EXPECT_EQ(ns::Date(1700000000), quote->Stamp());
                EXPECT_EQ(kBrtFormMuc, quote->FormType());
                EXPECT_EQ(std::optional<std::string>("r9@cf.c1"), quote->RoomID());
                EXPECT_EQ(kFaceImage, quote->Face());
                EXPECT_EQ("old subject", quote->Subject());
                EXPECT_EQ("old body", quote->Msg());
            } else {
                // Nothing quoted: an empty room text, nothing else.
                EXPECT_EQ(std::optional<std::string>(""), quote->RoomID());
                // No time at all, unlike the room text above, which is present but empty.
                EXPECT_FALSE(quote->Stamp());
                EXPECT_EQ(0, quote->FormType());
                EXPECT_EQ("", quote->Subject());
                EXPECT_EQ("", quote->Msg());
            }
        }
    }
}

TEST_F(SendCommands, EachCallMakesItsOwnMessage)
{
    auto screen = std::make_shared<AnsweringScreen>();
    // No conversation is set on these commands, so they also show that excute() copes without one,
    // and that one command can be run repeatedly.
    const std::shared_ptr<Command> commands[] = {
        std::make_shared<SucCommand>(std::static_pointer_cast<SucCommandDelegate>(screen)),
        std::make_shared<MucCommand>(std::static_pointer_cast<MucCommandDelegate>(screen)),
        std::make_shared<BrtCommand>(std::static_pointer_cast<BrtCommandDelegate>(screen)),
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command->className());
        const auto first = command->excute();
        const auto second = command->excute();
        ASSERT_TRUE(first && second);
        EXPECT_NE(first, second);
        // Each carries the time it was made; a later message is never stamped earlier.
        EXPECT_LE(first->Stamp()->timeIntervalSince1970(), second->Stamp()->timeIntervalSince1970());
        // Two objects, not one shared: changing the first leaves the second alone.
        first->setMsg("changed");
        // The second message still has the body the screen gave it, for example "room text" from
        // the room command.
        EXPECT_NE("changed", second->Msg());
    }
}

TEST_F(SendCommands, WithoutScreenOrUserTheMessageStaysEmpty)
{
    // The screen went away, nobody is signed in: still a message, with empty texts.
    store_->setCurContact(nullptr);
    // Alive while the command is made, then released below. A living screen would have answered
    // "hello /fs:3/", so the empty body shows that the command neither keeps the screen alive nor
    // fails once it has gone.
    auto screen = std::make_shared<AnsweringScreen>();
    SucCommand command(std::static_pointer_cast<SucCommandDelegate>(screen));
    // A room where a single chat command expects a contact: FromJID has to stay empty, not take
    // the room's id.
    command.setUserInfo(room_);  // not a contact: no From fields to take
    screen.reset();
    const auto message = command.excute();
    ASSERT_TRUE(message);
    EXPECT_EQ("", message->Msg());
    EXPECT_EQ("", message->FromJID());
    EXPECT_FALSE(message->SenderContact());
    EXPECT_EQ(kMsgStatusSending, message->Status());
    // The base class builds no message and answers null, so a caller holding a plain Command has
    // to check the result.
    EXPECT_FALSE(Command().excute());
}

}  // namespace
