#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Application.h"
#include "platform/ui/PageFrames.h"
#include "platform/ui/PageHelper.h"
#include "platform/ui/PageHelperFolder.h"
#include "platform/ui/PageLoadRetry.h"
#include "platform/ui/WebView.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace {

std::string lengthPrefix(std::uint32_t n)
{
    return {static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 8) & 0xFF),
            static_cast<char>(n & 0xFF)};
}

TEST(PageFrames, CutsAStreamIntoMessagesWhateverTheChunks)
{
    const std::string stream = ui::encodePageFrame({{"op", "load"}, {"url", "https://127.0.0.1/é"}}) +
                               ui::encodePageFrame({{"op", "show"}});
    // Byte by byte and all at once give the same messages.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, stream.size()}) {
        SCOPED_TRACE(chunk);
        ui::PageFrameReader reader;
        std::vector<std::string> ops;
        std::string payload;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            reader.append(std::string_view(stream).substr(at, chunk));
            while (reader.next(payload) == ui::PageFrameReader::Next::Frame) {
                auto message = ui::decodePageFrame(payload);
                ASSERT_TRUE(message);
                ops.push_back((*message)["op"].get<std::string>());
            }
        }
        EXPECT_EQ(ops, (std::vector<std::string>{"load", "show"}));
        EXPECT_EQ(reader.pending(), 0u);
    }
}

TEST(PageFrames, RefusesWhatIsNotAMessageAndStopsAtAnOversizedLength)
{
    struct Case {
        std::string payload;
        const char* error;
    };
    const Case cases[] = {
        {"not json", "not JSON"},
        {"[1,2]", "not a JSON object"},
        {R"({"url":"x"})", "no \"op\""},
        {R"({"op":7})", "no \"op\""},
        {R"({"op":"load")", "not JSON"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ui::decodePageFrame(c.payload, &error)) << c.payload;
        EXPECT_EQ(error, c.error) << c.payload;
    }
    // Text that is not UTF-8 is sent with replacement characters, never dropped.
    const std::string frame = ui::encodePageFrame({{"op", "title"}, {"title", std::string("a\xff")}});
    EXPECT_TRUE(ui::decodePageFrame(std::string_view(frame).substr(4)));

    // The limit itself is allowed (the reader waits for the rest); one byte more ends the stream.
    ui::PageFrameReader atLimit;
    atLimit.append(lengthPrefix(static_cast<std::uint32_t>(ui::kMaxPageFrameBytes)));
    std::string payload;
    EXPECT_EQ(atLimit.next(payload), ui::PageFrameReader::Next::NeedMore);
    ui::PageFrameReader over;
    over.append(lengthPrefix(static_cast<std::uint32_t>(ui::kMaxPageFrameBytes + 1)) + "{}");
    EXPECT_EQ(over.next(payload), ui::PageFrameReader::Next::TooLarge);
    over.append(ui::encodePageFrame({{"op", "show"}}));
    EXPECT_EQ(over.next(payload), ui::PageFrameReader::Next::TooLarge);
}

// Records the delegate's calls.
class FrameRecorder : public ui::WebViewDelegate {
public:
    void webViewDidStartLoad(ui::WebView&) override { log.push_back("start"); }
    void webViewDidFinishLoad(ui::WebView&) override { log.push_back("finish"); }
    void webViewdidFailLoadWithError(ui::WebView&, const ui::WebError& e) override
    {
        log.push_back("fail:" + std::to_string(e.code) + ":" + e.description);
    }
    std::vector<std::string> log;
};

// A page helper that is a shell script: once the first byte of the client's load has come, as
// a real helper answers a load, it writes the given bytes to its socket (descriptor 3, as the
// real one is given) and ends. (Writing at once, it could end before the load was sent, and the
// load then failed on the closed socket instead of reading the answer.)
class FakeHelper {
public:
    explicit FakeHelper(const std::string& bytes)
    {
        std::ofstream(dir_ / "frames", std::ios::binary) << bytes;
        const auto script = dir_ / "fake-webpage";
        std::ofstream(script) << "#!/bin/sh\nhead -c 1 <&3 >/dev/null\ncat '" << (dir_ / "frames").string()
                              << "' >&3\n";
        ::chmod(script.c_str(), 0755);
        ui::PageHelper::setProgramPath(script.string());
        ::setenv("DISPLAY", ":fake", 1);
        ui::Application::shared().setPageHelperEnabled(true);
    }
    ~FakeHelper()
    {
        ui::PageHelper::setProgramPath({});
        ::unsetenv("DISPLAY");
        ui::Application::shared().reset();
    }

private:
    kvtest::TempDir dir_;
};

// Whatever a helper sends, the web view ends its load with a clear error or ignores what does
// not belong to it; nothing crashes and no load is left hanging.
TEST(PageHelperPeer, OddOrBrokenHelpersFailTheLoadClearly)
{
    auto frame = [](const nlohmann::json& m) { return ui::encodePageFrame(m); };
    struct Case {
        const char* name;
        std::string bytes;
        std::string outcome;
    };
    const Case cases[] = {
        {"garbage", lengthPrefix(5) + "hello",
         "fail:-1:the page helper sent a message that could not be read (not JSON)"},
        {"oversized", lengthPrefix(static_cast<std::uint32_t>(ui::kMaxPageFrameBytes + 1)),
         "fail:-1:the page helper sent an oversized message"},
        {"cut", lengthPrefix(100) + "{\"op\"", "fail:-1:the page helper ended in the middle of a message"},
        // Events of other loads, of the wrong types or unknown are ignored; the load's own
        // outcome counts.
        {"odd then failed",
         frame({{"op", "finished"}, {"seq", "1"}}) + frame({{"op", "finished"}, {"seq", 2}}) +
             frame({{"op", "evaluated"}, {"id", 99}, {"ok", true}}) + frame({{"op", "snapshot"}}) +
             frame({{"op", "title"}, {"seq", 1}, {"title", 5}}) + frame({{"op", "progress"}, {"seq", 1}, {"value", "x"}}) +
             frame({{"op", "navigate"}}) + frame({{"op", "teleport"}}) +
             frame({{"op", "failed"}, {"seq", 1}, {"reason", "network"}, {"text", "refused"}}),
         "fail:-1004:refused"},
        {"finished", frame({{"op", "title"}, {"seq", 1}, {"title", "<b>T</b>"}}) + frame({{"op", "finished"}, {"seq", 1}}),
         "finish"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHelper helper(c.bytes);
        auto view = std::make_shared<ui::WebView>(gfx::Rect{0, 0, 300, 200});
        auto recorder = std::make_shared<FrameRecorder>();
        view->setDelegate(recorder);
        view->loadRequest(net::HttpRequest::get("https://127.0.0.1:1/page"));
        ASSERT_TRUE(dispatch::runMainUntil([&] { return !view->isLoading(); }, 10));
        EXPECT_EQ(recorder->log, (std::vector<std::string>{"start", c.outcome}));
        if (c.outcome == "finish") {
            // A title is text as it stands.
            EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "<b>T</b>");
        }
    }
}

// The page helper starts a load again once the attempt it abandoned has wound down, or when the
// fallback armed for that abandonment fires. A load may be abandoned several times, each time
// arming a fallback that fires seconds later: only the abandonment waiting now is acted on, so
// that an earlier attempt's fallback never starts the next attempt while the current one still
// winds down (its late events would then pass for the new attempt's), and a fallback of an
// earlier load of the client's never loads anything. Steps: "load", "abandon N" (the N-th
// abandonment, its fallback armed), "end" (the abandoned attempt's last event), "fire N" (the
// N-th abandonment's fallback); what each step loads again.
TEST(PageLoadRetry, AFallbackActsOnlyOnTheAbandonmentItWasArmedFor)
{
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        std::vector<std::string> loads;  // one entry per step: the attempt it starts, "" for none
    };
    const Case cases[] = {
        {"the attempt ends before its fallback", {"load", "abandon 1", "end", "fire 1"}, {"", "", "1", ""}},
        {"the fallback, the attempt never ending", {"load", "abandon 1", "fire 1", "end"}, {"", "", "1", ""}},
        {"a second abandonment while the first one's fallback is armed",
         {"load", "abandon 1", "end", "abandon 2", "fire 1", "end", "fire 2"},
         {"", "", "1", "", "", "2", ""}},
        {"a second abandonment whose attempt does not end",
         {"load", "abandon 1", "end", "abandon 2", "fire 1", "fire 2"},
         {"", "", "1", "", "", "2"}},
        {"a new load of the client's before the fallback", {"load", "abandon 1", "load", "fire 1", "end"},
         {"", "", "", "", ""}},
        {"a new load's own abandonment", {"load", "abandon 1", "load", "abandon 2", "fire 1", "fire 2"},
         {"", "", "", "", "", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::PageLoadRetry retry;
        std::vector<std::uint64_t> armed(1);  // the fallbacks' numbers, by abandonment
        std::vector<std::string> loads;
        for (const std::string& step : c.steps) {
            std::optional<std::string> url;
            if (step == "load") {
                retry.newLoad();
            } else if (step.starts_with("abandon ")) {
                armed.push_back(retry.abandon(step.substr(8)));
            } else if (step == "end") {
                url = retry.attemptEnded();
            } else if (step.starts_with("fire ")) {
                url = retry.fallbackFired(armed.at(std::stoul(step.substr(5))));
            }
            loads.push_back(url.value_or(""));
        }
        EXPECT_EQ(loads, c.loads);
        EXPECT_FALSE(retry.isWaiting());
    }
}

// A pid that no process has any more: a child that ran and was reaped.
pid_t endedPid()
{
    pid_t pid = -1;
    char* argv[] = {const_cast<char*>("true"), nullptr};
    if (::posix_spawnp(&pid, "true", nullptr, nullptr, argv, environ) != 0) return -1;
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// The sweep of the page helpers' runtime folders removes the folders of ended helpers only, with
// what is inside, and one bearing the number of the helper that sweeps as it starts; a link
// inside is removed, not followed, and what is not a helper's folder (a running helper's, another
// name, a link bearing a helper folder's name) stays.
TEST(PageHelperFolder, TheSweepRemovesOnlyEndedHelpersFoldersAndFollowsNoLink)
{
    kvtest::TempDir base, outside;
    const pid_t ended = endedPid();
    ASSERT_GT(ended, 0);
    std::ofstream(outside / "precious") << "kept";
    const auto running = ui::makePageHelperFolder(base.path(), ::getpid());
    const auto left = ui::makePageHelperFolder(base.path(), ended);
    ASSERT_FALSE(running.empty());
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(std::filesystem::status(left).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(left / ".flatpak" / "webkit-1-1");
    std::ofstream(left / ".flatpak" / "webkit-1-1" / "bwrapinfo.json") << "{}";
    std::filesystem::create_directory_symlink(outside.path(), left / "bus");
    const auto linkNamed = base / ("kovalt-webpage-" + std::to_string(ended) + "-linked");
    std::filesystem::create_directory_symlink(outside.path(), linkNamed);
    std::filesystem::create_directories(base / "kovalt-webpage-notes");
    // A folder bearing the number of a helper now starting: an earlier process that had the
    // number left it.
    pid_t starting = -1;
    char* sleeper[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
    ASSERT_EQ(::posix_spawnp(&starting, "sleep", nullptr, nullptr, sleeper, environ), 0);
    const auto reused = ui::makePageHelperFolder(base.path(), starting);

    EXPECT_EQ(ui::removeEndedPageHelperFolders(base.path(), starting), 0u);
    ::kill(starting, SIGKILL);
    ::waitpid(starting, nullptr, 0);
    EXPECT_FALSE(std::filesystem::exists(reused));
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_TRUE(std::filesystem::exists(running));
    EXPECT_TRUE(std::filesystem::is_symlink(linkNamed));
    EXPECT_TRUE(std::filesystem::exists(base / "kovalt-webpage-notes"));
    EXPECT_TRUE(std::filesystem::exists(outside / "precious"));
    pid_t pid = 0;
    EXPECT_TRUE(ui::isPageHelperFolderName(running.filename().string(), &pid));
    EXPECT_EQ(pid, ::getpid());
}

TEST(PageHelperPeer, WithoutAHelperScriptsAndSnapshotsAnswerNoPage)
{
    ui::Application::shared().reset();
    auto view = std::make_shared<ui::WebView>(gfx::Rect{0, 0, 300, 200});
    std::string scriptError, snapshotError;
    view->evaluateJavaScript("1+1", [&](const ui::ScriptResult& r) { scriptError = r.ok ? "ok" : r.error; });
    view->snapshotToFile("/tmp/never.png", [&](const std::string& e) { snapshotError = e; });
    EXPECT_EQ(scriptError, "");  // on the main queue, not at once
    ASSERT_TRUE(dispatch::runMainUntil([&] { return !scriptError.empty() && !snapshotError.empty(); }, 5));
    EXPECT_EQ(scriptError, "no page");
    EXPECT_EQ(snapshotError, "no page");
}

}  // namespace
