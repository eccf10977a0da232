// A channel's web page showing real pages through the page helper (WebKitGTK) under a virtual X
// display, against the loopback management site over HTTPS under the test CA: what the native
// side answers over the page bridge, and that the management token reaches nothing but the page.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MgtService/MGTService.h"
#include "MgtService/MGTUser.h"
#include "NetDriver/HttpService.h"
#include "PubArith/KArith.h"
#include "app/Controllers/ZKWebViewController.h"
#include "app/GlobalCore/GlobalCore.h"
#include "app/MGTExtension/impl/MGTChannel.h"
#include "app/ZKAppDelegate.h"
#include "platform/contacts/AddressBook.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/Carrier.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageHelper.h"
#include "platform/ui/Window.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/e2e/SandboxProcess.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/mgtsite/ManagementSite.h"

#ifndef KV_WEBPAGE_PROGRAM
#define KV_WEBPAGE_PROGRAM ""
#endif

namespace {

namespace fs = std::filesystem;
using kvtest::MgtSiteReply;

constexpr const char* kBridgePagePath = "/apps/bridge";
constexpr const char* kBridgeLoginPath = "/mgt/common/Login.json";

// The bridge page: post(o) sends the object as a page message (base64 of its JSON text); each
// reply the native side evaluates (callMGTWeb) is decoded into `replies`.
constexpr const char* kBridgePageHtml = R"(<html><head><title>bridge</title><script>
var replies = [];
function callMGTWeb(b64) { replies.push(JSON.parse(decodeURIComponent(escape(atob(b64))))); }
function post(o) {
  var text = typeof o === 'string' ? o : btoa(unescape(encodeURIComponent(JSON.stringify(o))));
  window.webkit.messageHandlers.javascriptNotify.postMessage(text);
}
</script></head><body style="background:#2a6">bridge</body></html>)";

// Three people in the device's address book, in file order.
constexpr const char* kBridgeContacts =
    "BEGIN:VCARD\nVERSION:3.0\nFN:Ann Able\nN:Able;Ann;;;\nTEL;TYPE=CELL:+1 555 0101\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:3.0\nFN:Bob Baker\nN:Baker;Bob;;;\nTEL;TYPE=WORK:+1 555 0102\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:3.0\nFN:Cy Cole\nN:Cole;Cy;;;\nTEL;TYPE=HOME:+1 555 0103\nEND:VCARD\n";

// What every case shares: the display, a HOME for the helper and WebKit, and a recording
// xdg-open first on PATH (no page and no address may reach the system browser).
struct BridgeDisplay {
    kvtest::VirtualDisplay display;
    kvtest::TempDir home;
    fs::path browserRecord;
};

class WebChannelBridge : public ::testing::Test {
protected:
    static kvtest::TestCertificates& certificates()
    {
        static kvtest::TestCertificates certs("127.0.0.1");
        return certs;
    }
    static void SetUpTestSuite()
    {
        if (std::string(KV_WEBPAGE_PROGRAM).empty() || ::access(KV_WEBPAGE_PROGRAM, X_OK) != 0) return;
        shared_ = new BridgeDisplay();
        if (shared_->display.display().empty()) return;
        oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        oldHome_ = std::getenv("HOME") ? std::getenv("HOME") : "";
        ::setenv("DISPLAY", shared_->display.display().c_str(), 1);
        ::setenv("HOME", shared_->home.path().c_str(), 1);
        const fs::path bin = shared_->home / "bin";
        fs::create_directories(bin);
        shared_->browserRecord = shared_->home / "xdg-open-was-run";
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$@\" >> '" << shared_->browserRecord.string() << "'\n";
        ::chmod((bin / "xdg-open").c_str(), 0755);
        ::setenv("PATH", (bin.string() + ":" + oldPath_).c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        if (shared_ && !shared_->display.display().empty()) {
            ::setenv("PATH", oldPath_.c_str(), 1);
            ::setenv("HOME", oldHome_.c_str(), 1);
            ::unsetenv("DISPLAY");
        }
        delete shared_;
        shared_ = nullptr;
    }

    void SetUp() override
    {
        if (!shared_) GTEST_SKIP() << "kovalt-webpage is not built (WebKitGTK, libwebkit2gtk-4.1-dev, is missing)";
        if (shared_->display.display().empty()) GTEST_SKIP() << "no virtual display (Xvfb is missing or did not start)";
        app_ = std::make_unique<apptest::LaunchedApp>();
        auto& application = ui::Application::shared();
        application.setPageHelperEnabled(true);
        // As on the desktop: an address given to the system browser would start xdg-open.
        application.setOpensURLsInSystemBrowser(true);
        ui::PageHelper::setProgramPath(KV_WEBPAGE_PROGRAM);
        net::HttpClient::shared().setDefaultCaFile(certificates().caFile().string());
        ZKWebViewController::resetForTesting();
        const auto& user = (*app_)->user();
        user->setServiceSite(site_.url("/mgt/"));
        user->setClient("pip");
        user->setLoginName(std::string("carol"));
        user->setPasswdHash(KArith::ComputeSHA("carol-password"));
        site_.addAccount({"carol", KArith::ComputeSHA("carol-password"), "carol@c1", "A1", "Carol"});
        MgtSiteReply page;
        page.contentType = "text/html; charset=utf-8";
        page.body = kBridgePageHtml;
        site_.setReply(kBridgePagePath, page);
        window_->makeKeyAndVisible();
        window_->setRootViewController(host_);
    }
    void TearDown() override
    {
        if (!app_) return;
        host_.reset();
        window_.reset();
        kvtest::pumpUntil([] { return HttpService().requestsCount() == 0; }, 10);
        dispatch::drainMain();
        sharedMGTService().deleteInfoWithLoginName("carol");
        net::Carrier::setCurrent({});
        std::error_code ignored;
        fs::remove(contacts::AddressBook::defaultPath(), ignored);
        app_.reset();
        ui::PageHelper::setProgramPath({});
        net::HttpClient::shared().setDefaultCaFile({});
        ZKWebViewController::resetForTesting();
    }

    std::shared_ptr<ZKWebViewController> openBridgeChannel()
    {
        auto channel = std::make_shared<MGTChannel>();
        channel->setchannel_id(std::string("9"));
        channel->setauth(1);
        channel->seturl(site_.url(kBridgePagePath));
        channel->setname_chs(std::string("Bridge"));
        auto web = std::make_shared<ZKWebViewController>();
        web->initWithChannel(channel);
        host_->addChildViewController(web);
        web->view()->setFrame({0, 20, 1024, 748});
        host_->view()->addSubview(web->view());
        web->didMoveToParentViewController(host_.get());
        return web;
    }
    static bool loaded(const ZKWebViewController& web)
    {
        return dispatch::runMainUntil(
            [&] { return !web.webView()->isLoading() && web.titleLabel()->text() != "Loading..."; }, 60);
    }
    static std::string evaluate(ui::WebView& view, const std::string& script)
    {
        std::optional<ui::ScriptResult> result;
        view.evaluateJavaScript(script, [&](const ui::ScriptResult& r) { result = r; });
        EXPECT_TRUE(dispatch::runMainUntil([&] { return result.has_value(); }, 30));
        return result && result->ok ? result->value : "error: " + (result ? result->error : std::string("none"));
    }

    static BridgeDisplay* shared_;
    static std::string oldPath_;
    static std::string oldHome_;
    kvtest::ManagementSite site_{
        kvtest::ManagementSite::Options{true, certificates().server().certificate, certificates().server().key, {}}};
    std::unique_ptr<apptest::LaunchedApp> app_;
    std::shared_ptr<ui::Window> window_ = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1024, 768});
    std::shared_ptr<ui::ViewController> host_ = std::make_shared<ui::ViewController>();
};

BridgeDisplay* WebChannelBridge::shared_ = nullptr;
std::string WebChannelBridge::oldPath_;
std::string WebChannelBridge::oldHome_;

// Each message the page sends, and the native side's reply as the page decodes it (or, for a
// message without a reply, what the native side did).
TEST_F(WebChannelBridge, ThePagesRequestsAreAnswered)
{
    kvtest::LogCapture log;
    std::ofstream(contacts::AddressBook::defaultPath()) << kBridgeContacts;
    site_.queueTokens({"opening-token", "renewed-token"});
    const auto web = openBridgeChannel();
    ASSERT_TRUE(loaded(*web));
    ui::WebView& page = *web->webView();
    ASSERT_EQ(evaluate(page, "document.title"), "bridge");
    using nlohmann::json;
    const auto message = [](const char* ns, const char* type, const char* body) {
        return R"({"ns":"kovalt.mobile.mgt.webjs.)" + std::string(ns) + R"(","type":")" + type + R"(","code":0,"body":)" +
               body + "}";
    };
    const std::string noLocation = std::to_string(ZKWebViewController::kNoLocationServiceCode);
    struct Case {
        const char* name;
        std::function<void()> before;     // the native side's state for this case
        std::string post;                 // the message's JSON text, or a quoted JavaScript text
        std::optional<std::string> reply;  // expected: the reply's fields that matter, as JSON
        std::function<bool()> done;       // for a message without a reply: what the native side did
    };
    const Case cases[] = {
        {"a token the site refused: a new one", {}, message("pub", "common/InvalidToken", R"({"type":10})"),
         R"({"type":"validToken","code":0,"body":{"token":"renewed-token"}})", {}},
        {"a token the site refused, the renewal failing",
         [&] {
             MgtSiteReply failed;
             failed.status = 500;
             site_.queueReply(kBridgeLoginPath, failed);
         },
         message("pub", "common/InvalidToken", R"({"type":10})"), R"({"type":"validToken","body":null})", {}},
        {"the page's title", {}, message("pub", "setNativeTitle", R"({"moduleid":3,"title":"From the page"})"),
         std::nullopt, [&] { return web->webTitle() == std::optional<std::string>("From the page"); }},
        {"a location", {},
         message("location", "MyLocationRequest", R"({"moduleid":3,"reqid":7,"request_location_type":2})"),
         R"({"type":"MyLocationResponse","code":)" + noLocation +
             R"(,"body":{"moduleid":3,"reqid":7,"request_location_type":2}})",
         {}},
        {"the location status", {}, message("location", "LocationStatusRequest", R"({"moduleid":3})"),
         R"({"type":"LocationStatusResponse","code":)" + noLocation + R"(,"body":{"moduleid":3}})", {}},
        {"the SIM card without a carrier", {}, message("sim", "SIMInfoRequest", R"({"moduleid":3,"reqid":9})"),
         R"({"type":"SIMInfoRequest","code":0,"body":{"moduleid":3,"reqid":9,"sim":[]}})", {}},
        {"the SIM card of the carrier setting",
         [] {
             net::CarrierInfo carrier;
             carrier.carrierName = "Carrier";
             carrier.mobileCountryCode = "460";
             carrier.mobileNetworkCode = "01";
             net::Carrier::setCurrent(carrier);
         },
         message("sim", "SIMInfoRequest", R"({"moduleid":3,"reqid":10})"),
         R"({"type":"SIMInfoRequest","code":0,"body":{"reqid":10,"sim":[{"imsi":"46001"}]}})", {}},
        {"the second page of two contacts", {},
         message("contact", "contactListRequest", R"({"moduleid":3,"reqid":5,"page_number":2,"count_perpage":2})"),
         R"({"type":"contactListRequest","code":0,"body":{"reqid":5,"page_number":2,"count_perpage":2,"total":3,
             "contact_list":[{"name":"Cy Cole","phone_number":[{"number":"+1 555 0103"}]}]}})",
         {}},
        {"a message that is not base64: dropped, the page goes on", {}, "'%%% not base64 %%%'", std::nullopt,
         [&] { return evaluate(page, "document.title") == "bridge"; }},
        {"a registration", {},
         message("register", "registerSuccess",
                 R"({"login_account":"dave","login_pswd_encrypt":"enc-secret-9f2","jid":"dave@c1"})"),
         std::nullopt, [&] {
             for (const auto& line : log.lines) {
                 if (line.find("dave@c1") != std::string::npos) return true;
             }
             return false;
         }},
    };
    std::size_t replies = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before) c.before();
        // A JSON message goes as an object, a quoted text as it stands.
        const std::string argument = c.post.front() == '\'' ? c.post : "JSON.parse('" + c.post + "')";
        ASSERT_EQ(evaluate(page, "post(" + argument + "); 'sent'"), "sent");
        if (!c.reply) {
            EXPECT_TRUE(dispatch::runMainUntil(c.done, 20));
            EXPECT_EQ(std::stoul(evaluate(page, "String(replies.length)")), replies);
            continue;
        }
        ASSERT_TRUE(dispatch::runMainUntil(
            [&] { return evaluate(page, "String(replies.length)") == std::to_string(replies + 1); }, 30));
        ++replies;
        const json got = json::parse(evaluate(page, "JSON.stringify(replies[replies.length - 1])"), nullptr, false);
        ASSERT_TRUE(got.is_object());
        // Every field the case names has its value (lists item by item); the others are the
        // reply's own.
        const std::function<void(const json&, const json&, const std::string&)> contains =
            [&](const json& want, const json& have, const std::string& at) {
                if (want.is_object()) {
                    for (const auto& [key, value] : want.items()) {
                        ASSERT_TRUE(have.is_object() && have.contains(key)) << at << "." << key << " in " << have.dump();
                        contains(value, have[key], at + "." + key);
                    }
                } else if (want.is_array()) {
                    ASSERT_TRUE(have.is_array() && have.size() == want.size()) << at << " " << have.dump();
                    for (std::size_t i = 0; i < want.size(); ++i) contains(want[i], have[i], at + "." + std::to_string(i));
                } else {
                    EXPECT_EQ(have, want) << at;
                }
            };
        const json want = json::parse(*c.reply);
        contains(want, got, "reply");
        // A renewal that failed says why.
        if (want["body"].is_null()) {
            EXPECT_NE(got["code"], 0);
        }
    }
    // The page asking for the main screen closes it.
    ASSERT_EQ(evaluate(page, "post(JSON.parse('" + message("pub", "gotoNativeMainScreen", R"({"moduleid":3})") +
                                 "')); 'sent'"),
              "sent");
    EXPECT_TRUE(dispatch::runMainUntil([&] { return host_->childViewControllers().empty(); }, 20));
    for (const auto& line : log.lines) {
        EXPECT_EQ(line.find("enc-secret-9f2"), std::string::npos) << line;
        EXPECT_EQ(line.find("renewed-token"), std::string::npos) << line;
    }
}

// The address with the token goes to the page helper over its socket only: neither the helper's
// nor WebKit's processes show it in their command lines or environments, no file under HOME holds
// it, no log line carries it, the system browser is never started, and the page that got it is
// the management site's, over TLS under the test CA.
TEST_F(WebChannelBridge, TheTokenReachesOnlyThePage)
{
    const std::string token = "tok-7d1e-never-outside";
    kvtest::LogCapture log;
    site_.queueTokens({token});
    const auto web = openBridgeChannel();
    std::vector<std::string> leaks;
    std::vector<pid_t> seen;
    const auto look = [&] {
        const pid_t helper = web->webView()->pageHelperPid();
        if (helper <= 0) return;
        // The helper and its children (WebKit's processes).
        const std::vector<pid_t> tree = kvtest::processTree(helper);
        for (const pid_t pid : tree) {
            if (std::find(seen.begin(), seen.end(), pid) == seen.end()) seen.push_back(pid);
            for (const char* what : {"cmdline", "environ"}) {
                if (kvtest::readFile("/proc/" + std::to_string(pid) + "/" + what).find(token) != std::string::npos)
                    leaks.push_back(std::to_string(pid) + " " + what);
            }
        }
    };
    ASSERT_TRUE(dispatch::runMainUntil(
        [&] {
            look();
            return !web->webView()->isLoading() && web->titleLabel()->text() != "Loading...";
        },
        60));
    look();
    EXPECT_EQ(evaluate(*web->webView(), "document.title"), "bridge");
    EXPECT_GE(seen.size(), 2u);
    EXPECT_EQ(leaks, std::vector<std::string>{});
    // The site served the page for the token, over TLS.
    bool served = false;
    for (const auto& r : site_.requests()) {
        if (r.path == kBridgePagePath && r.target.find(token) != std::string::npos) served = true;
    }
    EXPECT_TRUE(served);
    EXPECT_EQ(site_.url().rfind("https://", 0), 0u);
    for (const fs::path& entry : kvtest::entriesUnder(shared_->home.path())) {
        std::error_code ec;
        if (fs::is_regular_file(entry, ec)) {
            EXPECT_EQ(kvtest::readFile(entry).find(token), std::string::npos) << entry;
        }
    }
    for (const auto& line : log.lines) EXPECT_EQ(line.find(token), std::string::npos) << line;
    EXPECT_FALSE(fs::exists(shared_->browserRecord));
    EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
}


// The sandbox program's channel that needs a token: the page loads with the token of a login at
// the sandbox's management site, asks the client for the SIM card over the bridge and shows the
// client's answer as its title, while the rail shows the channel's name. The page's picture is
// kept under snapshots/ for looking.
TEST_F(WebChannelBridge, TheSandboxsTokenedChannelTalksToTheClient)
{
    kvtest::SandboxProcess::Options options;
    options.arguments = {"--users", "4", "--quiet"};
    kvtest::SandboxProcess sandbox(options);
    ASSERT_TRUE(sandbox.start()) << sandbox.describe();
    net::HttpClient::shared().setDefaultCaFile(sandbox.caFile().string());
    const auto& user = (*app_)->user();
    user->setServiceSite(sandbox.value("mgt"));
    user->setLoginName(sandbox.value("login"));
    user->setPasswdHash(KArith::ComputeSHA(sandbox.value("password")));

    auto channel = std::make_shared<MGTChannel>();
    channel->setchannel_id(std::string("4"));
    channel->setauth(1);
    channel->seturl(sandbox.value("mgt") + "channels/4.html");
    channel->setname_chs(std::string("SIM card"));
    auto web = std::make_shared<ZKWebViewController>();
    web->initWithChannel(channel);
    host_->addChildViewController(web);
    web->view()->setFrame({0, 20, 1024, 748});
    host_->view()->addSubview(web->view());
    web->didMoveToParentViewController(host_.get());
    ASSERT_TRUE(loaded(*web)) << sandbox.describe();
    EXPECT_TRUE(dispatch::runMainUntil(
        [&] { return evaluate(*web->webView(), "document.title") == "SIMInfoRequest 0 reqid 1"; }, 30))
        << evaluate(*web->webView(), "document.title");
    EXPECT_EQ(web->titleLabel()->text(), "SIM card");

    const fs::path dir = fs::current_path() / "snapshots";
    fs::create_directories(dir);
    std::optional<std::string> error;
    web->webView()->snapshotToFile((dir / "web-channel-page.png").string(), [&](const std::string& e) { error = e; });
    ASSERT_TRUE(dispatch::runMainUntil([&] { return error.has_value(); }, 30));
    EXPECT_EQ(*error, "");
    EXPECT_EQ(kvtest::readFile(dir / "web-channel-page.png").substr(1, 3), "PNG");
    net::HttpClient::shared().setDefaultCaFile(certificates().caFile().string());
}

}  // namespace
