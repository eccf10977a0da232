// Web views showing real pages through the page helper program (WebKitGTK) under a virtual X
// display, against loopback HTTPS servers trusted through the test CA. WebKit's processes are
// slow to start, so one helper serves most cases in turn.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "MgtService/MGTEventService.h"
#include "PubArith/KArith.h"
#include "KMPObject/KMPMWeb.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/Context.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/PageFrames.h"
#include "platform/ui/PageHelper.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "tests/e2e/SandboxProcess.h"
#include "tests/support/FileBytes.h"
#include "tests/support/Httplib.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/webpage/ScreenReader.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kvtest::processTree;
using kvtest::readFile;

constexpr const char* kToken = "tok-3f9a0c-never-outside-the-socket";

// The bridge page: on load it posts a message that is not base64, then a SIM-info request;
// callMGTWeb (the client's reply) writes the decoded reply into its title.
constexpr const char* kBridgePage = R"(<html><head><title>bridge</title><script>
function callMGTWeb(b64) {
  var e = JSON.parse(atob(b64));
  document.title = 'reply ' + e.type + ' code ' + e.code + ' reqid ' + e.body.reqid;
}
function post(t) { window.webkit.messageHandlers.javascriptNotify.postMessage(t); }
window.onload = function () {
  post('%%% not base64 %%%');
  post(btoa(JSON.stringify({ns: 'kovalt.mobile.mgt.webjs.sim', type: 'SIMInfoRequest', code: 0, body: {reqid: 42}})));
};
</script></head><body style="background:#2a6">bridge</body></html>)";

// A page of ways to leave it: links (one for a new window), a form, download links.
constexpr const char* kLinksPage = R"(<html><head><title>Links</title></head><body>
<a id="follow" href="/other">other</a> <a id="blank" href="/other" target="_blank">new window</a>
<a id="refused" href="/other?refuse">refused</a>
<a id="download" href="/download">download</a> <a id="attachment" href="/attachment">attachment</a>
<form id="form" action="/other" method="get"><input name="q" value="1"></form>
</body></html>)";

// A loopback HTTPS server of pages.
class PageServer {
public:
    PageServer(const std::string& certificate, const std::string& key)
        : server_(std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str()))
    {
        server_->set_keep_alive_max_count(1);
        server_->Get("/page", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                targets_.push_back(req.target);
            }
            res.set_content("<html><head><title>Kovalt page</title></head><body style='background:#36c'>hi</body></html>",
                            "text/html");
        });
        server_->Get("/other", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<title>Other page</title>", "text/html");
        });
        server_->Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<title>Not Found</title>", "text/html");
        });
        server_->Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < 300 && !stopping_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content("<title>Slow</title>", "text/html");
        });
        // A page whose answer comes late, so that its helper's window is in place long before
        // the page paints.
        server_->Get("/late", [this](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < 150 && !stopping_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content("<html><head><title>Late</title></head><body style='background:#36c'></body></html>",
                            "text/html");
        });
        server_->Get("/bridge", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kBridgePage, "text/html");
        });
        server_->Get("/links", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kLinksPage, "text/html");
        });
        server_->Get("/popup", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<title>Popup</title><script>window.onload = function () { window.open('/other'); };</script>",
                            "text/html");
        });
        // What a browser would save rather than show: a type it cannot show, and a page sent as
        // an attachment.
        server_->Get("/download", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(4096, 'k'), "application/octet-stream");
        });
        server_->Get("/attachment", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Disposition", "attachment; filename=\"saved.html\"");
            res.set_content("<title>Saved</title>", "text/html");
        });
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
    }
    ~PageServer()
    {
        stopping_ = true;
        server_->stop();
        thread_.join();
    }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<std::string> targets()
    {
        std::lock_guard lock(mutex_);
        return targets_;
    }

private:
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::string> targets_;
    int port_ = 0;
};

class Recorder : public ui::WebViewDelegate {
public:
    bool webViewshouldStartLoadWithRequestnavigationType(ui::WebView&, const net::HttpRequest& request,
                                                         ui::WebViewNavigationType type) override
    {
        log.push_back("should:" + std::to_string(static_cast<int>(type)));
        asked.push_back(request.url);
        // The delegate's refusal: an address asking for it is not loaded.
        return request.url.find("refuse") == std::string::npos;
    }
    void webViewDidStartLoad(ui::WebView&) override { log.push_back("start"); }
    void webViewDidFinishLoad(ui::WebView& v) override
    {
        log.push_back("finish:" + v.stringByEvaluatingJavaScriptFromString("document.title"));
    }
    void webViewdidFailLoadWithError(ui::WebView&, const ui::WebError& e) override
    {
        log.push_back("fail:" + std::to_string(e.code));
        lastError = e.description;
    }
    std::vector<std::string> log;
    std::vector<std::string> asked;  // the addresses should-start was asked about
    std::string lastError;
};

bool processAlive(pid_t pid)
{
    // Gone, or a zombie waiting for its reaper.
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return false;
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A loopback port nothing listens on: taken and given back without listening. (A server object
// bound to a port and never run keeps listening there after it goes: a load then waits on a
// TLS handshake nobody answers, until the network layer's own time-out.)
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}


std::string commandOf(pid_t pid) { return readFile("/proc/" + std::to_string(pid) + "/comm"); }

// Runs a program (an argument vector) and returns what it printed.
std::string run(std::vector<std::string> args)
{
    int out[2];
    if (::pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; rc == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(out[0]);
    if (rc == 0) ::waitpid(pid, nullptr, 0);
    return text;
}

// The helper's visible window's place and size, from xdotool; nothing when it shows none.
struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
};
std::optional<Geometry> visibleWindowOf(pid_t pid)
{
    std::istringstream ids(run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}));
    std::string id;
    while (ids >> id) {
        const std::string text = run({"xdotool", "getwindowgeometry", "--shell", id});
        Geometry g;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("X=", 0) == 0) g.x = std::stoi(line.substr(2));
            if (line.rfind("Y=", 0) == 0) g.y = std::stoi(line.substr(2));
            if (line.rfind("WIDTH=", 0) == 0) g.width = std::stoi(line.substr(6));
            if (line.rfind("HEIGHT=", 0) == 0) g.height = std::stoi(line.substr(7));
        }
        if (g.width > 1 && g.height > 1) return g;
    }
    return std::nullopt;
}

// What every case shares: the display, the certificates, the servers and a helper's HOME.
struct Shared {
    kvtest::VirtualDisplay display;
    kvtest::TempDir home;
    kvtest::TestCertificates certs{"127.0.0.1"};
    std::unique_ptr<PageServer> trusted;
    std::unique_ptr<PageServer> stranger;
    fs::path browserRecord;
};

class WebPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (std::string(KV_WEBPAGE_PROGRAM).empty() || ::access(KV_WEBPAGE_PROGRAM, X_OK) != 0) return;
        shared_ = new Shared();
        if (shared_->display.display().empty()) return;
        ::setenv("DISPLAY", shared_->display.display().c_str(), 1);
        // The helper and WebKit's processes get a HOME of their own, and a recording xdg-open
        // comes first on PATH: no page may reach the system browser.
        ::setenv("HOME", shared_->home.path().c_str(), 1);
        // The user's other folders too, the runtime folder included (made as a session makes it:
        // the user's only), so that nothing a helper or WebKit writes reaches the real ones.
        for (const auto& [variable, folder] : {std::pair{"XDG_CACHE_HOME", ".cache"}, {"XDG_CONFIG_HOME", ".config"},
                                               {"XDG_DATA_HOME", ".local/share"}, {"XDG_STATE_HOME", ".local/state"},
                                               {"XDG_RUNTIME_DIR", "run"}}) {
            const fs::path path = shared_->home / folder;
            fs::create_directories(path);
            ::setenv(variable, path.c_str(), 1);
        }
        fs::permissions(shared_->home / "run", fs::perms::owner_all, fs::perm_options::replace);
        const fs::path bin = shared_->home / "bin";
        fs::create_directories(bin);
        shared_->browserRecord = shared_->home / "xdg-open-was-run";
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$@\" >> '" << shared_->browserRecord.string() << "'\n";
        ::chmod((bin / "xdg-open").c_str(), 0755);
        ::setenv("PATH", (bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")).c_str(), 1);
        shared_->trusted = std::make_unique<PageServer>(shared_->certs.server().certificate, shared_->certs.server().key);
        shared_->stranger =
            std::make_unique<PageServer>(shared_->certs.otherServer().certificate, shared_->certs.otherServer().key);
    }
    static void TearDownTestSuite()
    {
        delete shared_;
        shared_ = nullptr;
        ::unsetenv("DISPLAY");
        for (const char* variable : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                                     "XDG_RUNTIME_DIR"})
            ::unsetenv(variable);
    }

    void SetUp() override
    {
        if (!shared_) GTEST_SKIP() << "kovalt-webpage is not built (WebKitGTK, libwebkit2gtk-4.1-dev, is missing)";
        if (shared_->display.display().empty()) GTEST_SKIP() << "no virtual display (Xvfb is missing or did not start)";
        ui::Application::shared().reset();
        ui::Application::shared().setPageHelperEnabled(true);
        ui::PageHelper::setProgramPath(KV_WEBPAGE_PROGRAM);
        net::HttpClient::shared().setDefaultCaFile(shared_->certs.caFile().string());
        view_->setDelegate(recorder_);
    }
    void TearDown() override
    {
        ui::Application::shared().reset();
        ui::PageHelper::setProgramPath({});
        net::HttpClient::shared().setDefaultCaFile({});
    }

    // Does `action` and pumps until the load it started has ended.
    void settle(const std::function<void()>& action)
    {
        action();
        ASSERT_TRUE(dispatch::runMainUntil([&] { return !view_->isLoading(); }, 60));
    }
    void load(const std::string& url)
    {
        settle([&] { view_->loadRequest(net::HttpRequest::get(url)); });
    }
    std::string evaluate(const std::string& script)
    {
        std::optional<ui::ScriptResult> result;
        view_->evaluateJavaScript(script, [&](const ui::ScriptResult& r) { result = r; });
        EXPECT_TRUE(dispatch::runMainUntil([&] { return result.has_value(); }, 30));
        return result && result->ok ? result->value : "error: " + (result ? result->error : std::string("none"));
    }

    static Shared* shared_;
    std::shared_ptr<ui::WebView> view_ = std::make_shared<ui::WebView>(gfx::Rect{0, 0, 400, 300});
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

Shared* WebPageTest::shared_ = nullptr;

const std::string kFail = "fail:";
std::string failed(int code) { return kFail + std::to_string(code); }

TEST_F(WebPageTest, LoadsGiveTheDelegateCallsInOrderWithTitlesAndHistory)
{
    PageServer& site = *shared_->trusted;
    struct Case {
        const char* name;
        std::function<void(ui::WebView&)> action;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"a page under the client's CA", [&](ui::WebView& v) { v.loadRequest(net::HttpRequest::get(site.url("/page"))); },
         {"should:5", "start", "finish:Kovalt page"}},
        {"a 404 page", [&](ui::WebView& v) { v.loadRequest(net::HttpRequest::get(site.url("/missing"))); },
         {"should:5", "start", "finish:Not Found"}},
        {"back", [](ui::WebView& v) { v.goBack(); }, {"should:2", "start", "finish:Kovalt page"}},
        {"forward", [](ui::WebView& v) { v.goForward(); }, {"should:2", "start", "finish:Not Found"}},
        {"reload", [](ui::WebView& v) { v.reload(); }, {"should:3", "start", "finish:Not Found"}},
        {"a closed port",
         [](ui::WebView& v) {
             v.loadRequest(net::HttpRequest::get("https://127.0.0.1:" + std::to_string(closedPort()) + "/page"));
         },
         {"should:5", "start", failed(ui::WebError::kCannotConnectToHost)}},
        {"a site under another CA",
         [&](ui::WebView& v) { v.loadRequest(net::HttpRequest::get(shared_->stranger->url("/page"))); },
         {"should:5", "start", failed(ui::WebError::kSecureConnectionFailed)}},
        {"a file address", [](ui::WebView& v) { v.loadRequest(net::HttpRequest::get("file:///etc/passwd")); },
         {"should:5", "start", failed(ui::WebError::kUnsupportedURL)}},
        {"stopped",
         [&](ui::WebView& v) {
             v.loadRequest(net::HttpRequest::get(site.url("/slow")));
             dispatch::runMainFor(0.3);
             v.stopLoading();
         },
         {"should:5", "start", failed(ui::WebError::kCancelled)}},
        {"a second load cutting the first",
         [&](ui::WebView& v) {
             v.loadRequest(net::HttpRequest::get(site.url("/slow")));
             dispatch::runMainFor(0.3);
             v.loadRequest(net::HttpRequest::get(site.url("/other")));
         },
         {"should:5", "start", "should:5", "start", "finish:Other page"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder_->log.clear();
        settle([&] { c.action(*view_); });
        // Nothing of the page comes after its outcome.
        dispatch::runMainFor(0.5);
        EXPECT_EQ(recorder_->log, c.log) << recorder_->lastError;
    }
    EXPECT_EQ(evaluate("document.title"), "Other page");
    EXPECT_TRUE(view_->canGoBack());
    EXPECT_FALSE(view_->canGoForward());
    EXPECT_DOUBLE_EQ(view_->estimatedProgress(), 1.0);
}

// What the page itself asks for goes through the delegate like any load of the view's: a followed
// link or a sent form is asked about with its kind and loads in the view (the delegate may say
// no, and the page stays); a new window asked for by a link or by the page's script in answer to
// the user (a script the view runs counts as the user's) loads in the view, and a window the page
// opens on its own opens nowhere; what would be saved rather than shown is refused and nothing is
// written.
TEST_F(WebPageTest, WhatThePageAsksForPassesThroughTheDelegate)
{
    PageServer& site = *shared_->trusted;
    const std::string other = site.url("/other");
    struct Case {
        const char* name;
        std::string script;          // run in the page
        std::vector<std::string> log;
        std::vector<std::string> asked;  // the addresses the delegate was asked about
        std::string page = "/links";
        std::string title = "Links";
    };
    const Case cases[] = {
        {"a followed link", "document.getElementById('follow').click()", {"should:0", "start", "finish:Other page"},
         {other}},
        {"a sent form", "document.getElementById('form').submit()", {"should:1", "start", "finish:Other page"},
         {other + "?q=1"}},
        {"a link to a new window", "document.getElementById('blank').click()",
         {"should:0", "start", "finish:Other page"}, {other}},
        {"a new window opened by the page's script", "window.open('/other'); 'opened'",
         {"should:0", "start", "finish:Other page"}, {other}},
        {"a window the page opens on its own", "'nothing'", {}, {}, "/popup", "Popup"},
        {"a link the delegate refuses", "document.getElementById('refused').click()", {"should:0"},
         {site.url("/other?refuse")}},
        {"a download link", "document.getElementById('download').click()",
         {"should:0", "start", failed(ui::WebError::kUnknown)}, {site.url("/download")}},
        {"a link to an attachment", "document.getElementById('attachment').click()",
         {"should:0", "start", failed(ui::WebError::kUnknown)}, {site.url("/attachment")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(site.url(c.page));
        ASSERT_EQ(recorder_->log.back(), "finish:" + c.title);
        recorder_->log.clear();
        recorder_->asked.clear();
        evaluate(c.script);
        const std::size_t outcomes = c.log.size();
        dispatch::runMainUntil([&] { return recorder_->log.size() >= outcomes && !view_->isLoading(); }, 30);
        // Nothing more comes: no second load, no new window's page.
        dispatch::runMainFor(0.5);
        EXPECT_EQ(recorder_->log, c.log) << recorder_->lastError;
        EXPECT_EQ(recorder_->asked, c.asked);
    }
    // The refused link left the page as it was; nothing was saved anywhere under HOME.
    load(site.url("/links"));
    evaluate("document.getElementById('refused').click()");
    dispatch::runMainFor(0.5);
    EXPECT_EQ(evaluate("document.title"), "Links");
    for (const fs::path& entry : kvtest::entriesUnder(shared_->home.path())) {
        const std::string name = entry.filename();
        EXPECT_TRUE(name.find("download") == std::string::npos && name.find("saved") == std::string::npos) << entry;
    }
    EXPECT_FALSE(fs::exists(shared_->browserRecord));
}

// The test's side of the bridge: answers a SIM-info request with its reply, evaluated in the page.
class BridgeAnswer : public MGTEventServiceDelegate {
public:
    explicit BridgeAnswer(std::weak_ptr<ui::WebView> view) : view_(std::move(view)) {}
    void servicerequestSIMInfoWithObject(MGTEventService&, const Body& body) override
    {
        requests.push_back(body ? body->className() : "none");
        auto info = std::make_shared<KMPMWebSIMInfo>();
        info->setreqid(42);
        if (auto view = view_.lock()) view->evaluateJavaScript(*MGTEventService::stringWithSIMInfowithCode(info, 0), {});
    }
    std::vector<std::string> requests;

private:
    std::weak_ptr<ui::WebView> view_;
};

TEST_F(WebPageTest, BridgeMessagesGoBothWays)
{
    MGTEventService bridge;
    BridgeAnswer answer(view_);
    bridge.setDelegate(&answer);
    std::vector<std::string> messages;
    view_->setScriptMessageHandler([&](const std::string& text) {
        messages.push_back(text);
        bridge.javascriptNotify(text);
    });
    load(shared_->trusted->url("/bridge"));
    const std::string expected = "reply SIMInfoRequest code 0 reqid 42";
    ASSERT_TRUE(dispatch::runMainUntil([&] { return evaluate("document.title") == expected; }, 30));
    // The message that is not base64 reached the bridge and was dropped there; the page went on.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "%%% not base64 %%%");
    EXPECT_EQ(answer.requests, (std::vector<std::string>{"KMPMWebSIMInfo_RT"}));
    // The title follows the page's.
    EXPECT_TRUE(dispatch::runMainUntil(
        [&] { return view_->stringByEvaluatingJavaScriptFromString("document.title") == expected; }, 10));
}

#ifdef KV_HAVE_SANDBOX
// The demo company's channel pages from the sandbox program: an `auth` 0 page is shown to
// anyone; the `auth` 1 page needs a management token, and with one asks the client for the SIM
// card's details on load and shows the reply in its title.
TEST_F(WebPageTest, DemoChannelPagesFromTheSandboxShowAndTalkOverTheBridge)
{
    kvtest::SandboxProcess::Options options;
    options.arguments = {"--users", "4", "--quiet"};
    kvtest::SandboxProcess sandbox(options);
    ASSERT_TRUE(sandbox.start()) << sandbox.describe();
    net::HttpClient::shared().setDefaultCaFile(sandbox.caFile().string());
    const std::string mgt = sandbox.value("mgt");

    // A token, as the client's management login gets it.
    const nlohmann::json login = {{"login_name", sandbox.value("login")},
                                  {"pswd", KArith::ComputeSHA(sandbox.value("password"))}};
    const net::HttpResponse answer = net::HttpClient::shared().performSync(
        net::HttpRequest::post(mgt + "common/Login.json", login.dump(), "application/json"), 30);
    const auto reply = nlohmann::json::parse(answer.body, nullptr, false);
    ASSERT_TRUE(reply.is_object() && reply.contains("body") && reply["body"].contains("token")) << answer.body;
    const std::string token = reply["body"]["token"].get<std::string>();

    MGTEventService bridge;
    BridgeAnswer bridgeAnswer(view_);
    bridge.setDelegate(&bridgeAnswer);
    view_->setScriptMessageHandler([&](const std::string& text) { bridge.javascriptNotify(text); });
    struct Case {
        const char* name;
        std::string url;
        std::string title;  // once the page has settled
    };
    const Case cases[] = {
        {"an auth 0 page without a token", mgt + "channels/1.html", "News"},
        {"the auth 1 page without a token", mgt + "channels/4.html", ""},  // the site's refusal, not a page
        {"the auth 1 page with the token", mgt + "channels/4.html?token=" + token, "SIMInfoRequest 0 reqid 42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder_->log.clear();
        load(c.url);
        ASSERT_EQ(recorder_->log.size(), 3u);
        EXPECT_EQ(recorder_->log[2].rfind("finish:", 0), 0u) << recorder_->lastError;
        EXPECT_TRUE(dispatch::runMainUntil([&] { return evaluate("document.title") == c.title; }, 20))
            << evaluate("document.title");
    }
    EXPECT_EQ(bridgeAnswer.requests, (std::vector<std::string>{"KMPMWebSIMInfo_RT"}));
}
#endif

TEST_F(WebPageTest, TheTokenTravelsOnlyOverTheSocket)
{
    const std::string url = shared_->trusted->url(std::string("/page?token=") + kToken);
    view_->loadRequest(net::HttpRequest::get(url));
    std::set<pid_t> seen;
    std::vector<std::string> leaks;
    // While the page loads and after, no process of the helper's tree shows the token.
    auto look = [&] {
        for (pid_t pid : processTree(view_->pageHelperPid())) {
            seen.insert(pid);
            for (const char* what : {"cmdline", "environ"}) {
                if (readFile("/proc/" + std::to_string(pid) + "/" + what).find(kToken) != std::string::npos)
                    leaks.push_back(std::to_string(pid) + " " + what);
            }
        }
    };
    while (view_->isLoading()) {
        look();
        dispatch::runMainFor(0.05);
    }
    look();
    ASSERT_EQ(recorder_->log.back(), "finish:Kovalt page");
    ASSERT_FALSE(shared_->trusted->targets().empty());
    EXPECT_NE(shared_->trusted->targets().back().find(kToken), std::string::npos);  // the page got it
    EXPECT_GE(seen.size(), 3u);  // the helper and WebKit's processes
    EXPECT_EQ(leaks, std::vector<std::string>{});
    for (const fs::path& entry : kvtest::entriesUnder(shared_->home.path())) {
        std::error_code ec;
        if (fs::is_regular_file(entry, ec)) {
            EXPECT_EQ(readFile(entry).find(kToken), std::string::npos) << entry;
        }
    }
    EXPECT_FALSE(fs::exists(shared_->browserRecord));
}

TEST_F(WebPageTest, ThePageLiesOverTheViewFollowsItAndHidesWithIt)
{
    auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1024, 768});
    window->makeKeyAndVisible();
    view_->setFrame({100, 50, 400, 300});
    window->addSubview(view_);
    load(shared_->trusted->url("/page"));
    const pid_t pid = view_->pageHelperPid();
    auto placedAt = [&](Geometry want) {
        std::optional<Geometry> got;
        for (int i = 0; i < 100 && got != want; ++i) {
            dispatch::runMainFor(0.05);
            got = visibleWindowOf(pid);
        }
        EXPECT_TRUE(got == want) << (got ? std::to_string(got->x) + "," + std::to_string(got->y) + " " +
                                               std::to_string(got->width) + "x" + std::to_string(got->height)
                                         : std::string("not shown"));
    };
    placedAt({100, 50, 400, 300});
    // The view moves in its window; the client's window moves on the screen (at twice the scale).
    view_->setFrame({120, 60, 300, 200});
    placedAt({120, 60, 300, 200});
    const ui::PageHost host{0, {30, 40}, 2};
    ui::WebView::setPageHost(&host);
    placedAt({270, 160, 600, 400});
    ui::WebView::setPageHost(nullptr);
    placedAt({120, 60, 300, 200});

    // A picture of the page shown.
    const fs::path png = shared_->home / "page.png";
    std::optional<std::string> error;
    view_->snapshotToFile(png.string(), [&](const std::string& e) { error = e; });
    ASSERT_TRUE(dispatch::runMainUntil([&] { return error.has_value(); }, 30));
    EXPECT_EQ(*error, "");
    EXPECT_EQ(readFile(png).substr(1, 3), "PNG");

    // Out of its window, the page's window goes.
    view_->removeFromSuperview();
    bool hidden = false;
    for (int i = 0; i < 100 && !hidden; ++i) {
        dispatch::runMainFor(0.05);
        hidden = !visibleWindowOf(pid);
    }
    EXPECT_TRUE(hidden);
}

TEST_F(WebPageTest, HelpersEndWithTheirViewAndAreReplacedWhenKilled)
{
    PageServer& site = *shared_->trusted;
    load(site.url("/page"));
    const pid_t first = view_->pageHelperPid();
    ASSERT_GT(first, 0);
    // Killed in the middle of a load: the load fails clearly, the next load has a new helper.
    recorder_->log.clear();
    settle([&] {
        view_->loadRequest(net::HttpRequest::get(site.url("/slow")));
        dispatch::runMainFor(0.3);
        ::kill(first, SIGKILL);
    });
    EXPECT_EQ(recorder_->log, (std::vector<std::string>{"should:5", "start", failed(ui::WebError::kUnknown)}));
    EXPECT_EQ(recorder_->lastError, "the page helper ended");
    load(site.url("/other"));
    const pid_t second = view_->pageHelperPid();
    EXPECT_NE(second, first);
    EXPECT_EQ(recorder_->log.back(), "finish:Other page");

    // The view goes: its socket closes and the helper ends.
    view_.reset();
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ended = !processAlive(second);
    }
    EXPECT_TRUE(ended);
}

// Every path under `root`, relative to it; links are listed, not followed.
std::set<std::string> namesUnder(const fs::path& root)
{
    std::set<std::string> names;
    for (const fs::path& entry : kvtest::entriesUnder(root)) names.insert(entry.lexically_relative(root).string());
    return names;
}

// WebKit leaves a folder behind for every page process it starts in its sandbox (in the runtime
// folder, else under ~/.cache: .flatpak/webkit-<pid>-<n> with bwrapinfo.json). Pages opened and
// closed one after another, in a helper of their own each (the last one killed, as a crash
// would end it), leave nothing of theirs in the user's folders once their helpers have ended:
// nothing is added to the runtime folder, nothing of WebKit's sandbox folders is anywhere under HOME,
// and closing one more page adds nothing outside the runtime folder.
TEST_F(WebPageTest, PagesOpenedAndClosedLeaveNothingInTheUsersFolders)
{
    const fs::path home = shared_->home.path();
    const fs::path runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::set<std::string> runtimeBefore = namesUnder(runtime);
    auto sandboxLeftovers = [&] {
        std::vector<std::string> found;
        for (const std::string& entry : namesUnder(home)) {
            if (entry.find(".flatpak") != std::string::npos || entry.find("webkit-") != std::string::npos ||
                entry.find("bwrapinfo") != std::string::npos || entry.find("kovalt-webpage-") != std::string::npos)
                found.push_back(entry);
        }
        return found;
    };
    std::vector<std::size_t> counts;
    constexpr int kPages = 3;
    for (int page = 0; page < kPages; ++page) {
        SCOPED_TRACE(page);
        auto view = std::make_shared<ui::WebView>(gfx::Rect{0, 0, 400, 300});
        auto recorder = std::make_shared<Recorder>();
        view->setDelegate(recorder);
        view->loadRequest(net::HttpRequest::get(shared_->trusted->url("/page")));
        ASSERT_TRUE(dispatch::runMainUntil([&] { return !view->isLoading(); }, 60));
        ASSERT_EQ(recorder->log.back(), "finish:Kovalt page") << recorder->lastError;
        const pid_t pid = view->pageHelperPid();
        ASSERT_GT(pid, 0);
        // While the page shows, its helper's folder holds what WebKit made for it.
        EXPECT_NE(namesUnder(runtime), runtimeBefore);
        if (page == kPages - 1) ::kill(pid, SIGKILL);
        view.reset();
        // Ended, and (killed) reaped by the client, which then removes what it left. (Nothing on
        // the main queue says so: looked at every 50 ms.)
        // Nothing is added; what an ended helper of an earlier test left may be swept meanwhile.
        auto added = [&] {
            std::vector<std::string> left;
            for (const std::string& entry : namesUnder(runtime))
                if (runtimeBefore.count(entry) == 0) left.push_back(entry);
            return left;
        };
        bool clean = false;
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             !clean && std::chrono::steady_clock::now() < deadline;) {
            dispatch::runMainFor(0.05);
            clean = !processAlive(pid) && added().empty();
        }
        ASSERT_TRUE(clean) << "left in the runtime folder: " << ::testing::PrintToString(added());
        // The runtime folder (under HOME here) is looked at above: what the sweep removes there
        // meanwhile (an earlier test's leftovers) does not count.
        const std::string runtimeName = runtime.lexically_relative(home).string();
        const std::set<std::string> names = namesUnder(home);
        counts.push_back(static_cast<std::size_t>(std::count_if(names.begin(), names.end(), [&](const std::string& n) {
            return n != runtimeName && !n.starts_with(runtimeName + "/");
        })));
    }
    EXPECT_EQ(sandboxLeftovers(), std::vector<std::string>{});
    // Closing a page adds nothing under HOME (caches WebKit shares between pages come once).
    EXPECT_EQ(counts.front(), counts.back());
}

// WebKit runs a page's process under bubblewrap when the helper asks it to, unless it believes
// it runs inside Flatpak (a file /.flatpak-info at the root, which some containers carry): it
// then leaves the sandbox to Flatpak. So that the sandbox is seen wherever bubblewrap works, the
// helper runs here in a view of the root without that file (made with bubblewrap itself). When
// bubblewrap cannot start, the load fails as "sandbox unavailable".
TEST_F(WebPageTest, PagesRunUnderTheProcessSandboxOrFailSayingSo)
{
    if (run({"bwrap", "--dev-bind", "/", "/", "echo", "works"}) != "works\n")
        GTEST_SKIP() << "bubblewrap cannot run here";
    // A bubblewrap that cannot start anything, for the second case.
    const fs::path broken = shared_->home / "broken-bwrap";
    std::ofstream(broken) << "#!/bin/sh\nexit 1\n";
    ::chmod(broken.c_str(), 0755);
    auto wrapper = [&](const std::string& name, const std::string& extra) {
        const fs::path path = shared_->home / name;
        // (WebKit ends the helper with a fatal error when bubblewrap cannot start: no core file.)
        std::ofstream(path) << "#!/bin/bash\n"
                               "ulimit -c 0\n"
                               "args=()\n"
                               "for e in /*; do\n"
                               "  case \"$e\" in /proc|/dev) continue;; esac\n"
                               "  if [ -L \"$e\" ]; then args+=(--symlink \"$(readlink \"$e\")\" \"$e\");\n"
                               "  else args+=(--dev-bind \"$e\" \"$e\"); fi\n"
                               "done\n"
                               "exec bwrap \"${args[@]}\" --dev-bind /dev /dev --dev-bind /proc /proc " +
                                   extra + " --die-with-parent '" KV_WEBPAGE_PROGRAM "' \"$@\"\n";
        ::chmod(path.c_str(), 0755);
        return path.string();
    };
    struct Case {
        const char* name;
        std::string program;
        std::vector<std::string> log;
        bool underBwrap;
    };
    const Case cases[] = {
        {"bubblewrap works", wrapper("sandboxed-helper", ""), {"should:5", "start", "finish:Kovalt page"}, true},
        {"bubblewrap cannot start",
         wrapper("unsandboxable-helper", "--ro-bind '" + broken.string() + "' /usr/bin/bwrap"),
         {"should:5", "start", failed(ui::WebError::kUnknown)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::PageHelper::setProgramPath(c.program);
        auto view = std::make_shared<ui::WebView>(gfx::Rect{0, 0, 400, 300});
        auto recorder = std::make_shared<Recorder>();
        view->setDelegate(recorder);
        view->loadRequest(net::HttpRequest::get(shared_->trusted->url("/page")));
        // The page's process, and the program that started it, while the page is shown.
        std::string parent;
        ASSERT_TRUE(dispatch::runMainUntil(
            [&] {
                for (pid_t pid : processTree(view->pageHelperPid())) {
                    if (commandOf(pid) != "WebKitWebProces\n") continue;
                    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
                    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
                    char state = 0;
                    pid_t ppid = 0;
                    rest >> state >> ppid;
                    parent = commandOf(ppid);
                }
                return !view->isLoading();
            },
            60));
        EXPECT_EQ(recorder->log, c.log) << recorder->lastError;
        if (c.underBwrap) {
            EXPECT_EQ(parent, "bwrap\n");
        } else {
            EXPECT_NE(recorder->lastError.find("sandbox could not start"), std::string::npos) << recorder->lastError;
        }
    }
}

TEST_F(WebPageTest, AHelperEndsWithTheProcessThatStartedIt)
{
    const std::string url = shared_->trusted->url("/slow");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A forked copy of a threaded program may hang on a lock another thread held at the
        // fork: it must not outlive the test holding the test's output open.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::alarm(150);
        // A client with a web view in the middle of a load, killed from outside.
        auto view = std::make_shared<ui::WebView>(gfx::Rect{0, 0, 200, 100});
        view->loadRequest(net::HttpRequest::get(url));
        dispatch::runMainFor(120);
        ::_exit(0);
    }
    pid_t helper = -1;
    for (int i = 0; i < 400 && helper < 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (pid_t pid : processTree(child)) {
            if (pid != child && commandOf(pid) == "kovalt-webpage\n") helper = pid;
        }
    }
    ASSERT_GT(helper, 0);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (processAlive(helper) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(processAlive(helper));
    // It took its runtime folder with it: no client is left to remove it.
    for (const std::string& entry : namesUnder(std::getenv("XDG_RUNTIME_DIR")))
        EXPECT_FALSE(entry.starts_with("kovalt-webpage-" + std::to_string(helper) + "-")) << entry;
}

// A helper spoken to directly: what is not a message is answered with an error and skipped; a
// length over the limit ends it. No page is loaded, so WebKit's processes never start.
TEST_F(WebPageTest, TheHelperAnswersBadRequestsAndEndsOnAnOversizedOne)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    char* argv[] = {const_cast<char*>("kovalt-webpage"), const_cast<char*>("3"), const_cast<char*>("0"), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, KV_WEBPAGE_PROGRAM, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    auto write = [&](const std::string& bytes) { ASSERT_EQ(::send(fds[0], bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); };
    auto frame = [](const std::string& payload) {
        const auto n = static_cast<std::uint32_t>(payload.size());
        return std::string{static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xFF),
                           static_cast<char>((n >> 8) & 0xFF), static_cast<char>(n & 0xFF)} + payload;
    };
    ui::PageFrameReader reader;
    auto next = [&]() -> std::string {
        std::string payload;
        char buffer[4096];
        while (reader.next(payload) != ui::PageFrameReader::Next::Frame) {
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) return "end";
            reader.append(std::string_view(buffer, n));
        }
        return payload;
    };
    struct Case {
        std::string bytes;
        std::string answer;
    };
    const Case cases[] = {
        {frame("{not json"), R"({"op":"error","text":"a message that could not be read: not JSON"})"},
        {frame(R"({"op":"teleport"})"), R"({"op":"error","text":"\"teleport\" before trust"})"},
        {frame(R"({"op":"load","seq":1,"url":"https://127.0.0.1:1/"})"), R"({"op":"error","text":"\"load\" before trust"})"},
        {frame(R"([1])"), R"({"op":"error","text":"a message that could not be read: not a JSON object"})"},
        {std::string("\x00\x40\x00\x01", 4), "end"},
    };
    for (const Case& c : cases) {
        write(c.bytes);
        EXPECT_EQ(next(), c.answer);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    ::close(fds[0]);
}

TEST_F(WebPageTest, WithoutADisplayAWebViewIsTheModel)
{
    const std::string display = std::getenv("DISPLAY");
    ::unsetenv("DISPLAY");
    load(shared_->trusted->url("/page"));
    ::setenv("DISPLAY", display.c_str(), 1);
    EXPECT_EQ(recorder_->log, (std::vector<std::string>{"should:5", "start", "finish:Kovalt page"}));
    EXPECT_EQ(view_->pageHelperPid(), -1);
}

std::string hexColor(std::uint32_t rgb)
{
    char text[16];
    std::snprintf(text, sizeof text, "#%06x", rgb);
    return text;
}

// Starts this test program again as a client process for the test whose filter is given (its SDL
// window and the X libraries keep allocations until exit, which this process's leak check must
// not see; a fork of this threaded process could inherit a lock held by another thread), with the
// variables given and the file `result` named by `resultVariable` (removed first). Returns the
// client's process, or -1.
pid_t startClientProcess(const char* filter, const std::vector<std::pair<std::string, std::string>>& variables,
                         const char* resultVariable, const fs::path& result)
{
    fs::remove(result);
    ::setenv(resultVariable, result.c_str(), 1);
    for (const auto& [name, value] : variables) ::setenv(name.c_str(), value.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    const std::string filterArgument = std::string("--gtest_filter=") + filter;
    char* argv[] = {const_cast<char*>("kv_webpage_tests"), const_cast<char*>(filterArgument.c_str()), nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, environ);
    ::unsetenv(resultVariable);
    for (const auto& [name, value] : variables) ::unsetenv(name.c_str());
    ::unsetenv("SDL_VIDEODRIVER");
    return spawned == 0 ? child : -1;
}

// Waits up to `seconds` for a client process to end (killed then); its exit status, or nothing.
std::optional<int> waitClientProcess(pid_t child, int seconds)
{
    int status = 0;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
         std::chrono::steady_clock::now() < deadline;) {
        if (::waitpid(child, &status, WNOHANG) == child) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return std::nullopt;
}

// Runs a client process (startClientProcess) to its end and returns what it wrote to `result`.
std::string runClientProcess(const char* filter, const std::vector<std::pair<std::string, std::string>>& variables,
                             const char* resultVariable, const fs::path& result, int seconds)
{
    const pid_t child = startClientProcess(filter, variables, resultVariable, result);
    if (child < 0) return "the client process did not start";
    if (!waitClientProcess(child, seconds)) return "the client process did not finish";
    return readFile(result);
}

// A desktop window of a client test and what the screen shows at its points.
struct DesktopProbe {
    std::string display;
    std::unique_ptr<ui::DesktopWindow> desktop;
    // The screen's pixel at a point of the window (0xFF000000 when it cannot be read).
    std::uint32_t pixel(gfx::Point at) const
    {
        return kvtest::screenPixel(display, desktop->screenX() + static_cast<int>(at.x),
                                   desktop->screenY() + static_cast<int>(at.y))
            .value_or(0xFF000000u);
    }
    // Pumps the window until `done` holds (true) or `seconds` pass or the window closes (false).
    bool pumpUntil(const std::function<bool()>& done, int seconds) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!desktop->pumpOnce()) return false;
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

// The environment that starts the client of the cover test (PageCoverClient) and tells it what
// to load and where to write its answer.
constexpr const char* kCoverResultVariable = "KV_PAGE_COVER_RESULT";
constexpr const char* kCoverPageVariable = "KV_PAGE_COVER_PAGE";
constexpr const char* kCoverFailingVariable = "KV_PAGE_COVER_FAILING";
constexpr const char* kCoverCaVariable = "KV_PAGE_COVER_CA";

// The client's side of the cover test, in a process of its own with a desktop window (SDL):
// returns "ok", "skip: <why>" or the fault.
std::string coverClient(const std::string& display, const std::string& pageUrl, const std::string& failingUrl)
{
    constexpr std::uint32_t kPage = 0x3366cc, kClientView = 0xffffff, kRed = 0xff0000, kYellow = 0xffff00;
    std::string error;
    DesktopProbe probe{display, ui::DesktopWindow::open(&error, "Kovalt page cover test")};
    if (!probe.desktop) return "skip: " + error;
    const int ox = probe.desktop->screenX(), oy = probe.desktop->screenY();
    auto pixel = [&](gfx::Point at) { return probe.pixel(at); };
    auto pumpUntil = [&](const std::function<bool()>& done, int seconds) { return probe.pumpUntil(done, seconds); };
    auto window = std::make_shared<ui::Window>();
    window->setBackgroundColor(gfx::Color::rgb(0, 0.5, 0));
    auto view = std::make_shared<ui::WebView>(gfx::Rect{100, 100, 600, 400});
    window->addSubview(view);
    auto container = std::make_shared<ui::View>(gfx::Rect{0, 0, 1024, 768});
    window->addSubview(container);
    auto button = std::make_shared<ui::Button>(gfx::Rect{150, 150, 60, 60});
    button->setBackgroundColor(gfx::Color::redColor());
    int taps = 0;
    button->addTarget(ui::ControlEventTouchUpInside, [&taps](ui::Control&, const ui::Event*) { ++taps; });
    container->addSubview(button);
    auto hidden = std::make_shared<ui::View>(gfx::Rect{400, 300, 50, 50});
    hidden->setBackgroundColor(gfx::Color::redColor());
    hidden->setHidden(true);
    container->addSubview(hidden);
    window->makeKeyAndVisible();
    auto floating = std::make_shared<ui::Window>(gfx::Rect{600, 420, 49, 49});
    floating->setWindowLevel(ui::WindowLevelStatusBar);
    floating->setBackgroundColor(gfx::Color::rgb(1, 1, 0));
    floating->setHidden(false);

    const gfx::Point inPage{400, 250}, onButton{180, 180}, onFloating{624, 444}, underHidden{425, 325};
    view->loadRequest(net::HttpRequest::get(pageUrl));
    std::set<std::uint32_t> beforePaint;
    if (!pumpUntil(
            [&] {
                if (!view->isPageVisible()) beforePaint.insert(pixel(inPage));
                return view->isPageVisible() && !view->isLoading();
            },
            60))
        return "the page did not show";
    for (const std::uint32_t seen : beforePaint) {
        if (seen != kClientView && seen != kPage) return "before the page painted its place showed " + hexColor(seen);
    }
    const struct {
        const char* what;
        gfx::Point at;
        std::uint32_t colour;
    } looks[] = {{"the page", inPage, kPage},
                 {"the client's button", onButton, kRed},
                 {"the window above", onFloating, kYellow},
                 {"the page under a hidden view", underHidden, kPage}};
    for (const auto& look : looks) {
        if (!pumpUntil([&] { return pixel(look.at) == look.colour; }, 10))
            return std::string(look.what) + " shows " + hexColor(pixel(look.at)) + ", not " + hexColor(look.colour);
    }

    // The button moves: the hole follows it.
    button->setFrame({300, 200, 60, 60});
    const gfx::Point moved{330, 230};
    if (!pumpUntil([&] { return pixel(moved) == kRed && pixel(onButton) == kPage; }, 10))
        return "after the move the button's place shows " + hexColor(pixel(moved)) + " and its old place " +
               hexColor(pixel(onButton));
    // A click on the button reaches the client; a click on the page reaches the page.
    run({"xdotool", "mousemove", "--sync", std::to_string(ox + 330), std::to_string(oy + 230), "click", "1"});
    if (!pumpUntil([&] { return taps == 1; }, 10)) return "the click on the button did not reach it";
    std::optional<ui::ScriptResult> installed;
    view->evaluateJavaScript("document.addEventListener('click', () => { document.title = 'clicked'; }); 'ready'",
                             [&](const ui::ScriptResult& r) { installed = r; });
    if (!pumpUntil([&] { return installed.has_value(); }, 20) || installed->value != "ready")
        return "the page's click handler was not installed";
    run({"xdotool", "mousemove", "--sync", std::to_string(ox + 400), std::to_string(oy + 250), "click", "1"});
    std::optional<ui::ScriptResult> title;
    const bool clicked = pumpUntil(
        [&] {
            if (title && title->value == "clicked") return true;
            if (!title || title->ok) {
                title.reset();
                view->evaluateJavaScript("document.title", [&](const ui::ScriptResult& r) { title = r; });
            }
            return false;
        },
        20);
    if (!clicked) return "the click on the page did not reach the page";
    if (taps != 1) return "the click on the page reached the client's button";

    // A failed load: the page goes out of sight, the client's view shows.
    view->loadRequest(net::HttpRequest::get(failingUrl));
    if (!pumpUntil([&] { return !view->isLoading() && !view->isPageVisible(); }, 60))
        return "the failed load left the page in sight";
    if (!pumpUntil([&] { return pixel(inPage) == kClientView; }, 10))
        return "after the failed load the page's place shows " + hexColor(pixel(inPage));
    return "ok";
}

// The page's window as the user sees it, read back from the screen while the client runs in its
// desktop window: out of sight until the page has painted (the client's web view shows there
// meanwhile, never a black or grey box), then the page everywhere except where the client's views
// drawn above the web view lie (a button later in its window, inside a container that draws
// nothing, and a window of a higher level): those stay in sight, follow as they move and take
// the clicks there, while a click on the page reaches the page; a failed load takes the page out
// of sight again. The client is this test program started again (PageCoverClient): SDL and the
// X libraries keep allocations until exit, which this process's leak check must not see, and a
// fork of this threaded process could inherit a lock held by another thread.
TEST_F(WebPageTest, TheClientsViewsAboveThePageStayInSightAndTakeTheirClicks)
{
    const std::string result = runClientProcess(
        "PageCoverClient.*",
        {{kCoverPageVariable, shared_->trusted->url("/page")},
         {kCoverFailingVariable, "https://127.0.0.1:" + std::to_string(closedPort()) + "/page"},
         {kCoverCaVariable, shared_->certs.caFile().string()}},
        kCoverResultVariable, shared_->home / "cover-result", 240);
    if (result.starts_with("skip: ")) GTEST_SKIP() << result.substr(6);
    EXPECT_EQ(result, "ok");
}

// The client of the cover test above; skips unless that test started it.
TEST(PageCoverClient, RunsWhenTheCoverTestStartsIt)
{
    const char* answer = std::getenv(kCoverResultVariable);
    if (!answer) GTEST_SKIP() << "run by WebPageTest.TheClientsViewsAboveThePageStayInSightAndTakeTheirClicks";
    ui::Application::shared().reset();
    ui::PageHelper::setProgramPath(KV_WEBPAGE_PROGRAM);
    net::HttpClient::shared().setDefaultCaFile(std::getenv(kCoverCaVariable));
    const char* display = std::getenv("DISPLAY");
    const std::string result = coverClient(display ? display : "", std::getenv(kCoverPageVariable),
                                           std::getenv(kCoverFailingVariable));
    std::ofstream(answer) << result;
    ::_exit(0);  // no exit handlers: SDL's and the X libraries' allocations are not this test's
}

// The page places test (below) and its client.
constexpr const char* kPlacesResultVariable = "KV_PAGE_PLACES_RESULT";
constexpr const char* kPlacesPageVariable = "KV_PAGE_PLACES_PAGE";
constexpr const char* kPlacesCaVariable = "KV_PAGE_PLACES_CA";
// How many sessions the client runs (a few by default; more for a longer run by hand).
constexpr const char* kPlacesSessionsVariable = "KV_PAGE_PLACES_SESSIONS";
constexpr int kPlacesSessions = 3;

// The channel page's spinner turns until the page shows, as on the channel page.
class SpinnerUntilShown : public ui::WebViewDelegate {
public:
    explicit SpinnerUntilShown(std::shared_ptr<ui::ActivityIndicatorView> spinner) : spinner_(std::move(spinner)) {}
    void webViewDidShowPage(ui::WebView&) override { spinner_->stopAnimating(); }

private:
    std::shared_ptr<ui::ActivityIndicatorView> spinner_;
};

// One fresh session of the client in a desktop window of its own, laid out as the channel page
// with the quick-action button: a web view in the channel page's frame with the spinner turning
// at its middle until the page shows, and a window at the status-bar level holding the button
// and, once it fans out, its two items outside the window's bounds, where the real button puts
// them (views standing for the application's button and items, at their places and level).
// The screen is read back at the spinner's, the button's and the items' places from the tap
// until the page shows and after, the fan opening and closing included: none of them may ever show
// black, and each shows its own colour once settled (the page's, where the items were, once the
// fan has closed). Returns "" or the fault.
std::string placesSession(const std::string& display, const std::string& pageUrl)
{
    constexpr std::uint32_t kPage = 0x3366cc, kButton = 0xff0000, kRoomItem = 0xffff00, kBroadcastItem = 0x00ffff,
                            kWebView = 0xffffff;
    std::string error;
    DesktopProbe probe{display, ui::DesktopWindow::open(&error, "Kovalt page places test")};
    if (!probe.desktop) return "skip: " + error;
    auto& desktop = probe.desktop;
    auto pixel = [&](gfx::Point at) { return probe.pixel(at); };
    std::string fault;
    // Every place looked at so far, and what it showed, while the screen settles: black is a
    // fault at any time.
    auto look = [&](const char* stage, const std::vector<std::pair<const char*, gfx::Point>>& places) {
        for (const auto& [what, at] : places) {
            const std::uint32_t seen = pixel(at);
            if (fault.empty() && (seen == 0x000000 || seen == 0xFF000000u))
                fault = std::string(stage) + ": the " + what + "'s place showed " + hexColor(seen);
        }
    };
    auto pumpUntil = [&](const std::function<bool()>& done, int seconds) { return probe.pumpUntil(done, seconds); };

    // The channel page.
    auto window = std::make_shared<ui::Window>();
    window->setBackgroundColor(gfx::Color::rgb(0.235, 0.235, 0.235));
    const gfx::Rect pageFrame{71, 20, 953, 748};
    auto view = std::make_shared<ui::WebView>(pageFrame);
    window->addSubview(view);
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    spinner->setCenter({pageFrame.midX(), pageFrame.midY()});
    window->addSubview(spinner);
    auto delegate = std::make_shared<SpinnerUntilShown>(spinner);
    view->setDelegate(delegate);
    window->makeKeyAndVisible();
    // The quick-action button: its window above every screen, its items fanned out 53 points to
    // its left and above it.
    const gfx::Rect buttonFrame{310, 700, 49, 49};
    auto buttonWindow = std::make_shared<ui::Window>(buttonFrame);
    buttonWindow->setWindowLevel(ui::WindowLevelStatusBar);
    auto button = std::make_shared<ui::Button>(gfx::Rect{0, 0, 49, 49});
    button->setBackgroundColor(gfx::Color::redColor());
    buttonWindow->addSubview(button);
    auto roomItem = std::make_shared<ui::View>(gfx::Rect{0, 0, 49, 49});
    roomItem->setBackgroundColor(gfx::Color::rgb(1, 1, 0));
    auto broadcastItem = std::make_shared<ui::View>(gfx::Rect{0, 0, 49, 49});
    broadcastItem->setBackgroundColor(gfx::Color::rgb(0, 1, 1));
    for (const auto& item : {roomItem, broadcastItem}) {
        item->setHidden(true);
        buttonWindow->addSubview(item);
    }
    buttonWindow->setHidden(false);

    const gfx::Point spinnerAt{pageFrame.midX(), pageFrame.midY()}, buttonAt{buttonFrame.midX(), buttonFrame.midY()};
    const gfx::Point roomAt{buttonAt.x - 53, buttonAt.y}, broadcastAt{buttonAt.x, buttonAt.y - 53};
    // Around the spinner's middle (its spokes and the gaps between them).
    const std::vector<std::pair<const char*, gfx::Point>> untilShown = {
        {"spinner", spinnerAt}, {"spinner", {spinnerAt.x + 8, spinnerAt.y}}, {"spinner", {spinnerAt.x, spinnerAt.y - 8}},
        {"button", buttonAt}, {"page", {pageFrame.origin.x + 100, pageFrame.origin.y + 100}}};

    // The tap: the page loads; its helper's window is in place well before the page paints.
    spinner->startAnimating();
    view->loadRequest(net::HttpRequest::get(pageUrl));
    const bool shown = pumpUntil(
        [&] {
            look("until the page showed", untilShown);
            return view->isPageVisible() && !view->isLoading();
        },
        90);
    if (!fault.empty()) return fault;
    if (!shown) return "the page did not show";
    if (spinner->isAnimating()) return "the spinner still turns over the shown page";
    // Each place shows its colour within a while (black, as ever, a fault on the way): "" or the fault.
    struct Place {
        const char* what;
        gfx::Point at;
        std::uint32_t colour;
    };
    auto settle = [&](const char* stage, const std::vector<Place>& places) -> std::string {
        for (const Place& place : places) {
            if (!pumpUntil(
                    [&] {
                        look(stage, {{place.what, place.at}});
                        return pixel(place.at) == place.colour;
                    },
                    20))
                return fault.empty() ? std::string(stage) + ": the " + place.what + "'s place shows " +
                                           hexColor(pixel(place.at)) + ", not " + hexColor(place.colour)
                                     : fault;
        }
        return fault;
    };
    // Shown: the page where the spinner was, the button above it.
    if (auto failed = settle("after the page showed", {{"spinner", spinnerAt, kPage}, {"button", buttonAt, kButton}});
        !failed.empty())
        return failed;

    // The fan opens: the items slide out from under the button to their places, a frame at a time
    // (few frames, as on a loaded machine: each frame draws an item where the page's window still
    // lies, and only the next placement of that window opens the place). Closing, they slide back
    // under the button and are hidden there.
    auto fan = [&](bool open) {
        if (open) {
            for (const auto& item : {roomItem, broadcastItem}) item->setHidden(false);
        }
        constexpr int kSteps = 2;
        for (int step = 1; step <= kSteps; ++step) {
            const double t = open ? static_cast<double>(step) / kSteps : 1 - static_cast<double>(step) / kSteps;
            roomItem->setFrame({-53 * t, 0, 49, 49});
            broadcastItem->setFrame({0, -53 * t, 49, 49});
            ui::Renderer::setNeedsFrame();
            desktop->pumpOnce();
            look(open ? "while the fan opened" : "while the fan closed", {{"button", buttonAt}});
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        if (!open) {
            for (const auto& item : {roomItem, broadcastItem}) item->setHidden(true);
        }
    };
    const std::vector<Place> fanned = {{"room item", roomAt, kRoomItem},
                                       {"broadcast item", broadcastAt, kBroadcastItem},
                                       {"button", buttonAt, kButton}};
    fan(true);
    if (auto failed = settle("after the fan opened", fanned); !failed.empty()) return failed;
    // And it stays so a little while (the helper's window placed again after every frame).
    pumpUntil(
        [&] {
            look("with the fan open", {{"room item", roomAt}, {"broadcast item", broadcastAt}, {"button", buttonAt}});
            return false;
        },
        1);
    if (!fault.empty()) return fault;

    // The fan closes over the painted page: where the items were, the page shows again (its own
    // pixels, not its window's background where the holes closed), and stays so.
    fan(false);
    const std::vector<Place> closed = {
        {"room item", roomAt, kPage}, {"broadcast item", broadcastAt, kPage}, {"button", buttonAt, kButton}};
    if (auto failed = settle("after the fan closed", closed); !failed.empty()) return failed;
    std::string afterClosing;
    pumpUntil(
        [&] {
            for (const Place& place : closed) {
                look("with the fan closed", {{place.what, place.at}});
                if (afterClosing.empty() && pixel(place.at) != place.colour)
                    afterClosing = std::string("with the fan closed the ") + place.what + "'s place showed " +
                                   hexColor(pixel(place.at)) + ", not " + hexColor(place.colour);
            }
            return false;
        },
        1);
    if (!fault.empty()) return fault;
    if (!afterClosing.empty()) return afterClosing;

    // Open again, for what follows.
    fan(true);
    if (auto failed = settle("after the fan opened again", fanned); !failed.empty()) return failed;

    // The page goes out of sight while the client is busy (its main thread held for a while, as
    // when a first start builds its screens): the helper is told at once and no frame is drawn
    // meanwhile. The page's place shows what the client drew there last (its web view, drawn
    // while the page lay over it) straight away, and the button and its items stay: not the
    // page's last pixels until the client draws again.
    view->setHidden(true);
    const gfx::Point pageAt{pageFrame.origin.x + 100, pageFrame.origin.y + 100};
    const Place whileBusy[] = {{"page", pageAt, kWebView},
                     {"spinner", spinnerAt, kWebView},
                     {"room item", roomAt, kRoomItem},
                     {"button", buttonAt, kButton}};
    // The first place that does not show its colour (nothing when all do), black noted as a fault.
    const auto unsettled = [&]() -> const char* {
        for (const auto& place : whileBusy) {
            look("while the client was busy", {{place.what, place.at}});
            if (pixel(place.at) != place.colour) return place.what;
        }
        return nullptr;
    };
    const auto busyUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (unsettled() && fault.empty() && std::chrono::steady_clock::now() < busyUntil)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!fault.empty()) return fault;
    for (const auto& place : whileBusy) {
        if (pixel(place.at) != place.colour)
            return std::string("while the client was busy the ") + place.what + "'s place showed " +
                   hexColor(pixel(place.at)) + ", not " + hexColor(place.colour);
    }
    return "";
}

// The places of the client's views that lie over a page (the channel page's spinner, the
// quick-action button and its fanned-out items), read back from the screen in fresh sessions of
// the client, each with a desktop window and a page helper of its own, from the tap until the page
// shows and after, the fan opening and closing included: what the client draws there always
// reaches the screen, never a black box in the page's place or black squares in the holes the
// page's window leaves (as one session under Xvfb without a window manager once showed); once the
// fan has closed, the page shows again where its items were, not its window's grey background
// where the holes closed; and when the page goes
// out of sight while the client is busy, its place shows what the client drew there before the
// client draws again. A few sessions here; KV_PAGE_PLACES_SESSIONS runs more.
TEST_F(WebPageTest, TheClientsViewsOverAPageShowInFreshSessionsFromTheTapOn)
{
    const char* sessions = std::getenv(kPlacesSessionsVariable);
    const std::string result = runClientProcess(
        "PagePlacesClient.*",
        {{kPlacesPageVariable, shared_->trusted->url("/late")},
         {kPlacesCaVariable, shared_->certs.caFile().string()},
         {kPlacesSessionsVariable, sessions ? sessions : std::to_string(kPlacesSessions)}},
        kPlacesResultVariable, shared_->home / "places-result", 600);
    if (result.starts_with("skip: ")) GTEST_SKIP() << result.substr(6);
    EXPECT_EQ(result, "ok");
}

// The client of the places test above; skips unless that test started it.
TEST(PagePlacesClient, RunsWhenThePlacesTestStartsIt)
{
    const char* answer = std::getenv(kPlacesResultVariable);
    if (!answer) GTEST_SKIP() << "run by WebPageTest.TheClientsViewsOverAPageShowInFreshSessionsFromTheTapOn";
    ui::PageHelper::setProgramPath(KV_WEBPAGE_PROGRAM);
    net::HttpClient::shared().setDefaultCaFile(std::getenv(kPlacesCaVariable));
    const char* display = std::getenv("DISPLAY");
    const int sessions = std::max(1, std::atoi(std::getenv(kPlacesSessionsVariable)));
    std::string result = "ok";
    for (int session = 1; session <= sessions && result == "ok"; ++session) {
        ui::Application::shared().reset();
        const std::string fault = placesSession(display ? display : "", std::getenv(kPlacesPageVariable));
        if (fault.starts_with("skip: ")) result = fault;
        else if (!fault.empty()) result = "session " + std::to_string(session) + " of " + std::to_string(sessions) + ": " + fault;
    }
    std::ofstream(answer) << result;
    ::_exit(0);  // no exit handlers: SDL's and the X libraries' allocations are not this test's
}

// The quit test (below) and its client.
constexpr const char* kQuitReadyVariable = "KV_PAGE_QUIT_READY";
constexpr const char* kQuitPageVariable = "KV_PAGE_QUIT_PAGE";
constexpr const char* kQuitCaVariable = "KV_PAGE_QUIT_CA";
// How many times the client is quit (KV_PAGE_QUIT_TIMES runs more by hand).
constexpr const char* kQuitTimesVariable = "KV_PAGE_QUIT_TIMES";
constexpr int kQuitTimes = 12;

// The client of the quit test: a page shown in a web view of its desktop window. Once the page
// shows, it writes "<its window's X id> <its page helper's process>" to the ready file and runs
// until its window is closed; then the process ends at once, as the client's own does after its
// window closed (nothing torn down: the page's view and its helper still there).
TEST(PageQuitClient, RunsWhenTheQuitTestStartsIt)
{
    const char* ready = std::getenv(kQuitReadyVariable);
    if (!ready) GTEST_SKIP() << "run by WebPageTest.QuittingTheClientWithAPageOpenLeavesNoHelperFolder";
    auto tell = [&](const std::string& text) {
        const std::string part = std::string(ready) + ".part";
        std::ofstream(part) << text;
        fs::rename(part, ready);
    };
    ui::Application::shared().reset();
    ui::PageHelper::setProgramPath(KV_WEBPAGE_PROGRAM);
    net::HttpClient::shared().setDefaultCaFile(std::getenv(kQuitCaVariable));
    std::string error;
    const auto desktop = ui::DesktopWindow::open(&error, "Kovalt page quit test");
    if (!desktop) {
        tell("skip: " + error);
        std::_Exit(0);
    }
    auto window = std::make_shared<ui::Window>();
    auto view = std::make_shared<ui::WebView>(gfx::Rect{0, 20, 1024, 748});
    window->addSubview(view);
    window->makeKeyAndVisible();
    view->loadRequest(net::HttpRequest::get(std::getenv(kQuitPageVariable)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool shown = false;
    while (!shown && std::chrono::steady_clock::now() < deadline && desktop->pumpOnce()) {
        shown = view->isPageVisible() && !view->isLoading();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!shown) {
        tell("fault: the page did not show");
        std::_Exit(0);
    }
    tell(std::to_string(desktop->xWindowId()) + " " + std::to_string(view->pageHelperPid()));
    desktop->run(nullptr);
    std::_Exit(0);  // as the client ends: no exit handlers, nothing torn down
}

// The client is quit through its window (closed as a window manager's close button closes it)
// with a page open, many times in a row, each time a fresh client with a page helper of its own:
// once the helper and what it started have ended, nothing of the helper's runtime folder is left,
// whatever moment the helper ends in beside the client (WebKit leaves a folder for every page
// process in it, and the page processes write there as they start and end).
TEST_F(WebPageTest, QuittingTheClientWithAPageOpenLeavesNoHelperFolder)
{
    const fs::path runtime = std::getenv("XDG_RUNTIME_DIR");
    const fs::path ready = shared_->home / "quit-ready";
    const char* times = std::getenv(kQuitTimesVariable);
    const int quits = times ? std::max(1, std::atoi(times)) : kQuitTimes;
    for (int quit = 1; quit <= quits; ++quit) {
        SCOPED_TRACE("quit " + std::to_string(quit) + " of " + std::to_string(quits));
        const pid_t client = startClientProcess("PageQuitClient.*",
                                                {{kQuitPageVariable, shared_->trusted->url("/page")},
                                                 {kQuitCaVariable, shared_->certs.caFile().string()}},
                                                kQuitReadyVariable, ready);
        ASSERT_GT(client, 0);
        std::string said;
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
             said.empty() && std::chrono::steady_clock::now() < deadline;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            said = readFile(ready);
        }
        if (said.starts_with("skip: ")) {
            waitClientProcess(client, 30);
            GTEST_SKIP() << said.substr(6);
        }
        unsigned long xid = 0;
        pid_t helper = -1;
        std::istringstream(said) >> xid >> helper;
        if (xid == 0 || helper <= 0) {
            waitClientProcess(client, 1);
            FAIL() << "the client said: " << (said.empty() ? "nothing" : said);
        }
        // What the helper started (WebKit's processes, their sandbox) while the page shows.
        const std::vector<pid_t> tree = processTree(helper);
        ASSERT_TRUE(kvtest::askWindowToClose(shared_->display.display(), xid));
        const std::optional<int> status = waitClientProcess(client, 30);
        ASSERT_TRUE(status.has_value()) << "the client did not end when its window closed";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        bool ended = false;
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             !ended && std::chrono::steady_clock::now() < deadline;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ended = std::none_of(tree.begin(), tree.end(), processAlive);
        }
        ASSERT_TRUE(ended) << "the helper or a process it started outlived the client by 30 s";
        std::vector<std::string> left;
        for (const std::string& entry : namesUnder(runtime))
            if (entry.starts_with("kovalt-webpage-" + std::to_string(helper) + "-")) left.push_back(entry);
        EXPECT_EQ(left, std::vector<std::string>{});
    }
}

// A loopback HTTPS server of fixed answers (path: body and type) on the given address.
class AssetServer {
public:
    AssetServer(const std::string& host, const kvtest::CertificateFiles& files,
                std::map<std::string, std::pair<std::string, std::string>> answers)
        : server_(files.certificate.c_str(), files.key.c_str()), host_(host)
    {
        for (const auto& [path, answer] : answers) {
            server_.Get(path, [answer](const httplib::Request&, httplib::Response& res) {
                res.set_content(answer.first, answer.second);
            });
        }
        port_ = server_.bind_to_any_port(host);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~AssetServer()
    {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const { return "https://" + host_ + ":" + std::to_string(port_) + path; }

private:
    httplib::SSLServer server_;
    std::string host_;
    std::thread thread_;
    int port_ = 0;
};

// A page trusted through the client's CA file that takes a script and a picture from a second
// loopback host whose certificate the same CA issued: both load (the CA is trusted for every load
// of the page, not only its own address). A script from a server whose certificate another CA
// issued stays refused.
TEST_F(WebPageTest, APagesScriptsAndPicturesFromAnotherHostUnderTheClientsCaLoad)
{
    kvtest::TempDir dir;
    const kvtest::LocalAuthority authority = kvtest::ensureLocalAuthority(dir.path(), "Kovalt test two hosts",
                                                                          {"127.0.0.1", "127.0.0.2"});
    // A 2 x 1 PNG.
    const auto bitmap = gfx::Context::makeBitmap({2, 1}, 1, true);
    ASSERT_TRUE(bitmap);
    const auto pngBytes = bitmap->makeImage().pngData();
    const std::string png(pngBytes.begin(), pngBytes.end());
    AssetServer second("127.0.0.2", authority.server,
                       {{"/script.js", {"window.fromSecondHost = true;", "text/javascript"}},
                        {"/picture.png", {png, "image/png"}}});
    AssetServer stranger("127.0.0.1", shared_->certs.otherServer(),
                         {{"/script.js", {"window.fromStranger = true;", "text/javascript"}}});
    const std::string page = "<html><head><title>Two hosts</title><script src=\"" + second.url("/script.js") +
                             "\"></script><script src=\"" + stranger.url("/script.js") +
                             "\"></script></head><body><img id=\"picture\" src=\"" + second.url("/picture.png") +
                             "\"></body></html>";
    AssetServer first("127.0.0.1", authority.server, {{"/page", {page, "text/html"}}});
    net::HttpClient::shared().setDefaultCaFile(authority.caFile.string());

    load(first.url("/page"));
    EXPECT_EQ(recorder_->log, (std::vector<std::string>{"should:5", "start", "finish:Two hosts"}))
        << recorder_->lastError;
    EXPECT_EQ(evaluate("String(window.fromSecondHost) + ' ' + String(window.fromStranger) + ' ' + "
                       "document.getElementById('picture').naturalWidth"),
              "true undefined 2");
}

}  // namespace
