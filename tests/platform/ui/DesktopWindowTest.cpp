#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/Window.h"

namespace {

// Reads what `fd` delivers until end of file or `timeoutMs` passes; false on time-out.
bool readAll(int fd, std::string* out, int timeoutMs)
{
    char buffer[256];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready <= 0) return false;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return true;
        out->append(buffer, static_cast<std::size_t>(n));
    }
}

// A virtual X display started for one test: Xvfb picks a free display number and reports it
// on a pipe (-displayfd); killed and reaped at the end.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            if (int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, STDERR_FILENO);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        // The number arrives as one line once the server is ready; the pipe stays open.
        char c = 0;
        while (pid_ > 0) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0 || ::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~VirtualDisplay()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

bool near(const gfx::Color& c, const gfx::Color& expected)
{
    return std::abs(c.red() - expected.red()) < 0.02 && std::abs(c.green() - expected.green()) < 0.02 &&
           std::abs(c.blue() - expected.blue()) < 0.02;
}

// Keeps the text typed into it.
class TextSink : public ui::View {
public:
    bool canBecomeFirstResponder() const override { return true; }
    void insertText(std::string_view text) override { typed += text; }
    void deleteBackward() override
    {
        if (!typed.empty()) typed.pop_back();
    }
    std::string typed;
};

// Runs in a child process (SDL and the X libraries keep allocations until exit, which the
// leak checker of this process must not see): opens the window, checks a frame, clicks the
// button with the mouse and checks the next frame. Returns "ok", "skip: <why>" or the fault.
std::string smoke()
{
    std::string error;
    auto desktop = ui::DesktopWindow::open(&error, "Kovalt smoke test");
    if (!desktop) return "skip: " + error;
    ui::Application::shared().reset();
    auto window = std::make_shared<ui::Window>();
    window->setBackgroundColor(gfx::Color::greenColor());
    auto button = std::make_shared<ui::Button>(gfx::Rect{100, 100, 200, 100});
    button->setBackgroundColor(gfx::Color::redColor());
    button->addTarget(ui::ControlEventTouchUpInside, [&](ui::Control&, const ui::Event*) {
        window->setBackgroundColor(gfx::Color::blueColor());
    });
    window->addSubview(button);
    auto sink = std::make_shared<TextSink>();
    window->addSubview(sink);
    window->makeKeyAndVisible();
    if (!sink->becomeFirstResponder()) return "no first responder";
    if (!desktop->pumpOnce()) return "window closed";
    gfx::Image frame = desktop->readFrame();
    if (frame.isNull() || frame.pixelWidth() != 1024) return "no frame read back";
    if (!near(frame.pixel(50, 50), gfx::Color::greenColor())) return "background not shown";
    if (!near(frame.pixel(150, 150), gfx::Color::redColor())) return "button not shown";

    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 150;
    e.button.y = 150;
    SDL_PushEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&e);
    if (!desktop->pumpOnce()) return "window closed";
    frame = desktop->readFrame();
    if (!near(frame.pixel(50, 50), gfx::Color::blueColor())) return "click did not reach the button";

    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "abc");
    SDL_PushEvent(&text);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_BACKSPACE;
    SDL_PushEvent(&key);
    if (!desktop->pumpOnce()) return "window closed";
    if (sink->typed != "ab") return "typed text arrived as \"" + sink->typed + "\"";
    return "ok";
}

TEST(DesktopWindow, OpensUnderXvfbShowsFramesAndTakesClicksAndText)
{
    VirtualDisplay xvfb;
    if (xvfb.display().empty()) GTEST_SKIP() << "no virtual display: Xvfb is missing or did not start";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        ::setenv("DISPLAY", xvfb.display().c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        const std::string result = smoke();
        (void)!::write(fds[1], result.data(), result.size());
        ::_exit(0);  // no exit handlers: the leak check belongs to the parent
    }
    ::close(fds[1]);
    std::string result;
    const bool finished = readAll(fds[0], &result, 60000);
    ::close(fds[0]);
    if (!finished) ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(finished) << "the window process did not finish";
    if (result.starts_with("skip: ")) GTEST_SKIP() << "no SDL window could be made: " << result.substr(6);
    EXPECT_EQ(result, "ok");
}

}  // namespace
