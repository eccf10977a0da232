// The management page bridge through a web view's page helper: a page posts 1,000 bridge
// messages ("javascriptNotify") one after another, each a base64 SIM-info request, and posts the
// next only once the reply (callMGTWeb(...)) has run in the page. Each message crosses the
// helper's socket to the client, where MGTEventService decodes it and its delegate builds the
// reply, which goes back over the socket and is evaluated in the page. Beside it, its baseline:
// the same page in a helper answering each message itself with the same reply (the helper's
// "answer" switch, for this benchmark only), with no socket hop and no client. Both helpers run
// the page's processes the same way (WebKit, the process sandbox as configured).
//
// Needs the helper program (WebKitGTK) and Xvfb: a virtual display is started for the run;
// without either the program says so and exits 0. Build in build-release:
//   cmake --build build-release --target kv_bench_webbridge kovalt-webpage
//   build-release/bench/kv_bench_webbridge
//
// Target: the client's round trip at most 2 times the helper alone, per message.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "KMPObject/KMPMWeb.h"
#include "MgtService/MGTEventService.h"
#include "RatioReporter.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Application.h"
#include "platform/ui/PageHelper.h"
#include "platform/ui/WebView.h"
#include "tests/support/VirtualDisplay.h"

namespace {

constexpr int kMessages = 1000;

// run(count, round) posts `count` SIM-info requests, each after the previous reply ran, then
// titles the page "done <round>".
constexpr const char* kBridgeBenchPage = R"(<html><head><title>bridge bench</title><script>
var sent = 0, total = 0, round = 0;
function post(i) {
  window.webkit.messageHandlers.javascriptNotify.postMessage(
    btoa(JSON.stringify({ns: 'kovalt.mobile.mgt.webjs.sim', type: 'SIMInfoRequest', code: 0, body: {reqid: i}})));
}
function callMGTWeb(b64) {
  var reply = JSON.parse(atob(b64));
  if (reply.code !== 0) { document.title = 'bad reply'; return; }
  if (++sent < total) post(sent); else document.title = 'done ' + round;
}
function run(count, r) { sent = 0; total = count; round = r; post(0); return 'running'; }
</script></head><body>bench</body></html>)";

std::string replyScript()
{
    auto info = std::make_shared<KMPMWebSIMInfo>();
    info->setreqid(42);
    return MGTEventService::stringWithSIMInfowithCode(info, 0).value_or(std::string());
}

// The display, the page's server and the helpers' HOME, for the whole run.
struct BridgeBenchSetup {
    kvtest::VirtualDisplay display;
    httplib::Server server;
    std::thread thread;
    int port = 0;

    BridgeBenchSetup()
    {
        server.Get("/bridge", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kBridgeBenchPage, "text/html");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~BridgeBenchSetup()
    {
        server.stop();
        thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/bridge"; }
};

BridgeBenchSetup* setup = nullptr;

// The client's side of the bridge: each SIM-info request answered with its reply, evaluated in
// the page.
class BenchBridgeAnswer : public MGTEventServiceDelegate {
public:
    explicit BenchBridgeAnswer(std::weak_ptr<ui::WebView> view) : view_(std::move(view)) {}
    void servicerequestSIMInfoWithObject(MGTEventService&, const Body&) override
    {
        auto info = std::make_shared<KMPMWebSIMInfo>();
        info->setreqid(42);
        if (auto view = view_.lock()) view->evaluateJavaScript(*MGTEventService::stringWithSIMInfowithCode(info, 0), {});
    }

private:
    std::weak_ptr<ui::WebView> view_;
};

void setMessages(benchmark::State& state)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kMessages);
}

void BM_ClientRoundTrip(benchmark::State& state)
{
    auto view = std::make_shared<ui::WebView>(gfx::Rect{0, 0, 400, 300});
    MGTEventService bridge;
    BenchBridgeAnswer answer(view);
    bridge.setDelegate(&answer);
    view->setScriptMessageHandler([&](const std::string& text) { bridge.javascriptNotify(text); });
    view->loadRequest(net::HttpRequest::get(setup->url()));
    if (!dispatch::runMainUntil([&] { return !view->isLoading(); }, 60) ||
        view->stringByEvaluatingJavaScriptFromString("document.title") != "bridge bench") {
        state.SkipWithError("the page did not load");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        const std::string done = "done " + std::to_string(++round);
        view->evaluateJavaScript("run(" + std::to_string(kMessages) + ", " + std::to_string(round) + ")", {});
        if (!dispatch::runMainUntil([&] { return view->stringByEvaluatingJavaScriptFromString("document.title") == done; },
                                    300)) {
            state.SkipWithError("the page's messages did not all come back");
            break;
        }
    }
    setMessages(state);
}

void BM_HelperAnswersAlone(benchmark::State& state)
{
    std::string title;
    bool loaded = false;
    std::string error;
    auto helper = ui::PageHelper::start(
        0,
        [&](const nlohmann::json& message) {
            const std::string op = message.value("op", "");
            if (op == "title") title = message.value("title", "");
            if (op == "finished" || op == "failed") loaded = true;
        },
        [&](const std::string& reason) { error = reason; }, &error);
    if (!helper) {
        state.SkipWithError(error.c_str());
        return;
    }
    helper->send({{"op", "trust"}, {"ca", ""}, {"sandbox", ui::WebView::pageSandboxEnabled()}});
    helper->send({{"op", "answer"}, {"script", replyScript()}});
    helper->send({{"op", "load"}, {"seq", 1}, {"url", setup->url()}});
    if (!dispatch::runMainUntil([&] { return loaded || !error.empty(); }, 60) || title != "bridge bench") {
        state.SkipWithError("the page did not load");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        const std::string done = "done " + std::to_string(++round);
        helper->send({{"op", "evaluate"},
                      {"id", round},
                      {"script", "run(" + std::to_string(kMessages) + ", " + std::to_string(round) + ")"}});
        if (!dispatch::runMainUntil([&] { return title == done || !error.empty(); }, 300) || title != done) {
            state.SkipWithError("the page's messages were not all answered");
            break;
        }
    }
    setMessages(state);
}

BENCHMARK(BM_ClientRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_HelperAnswersAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv)
{
    const std::string program = KV_WEBPAGE_PROGRAM;
    if (program.empty() || ::access(program.c_str(), X_OK) != 0) {
        std::printf("kovalt-webpage is not built (WebKitGTK, libwebkit2gtk-4.1-dev, is missing): nothing to measure\n");
        return 0;
    }
    setup = new BridgeBenchSetup();
    if (setup->display.display().empty()) {
        std::printf("no virtual display (Xvfb is missing or did not start): nothing to measure\n");
        return 0;
    }
    ::setenv("DISPLAY", setup->display.display().c_str(), 1);
    // WebKit's processes get a HOME inside the run's temporary data root.
    if (const char* root = std::getenv("XDG_DATA_HOME")) {
        const std::filesystem::path home = std::filesystem::path(root) / "home";
        std::filesystem::create_directories(home);
        ::setenv("HOME", home.c_str(), 1);
    }
    ui::Application::shared().setPageHelperEnabled(true);
    ui::PageHelper::setProgramPath(program);
    const int code = runAndCompare(argc, argv, "BM_ClientRoundTrip", "BM_HelperAnswersAlone", [](double client, double alone) {
        std::printf("bridge message round trip through the client: %.1f us; answered by the helper alone: %.1f us; "
                    "ratio %.2f (target <= 2)\n",
                    client * 1e6 / kMessages, alone * 1e6 / kMessages, client / alone);
    });
    delete setup;
    return code;
}
