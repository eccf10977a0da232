/*
 * Takes the application from launch to its exit code and passes changes of foreground, background
 * and orientation to the delegate and to notification observers. runApplication stores the
 * delegate it makes in gDelegate, sets up the window and options, reports the launch, then stays
 * in a loop until gExit is set or the window's own loop returns. The other functions reach the
 * delegate through applicationDelegate(), so they work with whichever one is stored at that moment
 * and skip the calls when there is none.
 */
#include "platform/ui/ApplicationMain.h"

#include <atomic>
#include <cstdio>
#include <iostream>
#include <limits>
#include <mutex>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/LaunchOptions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/ui/Application.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/PageHelper.h"
#include "platform/ui/Renderer.h"

namespace ui {

namespace {

// Guards gDelegate only. gBackground is a plain bool with no lock, so the functions that use it
// belong on the main thread.
std::mutex gMutex;
std::shared_ptr<ApplicationDelegate> gDelegate;
bool gBackground = false;
std::atomic<bool> gExit{false};
std::atomic<int> gExitCode{0};

}  // namespace

std::shared_ptr<ApplicationDelegate> applicationDelegate()
{
    std::lock_guard lock(gMutex);
    // The copy made under the lock keeps the delegate alive for the caller, even if
    // setApplicationDelegate replaces it meanwhile.
    return gDelegate;
}

void setApplicationDelegate(std::shared_ptr<ApplicationDelegate> delegate)
{
    std::lock_guard lock(gMutex);
    gDelegate = std::move(delegate);
}

void applicationEnterBackground()
{
    if (gBackground) return;
    // Set before the delegate is called, so a nested call from one of its callbacks returns at
    // once.
    gBackground = true;
    Application& app = Application::shared();
    const auto delegate = applicationDelegate();
    if (delegate) delegate->applicationWillResignActive(app);
    if (delegate) delegate->applicationDidEnterBackground(app);
    ns::NotificationCenter::defaultCenter().postNotificationName(Application::kDidEnterBackgroundNotification);
}

void applicationEnterForeground()
{
    if (!gBackground) return;
    gBackground = false;
    Application& app = Application::shared();
    const auto delegate = applicationDelegate();
    // Here the notification goes out before the delegate hears of the change; on the way to the
    // background it goes out after.
    ns::NotificationCenter::defaultCenter().postNotificationName(Application::kWillEnterForegroundNotification);
    if (delegate) delegate->applicationWillEnterForeground(app);
    if (delegate) delegate->applicationDidBecomeActive(app);
}

bool applicationIsInBackground() { return gBackground; }

void changeInterfaceOrientation(int orientation, double duration)
{
    Application& app = Application::shared();
    if (app.statusBarOrientation() == orientation) return;
    if (const auto delegate = applicationDelegate()) {
        delegate->applicationwillChangeStatusBarOrientationduration(app, orientation, duration);
    }
    // The root controllers observe this to lay themselves out for the new orientation; the
    // status bar still answers the old one while they do.
    ns::Dictionary info;
    info.set("orientation", ns::Value(static_cast<std::int64_t>(orientation)));
    info.set("duration", ns::Value(duration));
    ns::NotificationCenter::defaultCenter().postNotificationName(
        "UIApplicationWillChangeStatusBarOrientationNotification", nullptr, ns::Value(std::move(info)));
    app.setStatusBarOrientation(orientation);
}

void requestApplicationExit(int code)
{
    // The code is stored before the flag, so a loop that sees gExit set also reads the matching
    // code.
    gExitCode.store(code);
    gExit.store(true);
    dispatch::mainQueue().async([] {});  // wakes the loop
}

int runApplication(const ns::LaunchOptions& options, std::string_view delegateClass)
{
    dispatch::setMainThread();
    const auto object = ns::ClassRegistry::shared().create(delegateClass);
    // A null object stays null through the cast, so that case and an object that is no
    // ApplicationDelegate share the error path.
    auto delegate = std::dynamic_pointer_cast<ApplicationDelegate>(object);
    if (!delegate) {
        std::cerr << "no application delegate class " << delegateClass << "\n";
        return 1;
    }
    // Stored before the window opens and before the launch callback, so applicationDelegate()
    // already answers during both.
    setApplicationDelegate(delegate);
    std::unique_ptr<DesktopWindow> window;
    if (!options.headless) {
        std::string error;
        window = DesktopWindow::open(&error, "Kovalt Pad");
        if (!window) {
            std::cerr << "cannot open a window: " << error << " (try --headless)\n";
            return 1;
        }
    }
    Application& app = Application::shared();
    app.startTimeWatch();
    // The page helper settings precede the launch callback so that they hold for whatever the
    // delegate does in it.
    if (options.pageHelper) PageHelper::setProgramPath(options.pageHelper->string());
    if (options.webPages) app.setPageHelperEnabled(true);
    delegate->applicationdidFinishLaunchingWithOptions(app, options);
    if (!window && options.snapshot) {
        // Work the delegate queued during launch has to run first, or the picture would lack its
        // effects.
        dispatch::drainMain();
        if (!Renderer::writeScreenPng(*options.snapshot)) std::cerr << "cannot write " << *options.snapshot << "\n";
    }
    if (window && options.snapshot) {
        // What the window shows once start-up's screen is drawn, read back from the window;
        // then the application ends.
        for (int i = 0; i < 20; ++i) {
            // Twenty turns with 0.02 each give the main queue about 0.4 seconds to finish the
            // first screen.
            window->pumpOnce();
            dispatch::runMainFor(0.02);
        }
        window->presentFrame();
        const gfx::Image frame = window->readFrame();
        const auto png = frame.pngData();
        std::FILE* out = std::fopen(options.snapshot->c_str(), "wb");
        // True only if the file opened and every byte was accepted; anything else makes the exit
        // code 1.
        const bool written = out && std::fwrite(png.data(), 1, png.size(), out) == png.size();
        if (out) std::fclose(out);
        if (!written) std::cerr << "cannot write " << *options.snapshot << "\n";
        // This only sets the flag: control still passes through window->run and
        // applicationWillTerminate below.
        requestApplicationExit(written ? 0 : 1);
    }
    // The headless loop starts its wait again while gExit is unset, since one wait can end at its
    // 3600 limit.
    if (window) {
        window->run([] { return gExit.load(); });
    } else {
        while (!gExit.load()) dispatch::runMainUntil([] { return gExit.load(); }, 3600);
    }
    delegate->applicationWillTerminate(app);
    // Still 0 when the window was closed without an exit request.
    return gExitCode.load();
}

}  // namespace ui
