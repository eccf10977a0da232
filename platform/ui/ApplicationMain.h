#pragma once

#include <memory>
#include <string_view>

namespace ns {
struct LaunchOptions;
}

namespace ui {

class Application;
class Window;

// What the application tells its delegate: launching, the moves between active, inactive and
// background, termination, and the turns of the interface. Main thread.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool applicationdidFinishLaunchingWithOptions(Application&, const ns::LaunchOptions&) { return true; }
    virtual void applicationWillResignActive(Application&) {}
    virtual void applicationDidEnterBackground(Application&) {}
    virtual void applicationWillEnterForeground(Application&) {}
    virtual void applicationDidBecomeActive(Application&) {}
    virtual void applicationWillTerminate(Application&) {}
    // The interface is about to turn to `orientation` over `duration` seconds.
    virtual void applicationwillChangeStatusBarOrientationduration(Application&, int /*orientation*/,
                                                                  double /*duration*/) {}
    // The orientations a window may take (a mask: 1 << orientation); every one by default.
    virtual unsigned applicationsupportedInterfaceOrientationsForWindow(Application&, Window*) { return 30; }
    // The application's main window, which a window of its own that goes (an alert's) makes
    // key again; none by default.
    virtual std::shared_ptr<Window> window() const { return nullptr; }
};

// The application's delegate (held for the process), or null.
std::shared_ptr<ApplicationDelegate> applicationDelegate();
void setApplicationDelegate(std::shared_ptr<ApplicationDelegate> delegate);

// The application leaves the foreground (the desktop window minimised): the delegate hears it
// resign active and enter the background, and kDidEnterBackgroundNotification is posted.
// Nothing when it is already in the background.
void applicationEnterBackground();
// The reverse: will enter the foreground (with its notification), then did become active.
void applicationEnterForeground();
bool applicationIsInBackground();

// Turns the interface to `orientation` (3 landscape right, 4 landscape left, ...) over
// `duration`: the delegate and then the key window's root controller hear of it before the
// status bar's orientation changes. Nothing when the orientation is already that one.
void changeInterfaceOrientation(int orientation, double duration = 0.3);

// Makes the delegate of the class registered under `delegateClass` (ns::ClassRegistry; the class
// derives from ns::Object and ApplicationDelegate), opens the desktop window unless `options` ask
// for headless, tells the delegate the application launched and runs the main loop until the
// window closes or requestApplicationExit. Returns the exit code: 1 when the delegate class is
// unknown or the window cannot open (the reason on standard error).
int runApplication(const ns::LaunchOptions& options, std::string_view delegateClass);
// Ends runApplication's loop with `code` (any thread).
void requestApplicationExit(int code);

}  // namespace ui
