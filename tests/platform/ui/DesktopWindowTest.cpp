#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/SoftKeyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/support/VirtualDisplay.h"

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

bool nearColor(const gfx::Color& c, const gfx::Color& expected)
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
    if (!nearColor(frame.pixel(50, 50), gfx::Color::greenColor())) return "background not shown";
    if (!nearColor(frame.pixel(150, 150), gfx::Color::redColor())) return "button not shown";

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
    if (!nearColor(frame.pixel(50, 50), gfx::Color::blueColor())) return "click did not reach the button";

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

// Runs `body` in a child process on a fresh virtual display (SDL and the X libraries keep
// allocations until exit, which the leak checker of this process must not see) and checks
// its answer: "ok", "skip: <why>" or the fault.
void runOnVirtualDisplay(std::string (*body)())
{
    kvtest::VirtualDisplay xvfb;
    if (xvfb.display().empty()) GTEST_SKIP() << "no virtual display: Xvfb is missing or did not start";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        ::setenv("DISPLAY", xvfb.display().c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        const std::string result = body();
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
    if (result.starts_with("skip: ")) GTEST_SKIP() << result.substr(6);
    EXPECT_EQ(result, "ok");
}

TEST(DesktopWindow, OpensUnderXvfbShowsFramesAndTakesClicksAndText)
{
    runOnVirtualDisplay(smoke);
}

// A still window draws no frame: a second of pumping leaves the count of frames drawn as it
// was. A change draws one frame; the mouse wheel over a scroll view scrolls it (and draws).
std::string stillness()
{
    std::string error;
    auto desktop = ui::DesktopWindow::open(&error, "Kovalt still test");
    if (!desktop) return "skip: " + error;
    ui::Application::shared().reset();
    auto window = std::make_shared<ui::Window>();
    window->setBackgroundColor(gfx::Color::greenColor());
    auto scroll = std::make_shared<ui::ScrollView>(gfx::Rect{100, 100, 300, 300});
    scroll->setContentSize({300, 3000});
    window->addSubview(scroll);
    window->makeKeyAndVisible();
    if (!desktop->pumpOnce()) return "window closed";
    const long drawn = desktop->framesDrawn();
    auto second = std::make_shared<bool>(false);
    dispatch::after(1.0, dispatch::mainQueue(), [second] { *second = true; });
    desktop->run([&] { return *second; });
    if (desktop->framesDrawn() != drawn) {
        return "a still window drew " + std::to_string(desktop->framesDrawn() - drawn) + " frames in one second";
    }
    // Idle, it sleeps until its timer is due (a stray window-system event may wake it too).
    if (desktop->wakeups() > 5) {
        return "an idle window woke " + std::to_string(desktop->wakeups()) + " times in one second";
    }
    // Work another thread posts wakes it at once, not at the next timer (the later one only
    // ends a run that would otherwise wait for ever).
    auto posted = std::make_shared<bool>(false), fallback = std::make_shared<bool>(false);
    dispatch::after(20.0, dispatch::mainQueue(), [fallback] { *fallback = true; });
    std::thread poster([posted] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        dispatch::mainQueue().async([posted] { *posted = true; });
    });
    desktop->run([&] { return *posted || *fallback; });
    poster.join();
    if (!*posted || *fallback) return "a task posted from another thread did not wake the idle window";
    window->setBackgroundColor(gfx::Color::blueColor());
    if (!desktop->pumpOnce() || !desktop->pumpOnce()) return "window closed";
    if (desktop->framesDrawn() != drawn + 1) return "a change did not draw exactly one frame";
    if (!nearColor(desktop->readFrame().pixel(50, 50), gfx::Color::blueColor())) return "the change is not shown";

    SDL_WarpMouseInWindow(nullptr, 200, 200);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -3;  // three notches towards the user: content moves up
    SDL_PushEvent(&wheel);
    for (int i = 0; i < 20 && scroll->contentOffset().y == 0; ++i) {
        if (!desktop->pumpOnce()) return "window closed";
        ::usleep(10000);
    }
    if (!(scroll->contentOffset().y > 0)) return "the wheel did not scroll the scroll view under the mouse";
    return "ok";
}

TEST(DesktopWindow, StillWindowDrawsNoFramesAndTheWheelScrolls)
{
    runOnVirtualDisplay(stillness);
}

// A program started with its standard input and output on pipes (argument vector, no shell).
struct Child {
    pid_t pid = -1;
    int in = -1;   // its standard input
    int out = -1;  // its standard output
};

Child spawn(const std::vector<const char*>& argv)
{
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
    Child c;
    c.pid = ::fork();
    if (c.pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        if (int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, STDERR_FILENO);
        ::close(in[1]);
        ::close(out[0]);
        std::vector<char*> args;
        for (const char* a : argv) args.push_back(const_cast<char*>(a));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    c.in = in[1];
    c.out = out[0];
    return c;
}

void reap(Child& c)
{
    if (c.in >= 0) ::close(c.in);
    if (c.out >= 0) ::close(c.out);
    if (c.pid > 0) {
        ::kill(c.pid, SIGKILL);
        ::waitpid(c.pid, nullptr, 0);
    }
    c = {};
}

// A view that offers copy and copies its text.
class CopySource : public ui::View {
public:
    using View::View;
    bool canBecomeFirstResponder() const override { return true; }
    bool canPerformActionwithSender(std::string_view action, ns::Object*) override { return action == ui::kActionCopy; }
    void performActionwithSender(std::string_view, ns::Object*) override
    {
        ui::Pasteboard::generalPasteboard().setString("copied 复制 text");
    }
};

// Copies through the edit menu and reads the X clipboard with xclip (the window keeps
// answering the selection request meanwhile); then puts text there with xclip and reads it
// through the pasteboard.
std::string clipboard()
{
    if (::system("command -v xclip >/dev/null 2>&1") != 0) return "skip: xclip is not installed";
    std::string error;
    auto desktop = ui::DesktopWindow::open(&error, "Kovalt clipboard test");
    if (!desktop) return "skip: no SDL window could be made: " + error;
    ui::Application::shared().reset();
    auto window = std::make_shared<ui::Window>();
    auto source = std::make_shared<CopySource>(gfx::Rect{300, 300, 200, 50});
    window->addSubview(source);
    window->makeKeyAndVisible();
    if (!source->becomeFirstResponder()) return "no first responder";
    auto& menu = ui::MenuController::sharedMenuController();
    menu.setTargetRectinView(source->bounds(), source.get());
    menu.setMenuVisible(true);
    if (!menu.isMenuVisible()) return "the menu did not show";
    const gfx::Rect item = menu.menuFrame();
    ui::Application::shared().tap({item.midX(), item.midY()});
    if (!desktop->pumpOnce()) return "window closed";

    Child reader = spawn({"xclip", "-o", "-selection", "clipboard"});
    if (reader.pid <= 0) return "xclip could not be started";
    ::close(reader.in);
    reader.in = -1;
    std::string read;
    for (int i = 0; i < 500; ++i) {
        desktop->pumpOnce();
        pollfd p{reader.out, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(reader.out, buffer, sizeof buffer);
        if (n <= 0) break;
        read.append(buffer, static_cast<std::size_t>(n));
    }
    reap(reader);
    if (read != "copied 复制 text") return "xclip read \"" + read + "\"";

    Child writer = spawn({"xclip", "-i", "-selection", "clipboard", "-quiet"});
    if (writer.pid <= 0) return "xclip could not be started";
    const std::string put = "put by xclip 粘贴";
    (void)!::write(writer.in, put.data(), put.size());
    ::close(writer.in);
    writer.in = -1;
    std::optional<std::string> got;
    for (int i = 0; i < 100 && got != put; ++i) {
        desktop->pumpOnce();
        ::usleep(50000);
        got = ui::Pasteboard::generalPasteboard().string();
    }
    reap(writer);
    if (got != put) return "the pasteboard read \"" + got.value_or("(nothing)") + "\"";
    return "ok";
}

TEST(DesktopWindow, TextCopiedThroughTheEditMenuReachesTheXClipboardAndBack)
{
    runOnVirtualDisplay(clipboard);
}

// Runs `argv` to its end while the window keeps pumping; false when it failed or took too long.
bool runPumping(ui::DesktopWindow& desktop, const std::vector<const char*>& argv)
{
    Child c = spawn(argv);
    if (c.pid <= 0) return false;
    int status = -1;
    for (int i = 0; i < 1000; ++i) {
        desktop.pumpOnce();
        if (::waitpid(c.pid, &status, WNOHANG) == c.pid) {
            c.pid = -1;
            break;
        }
        ::usleep(10000);
    }
    reap(c);
    return status == 0;
}

// Types with xdotool into the focused SDL window: the text field that is first responder
// gets the text, the backspace and the arrow key as a user's keyboard would give them.
std::string typing()
{
    if (::system("command -v xdotool >/dev/null 2>&1") != 0) return "skip: xdotool is not installed";
    std::string error;
    const char* title = "Kovalt typing test";
    auto desktop = ui::DesktopWindow::open(&error, title);
    if (!desktop) return "skip: no SDL window could be made: " + error;
    ui::Application::shared().reset();
    auto window = std::make_shared<ui::Window>();
    auto field = std::make_shared<ui::TextField>(gfx::Rect{100, 100, 400, 40});
    auto other = std::make_shared<ui::TextField>(gfx::Rect{100, 200, 400, 40});
    window->addSubview(field);
    window->addSubview(other);
    window->makeKeyAndVisible();
    if (!field->becomeFirstResponder()) return "no first responder";
    for (int i = 0; i < 10; ++i) desktop->pumpOnce();
    if (!runPumping(*desktop, {"xdotool", "search", "--sync", "--name", title, "windowfocus", "--sync"})) {
        return "xdotool could not focus the window";
    }
    if (!runPumping(*desktop, {"xdotool", "type", "--delay", "30", "Hello 42"}) ||
        !runPumping(*desktop, {"xdotool", "key", "--delay", "30", "BackSpace", "Left", "x"})) {
        return "xdotool could not type";
    }
    for (int i = 0; i < 100 && field->text() != "Hello x4"; ++i) {
        desktop->pumpOnce();
        ::usleep(10000);
    }
    if (field->text() != "Hello x4") return "the field holds \"" + field->text() + "\"";
    if (!other->text().empty()) return "the other field got text";
    return "ok";
}

TEST(DesktopWindow, XdotoolTypingReachesTheFirstResponder)
{
    runOnVirtualDisplay(typing);
}

// The window's keyboard types, so focusing a field near the bottom brings up no grey band: the
// field stays in sight, nothing covers the lower half, and the screens still hear the keyboard
// come with its frame of no height at the bottom edge. An input view still shows in its place,
// above a window at the status bar's level. Once the window closes, the band is back.
std::string keyboardPlace()
{
    std::string error;
    auto desktop = ui::DesktopWindow::open(&error, "Kovalt keyboard test");
    if (!desktop) return "skip: " + error;
    ui::Application::shared().reset();
    auto window = std::make_shared<ui::Window>();
    window->setBackgroundColor(gfx::Color::greenColor());
    auto field = std::make_shared<ui::TextField>(gfx::Rect{100, 700, 400, 40});
    field->setBackgroundColor(gfx::Color::whiteColor());
    window->addSubview(field);
    window->makeKeyAndVisible();
    auto floating = std::make_shared<ui::Window>(gfx::Rect{900, 650, 49, 49});
    floating->setBackgroundColor(gfx::Color::blueColor());
    floating->setWindowLevel(ui::WindowLevelStatusBar);
    floating->setHidden(false);
    std::optional<gfx::Rect> told;
    ns::NotificationCenter::defaultCenter().addObserver(
        &told,
        [&](const ns::Notification& n) {
            told = ui::Keyboard::rectFromValue(n.userInfo.dictionary()[ui::Keyboard::kFrameEndUserInfoKey]);
        },
        ui::Keyboard::kDidShowNotification);
    auto settleFor = [&](double seconds) {
        auto done = std::make_shared<bool>(false);
        dispatch::after(seconds, dispatch::mainQueue(), [done] { *done = true; });
        desktop->run([&] { return *done; });
    };
    if (!field->becomeFirstResponder()) return "no first responder";
    settleFor(0.6);
    ns::NotificationCenter::defaultCenter().removeObserver(&told);
    if (told != gfx::Rect{0, 768, 1024, 0}) return "the keyboard was told with another frame than none at the bottom";
    gfx::Image frame = desktop->readFrame();
    if (!nearColor(frame.pixel(50, 500), gfx::Color::greenColor())) return "a band covers the lower half";
    if (!nearColor(frame.pixel(300, 720), gfx::Color::whiteColor())) return "the field is covered";
    if (!nearColor(frame.pixel(924, 674), gfx::Color::blueColor())) return "the floating window is covered";

    auto panel = std::make_shared<ui::View>(gfx::Rect{0, 0, 1024, 218});
    panel->setBackgroundColor(gfx::Color::redColor());
    field->setInputView(panel);
    field->reloadInputViews();
    settleFor(0.6);
    frame = desktop->readFrame();
    if (!nearColor(frame.pixel(50, 700), gfx::Color::redColor())) return "the input view is not shown";
    if (!nearColor(frame.pixel(50, 500), gfx::Color::greenColor())) return "the input view is taller than itself";
    if (!nearColor(frame.pixel(924, 674), gfx::Color::redColor())) return "the floating window is drawn over the input view";
    field->resignFirstResponder();
    settleFor(0.6);
    desktop.reset();
    if (ui::SoftKeyboard::shared().isHardwareKeyboardAttached()) return "the band stays away after the window closed";
    return "ok";
}

TEST(DesktopWindow, TheKeyboardTypesSoNoBandCoversTheWindowButAnInputViewShows)
{
    runOnVirtualDisplay(keyboardPlace);
}

}  // namespace
