// A reply to a broadcast written on the detail screen of a signed-in session, sent over the
// loopback IM server, which accepts or refuses it: the outcome comes back through the service
// and the application's notification to the screen.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "EIMObject/CEIMBrtMsg.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "MgtService/MGTService.h"
#include "PubArith/KArith.h"
#include "app/Controllers/BrtMsgViewController.h"
#include "app/Controllers/LoginViewController.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Views/BrtHeadView.h"
#include "app/Views/ZKKeyboardView.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/app/shell/PeerSessionFixture.h"
#include "tests/support/controlserver/ControlServer.h"
#include "tests/support/imserver/ImServer.h"
#include "tests/support/mgtsite/ManagementSite.h"

namespace {

using kvtest::ImServer;

// Shared by the IM account, the management site's account (as a hash) and the fixture's login. The
// three have to agree or the session cannot sign in.
constexpr const char* kReplyPassword = "reply-secret";

// The three peers and a Documents copy of the configuration naming them. The IM server answers
// a broadcast reply with a result naming the reply's server id, or with an error while `refuse`
// is set.
struct ReplyPeers {
    // The order matters: the script is set before the server starts, the port is read after it has
    // started, and the configuration is written last because it names the addresses of the three
    // peers.
    ReplyPeers()
    {
        ImServer::Options options;
        options.accounts.push_back({"alice", kReplyPassword, "alice@company1", "A1", "pip"});
        options.refuseUnknownRequests = true;
        im = std::make_unique<ImServer>(options);
        // The script captures this, so it must not run once the object is going away; the
        // destructor takes it out first. Stanzas without "revert" get the default reply and are
        // not counted.
        im->setScript([this](const kvtest::ImStanza& s) {
            ImServer::Reply reply;
            if (!s.contains("revert")) return reply;
            ++replies;
            reply.action = ImServer::Reply::Action::Answer;
            // An iq answer has to repeat the id of its request, or the client cannot match the
            // two.
            const std::string id = s.attribute("id");
            // The count is raised before it is used, so a first reply that is accepted gets the
            // mid "R1". Refused replies are counted too, which lets the test see that the server
            // was reached in either case.
            reply.text = refuse ? "<iq type='error' id='" + id + "'><error code='500' type='cancel'/></iq>"
                                : "<iq type='result' id='" + id + "'><query xmlns='tavor:msg'><mid>R" +
                                      std::to_string(replies) + "</mid></query></iq>";
            return reply;
        });
        im->start();
        control.setDefaultLocationReply(kvtest::ControlReply::servers(
            0, {{"tcp", "127.0.0.1", std::to_string(im->port())}}, site.url("/mgt/")));
        control.setQueryServiceReply(kvtest::ControlReply::serviceStatus(0, 0));
        site.addAccount({"alice", KArith::ComputeSHA(kReplyPassword), "alice@company1", "A1@company1", "Alice"});
        site.setReply("/mgt/channel/GetChannelDetailRequest.json",
                      kvtest::MgtSiteReply::envelope("kovalt.mobile.mgt.channel", "channel/getchanneldetailrequest", 0,
                                                     R"({"channels_ver":"1","channel_list":[]})"));
        apptest::writePeersConfiguration(control.url(), site.url("/mgt/"), im->caFile());
    }
    // Clears the script while the members it uses still exist, then replaces the written
    // configuration with nothing, since its addresses lead nowhere once these servers have
    // stopped.
    ~ReplyPeers()
    {
        im->setScript({});
        apptest::ShellEnvironment::get().writeDocumentsPlist(std::nullopt);
    }

    // Atomic because the test sets and reads these while the server's script uses them. Declared
    // before im, so they are destroyed after the server.
    std::atomic<bool> refuse{false};
    std::atomic<int> replies{0};
    std::unique_ptr<ImServer> im;
    kvtest::ControlServer control;
    kvtest::ManagementSite site;
};

class BroadcastReplySession : public apptest::PeerSessionTest {
protected:
    BroadcastReplySession() : PeerSessionTest(kReplyPassword, 30) {}

    // Both references have to go: the navigation controller was built on the screen, so dropping
    // screen_ alone need not release it.
    void releaseScreens() override
    {
        screen_.reset();
        navigation_.reset();
    }
    // A broadcast from a colleague asking for a reply, open on its detail screen.
    std::shared_ptr<CEIMBrtMsg> openAsking()
    {
        // Received and asking for a reply, which is what makes the detail screen show its reply
        // bar. The same object is returned, so the test sees what the screen and the service
        // change on it.
        auto b = std::make_shared<CEIMBrtMsg>();
        b->setMsgType(kMsgTypeBrt);
        b->setMsgSubType(kMsgSubTypeReceived);
        b->setBrtType(kBrtReceived);
        b->setNcType(kNcTypeAsksReply);
        b->setMid("B-session");
        b->setFromJID("bob@company1");
        b->setFromName("Bob");
        b->setSubject("Lunch");
        b->setMsg("Who comes?");
        b->setStamp(ns::Date(1'700'000'000));
        screen_ = std::make_shared<BrtMsgViewController>();
        screen_->initWithBrtMsg(b);
        // The view() calls that follow are made for their effect: asking for a view loads it, and
        // the test then uses the bar and the header.
        navigation_ = std::make_shared<ui::NavigationController>(screen_);
        (void)navigation_->view();
        (void)screen_->view();
        return b;
    }

    // Built before SetUp runs, so the configuration is already written by then, and declared
    // before the screens, so it is destroyed after them.
    ReplyPeers peers_;
    std::shared_ptr<BrtMsgViewController> screen_;
    std::shared_ptr<ui::NavigationController> navigation_;
};

TEST_F(BroadcastReplySession, TheServersAnswerDecidesTheReplysState)
{
    // ncStatus is expected on the broadcast, status on the reply; revertKey names the localized
    // text of the header's label.
    struct Case {
        const char* name;
        bool refuse;
        std::int32_t status;
        std::int16_t ncStatus;
        const char* revertKey;
    };
    const Case cases[] = {
        {"accepted", false, kMsgStatusSent, kNcReplied, "STR_Broadcast_Responce"},
        {"refused", true, kMsgStatusFailed, kNcNotReplied, "STR_Broadcast_NeedResponce"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peers_.refuse = c.refuse;
        // The counter runs on through both cases, so each one waits for a rise instead of a fixed
        // number: with one request per case, before is 0 and then 1.
        const int before = peers_.replies;
        const auto b = openAsking();
        ASSERT_TRUE(screen_->inputView());
        screen_->inputView()->setText("I come");
        screen_->sendTypedText();
        // The reply is listed as soon as it is sent, before the server has answered; only its
        // state changes later.
        ASSERT_EQ(b->RevertMsgList().size(), 1u);
        const auto reply = b->RevertMsgList().front();
        // Waiting for the status to leave sending proves only that an outcome arrived. The next
        // wait checks which one it was, and gives the broadcast's own state time to follow the
        // reply's.
        ASSERT_TRUE(pump([&] { return peers_.replies > before && reply->Status() != kMsgStatusSending; }, 15));
        ASSERT_TRUE(pump([&] { return b->NcStatus() == c.ncStatus && reply->Status() == c.status; }, 5))
            << "status " << reply->Status() << ", replied " << b->NcStatus();
        EXPECT_EQ(screen_->headView()->revertLabel()->text(), stringWithKey(c.revertKey));
        // Sent or failed, the reply is the user's: the bar does not come back.
        EXPECT_FALSE(screen_->inputView());
    }
}

}  // namespace
