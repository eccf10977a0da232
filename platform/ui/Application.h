#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Range.h"

#include "platform/graphics/Geometry.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Touch.h"

namespace dispatch {
class Timer;
}

namespace ui {

class View;
class Window;
enum class EditingKey;

// The application object: its windows in level order, the key window, the first responder,
// the status bar, and the entry of touches and typed text (from the desktop window, or from
// tests through the same calls).
//
// Windows register themselves when first shown; the application holds them weakly. Touches
// are found their window by asking the visible windows from the top level down for a hit
// (each window's hitTest sees every point, so a window may take touches outside its frame
// or let them pass through). Main thread only.
class Application : public Responder {
public:
    // Posted (object none) when the system asks the application to free memory: caches drop
    // what they can rebuild.
    static constexpr const char* kDidReceiveMemoryWarningNotification =
        "UIApplicationDidReceiveMemoryWarningNotification";

    // The one application; made on first use and never destroyed.
    static Application& shared();

    const char* className() const override { return "Application"; }

    // Posted on the default centre, without object, as the application moves to the
    // background and as it is about to return to the foreground.
    static constexpr const char* kDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
    static constexpr const char* kWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";

    // Posted on the default centre, without object: at each local midnight and when the local
    // time zone changes (a significant time change), and when the wall clock jumps against the
    // monotonic clock (the system clock was set). The time watch posts them while it runs.
    static constexpr const char* kSignificantTimeChangeNotification = "UIApplicationSignificantTimeChangeNotification";
    static constexpr const char* kSystemClockDidChangeNotification = "NSSystemClockDidChangeNotification";

    // One look at the clocks: wall-clock and monotonic seconds, the local calendar day (any
    // number that changes at the local midnight) and the local zone's name with its offset.
    struct TimeSample {
        double wall = 0;
        double monotonic = 0;
        long localDay = 0;
        std::string zone;
        static TimeSample now();
    };
    // A wall clock that drifts from the monotonic one by more than this between two looks
    // (seconds) was set.
    static constexpr double kClockJumpTolerance = 1.0;
    // Compares `sample` with the previous one and posts what changed between them (nothing on
    // the first). The time watch calls it; tests feed it samples.
    void noteTime(const TimeSample& sample);
    // Looks at the clocks every `interval` seconds from a timer on the calling thread's (the
    // main) run loop, until stopped. runApplication starts it.
    void startTimeWatch(double interval = 1.0);
    void stopTimeWatch();

    // Live windows that have been shown, from the lowest level to the highest (windows of
    // one level in the order they were first shown).
    std::vector<std::shared_ptr<Window>> windows() const;
    std::shared_ptr<Window> keyWindow() const;
    // Called by Window.
    void registerWindow(const std::shared_ptr<Window>& window);
    void setKeyWindow(Window* window);

    Responder* firstResponder() const;
    // Called by Responder; no checks.
    void setFirstResponder(Responder* responder);

    // Groups the steps of one change of first responder (the old one resigning, the new one
    // taking over): the keyboard follows the first responder once the outermost change ends.
    class FirstResponderChange {
    public:
        FirstResponderChange();
        ~FirstResponderChange();
        FirstResponderChange(const FirstResponderChange&) = delete;
        FirstResponderChange& operator=(const FirstResponderChange&) = delete;
    };
    // While one of these lives, a resigning responder may not refuse (View::endEditing with
    // force): text inputs skip their delegate's should-end question.
    class ForcedResign {
    public:
        ForcedResign() { ++Application::shared().forcingResign_; }
        ~ForcedResign() { --Application::shared().forcingResign_; }
        ForcedResign(const ForcedResign&) = delete;
        ForcedResign& operator=(const ForcedResign&) = delete;
    };
    bool isResignForced() const { return forcingResign_ > 0; }

    // Sends the action named like a selector ("resignFirstResponder", "copy:") to `target`, or,
    // without a target, to the first responder and up its chain to the first responder that can
    // perform it. "resignFirstResponder" without a target makes the first responder resign,
    // which puts the keyboard away. Returns whether some responder took the action.
    bool sendActiontofromforEvent(std::string_view action, Responder* target, ns::Object* sender,
                                  const Event* event);

    // Opens an http or https address in the system browser: headless (the default) the address
    // is only recorded; with setOpensURLsInSystemBrowser (the desktop) "xdg-open" is also
    // started with the address as its one argument (an argument vector, never a shell). Other
    // schemes, and addresses with control characters, are refused (false, nothing recorded).
    bool openURL(const std::string& url);
    bool canOpenURL(const std::string& url) const;
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }
    bool opensURLsInSystemBrowser() const { return systemBrowser_; }
    void setOpensURLsInSystemBrowser(bool on) { systemBrowser_ = on; }
    // Whether web views show their pages through the page helper program (a window of WebKit's
    // over the view; on while a desktop window is open, or turned on by tests and the headless
    // tour under a virtual display). Off: web views are a model that fetches each page's title.
    bool pageHelperEnabled() const { return pageHelper_; }
    void setPageHelperEnabled(bool on) { pageHelper_ = on; }

    // Status bar (20 points along the top of the landscape screen; drawn by nobody).
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }
    // The animation (0 none, 1 fade, 2 slide) is not drawn; the flag is kept.
    void setStatusBarHiddenwithAnimation(bool hidden, int /*animation*/) { statusBarHidden_ = hidden; }
    // The status bar's style (0 default, 1 light content); kept, not drawn.
    int statusBarStyle() const { return statusBarStyleRule_ ? statusBarStyleRule_() : statusBarStyle_; }
    void setStatusBarStyle(int style) { statusBarStyle_ = style; }
    void setStatusBarStyleanimated(int style, bool /*animated*/)
    {
        if (!statusBarStyleRule_) statusBarStyle_ = style;
    }
    // A rule an application installs over the status bar's style for the whole process: while
    // one is set, statusBarStyle answers it and setStatusBarStyleanimated changes nothing (an
    // empty function removes it; reset() too).
    void setStatusBarStyleRule(std::function<int()> rule) { statusBarStyleRule_ = std::move(rule); }
    // The interface orientation (the toolkit's values: 3 landscape right, 4 landscape left).
    int statusBarOrientation() const { return orientation_; }
    // Windows in the fixed coordinate space move with it (Window::placementTransform).
    void setStatusBarOrientation(int orientation);

    // --- Input. Points are screen points. `id` tells simultaneous touches apart.
    // Returns whether a window took the touch (began) or the touch was known (other phases).
    bool sendTouch(TouchPhase phase, gfx::Point point, int id = 0);
    // A touch down and up at `point`.
    void tap(gfx::Point point);
    // A tap at the middle of `view` (wherever it is on the screen).
    void tapView(const View& view);
    // A mouse wheel at `point`: the innermost scroll view under it that can take the motion
    // scrolls by (dx, dy) points (or, with `zoom`, zooms by dy notches). False when none did.
    bool sendScrollWheel(gfx::Point point, double dx, double dy, bool zoom);
    // Typed text and the backspace key, to the first responder.
    void sendText(std::string_view text);
    void sendDeleteBackward();
    // An input method's composition (marked text with its selection) and the editing keys, to
    // a first responder that is a text input.
    void sendMarkedText(std::string_view text, ns::Range selectedRange);
    void sendEditingKey(EditingKey key);
    // Touches are ignored while this is above zero (counted begin/end pairs).
    void beginIgnoringInteractionEvents() { ++ignoring_; }
    void endIgnoringInteractionEvents() { if (ignoring_ > 0) --ignoring_; }
    bool isIgnoringInteractionEvents() const { return ignoring_ > 0; }

    // Forgets every window, touch, the key window, the first responder, the keyboard and the
    // opened addresses (between tests).
    void reset();

private:
    struct Registered {
        std::weak_ptr<Window> window;
        std::uint64_t order;
    };
    std::vector<Registered> windows_;
    std::uint64_t nextOrder_ = 0;
    std::weak_ptr<ns::Object> keyWindow_;
    std::weak_ptr<ns::Object> firstResponder_;
    Responder* firstResponderRaw_ = nullptr;
    std::map<int, std::shared_ptr<Touch>> touches_;
    bool statusBarHidden_ = false;
    int orientation_ = 3;
    int ignoring_ = 0;
    int changingFirstResponder_ = 0;
    int forcingResign_ = 0;
    int statusBarStyle_ = 0;
    std::function<int()> statusBarStyleRule_;
    bool systemBrowser_ = false;
    std::vector<std::string> openedURLs_;
    bool pageHelper_ = false;
    std::optional<TimeSample> lastTime_;
    std::shared_ptr<dispatch::Timer> timeWatch_;
    // The last lift, for tap counts.
    double lastTapTime_ = -1;
    gfx::Point lastTapPoint_;
    int lastTapCount_ = 0;
};

}  // namespace ui
