// A management channel that needs a token, opened on the home screen the two ways the
// application opens one: in the embedded page directly, and (a `win` 2 channel) through the
// shell's token renewal. Either way the page gets a fresh token from the management site over
// TLS under the test CA, and no address reaches the system browser or the log.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "NetDriver/HttpService.h"
#include "PubArith/KArith.h"
#include "app/Controllers/ZKWebViewController.h"
#include "app/MGTExtension/impl/MGTChannel.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/WebView.h"
#include "tests/app/home/HomeScreenFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/mgtsite/ManagementSite.h"

namespace {

namespace fs = std::filesystem;

// The path serves three ends: the site's canned reply is stored under it, each channel's address
// is built from it, and the page requests are picked out of the site's list by it.
constexpr const char* kHomeWebPagePath = "/apps/tokened";

class HomeWebChannel : public hometest::HomeScreen {
protected:
    // Static, because the initializer of site_ already calls it, before SetUp runs; the
    // certificates are made at the first call and shared by later tests in the process.
    static kvtest::TestCertificates& certificates()
    {
        static kvtest::TestCertificates certs("127.0.0.1");
        return certs;
    }

    void SetUp() override
    {
        // The base comes first: it starts app_, whose user is filled in below.
        HomeScreen::SetUp();
        net::HttpClient::shared().setDefaultCaFile(certificates().caFile().string());
        ZKWebViewController::resetForTesting();
        const auto& user = (*app_)->user();
        user->setServiceSite(site_.url("/mgt/"));
        user->setClient("pip");
        user->setLoginName(std::string("erin"));
        user->setPasswdHash(KArith::ComputeSHA("erin-password"));
        // The account holds the same hash as the user above, so the login has matching credentials
        // on both sides.
        site_.addAccount({"erin", KArith::ComputeSHA("erin-password"), "erin@c1", "E1", "Erin"});
        kvtest::MgtSiteReply page;
        page.contentType = "text/html; charset=utf-8";
        page.body = "<html><head><title>Tokened</title></head><body>app</body></html>";
        site_.setReply(kHomeWebPagePath, page);
        // A browser started with an address would write it here.
        oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        browserRecord_ = bin_ / "xdg-open-was-run";
        // The script is found ahead of an installed xdg-open because bin_ goes to the front of
        // PATH. It appends its arguments to the record, so the file exists only after a run.
        std::ofstream(bin_ / "xdg-open") << "#!/bin/sh\necho \"$@\" >> '" << browserRecord_.string() << "'\n";
        ::chmod((bin_ / "xdg-open").c_str(), 0755);
        ::setenv("PATH", (bin_.path().string() + ":" + oldPath_).c_str(), 1);
        ui::Application::shared().setOpensURLsInSystemBrowser(true);
    }
    void TearDown() override
    {
        // Requests still under way get up to ten seconds to end while the CA file and the site are
        // still in place.
        kvtest::pumpUntil([] { return HttpService().requestsCount() == 0; }, 10);
        settle();
        ::setenv("PATH", oldPath_.c_str(), 1);
        ui::Application::shared().setOpensURLsInSystemBrowser(false);
        sharedMGTService().deleteInfoWithLoginName("erin");
        net::HttpClient::shared().setDefaultCaFile({});
        ZKWebViewController::resetForTesting();
        // Last, since it destroys app_, which settle and the lines above may still need.
        HomeScreen::TearDown();
    }

    // Gives the first embedded page among the home screen's children, or null; the test takes null
    // as the sign that closing removed it.
    std::shared_ptr<ZKWebViewController> webPage() const
    {
        for (const auto& child : home()->childViewControllers()) {
            if (auto web = std::dynamic_pointer_cast<ZKWebViewController>(child)) return web;
        }
        return nullptr;
    }

    kvtest::ManagementSite site_{
        kvtest::ManagementSite::Options{true, certificates().server().certificate, certificates().server().key, {}}};
    kvtest::TempDir bin_;
    fs::path browserRecord_;
    std::string oldPath_;
};

TEST_F(HomeWebChannel, TheTokenGoesOnlyToThePageAtTheSite)
{
    kvtest::LogCapture log;
    // One token for each login expected: one in the first case and two in the second.
    site_.queueTokens({"tok-home-1", "tok-home-2", "tok-home-3"});
    struct Case {
        const char* name;
        int win;
        std::function<void(const std::shared_ptr<MGTChannel>&)> open;
        int logins;  // the shell's renewal, then the page's own login
    };
    const Case cases[] = {
        {"an embedded channel", 1, [&](const auto& c) { home()->openWebViewWithChannel(c); }, 1},
        {"a channel the shell opens",
         2,
         [&](const auto& c) {
             (*app_)->setSafariChannel(c);
             (*app_)->openSafariWithChannel(c);
         },
         2},
    };
    // The site's request list is not emptied between cases, so the expected counts run on: 1 login
    // and 1 page, then 3 logins and 2 pages.
    int logins = 0;
    std::size_t pages = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto channel = std::make_shared<MGTChannel>();
        channel->setchannel_id(std::string("31"));
        channel->setauth(1);
        channel->setwin(c.win);
        channel->seturl(site_.url(kHomeWebPagePath));
        channel->setname_chs(std::string("Tokened app"));
        c.open(channel);
        ASSERT_TRUE(kvtest::pumpUntil(
            [&] {
                // The manual clock stands still unless advanced, so each poll moves it by 0.1
                // seconds.
                settle(0.1);
                const auto web = webPage();
                // The label must show the channel's name, "Tokened app", and not the page's own
                // title, "Tokened".
                return web && !web->webView()->isLoading() && web->titleLabel()->text() == "Tokened app";
            },
            20));
        logins += c.logins;
        ++pages;
        int asked = 0;
        std::size_t served = 0;
        for (const auto& r : site_.requests()) {
            asked += r.path == "/mgt/common/Login.json";
            if (r.path != kHomeWebPagePath) continue;
            ++served;
            const auto token = r.query.find("token");
            ASSERT_NE(token, r.query.end());
            // Searching backwards from position 0 tests for a prefix, so whichever queued token
            // was used is accepted.
            EXPECT_EQ(token->second.rfind("tok-home-", 0), 0u);
        }
        EXPECT_EQ(asked, logins);
        EXPECT_EQ(served, pages);
        // The page the user sees is the embedded one, placed over the whole screen.
        const auto web = webPage();
        EXPECT_EQ(web->view()->frame(), (gfx::Rect{0, 20, 1024, 748}));
        // The trailing question mark requires a query after the page's address, where the token
        // travels.
        EXPECT_EQ(web->webView()->request().url.rfind(site_.url(kHomeWebPagePath) + "?", 0), 0u);
        // The shell's progress HUD fades out after its login and takes touches until it has gone.
        settle();
        ui::Application::shared().tapView(*web->closeButton());
        settle();
        EXPECT_FALSE(webPage());
    }
    EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
    EXPECT_FALSE(fs::exists(browserRecord_));
    // The shared prefix finds all three tokens, in the lines of both cases.
    for (const auto& line : log.lines) EXPECT_EQ(line.find("tok-home-"), std::string::npos) << line;
}

}  // namespace
