/*
 * Routes input to the windows and responders of the process and keeps the shared state around
 * them. A touch-down is hit-tested from the top window down and bound to the view and window it
 * finds; later phases look the touch up by id and go straight to that window. Text, editing keys
 * and untargeted actions start at the first responder instead, and the keyboard follows it once
 * the outermost change guard is gone. Windows, the key window and the first responder are held
 * weakly, so each use checks that they are still alive. The rest hands web addresses to the
 * desktop browser and compares successive clock samples to post time-change notifications.
 */
#include "platform/ui/Application.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>
#include <utility>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/TimeZone.h"
#include "platform/foundation/SystemLog.h"
#include "platform/ui/Event.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SoftKeyboard.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Window.h"

extern char** environ;

namespace ui {

namespace {

// A touch-down this soon and this close to the previous lift counts as the next tap.
constexpr double kMultiTapInterval = 0.35;
constexpr double kMultiTapDistance = 45;

}  // namespace

Application& Application::shared()
{
    // Leaked on purpose: views may outlive static destruction order.
    static auto* app = new std::shared_ptr<Application>(std::make_shared<Application>());
    return **app;
}

std::vector<std::shared_ptr<Window>> Application::windows() const
{
    // Each window is locked once and stays locked through the sort, so none can disappear while
    // its level is compared. The Registered pointer is kept beside it because the first-shown
    // order breaks ties between equal levels.
    std::vector<std::pair<const Registered*, std::shared_ptr<Window>>> live;
    for (const auto& r : windows_) {
        if (auto w = r.window.lock()) live.emplace_back(&r, std::move(w));
    }
    std::stable_sort(live.begin(), live.end(), [](const auto& a, const auto& b) {
        if (a.second->windowLevel() != b.second->windowLevel()) return a.second->windowLevel() < b.second->windowLevel();
        return a.first->order < b.first->order;
    });
    std::vector<std::shared_ptr<Window>> out;
    for (auto& [r, w] : live) out.push_back(std::move(w));
    return out;
}

void Application::registerWindow(const std::shared_ptr<Window>& window)
{
    // Dead entries are purged here, on registration; windows() only skips them. A window already
    // listed keeps its original order number, so showing it again does not move it above its
    // peers.
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [](const Registered& r) { return r.window.expired(); }),
                   windows_.end());
    for (const auto& r : windows_) {
        if (r.window.lock() == window) return;
    }
    windows_.push_back({window, nextOrder_++});
}

std::shared_ptr<Window> Application::keyWindow() const
{
    return std::static_pointer_cast<Window>(keyWindow_.lock());
}

void Application::setKeyWindow(Window* window)
{
    auto old = keyWindow();
    if (old.get() == window) return;
    // The new key window is stored before either callback runs, so code in resignKeyWindow that
    // asks for keyWindow() already gets the new one. The old window is held by `old` until its
    // callback returns.
    keyWindow_ = window ? window->weak_from_this() : std::weak_ptr<ns::Object>();
    if (old) old->resignKeyWindow();
    if (window) window->becomeKeyWindow();
}

Responder* Application::firstResponder() const
{
    // The raw pointer gives the Responder type without a cast, and the weak pointer tells whether
    // it may still be used. Both are set together in setFirstResponder; a responder not owned by a
    // shared_ptr has an empty weak pointer and reads as null here.
    if (!firstResponderRaw_ || firstResponder_.expired()) return nullptr;
    return firstResponderRaw_;
}

void Application::setFirstResponder(Responder* responder)
{
    firstResponderRaw_ = responder;
    firstResponder_ = responder ? responder->weak_from_this() : std::weak_ptr<ns::Object>();
}

// Began: finds the window and view by hit tests from the top window down, makes the touch
// (with its tap count) and hands it to that window. Other phases update the known touch `id`
// and hand it to the window it began in, even when the finger has left it.
bool Application::sendTouch(TouchPhase phase, gfx::Point point, int id)
{
    const double now = dispatch::clock()->now();
    std::shared_ptr<Touch> touch;
    if (phase == TouchPhase::Began) {
        // An id that is already down is refused, so a second touch-down cannot replace a touch
        // whose window still awaits its end.
        if (isIgnoringInteractionEvents() || touches_.count(id)) return false;
        const auto all = windows();
        std::shared_ptr<Window> window;
        std::shared_ptr<View> hit;
        touch = std::make_shared<Touch>(id, point, now);
        const Event probe(now, {touch});  // what the hit tests see
        for (auto it = all.rbegin(); it != all.rend() && !hit; ++it) {
            if ((*it)->isHidden()) continue;
            hit = (*it)->hitTest((*it)->convertPointFromScreen(point), &probe);
            if (hit) window = *it;
        }
        if (!hit) return false;
        // The time runs from the last lift to this touch-down. With a lift at 10.00 s at (100,
        // 100), a touch at 10.30 s at (130, 130) is about 42.4 points away, so its count is one
        // more than the last; at 10.40 s it starts again at 1. A negative lastTapTime_ means no
        // earlier lift.
        const bool again = lastTapTime_ >= 0 && now - lastTapTime_ <= kMultiTapInterval &&
                           std::hypot(point.x - lastTapPoint_.x, point.y - lastTapPoint_.y) <= kMultiTapDistance;
        touch->setTapCount(again ? lastTapCount_ + 1 : 1);
        touch->setView(hit, window);
        touches_[id] = touch;
    } else {
        auto it = touches_.find(id);
        if (it == touches_.end()) return false;
        touch = it->second;
        touch->moveTo(point, now);
        touch->setPhase(phase);
        // The finished touch leaves the map before it is delivered, which frees its id; `touch`
        // keeps the object alive for the event below. A cancelled touch does not count as a lift,
        // so it leaves the tap history alone.
        if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
            touches_.erase(it);
            if (phase == TouchPhase::Ended) {
                lastTapTime_ = now;
                lastTapPoint_ = point;
                lastTapCount_ = touch->tapCount();
            }
        }
    }
    // The event carries the changed touch first, then the others still down, whichever window they
    // belong to.
    std::vector<std::shared_ptr<Touch>> all{touch};
    for (const auto& [otherId, other] : touches_) {
        if (other != touch) all.push_back(other);
    }
    Event event(now, std::move(all));
    if (auto window = touch->window()) window->sendTouch(touch, event);
    return true;
}

void Application::setStatusBarOrientation(int orientation)
{
    if (orientation == orientation_) return;
    orientation_ = orientation;
    Renderer::setNeedsFrame();
}

void Application::tap(gfx::Point point)
{
    if (sendTouch(TouchPhase::Began, point)) sendTouch(TouchPhase::Ended, point);
}

void Application::tapView(const View& view)
{
    const gfx::Rect b = view.bounds();
    tap(view.convertPointToScreen({b.midX(), b.midY()}));
}

bool Application::sendScrollWheel(gfx::Point point, double dx, double dy, bool zoom)
{
    if (isIgnoringInteractionEvents()) return false;
    const auto all = windows();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if ((*it)->isHidden()) continue;
        auto hit = (*it)->hitTest((*it)->convertPointFromScreen(point), nullptr);
        // The topmost window with a hit decides: if no scroll view among the hit view's ancestors
        // takes the motion, the windows below are not asked.
        if (!hit) continue;
        for (View* v = hit.get(); v; v = v->superview()) {
            auto* scroll = dynamic_cast<ScrollView*>(v);
            if (scroll && scroll->scrollWheel(dx, dy, zoom, scroll->convertPointFromScreen(point))) return true;
        }
        return false;
    }
    return false;
}

void Application::sendText(std::string_view text)
{
    if (Responder* r = firstResponder()) r->insertText(text);
}

void Application::sendDeleteBackward()
{
    if (Responder* r = firstResponder()) r->deleteBackward();
}

void Application::sendMarkedText(std::string_view text, ns::Range selectedRange)
{
    // A null first responder passes through dynamic_cast as null, so this one test covers both no
    // responder and one that is not a text input.
    if (auto* input = dynamic_cast<TextInput*>(firstResponder())) input->setMarkedTextselectedRange(text, selectedRange);
}

void Application::sendEditingKey(EditingKey key)
{
    if (auto* input = dynamic_cast<TextInput*>(firstResponder())) input->typeEditingKey(key);
}

Application::FirstResponderChange::FirstResponderChange() { ++Application::shared().changingFirstResponder_; }

Application::FirstResponderChange::~FirstResponderChange()
{
    Application& app = Application::shared();
    // Only the change that brings the count back to zero updates the keyboard. When one field
    // resigns and another takes over inside an outer guard, the keyboard sees just the final
    // responder, not the gap between them.
    if (--app.changingFirstResponder_ == 0) SoftKeyboard::shared().followFirstResponder(app.firstResponder());
}

bool Application::sendActiontofromforEvent(std::string_view action, Responder* target, ns::Object* sender,
                                           const Event*)
{
    if (target) {
        // Resigning is called directly and returns the responder's own answer, so a refusal is
        // reported as false. Other actions first have to pass canPerformActionwithSender.
        if (action == "resignFirstResponder") return target->resignFirstResponder();
        if (!target->canPerformActionwithSender(action, sender)) return false;
        target->performActionwithSender(action, sender);
        return true;
    }
    Responder* first = firstResponder();
    if (!first) return false;
    if (action == "resignFirstResponder") return first->resignFirstResponder();
    for (Responder* r = first; r; r = r->nextResponder()) {
        if (r->canPerformActionwithSender(action, sender)) {
            r->performActionwithSender(action, sender);
            return true;
        }
    }
    return false;
}

bool Application::canOpenURL(const std::string& url) const
{
    // Only web addresses go out; anything with a control character (a line break smuggled into
    // a log or a terminal) is refused whole.
    for (const unsigned char c : url) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    std::string scheme;
    for (const char c : url) {
        if (c == ':') break;
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (scheme.size() == url.size()) return false;
    const std::string rest = url.substr(scheme.size() + 1);
    return (scheme == "http" || scheme == "https") && rest.starts_with("//") && rest.size() > 2;
}

// Starts "xdg-open URL" without a shell, its output to /dev/null, and reaps it on a thread of
// its own so that no zombie is left. Returns whether the program could be started.
static bool launchBrowser(const std::string& url)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // argv needs writable char pointers, so the strings are local copies that live until the spawn
    // call has returned.
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    // posix_spawnp searches PATH and returns the error number itself rather than setting errno.
    const int rc = ::posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ns::logError("openURL: xdg-open could not be started (error {})", rc);
        return false;
    }
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
}

bool Application::openURL(const std::string& url)
{
    if (!canOpenURL(url)) return false;
    // The address is recorded before the launch, so it stays in the list even when the browser
    // cannot be started and the result is false.
    openedURLs_.push_back(url);
    if (systemBrowser_) return launchBrowser(url);
    return true;
}

void Application::reset()
{
    SoftKeyboard::shared().reset();
    openedURLs_.clear();
    systemBrowser_ = false;
    pageHelper_ = false;
    statusBarStyle_ = 0;
    statusBarStyleRule_ = nullptr;
    changingFirstResponder_ = 0;
    forcingResign_ = 0;
    windows_.clear();
    keyWindow_.reset();
    Renderer::setNeedsFrame();
    // The first responder is cleared directly, without asking it to resign, so no resign callbacks
    // run during a reset.
    setFirstResponder(nullptr);
    touches_.clear();
    ignoring_ = 0;
    lastTapTime_ = -1;
    lastTapCount_ = 0;
    statusBarHidden_ = false;
    orientation_ = 3;
}

}  // namespace ui

namespace ui {

Application::TimeSample Application::TimeSample::now()
{
    TimeSample sample;
    sample.wall = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    sample.monotonic = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    tzset();  // picks up a changed zone
    const std::time_t t = static_cast<std::time_t>(sample.wall);
    std::tm local{};
    localtime_r(&t, &local);
    // A day of the year is at most 365, so a factor of 400 keeps the days of different years
    // apart: 31 December 2023 gives 123 * 400 + 364 = 49564 and 1 January 2024 gives 49600.
    sample.localDay = long(local.tm_year) * 400 + local.tm_yday;
    // The offset is part of the text, so a daylight saving switch counts as a zone change too, for
    // example "CET 3600" to "CEST 7200".
    sample.zone = std::string(local.tm_zone ? local.tm_zone : "") + " " + std::to_string(local.tm_gmtoff);
    return sample;
}

void Application::noteTime(const TimeSample& sample)
{
    // The new sample is stored before anything is posted, so each change is measured against the
    // sample just before it and is reported once.
    const std::optional<TimeSample> last = std::exchange(lastTime_, sample);
    if (!last) return;
    auto& center = ns::NotificationCenter::defaultCenter();
    // Both clocks should advance by the same amount. If the wall clock gains 61 s while the
    // monotonic one gains 1 s, the drift is 60 s and the clock was set; fabs catches backward
    // jumps as well. One sample can lead to both notifications.
    const double drift = (sample.wall - last->wall) - (sample.monotonic - last->monotonic);
    if (std::fabs(drift) > kClockJumpTolerance) center.postNotificationName(kSystemClockDidChangeNotification);
    if (sample.localDay != last->localDay || sample.zone != last->zone) {
        // Observers read dates in the new zone.
        if (sample.zone != last->zone) ns::TimeZone::resetLocal();
        center.postNotificationName(kSignificantTimeChangeNotification);
    }
}

void Application::startTimeWatch(double interval)
{
    // Stopping first removes an earlier timer and clears the last sample, so the noteTime call
    // below only sets a baseline and a restart does not report changes from the time the watch was
    // off.
    stopTimeWatch();
    noteTime(TimeSample::now());
    timeWatch_ = dispatch::Timer::scheduledTimer(interval, true, [this] { noteTime(TimeSample::now()); });
}

void Application::stopTimeWatch()
{
    if (timeWatch_) timeWatch_->invalidate();
    timeWatch_.reset();
    lastTime_.reset();
}

}  // namespace ui
