// kovalt-pad as a process against kovalt-sandbox (free ports, the sandbox's data root shared
// with the client, whose Documents copy of "Kovalt.plist" names the sandbox's ports).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "platform/graphics/Image.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/e2e/SandboxProcess.h"
#include "tests/support/VirtualDisplay.h"

extern char** environ;

namespace {

struct PadRun {
    int exitCode = -1;  // -1: killed after the limit
    std::string output;
};

// Runs kovalt-pad with `args` (and extra environment entries) until it ends or `limit` passes.
PadRun runPad(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::filesystem::path& log,
           std::chrono::seconds limit = std::chrono::seconds(120))
{
    std::vector<std::string> all{KV_PAD_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings(env);
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    PadRun run;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return run;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream in(log);
    run.output.assign(std::istreambuf_iterator<char>(in), {});
    return run;
}

class KovaltPadProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sandbox_.start()) << sandbox_.describe();
        // The client's configuration: the shipped one with the sandbox's ports.
        std::ifstream in(kvtest::sourceDir() / "resources" / "Kovalt.plist");
        std::string plist((std::istreambuf_iterator<char>(in)), {});
        plist = std::regex_replace(plist, std::regex("https://127\\.0\\.0\\.1:47443"), sandbox_.value("control"));
        plist = std::regex_replace(plist, std::regex("https://127\\.0\\.0\\.1:47444/mgt/"), sandbox_.value("mgt"));
        std::filesystem::create_directories(sandbox_.dataRoot() / "Documents");
        std::ofstream(sandbox_.dataRoot() / "Documents" / "Kovalt.plist") << plist;
    }

    PadRun pad(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
    {
        std::vector<std::string> all{"--data-dir", sandbox_.dataRoot().string(), "--headless"};
        all.insert(all.end(), args.begin(), args.end());
        return runPad(all, env, dir_ / ("pad" + std::to_string(++runs_) + ".log"));
    }

    kvtest::SandboxProcess sandbox_;
    kvtest::TempDir dir_;
    int runs_ = 0;
};

// The typed first login reaches the home screen through the login screen's controls; the next
// start logs in by itself; logging out from there leads back to the login screen.
TEST_F(KovaltPadProcess, TypedLoginThenAutomaticLoginAtRestart)
{
    const auto tour = dir_ / "tour";
    const PadRun first = pad({"--tour", tour.string()});
    ASSERT_EQ(first.exitCode, 0) << first.output << sandbox_.describe();
    for (const char* stop : {"login", "spinner", "home", "fan"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(tour / (std::string(stop) + ".png"))) << stop;
    }
    // The login panel: its grey on the screen's grey, the button's blue below the fields.
    const gfx::Image login = gfx::Image::fromFile(tour / "login.png");
    ASSERT_TRUE(login);
    struct Probe {
        int x, y;
        double red, green, blue;
    };
    for (const Probe& p : {Probe{10, 10, 71, 71, 71}, Probe{345, 200, 56, 56, 56}, Probe{370, 510, 22, 119, 232}}) {
        const gfx::Color c = login.pixel(p.x, p.y);
        EXPECT_NEAR(c.red() * 255, p.red, 3) << p.x << "," << p.y;
        EXPECT_NEAR(c.green() * 255, p.green, 3) << p.x << "," << p.y;
        EXPECT_NEAR(c.blue() * 255, p.blue, 3) << p.x << "," << p.y;
    }

    const PadRun again = pad({"--exit-when", "home"});
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_NE(again.output.find("home drawn: resident "), std::string::npos) << again.output;

    // From the automatic login the tour logs out, is back on the login screen and logs in again.
    const auto third = dir_ / "third";
    const PadRun relogin = pad({"--tour", third.string()});
    EXPECT_EQ(relogin.exitCode, 0) << relogin.output;
    EXPECT_NE(relogin.output.find("tour: login "), std::string::npos) << relogin.output;
    EXPECT_TRUE(std::filesystem::is_regular_file(third / "home.png"));
}

// A wrong password stays on the login screen with the refusal's text.
TEST_F(KovaltPadProcess, WrongPasswordIsRefusedOnTheLoginScreen)
{
    const PadRun run = pad({"--tour", (dir_ / "tour").string()}, {"KV_TOUR_PASSWORD=not-the-password"});
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_NE(run.output.find("tour: stop home not reached (login screen: " + apptest::tableText("31", "STR_PUBLIC_Error3") + ")"),
              std::string::npos)
        << run.output;
}

}  // namespace

namespace {

// In a window (a virtual X display), start-up shows the login screen.
TEST(KovaltPadWindow, ShowsTheLoginScreen)
{
    kvtest::VirtualDisplay xvfb;
    if (xvfb.display().empty()) GTEST_SKIP() << "no virtual display: Xvfb is missing or did not start";
    kvtest::TempDir dir;
    const auto frame = dir / "frame.png";
    const PadRun run = runPad({"--data-dir", (dir / "data").string(), "--snapshot", frame.string()},
                              {"DISPLAY=" + xvfb.display(), "SDL_VIDEODRIVER=x11", "KV_AUDIO_BACKEND=null"},
                              dir / "pad.log");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const gfx::Image image = gfx::Image::fromFile(frame);
    ASSERT_TRUE(image) << run.output;
    ASSERT_EQ(image.pixelWidth(), 1024);
    for (const auto& [x, y, grey] : {std::tuple{10, 10, 71}, std::tuple{345, 200, 56}}) {
        EXPECT_NEAR(image.pixel(x, y).red() * 255, grey, 3) << x << "," << y;
    }
}

}  // namespace
