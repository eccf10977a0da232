#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/Image.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace ui {

// The desktop stand-in for the device's display: an SDL2 window showing the screen (drawn by
// Renderer, the same code as the headless snapshots), whose left mouse button acts as a
// finger (down, drag, up become touches), whose wheel scrolls the scroll view under the mouse
// (with ctrl: zooms it), whose keyboard types text into the first responder (text input, an
// input method's composition as marked text, backspace, return, the arrows and delete), and
// whose clipboard is the pasteboard's plain text while it is open. While it is open, web
// addresses the application opens go to the system browser, and its keyboard stands in for the
// simulated system keyboard (SoftKeyboard's hardware keyboard: no band takes room on the screen).
//
// At most one is open at a time (it owns SDL's video subsystem). Main thread only.
class DesktopWindow {
public:
    // Opens a window of the screen's size at `scale` pixels per point. Null, with the
    // reason in *error, when SDL cannot start (no display) or the window cannot be made.
    static std::unique_ptr<DesktopWindow> open(std::string* error, const std::string& title = "Kovalt",
                                               double scale = 1);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // Handles the pending window events, runs the main loop's due work and, when the screen
    // changed (Renderer::needsFrame), draws and shows a new frame. Returns false once the user
    // has closed the window.
    bool pumpOnce();
    // Draws the screen and shows it.
    void presentFrame();
    // How many frames have been drawn since the window opened.
    long framesDrawn() const { return framesDrawn_; }
    // What the window shows, read back from it (screen pixels, opaque); null on failure.
    gfx::Image readFrame() const;
    // Pumps until the window is closed or `stop` returns true. Between pumps it sleeps until
    // the next window event, main-queue task or due main-loop timer, or the next animation frame
    // while one runs: an idle window does not wake. `stop` is checked after each pump, so make
    // it true from a main-queue task, a timer or an event.
    void run(const std::function<bool()>& stop = {});
    // How many times run() has woken from its wait.
    long wakeups() const { return wakeups_; }
    bool isClosed() const { return closed_; }
    // The window's X id (0 when the video driver is not X11) and its top-left corner on the
    // screen in pixels.
    unsigned long xWindowId() const { return xWindow_; }
    int screenX() const { return screenX_; }
    int screenY() const { return screenY_; }
    // Moves the window to a point of the screen (pixels).
    void moveTo(int x, int y);

private:
    DesktopWindow() = default;
    void handleEvent(const SDL_Event& event);
    void showTexture();
    void reportPlace();

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    double scale_ = 1;
    unsigned long xWindow_ = 0;
    int screenX_ = 0;
    int screenY_ = 0;
    int width_ = 0;   // pixels
    int height_ = 0;
    bool mouseDown_ = false;
    bool closed_ = false;
    bool exposed_ = false;  // the window system asks for the picture again
    long framesDrawn_ = 0;
    long wakeups_ = 0;
    std::uint32_t wakeEvent_ = 0;  // SDL's event type for "the main loop has work"
    std::shared_ptr<std::atomic<bool>> wakePending_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace ui
