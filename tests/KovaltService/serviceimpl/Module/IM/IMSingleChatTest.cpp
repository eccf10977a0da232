// Single chats through the IM module: incoming messages from the loopback IM server through the
// real engine and net center to the data store, and sent messages with the server's answers.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMUserLocation.h"
#include "EIMOperat/CGlbParam.h"
#include "tests/KovaltService/serviceimpl/Module/IM/IMFixture.h"

using imtest::IMTest;
using kvtest::ImServer;
using kvtest::ImStanza;

namespace {

const std::string kHead = "<message from='bob@company1/pip' to='alice@company1/pip' type='chat' ";
const std::string kLocation =
    "<x xmlns='tavor:location'><location><type>3</type><info><longitude>116.25</longitude>"
    "<latitude>39.5</latitude><timestamp>1500000000123</timestamp></info></location></x>";

class SingleChatIn : public IMTest {};
class SingleChatSend : public IMTest {
protected:
    std::shared_ptr<CEIMSUCMsg> message(int face, const std::string& text)
    {
        auto msg = std::make_shared<CEIMSUCMsg>();
        msg->setFromJID("bob@company1");
        msg->setMsgSubType(kMsgSubTypeSent);
        msg->setFace(face);
        msg->setMsg(text);
        return msg;
    }
    // The sent message's answer has been handled.
    bool answered() { return handled(kNCSUCSendMsgResponseNotification); }
};

}  // namespace

// Which received messages are kept, with what text and status, and what the store is asked on
// the way: the sender looked up (a placeholder made for a stranger), the open chat consulted
// except for clips and videos, the location given with the new row's id.
TEST_F(SingleChatIn, EachMessageIsDroppedOrStoredWithItsStatus)
{
    struct Case {
        const char* name;
        std::string stanza;
        bool onScreen;
        bool knownSender;
        bool stored;
        std::string text;
        int status;
        std::vector<std::string> calls;
    };
    const std::string lookup = "contactnamecreateNewIfNotExist bob@company1 nil NO";
    const std::string placeholder = "createTemporaryContactname bob@company1 nil";
    const std::string screen = "isCurrentSUCView bob@company1";
    const std::string save1 = "saveSucMsgstatusupdateRecentMsg CEIMSUCMsg 1 YES";
    const std::string save2 = "saveSucMsgstatusupdateRecentMsg CEIMSUCMsg 2 YES";
    const Case cases[] = {
        {"text from a stranger, chat on screen", kHead + "id='m1'><body face='0'>hello</body></message>", true, false,
         true, "hello", 2, {lookup, placeholder, screen, save2}},
        {"tokens removed, the text and the blanks around them kept",
         kHead + "id='m2'><body face='1'>a /im:T-1_x/ b /fu:Q9/c /au:/ d /xx:k/</body></message>", false, true, true,
         "a  b c  d /xx:k/", 1, {lookup, screen, save1}},
        {"quotes, angle brackets and a CDATA end stored intact",
         kHead + "id='m3'><body face='0'>a&amp;b&apos;c&gt;d&lt;e&quot;f]]&gt;g</body></message>", false, true, true,
         "a&b'c>d<e\"f]]>g", 1, {lookup, screen, save1}},
        {"tokens and blanks only: dropped", kHead + "id='m4'><body face='1'>/im:A/ \n /fu:B-2/</body></message>", true,
         true, false, "", 0, {}},
        {"blanks and line breaks only: dropped", kHead + "id='m5'><body face='0'> \n\t\u3000</body></message>", true,
         true, false, "", 0, {}},
        {"no body and no location: dropped", kHead + "id='m6'><body face='0'></body></message>", true, true, false, "", 0,
         {}},
        {"a location with an empty body is stored", kHead + "id='m7'><body face='6'></body>" + kLocation + "</message>",
         false, true, true, "", 1, {lookup, screen, save1}},
        {"a voice clip is unread with its chat on screen", kHead + "id='m8'><body face='4'>task-8</body></message>", true,
         true, true, "task-8", 1, {lookup, save1}},
        {"a video is unread with its chat on screen", kHead + "id='m9'><body face='5'>task-9</body></message>", true,
         true, true, "task-9", 1, {lookup, save1}},
    };
    auto bob = std::make_shared<CEIMContact>();
    bob->setJID("bob@company1");
    auto stranger = std::make_shared<CEIMContact>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core_->clearCalls();
        core_->setAnswer("isCurrentSUCView", c.onScreen);
        core_->setAnswer("contactnamecreateNewIfNotExist", c.knownSender ? bob : std::shared_ptr<CEIMContact>());
        core_->setAnswer("createTemporaryContactname", stranger);
        const std::size_t before = core_->saved().size();
        ASSERT_TRUE(deliver(c.stanza, kNCSUCReceiveMsgNotification));

        const auto saved = core_->saved();
        ASSERT_EQ(saved.size(), before + (c.stored ? 1 : 0));
        std::vector<std::string> expected = c.calls;
        if (c.stored) {
            const imtest::Saved& s = saved.back();
            EXPECT_EQ(s.text, c.text);
            EXPECT_EQ(s.status, c.status);
            EXPECT_EQ(s.msg->Status(), c.status);
            EXPECT_EQ(s.msg->SenderContact(), c.knownSender ? bob : stranger);
            // The engine's record always carries a location (type -1 when none): the store is
            // given it with the new row's id and ignores a -1.
            expected.push_back("saveLocationbusinessTyperecordid CEIMUserLocation 1 " +
                               std::to_string(s.msg->RecordID()));
        }
        EXPECT_EQ(lines(core_->calls()), expected);
    }
}

// A file sent to this user announces itself through the transfer centre: stored read or unread
// by the open chat, without a lock or a sender lookup.
TEST_F(SingleChatIn, AnnouncedFileIsStoredByTheOpenChat)
{
    for (const bool onScreen : {true, false}) {
        core_->clearCalls();
        core_->setAnswer("isCurrentSUCView", onScreen);
        auto msg = std::make_shared<CEIMSUCMsg>();
        msg->setFromJID("bob@company1");
        msg->setFace(kFaceFile);
        im_->receivedExSUCMsg(msg);
        const std::string status = onScreen ? "2" : "1";
        EXPECT_EQ(lines(core_->calls()), (std::vector<std::string>{"isCurrentSUCView bob@company1",
                                                                   "saveSucMsgstatusupdateRecentMsg CEIMSUCMsg " +
                                                                       status + " YES"}));
    }
}

// A text is stored as sending before the engine sends it: when the server reads the message the
// row is already there in status 4. The engine's report that it went out then makes it sent, in
// memory and in the store.
TEST_F(SingleChatSend, AcceptedTextIsStoredSendingFirstThenSent)
{
    std::atomic<int> savedWhenRead{-1};
    server_->setScript([&](const ImStanza& s) {
        if (s.name == "message") {
            const auto saved = core_->saved();
            savedWhenRead = saved.empty() ? 0 : saved.back().status;
        }
        return ImServer::Reply{};
    });
    auto msg = message(kFaceText, "hi <b>&amp;");
    auto location = std::make_shared<CEIMUserLocation>();
    location->setlocationType(3);
    const std::int64_t id = im_->sendSucMsglocation(msg, location);
    EXPECT_GT(id, 0);
    EXPECT_EQ(msg->Status(), kMsgStatusSending);
    ASSERT_TRUE(answered());
    ASSERT_EQ(stanzasWith("hi &lt;b&gt;", 0).size(), 1u);
    EXPECT_EQ(savedWhenRead.load(), kMsgStatusSending);
    EXPECT_EQ(msg->Status(), kMsgStatusSent);
    const std::string idText = std::to_string(id);
    EXPECT_EQ(lines(core_->calls()), (std::vector<std::string>{
                                         "saveSucMsgstatusupdateRecentMsg CEIMSUCMsg 4 YES",
                                         "saveLocationbusinessTyperecordid CEIMUserLocation 1 " + idText,
                                         "sucMsgfromJIDsentStatus CEIMSUCMsg bob@company1 YES",
                                     }));
    server_->setScript({});
}

// A text the server never confirmed fails, in memory and in the store: one that the engine could
// not write within 5 s (its queue held while the connection is not ready), and one whose answer
// reports a failure.
TEST_F(SingleChatSend, UnconfirmedTextFails)
{
    auto expectFailed = [&](const CEIMSUCMsg& msg) {
        EXPECT_EQ(msg.Status(), kMsgStatusFailed);
        EXPECT_EQ(lines(core_->calls()), (std::vector<std::string>{
                                             "saveSucMsgstatusupdateRecentMsg CEIMSUCMsg 4 YES",
                                             "sucMsgfromJIDsentStatus CEIMSUCMsg bob@company1 NO",
                                         }));
    };
    {
        SCOPED_TRACE("timed out");
        CGlbParam::instance().setEIMStatus(kEIMStatusConnecting);  // the queue holds it: never written
        auto msg = message(kFaceEmoticon, "held");
        (void)im_->sendSucMsglocation(msg, nullptr);
        clock_->advance(5.5);
        ASSERT_TRUE(answered());
        CGlbParam::instance().setEIMStatus(kEIMStatusLoggedIn);
        expectFailed(*msg);
    }
    {
        SCOPED_TRACE("failure answered");
        core_->clearCalls();
        auto msg = message(kFaceLocation, "");
        msg->setStatus(kMsgStatusSending);
        core_->saveSucMsgstatusupdateRecentMsg(msg, kMsgStatusSending, true);
        auto answer = std::make_shared<NetCenterData>();
        answer->setOut_status(kEventStatusFailed);
        answer->setIn_pParam(msg);
        ns::NotificationCenter::defaultCenter().postNotificationName(kNCSUCSendMsgResponseNotification, answer);
        expectFailed(*msg);
    }
}

// While not logged in the engine refuses with -20: the row written sending becomes failed at
// once, and the message's new record id is returned. A voice clip makes no request at all: it
// is stored sent and shows sending until its upload sends it.
TEST_F(SingleChatSend, RefusedTextFailsAtOnceAndAClipIsOnlyStored)
{
    const std::size_t before = server_->stanzas().size();
    auto clip = message(kFaceVoice, "task-1");
    const std::int64_t clipId = im_->sendSucMsglocation(clip, nullptr);
    EXPECT_GT(clipId, 0);
    EXPECT_EQ(clip->Status(), kMsgStatusSending);

    center_->reset();  // closes the engine: it refuses every request now
    auto text = message(kFaceText, "late");
    const std::int64_t textId = im_->sendSucMsglocation(text, nullptr);
    EXPECT_GT(textId, clipId);
    EXPECT_EQ(text->Status(), kMsgStatusFailed);
    EXPECT_EQ(lines(core_->calls()), (std::vector<std::string>{
                                         "saveSucMsgstatusupdateRecentMsg CEIMSUCMsg 6 YES",
                                         "saveSucMsgstatusupdateRecentMsg CEIMSUCMsg 4 YES",
                                         "sucMsgfromJIDsentStatus CEIMSUCMsg bob@company1 NO",
                                     }));
    for (std::size_t i = before; i < server_->stanzas().size(); ++i)
        EXPECT_NE(server_->stanzas()[i].name, "message");
}

// A picture's transfer owns its status: the stored row says sent once the engine took it, the
// server's answer reports it sent but leaves the message's status, and the transfer centre
// forgets it as a failed send. A resend leaves the recent entry alone.
TEST_F(SingleChatSend, PictureAnswerLeavesItsStatus)
{
    auto picture = message(kFaceImage, "task-3");
    auto task = std::make_shared<CEIMFTTask>();
    task->setTaskType(kFTTaskSend);
    picture->setFTTask(task);
    (void)im_->resendSucMsgForFTTask(picture);
    EXPECT_EQ(picture->Status(), kMsgStatusSending);
    ASSERT_TRUE(answered());
    EXPECT_EQ(picture->Status(), kMsgStatusSending);
    EXPECT_EQ(lines(core_->calls()), (std::vector<std::string>{
                                         "saveSucMsgstatusupdateRecentMsg CEIMSUCMsg 6 NO",
                                         "sucMsgfromJIDsentStatus CEIMSUCMsg bob@company1 YES",
                                     }));
    EXPECT_EQ(lines(transfers_->calls()), std::vector<std::string>{"removeErrorUserMessage CEIMSUCMsg"});
}
