// A channel's embedded web page without a display (the web view's model fetches each page for
// its outcome), against the loopback management site over HTTPS under the test CA: the address
// it loads, the token login behind it, the token alert, the title, the channel button, refresh
// and stop, bad addresses, and closing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KMOObject/KMOMgtPub.h"
#include "MgtService/MGTService.h"
#include "NetDriver/HttpService.h"
#include "MgtService/MGTUser.h"
#include "PubArith/KArith.h"
#include "app/Controllers/ZKWebViewController.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/MGTExtension/impl/MGTChannel.h"
#include "app/Views/WebChannelButton.h"
#include "app/ZKAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/mgtsite/ManagementSite.h"

namespace {

using kvtest::MgtSiteReply;

constexpr const char* kWebLoginPath = "/mgt/common/Login.json";
constexpr const char* kWebOpenPath = "/apps/open";
constexpr const char* kWebSecretPath = "/apps/secret";
constexpr const char* kWebOtherPath = "/apps/other";
constexpr const char* kWebSlowPath = "/apps/slow";
constexpr const char* kWebLoading = "Loading...";

MgtSiteReply webPage(const std::string& title, double delay = 0)
{
    MgtSiteReply reply;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = "<html><head><title>" + title + "</title></head><body>page</body></html>";
    reply.delaySeconds = delay;
    return reply;
}

// A login the site answers with `token` after `delay` seconds (the site's own login answers
// at once).
MgtSiteReply webLoginReply(const std::string& token, double delay)
{
    MgtSiteReply reply = MgtSiteReply::envelope(
        "kovalt.mobile.mgt.pub", "common/login", 0,
        R"({"jid":"carol@c1","account":"A1","name":"Carol","token":")" + token + R"(","token_duration":30})");
    reply.delaySeconds = delay;
    return reply;
}

// The application's management user at a management site with TLS under the test CA; the site
// knows the user, serves an open page to anyone and a secret page for a valid token. Pages are
// shown by a parent controller in a window, as the home screen shows them, on a manual clock.
class WebChannelPage : public ::testing::Test {
protected:
    static kvtest::TestCertificates& certificates()
    {
        static kvtest::TestCertificates certs("127.0.0.1");
        return certs;
    }

    WebChannelPage()
    {
        net::HttpClient::shared().setDefaultCaFile(certificates().caFile().string());
        ZKWebViewController::resetForTesting();
        GlobalCore::sharedInstance().setLanType(1);
        const auto& user = app_->user();
        user->setServiceSite(site_.url("/mgt/"));
        user->setClient("pip");
        user->setLoginName(std::string("carol"));
        user->setPasswdHash(KArith::ComputeSHA("carol-password"));
        site_.addAccount({"carol", KArith::ComputeSHA("carol-password"), "carol@c1", "A1", "Carol"});
        site_.setPublicReply(kWebOpenPath, webPage("Open page"));
        site_.setPublicReply(kWebOtherPath, webPage("Other page"));
        site_.setPublicReply(kWebSlowPath, webPage("Slow page", 2));
        site_.setReply(kWebSecretPath, webPage("Secret page"));
        window_->makeKeyAndVisible();
        window_->setRootViewController(host_);
    }
    ~WebChannelPage() override
    {
        // Whatever is still on its way ends before the site and the clock go.
        kvtest::pumpUntil([] { return HttpService().requestsCount() == 0; }, 10);
        dispatch::drainMain();
        clock_->advance(1);
        dispatch::drainMain();
        ui::Animator::shared().discardPending();
        ui::AlertView::removeAll();
        sharedMGTService().deleteInfoWithLoginName("carol");
        net::HttpClient::shared().setDefaultCaFile({});
        ZKWebViewController::resetForTesting();
        GlobalCore::sharedInstance().setLanType(1);
    }

    std::shared_ptr<MGTChannel> channel(int auth, const std::optional<std::string>& url, int win = 1) const
    {
        auto c = std::make_shared<MGTChannel>();
        c->setchannel_id(std::string("7"));
        c->setauth(auth);
        c->setwin(win);
        c->seturl(url);
        c->setname_chs(std::string("简体名"));
        c->setname_cht(std::string("繁體名"));
        c->setname_en(std::string("English name"));
        return c;
    }
    // The page opened as the home screen opens it: a child of the host, its view in the host's.
    std::shared_ptr<ZKWebViewController> open(const std::shared_ptr<MGTChannel>& c)
    {
        auto web = std::make_shared<ZKWebViewController>();
        web->initWithChannel(c);
        host_->addChildViewController(web);
        web->view()->setFrame({0, 20, 1024, 748});
        host_->view()->addSubview(web->view());
        web->didMoveToParentViewController(host_.get());
        return web;
    }
    // Waits until the page has an outcome: it is not loading and no longer says "Loading...".
    static bool settled(const ZKWebViewController& web)
    {
        return kvtest::pumpUntil([&] { return !web.webView()->isLoading() && web.titleLabel()->text() != kWebLoading; },
                                 20);
    }
    std::vector<kvtest::MgtSiteRequest> requestsTo(const std::string& path) const
    {
        std::vector<kvtest::MgtSiteRequest> found;
        for (auto& r : site_.requests()) {
            if (r.path == path) found.push_back(r);
        }
        return found;
    }
    int logins() const { return static_cast<int>(requestsTo(kWebLoginPath).size()); }
    static std::string query(const kvtest::MgtSiteRequest& r, const std::string& key)
    {
        const auto found = r.query.find(key);
        return found == r.query.end() ? "(none)" : found->second;
    }
    // Lets the closing slide end.
    void slide()
    {
        clock_->advance(ZKWebViewController::kCloseDuration + 0.1);
        dispatch::drainMain();
    }

    kvtest::ManagementSite site_{
        kvtest::ManagementSite::Options{true, certificates().server().certificate, certificates().server().key, {}}};
    apptest::LaunchedApp app_;
    std::shared_ptr<dispatch::ManualClock> clock_ = std::make_shared<dispatch::ManualClock>(100.0);
    dispatch::ScopedClock scope_{clock_};
    std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1024, 768});
    std::shared_ptr<ui::ViewController> host_ = std::make_shared<ui::ViewController>();
};

// A channel without authorisation loads its address as it stands, without a login; one with
// authorisation loads only after a login, its address carrying the new token and the user's ids
// ("&" before them when the address has a query already). Either way the page ends loading with
// the channel's name as the title and the spinner stopped.
TEST_F(WebChannelPage, OpensTheChannelsAddressWithAFreshTokenWhenItNeedsOne)
{
    struct Case {
        const char* name;
        int auth;
        std::string path;  // of the channel's url
        std::string loadedPrefix;  // of the address the page loaded
        int logins;
    };
    const std::string openURL = site_.url(kWebOpenPath);
    const std::string secretURL = site_.url(kWebSecretPath);
    const Case cases[] = {
        {"auth 0", 0, std::string(kWebOpenPath) + "?x=1", openURL + "?x=1", 0},
        {"auth 1", 1, kWebSecretPath, secretURL + "?auth=1&token=", 1},
        {"auth 1 with a query", 1, std::string(kWebSecretPath) + "?x=1", secretURL + "?x=1&auth=1&token=", 1},
    };
    site_.queueTokens({"first-token", "second-token"});
    std::vector<std::string> tokens = {"first-token", "second-token"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = logins();
        const auto web = open(channel(c.auth, site_.url(c.path)));
        ASSERT_TRUE(settled(*web));
        EXPECT_EQ(logins() - before, c.logins);
        const std::string loaded = web->webView()->request().url;
        EXPECT_EQ(loaded.rfind(c.loadedPrefix, 0), 0u) << loaded;
        if (c.auth == 0) {
            EXPECT_EQ(loaded, c.loadedPrefix);
        }
        const auto served = requestsTo(c.auth ? kWebSecretPath : kWebOpenPath);
        ASSERT_FALSE(served.empty());
        if (c.auth == 1) {
            EXPECT_EQ(query(served.back(), "token"), tokens.front());
            tokens.erase(tokens.begin());
            EXPECT_EQ(query(served.back(), "uid"), "carol");
            EXPECT_EQ(query(served.back(), "cid"), "c1");
            EXPECT_EQ(query(served.back(), "x"), c.path.find('?') != std::string::npos ? "1" : "(none)");
        }
        EXPECT_EQ(web->titleLabel()->text(), "简体名");
        EXPECT_FALSE(web->activity()->isAnimating());
        EXPECT_EQ(ZKWebViewController::tokenRetries(), 0);
    }
    EXPECT_TRUE(ui::Application::shared().openedURLs().empty());

    // The screen with the last page, kept under snapshots/ for looking (headless, the page
    // itself is not drawn).
    const auto png = ui::Renderer::renderScreen(1).pngData();
    std::filesystem::create_directories("snapshots");
    std::ofstream("snapshots/web-channel-rail.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// The title is the channel's name in the user's language, never the page's own title; the
// channel button's name is the simplified one whatever the language.
TEST_F(WebChannelPage, TitleIsTheChannelsNameInTheUsersLanguage)
{
    struct Case {
        int lanType;
        const char* title;
    };
    for (const Case c : {Case{1, "简体名"}, Case{2, "繁體名"}, Case{3, "English name"}}) {
        SCOPED_TRACE(c.lanType);
        GlobalCore::sharedInstance().setLanType(c.lanType);
        const auto web = open(channel(0, site_.url(kWebOpenPath)));
        ASSERT_TRUE(settled(*web));
        EXPECT_EQ(web->titleLabel()->text(), c.title);
        EXPECT_EQ(web->channelButton()->currentTitle(), "简体名");
    }
    // A page without a channel shows its own title, or the one its owner set.
    auto bare = std::make_shared<ZKWebViewController>();
    bare->view();
    bare->openURL(site_.url(kWebOpenPath));
    ASSERT_TRUE(settled(*bare));
    EXPECT_EQ(bare->titleLabel()->text(), "Open page");
    bare->setWebTitle(std::string("Set by the owner"));
    bare->openURL(site_.url(kWebOtherPath));
    ASSERT_TRUE(settled(*bare));
    EXPECT_EQ(bare->titleLabel()->text(), "Set by the owner");
}

// Closing a page while its login is on its way, or opening another page meanwhile: the late
// answer opens nothing, whether the closed page was released or is still held somewhere, and an
// older request's answer never lands in the newer page.
TEST_F(WebChannelPage, ALateTokenOpensNothing)
{
    struct Case {
        const char* name;
        bool held;
    };
    for (const Case c : {Case{"released", false}, Case{"still held", true}}) {
        SCOPED_TRACE(c.name);
        const std::size_t asked = requestsTo(kWebLoginPath).size();
        site_.queueReply(kWebLoginPath, webLoginReply("late-token", 1));
        auto web = open(channel(1, site_.url(kWebSecretPath)));
        const std::weak_ptr<ZKWebViewController> weak = web;
        ASSERT_TRUE(kvtest::pumpUntil([&] { return requestsTo(kWebLoginPath).size() == asked + 1; }, 10));
        ui::Application::shared().tapView(*web->closeButton());
        slide();
        EXPECT_TRUE(host_->childViewControllers().empty());
        EXPECT_EQ(web->view()->superview(), nullptr);
        if (!c.held) {
            web.reset();
            EXPECT_TRUE(weak.expired());
        }
        // The answer reaches the client.
        ASSERT_TRUE(kvtest::pumpUntil(
            [&] {
                return requestsTo(kWebLoginPath).at(asked).answered != std::chrono::steady_clock::time_point{} &&
                       HttpService().requestsCount() == 0;
            },
            10));
        dispatch::runMainFor(0.3);
        if (web) {
            EXPECT_TRUE(web->webView()->request().url.empty()) << web->webView()->request().url;
        }
        EXPECT_TRUE(requestsTo(kWebSecretPath).empty());
        EXPECT_EQ(ZKWebViewController::tokenRetries(), 0);
    }

    // Two pages ask: the first one's answer comes last and opens nothing in either.
    site_.queueReply(kWebLoginPath, webLoginReply("late-token", 1));
    const auto first = open(channel(1, site_.url(kWebSecretPath)));
    ASSERT_TRUE(kvtest::pumpUntil([&] { return requestsTo(kWebLoginPath).size() == 3; }, 10));
    const auto second = open(channel(1, site_.url(kWebSecretPath) + "?second=1"));
    ASSERT_TRUE(settled(*second));
    ASSERT_TRUE(kvtest::pumpUntil(
        [&] { return requestsTo(kWebLoginPath)[2].answered != std::chrono::steady_clock::time_point{}; }, 10));
    dispatch::runMainFor(0.3);
    EXPECT_TRUE(first->webView()->request().url.empty());
    EXPECT_EQ(first->titleLabel()->text(), kWebLoading);
    EXPECT_NE(second->webView()->request().url.find("second=1"), std::string::npos);
    EXPECT_EQ(second->webView()->request().url.find("late-token"), std::string::npos);
}

// Token logins that keep failing are tried six times (the first and five retries), then the
// alert says so; the next page that fails is tried six times again (each opening starts its own
// count); the alert's button closes its page; a successful login clears the count. A login the
// site refuses counts as failed: no page opens with a stale token.
TEST_F(WebChannelPage, FailingLoginsEndInTheAlertAndItsButtonCloses)
{
    struct Case {
        const char* name;
        MgtSiteReply failure;
    };
    const Case cases[] = {
        {"the site cannot answer", [] {
             MgtSiteReply r = webPage("Server error");
             r.status = 500;
             return r;
         }()},
        {"the site refuses the account", MgtSiteReply::envelope("kovalt.mobile.mgt.pub", "common/login", 10001, "null")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = logins();
        const std::size_t pagesBefore = requestsTo(kWebSecretPath).size();
        for (int i = 0; i < 12; ++i) site_.queueReply(kWebLoginPath, c.failure);
        const auto first = open(channel(1, site_.url(kWebSecretPath)));
        ASSERT_TRUE(kvtest::pumpUntil([&] { return first->alertView() && first->alertView()->isVisible(); }, 20));
        EXPECT_EQ(logins() - before, 6);
        EXPECT_EQ(ZKWebViewController::tokenRetries(), ZKWebViewController::kMaxTokenRetries);
        EXPECT_EQ(first->alertView()->title(), "");
        EXPECT_EQ(first->alertView()->message(), apptest::tableText("31", "strWebTokenInvalidMsg"));
        ASSERT_EQ(first->alertView()->numberOfButtons(), 1);
        EXPECT_EQ(first->alertView()->buttonTitleAtIndex(0), apptest::tableText("31", "STR_PUBLIC_OK"));
        EXPECT_EQ(requestsTo(kWebSecretPath).size(), pagesBefore);

        // The next page that fails: six tries again, then its own alert.
        const auto second = open(channel(1, site_.url(kWebSecretPath)));
        ASSERT_TRUE(kvtest::pumpUntil([&] { return second->alertView() && second->alertView()->isVisible(); }, 20));
        EXPECT_EQ(logins() - before, 12);
        EXPECT_NE(second->alertView(), first->alertView());

        // Each alert's button closes its own page.
        ui::Application::shared().tapView(*second->alertView()->buttons().at(0));
        slide();
        ASSERT_EQ(host_->childViewControllers().size(), 1u);
        EXPECT_EQ(host_->childViewControllers().front(), first);
        ui::Application::shared().tapView(*first->alertView()->buttons().at(0));
        slide();
        EXPECT_TRUE(host_->childViewControllers().empty());
        EXPECT_EQ(first->view()->frame(), (gfx::Rect{1024, 20, 1024, 748}));

        // The site's own login works again: the page opens and the count is cleared.
        const auto third = open(channel(1, site_.url(kWebSecretPath)));
        ASSERT_TRUE(settled(*third));
        EXPECT_EQ(logins() - before, 13);
        EXPECT_EQ(requestsTo(kWebSecretPath).size(), pagesBefore + 1);
        EXPECT_EQ(ZKWebViewController::tokenRetries(), 0);
        EXPECT_FALSE(third->alertView());
        ui::Application::shared().tapView(*third->closeButton());
        slide();
    }
}

// The channel button loads the channel again from its address, with a new login, not the page
// the user went on to.
TEST_F(WebChannelPage, ChannelButtonReloadsTheChannelNotThePageShown)
{
    site_.queueTokens({"token-a", "token-b"});
    const auto web = open(channel(1, site_.url(kWebSecretPath)));
    ASSERT_TRUE(settled(*web));
    web->webView()->loadRequest(net::HttpRequest::get(site_.url(kWebOtherPath)));
    ASSERT_TRUE(settled(*web));
    ASSERT_EQ(web->webView()->request().url, site_.url(kWebOtherPath));

    ui::Application::shared().tapView(*web->channelButton());
    ASSERT_TRUE(kvtest::pumpUntil([&] { return requestsTo(kWebSecretPath).size() == 2; }, 20));
    ASSERT_TRUE(settled(*web));
    EXPECT_EQ(logins(), 2);
    EXPECT_EQ(query(requestsTo(kWebSecretPath).back(), "token"), "token-b");
    EXPECT_EQ(web->webView()->request().url.rfind(site_.url(kWebSecretPath) + "?", 0), 0u);
}

// The refresh button reloads and turns into a stop button; a stop brings the refresh button
// back, as does the reload's end. A load the page starts itself leaves the button alone.
TEST_F(WebChannelPage, RefreshAndStopTakeTurns)
{
    const auto web = open(channel(0, site_.url(kWebSlowPath)));
    auto& app = ui::Application::shared();
    const auto actions = [&] { return web->refreshButton()->actionsForTarget(web.get(), ui::ControlEventTouchUpInside); };
    const std::vector<std::string> refresh{"refreshAction"};
    const std::vector<std::string> stop{"stopAction"};
    EXPECT_EQ(actions(), refresh);
    EXPECT_TRUE(web->webView()->isLoading());

    // Loading when the page started: the button still reloads.
    app.tapView(*web->refreshButton());
    EXPECT_TRUE(web->refreshButtonStops());
    EXPECT_EQ(actions(), stop);
    EXPECT_TRUE(web->webView()->isLoading());
    app.tapView(*web->refreshButton());
    EXPECT_FALSE(web->refreshButtonStops());
    EXPECT_EQ(actions(), refresh);
    EXPECT_FALSE(web->webView()->isLoading());
    EXPECT_EQ(web->titleLabel()->text(), "简体名");
    EXPECT_FALSE(web->activity()->isAnimating());

    // A reload that runs to its end gives the refresh button back by itself.
    web->webView()->loadRequest(net::HttpRequest::get(site_.url(kWebOpenPath)));
    ASSERT_TRUE(settled(*web));
    app.tapView(*web->refreshButton());
    EXPECT_EQ(actions(), stop);
    EXPECT_EQ(web->titleLabel()->text(), kWebLoading);
    ASSERT_TRUE(settled(*web));
    EXPECT_EQ(actions(), refresh);
    EXPECT_EQ(requestsTo(kWebOpenPath).size(), 2u);

    // A link the page follows does not switch the button.
    web->webView()->loadRequest(net::HttpRequest::get(site_.url(kWebSlowPath)));
    EXPECT_TRUE(web->webView()->isLoading());
    EXPECT_EQ(actions(), refresh);
    web->stopAction();
}

// A channel without an address, or with one that is not http or https, opens a page that fails:
// the loading state ends, no login runs for an `auth` 0 channel, nothing reaches the system
// browser, and the page closes.
TEST_F(WebChannelPage, BadAddressesFailAndThePageStillCloses)
{
    ui::Application::shared().setOpensURLsInSystemBrowser(false);
    const std::optional<std::string> addresses[] = {std::nullopt, std::string(""), std::string("file:///etc/passwd"),
                                                    std::string("javascript:alert(1)"), std::string("not an address")};
    for (const auto& address : addresses) {
        SCOPED_TRACE(address.value_or("(none)"));
        const auto web = open(channel(0, address));
        ASSERT_TRUE(settled(*web));
        EXPECT_EQ(web->titleLabel()->text(), "简体名");
        EXPECT_FALSE(web->activity()->isAnimating());
        ui::Application::shared().tapView(*web->closeButton());
        slide();
        EXPECT_TRUE(host_->childViewControllers().empty());
    }
    EXPECT_EQ(logins(), 0);
    EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
}

}  // namespace
