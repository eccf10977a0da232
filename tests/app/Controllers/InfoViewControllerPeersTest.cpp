// The own card over a real session: a typed login against the loopback control, IM and
// management peers reaches the home screen, whose detail pane shows the own card. What the IM
// server receives of an uploaded photo (its type and the JPEG, decoded), the photo the card then
// shows, and a second pull while a refresh is open.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "EIMObject/CEIMLocContact.h"
#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "MgtService/MGTService.h"
#include "PubArith/KArith.h"
#include "app/Controllers/InfoViewController.h"
#include "app/Controllers/LoginViewController.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/app/shell/PeerSessionFixture.h"
#include "tests/support/controlserver/ControlServer.h"
#include "tests/support/imserver/ImServer.h"
#include "tests/support/mgtsite/ManagementSite.h"

namespace {

using kvtest::ImServer;

constexpr const char* kCardPassword = "card-secret";
constexpr double kCardWait = 30;

// The three peers and a Documents copy of the configuration naming them. The IM server answers
// a photo upload with a result and refuses the other requests it does not know; once told to
// hold, it leaves every request but the pings unanswered.
struct CardPeers {
    CardPeers()
    {
        ImServer::Options options;
        options.accounts.push_back({"alice", kCardPassword, "alice@company1", "A1", "pip"});
        options.refuseUnknownRequests = true;
        im = std::make_unique<ImServer>(options);
        im->setScript([this](const kvtest::ImStanza& s) {
            ImServer::Reply reply;
            if (s.name != "iq" || s.contains("tavor:ping")) return reply;
            if (s.contains("<PHOTO>")) {
                reply.action = ImServer::Reply::Action::Answer;
                reply.text = "<iq type='result' id='" + s.attribute("id") + "'/>";
            } else if (holdCards) {
                // No answer to the card or the company: the refresh stays open.
                reply.action = ImServer::Reply::Action::Answer;
            }
            return reply;
        });
        im->start();
        apptest::servePeersForAlice(control, site, *im, kCardPassword);
    }
    ~CardPeers()
    {
        im->setScript({});
        apptest::ShellEnvironment::get().writeDocumentsPlist(std::nullopt);
    }

    std::atomic<bool> holdCards{false};
    std::unique_ptr<ImServer> im;
    kvtest::ControlServer control;
    kvtest::ManagementSite site;
};

class OwnCardSession : public apptest::PeerSessionTest {
protected:
    OwnCardSession() : PeerSessionTest(kCardPassword, kCardWait) {}

    // The own card, opened in the home screen's detail pane as the dock's avatar opens it.
    std::shared_ptr<InfoViewController> ownCard()
    {
        const auto home = std::dynamic_pointer_cast<ZKHomeViewController>((*app_)->rootViewController());
        const auto me = KovaltService::sharedKovaltService().curContact();
        if (!home || !me) return nullptr;
        home->selectDetailChildWithIndexPath(ns::Value(ns::Array{ns::Value(std::shared_ptr<ns::Object>(me))}));
        std::shared_ptr<InfoViewController> card;
        pump([&] {
            const auto detail = home->currentDetail();
            card = detail && !detail->viewControllers().empty()
                       ? std::dynamic_pointer_cast<InfoViewController>(detail->viewControllers().front())
                       : nullptr;
            return card && card->isAppeared();
        }, 5);
        return card;
    }
    // The photo uploads the IM server received so far.
    std::vector<kvtest::ImStanza> uploads() const
    {
        std::vector<kvtest::ImStanza> found;
        for (const auto& s : peers_.im->stanzas()) {
            if (s.name == "iq" && s.contains("<PHOTO>")) found.push_back(s);
        }
        return found;
    }

    CardPeers peers_;
};

// A small and a large picture: the server receives a JPEG of type "jpg" that decodes, the large
// one shrunk to a square of at most 120 pixels; the answer makes it the own photo on the card.
// Pulling while a refresh is open asks the server for the card only once.
TEST_F(OwnCardSession, UploadsTheShrunkPhotoAndRefreshesOnce)
{
    const auto card = ownCard();
    ASSERT_TRUE(card);
    const auto me = KovaltService::sharedKovaltService().curContact();
    ASSERT_TRUE(me);

    struct Case {
        const char* name;
        gfx::Image picture;
        int width, height;  // what the server receives
    };
    const Case cases[] = {
        {"small", gfx::Image::filled(48, 32, gfx::Color::rgb(0.1, 0.5, 0.9)), 48, 32},
        {"large", gfx::Image::filled(3000, 2000, gfx::Color::rgb(0.9, 0.5, 0.1)), -1, -1},
    };
    std::size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        card->compressImageInBackground(c.picture);
        EXPECT_TRUE(card->headerView()->indicator()->isAnimating());
        ASSERT_TRUE(pump([&] { return uploads().size() > sent; }));
        const auto upload = uploads().back();
        sent = uploads().size();
        EXPECT_EQ(upload.childText("TYPE"), "image/jpg");
        const auto jpeg = KArith::dataWithBase64EncodedString(upload.childText("BINVAL"));
        ASSERT_TRUE(jpeg);
        EXPECT_LT(jpeg->size(), InfoViewController::kPhotoByteLimit);
        const gfx::Image received = gfx::Image::decode(*jpeg);
        ASSERT_FALSE(received.isNull());
        if (c.width > 0) {
            EXPECT_EQ(received.pixelWidth(), c.width);
            EXPECT_EQ(received.pixelHeight(), c.height);
        } else {
            EXPECT_EQ(received.pixelWidth(), received.pixelHeight());
            EXPECT_LE(received.pixelWidth(), 120);
        }
        ASSERT_TRUE(pump([&] { return !card->headerView()->indicator()->isAnimating(); }));
        EXPECT_EQ(me->PhotoName(), std::optional<std::string>("alice@company1.jpg"));
        pump([] { return false; }, 0.2);
        EXPECT_EQ(card->headerView()->portraitImage().pixelWidth(), received.pixelWidth());
    }

    const auto cardRequests = [&] {
        int n = 0;
        for (const auto& s : peers_.im->stanzas()) n += s.name == "iq" && s.attribute("type") == "get" && s.contains("vcard-temp");
        return n;
    };
    // From here the clock moves at the real pace: the held requests do not time out meanwhile.
    const auto wait = [&](const std::function<bool()>& done, double seconds) {
        return kvtest::pumpUntil([&] { return clock_->advance(0.005), done(); }, seconds);
    };
    peers_.holdCards = true;
    wait([] { return false; }, 0.5);
    ASSERT_FALSE(card->reloading());
    const int before = cardRequests();
    card->dragWithFlag(true);
    ASSERT_TRUE(wait([&] { return card->reloading() && cardRequests() == before + 1; }, 5));
    card->refreshTableHeaderDidTriggerRefresh(*card->refreshView());
    wait([] { return false; }, 1);
    EXPECT_EQ(cardRequests(), before + 1);
    EXPECT_TRUE(card->reloading());
}

}  // namespace
