/*
 * Runs a web view against servers on the loopback address and checks the order of its delegate
 * calls, its history, its titles and its errors, then checks which addresses the application
 * agrees to open. A load is started on the test's thread, answered on the server's own thread and
 * finished while the test pumps the main loop. The recorder turns each delegate call into a
 * string, so a test can compare a whole sequence at once. The application, the HTTP client and the
 * PATH variable are shared by the process, so tests put them back in order when they end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/WebView.h"
#include "tests/support/Httplib.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestSupport.h"

namespace {

// A loopback HTTP(S) server for one test.
class PageServer {
public:
    // Takes over a server made by the caller, which lets a test pass one that speaks TLS or
    // already has routes of its own. The common routes are added to whichever server is given.
    explicit PageServer(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
        : server_(std::move(server))
    {
        // One request per connection, so that stopping does not wait for idle kept connections.
        server_->set_keep_alive_max_count(1);
        // The upper-case tag, the padding, the line break and the entity are there on purpose: the
        // tests expect the title trimmed, its white space joined to single spaces and the
        // ampersand decoded.
        server_->Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><head>\n<TITLE> Kovalt &amp; Co\n  news </TITLE></head><body>hi</body></html>",
                            "text/html");
        });
        server_->Get("/other", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<title>Other</title>", "text/html");
        });
        server_->Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<title>Not Found</title>", "text/html");
        });
        // Binding comes before the thread starts, so the port is known once the constructor
        // returns and url() can be used at once. The system picks a free port, which keeps servers
        // alive at the same time from clashing.
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
    }
    ~PageServer()
    {
        server_->stop();
        // stop() makes the listening call return. The join must follow before the members go,
        // since the thread uses the server and destroying a joinable std::thread ends the program.
        thread_.join();
    }
    // The scheme has to match the kind of server that was passed in; a TLS server needs "https"
    // here.
    std::string url(const std::string& path, const char* scheme = "http") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

// Records the delegate's calls.
class Recorder : public ui::WebViewDelegate {
public:
    // Logs before it decides, so a refused load still leaves its "should" entry. Any URL
    // containing "blocked" is refused.
    bool webViewshouldStartLoadWithRequestnavigationType(ui::WebView&, const net::HttpRequest& r,
                                                         ui::WebViewNavigationType type) override
    {
        // The navigation type is logged as its number. In the tests below a plain request shows as
        // 5, going back as 2 and reloading as 3.
        log.push_back("should:" + std::to_string(static_cast<int>(type)));
        return r.url.find("blocked") == std::string::npos;
    }
    void webViewDidStartLoad(ui::WebView&) override { log.push_back("start"); }
    void webViewDidFinishLoad(ui::WebView& v) override
    {
        // The title is asked for inside the callback, which shows that the new page is already in
        // place when the view reports the finish.
        log.push_back("finish:" + v.stringByEvaluatingJavaScriptFromString("document.title"));
    }
    void webViewdidFailLoadWithError(ui::WebView&, const ui::WebError& e) override
    {
        log.push_back("fail:" + std::to_string(e.code));
    }
    std::vector<std::string> log;
};

class WebViewTest : public ::testing::Test {
protected:
    WebViewTest() { ui::Application::shared().reset(); }
    ~WebViewTest() override
    {
        ui::Application::shared().reset();
        // The client outlives the test, so a certificate file set by one test would otherwise
        // still apply in the next.
        net::HttpClient::shared().setDefaultCaFile({});
    }

    // Loads `url` and pumps the main loop until the load has ended.
    void load(const std::string& url)
    {
        view_->loadRequest(net::HttpRequest::get(url));
        // The condition works because isLoading() is already true when loadRequest returns. A
        // failed assertion here leaves this helper, not the test that called it.
        ASSERT_TRUE(dispatch::runMainUntil([&] { return !view_->isLoading(); }, 20));
    }
    // Does the same wait for navigation that does not go through loadRequest, such as going back
    // or reloading.
    void settle(const std::function<void()>& action)
    {
        action();
        ASSERT_TRUE(dispatch::runMainUntil([&] { return !view_->isLoading(); }, 20));
    }

    std::shared_ptr<ui::WebView> view_ = std::make_shared<ui::WebView>(gfx::Rect{0, 0, 800, 600});
    // Not attached by the fixture: each test calls setDelegate before its first load, or the log
    // would stay empty.
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(WebViewTest, LoadsPagesInOrderWithTheirTitlesAndHistory)
{
    PageServer server;
    view_->setDelegate(recorder_);
    load(server.url("/page"));
    load(server.url("/missing"));  // an error page is still a page
    EXPECT_EQ(recorder_->log, (std::vector<std::string>{"should:5", "start", "finish:Kovalt & Co news", "should:5",
                                                        "start", "finish:Not Found"}));
    // Spaces and a closing semicolon around the expression make no difference, while the script on
    // the next line gives an empty string.
    EXPECT_EQ(view_->stringByEvaluatingJavaScriptFromString(" document.title; "), "Not Found");
    EXPECT_EQ(view_->stringByEvaluatingJavaScriptFromString("alert(document.cookie)"), "");
    EXPECT_TRUE(view_->canGoBack());
    EXPECT_FALSE(view_->canGoForward());

    recorder_->log.clear();
    // Going back fetches the page again and passes through the delegate like any other load, so it
    // adds a full should, start and finish to the log.
    settle([&] { view_->goBack(); });
    EXPECT_EQ(view_->request().url, server.url("/page"));
    EXPECT_TRUE(view_->canGoForward());
    settle([&] { view_->reload(); });
    EXPECT_EQ(recorder_->log, (std::vector<std::string>{"should:2", "start", "finish:Kovalt & Co news", "should:3",
                                                        "start", "finish:Kovalt & Co news"}));
    // A new page from the middle of the history drops what lay ahead.
    load(server.url("/other"));
    // The history was /page and /missing with the view back on /page. Loading /other cut off
    // /missing and took its place.
    EXPECT_EQ(view_->history(), (std::vector<std::string>{server.url("/page"), server.url("/other")}));
    EXPECT_FALSE(view_->canGoForward());
    // A load the delegate refuses does not start.
    recorder_->log.clear();
    // Calls loadRequest without pumping the main loop, because the refusal is complete when the
    // call returns.
    view_->loadRequest(net::HttpRequest::get(server.url("/blocked")));
    EXPECT_EQ(recorder_->log, (std::vector<std::string>{"should:5"}));
    EXPECT_FALSE(view_->isLoading());
    // The page's scroll view can be told not to bounce.
    view_->scrollView()->setBounces(false);
    EXPECT_FALSE(view_->scrollView()->bounces());
}

TEST_F(WebViewTest, FailsForAServerOfAnotherCaAndForNoServer)
{
    // Declared before the servers, so it is destroyed after them.
    kvtest::TestCertificates certs("127.0.0.1");
    // The client now accepts certificates from this authority. The first server's certificate
    // passes and the second server's does not, though both serve the same routes.
    net::HttpClient::shared().setDefaultCaFile(certs.caFile().string());
    PageServer trusted(std::make_unique<httplib::SSLServer>(certs.server().certificate.c_str(), certs.server().key.c_str()));
    PageServer stranger(
        std::make_unique<httplib::SSLServer>(certs.otherServer().certificate.c_str(), certs.otherServer().key.c_str()));
    view_->setDelegate(recorder_);
    load(trusted.url("/page", "https"));
    load(stranger.url("/page", "https"));
    // Nothing is expected to listen on port 1, so the connection itself fails and gives a
    // different error from the failed TLS handshake above.
    load("http://127.0.0.1:1/page");
    EXPECT_EQ(recorder_->log,
              (std::vector<std::string>{"should:5", "start", "finish:Kovalt & Co news", "should:5", "start",
                                        "fail:" + std::to_string(ui::WebError::kSecureConnectionFailed), "should:5",
                                        "start", "fail:" + std::to_string(ui::WebError::kCannotConnectToHost)}));
    // A failed load keeps the title of the page shown.
    EXPECT_EQ(view_->stringByEvaluatingJavaScriptFromString("document.title"), "Kovalt & Co news");
}

TEST_F(WebViewTest, StoppingALoadReportsItCancelled)
{
    httplib::Server* raw = nullptr;
    auto server = std::make_unique<httplib::Server>();
    raw = server.get();
    // Atomic because the handler reads it on a server thread while the test writes it. It is
    // declared before the PageServer, whose destructor joins that thread, so it outlives the
    // handler's last read.
    std::atomic<bool> release{false};
    raw->Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        res.set_content("<title>Slow</title>", "text/html");
    });
    // The slow route is already in place here, before the constructor starts to listen.
    PageServer pages(std::move(server));
    view_->setDelegate(recorder_);
    view_->loadRequest(net::HttpRequest::get(pages.url("/slow")));
    EXPECT_TRUE(view_->isLoading());
    view_->stopLoading();
    // Set after the stop, so the reply is certain to be outstanding when the load is cancelled. It
    // also has to be set before the server is destroyed, or the handler would keep sleeping and
    // the join would not end.
    release = true;
    EXPECT_FALSE(view_->isLoading());
    // Gives a late reply the chance to arrive. The log must still end with the cancellation, with
    // no finish after it.
    dispatch::runMainFor(0.2);
    EXPECT_EQ(recorder_->log,
              (std::vector<std::string>{"should:5", "start", "fail:" + std::to_string(ui::WebError::kCancelled)}));
}

// The browser launch seen from outside: a program named xdg-open first on PATH writes the
// number of its arguments and each argument, one per line, into a file.
TEST(OpenURL, LaunchesTheBrowserWithTheAddressAsOneArgument)
{
    ui::Application::shared().reset();
    kvtest::TempDir dir;
    const auto record = dir / "record.txt";
    const auto script = dir / "xdg-open";
    {
        std::ofstream out(script);
        // The script writes to a temporary name and then renames it, so record.txt appears with
        // its full content and the wait below cannot read half a file.
        out << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"" << record.string()
            << ".tmp\"\nmv \"" << record.string() << ".tmp\" \"" << record.string() << "\"\n";
    }
    ::chmod(script.c_str(), 0755);
    // Copied into a string because setenv may invalidate the pointer from getenv. The old
    // directories stay on PATH behind the new one, as the script needs mv.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.path().string() + ":" + oldPath).c_str(), 1);
    auto& app = ui::Application::shared();
    app.setOpensURLsInSystemBrowser(true);

    // Another scheme launches nothing.
    EXPECT_FALSE(app.openURL("file:///etc/passwd"));
    EXPECT_FALSE(app.openURL("javascript:alert(1)"));
    // The scheme is accepted, but the line break inside the address is enough to refuse it.
    EXPECT_FALSE(app.openURL("http://example.com/\nsecond line"));
    // The space, quotes, semicolon, dollar sign and backquotes would be split or expanded by a
    // shell. Finding them unchanged in one argument shows that no shell read the address.
    const std::string url = "https://example.com/a b?q='x\"y';rm -rf ~&z=$(touch /tmp/pwned)`id`";
    EXPECT_TRUE(app.openURL(url));
    std::string content;
    // The program runs on its own, so the test waits up to 1000 x 10 ms = 10 s for its file. If
    // none appears the content stays empty and the comparison below fails instead of hanging.
    for (int i = 0; i < 1000 && !std::filesystem::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        std::ifstream in(record);
        content.assign(std::istreambuf_iterator<char>(in), {});
    }
    ::setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(content, "1\n" + url + "\n");
    // The three refused addresses leave no entry.
    EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{url}));
    ui::Application::shared().reset();
}

TEST(OpenURL, HeadlessOnlyRecordsWebAddresses)
{
    auto& app = ui::Application::shared();
    app.reset();
    // The scheme is matched without regard to case, and the address is recorded exactly as given.
    // After a reset, with the browser not switched on, recording is what a test can observe.
    EXPECT_TRUE(app.openURL("HTTP://Example.com/"));
    EXPECT_FALSE(app.openURL("mailto:someone@example.com"));
    // A web scheme with nothing after it is not an address, so it is refused like the mail address
    // above.
    EXPECT_FALSE(app.openURL("http:"));
    EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"HTTP://Example.com/"}));
}

}  // namespace
