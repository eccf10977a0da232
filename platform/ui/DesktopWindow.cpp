#include "platform/ui/DesktopWindow.h"
#include "platform/ui/ApplicationMain.h"

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Utf16.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Application.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SoftKeyboard.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/WebView.h"

// Last: it brings in Xlib, whose macros would clash with names above.
#include <SDL_syswm.h>

namespace ui {

namespace {

// Points a wheel notch scrolls.
constexpr double kWheelStep = 40;
// Milliseconds between frames while an animation runs.
constexpr int kFrameMillis = 16;

// The pasteboard's plain text on the desktop's clipboard (SDL speaks to the X selection).
class SdlClipboard : public PasteboardBackend {
public:
    std::optional<std::string> text() override
    {
        // One request to the selection's owner (asking whether there is text first would
        // make two); the clipboard does not tell empty text from none.
        char* raw = SDL_GetClipboardText();
        if (!raw) return std::nullopt;
        std::string text(raw);
        SDL_free(raw);
        if (text.empty()) return std::nullopt;
        return text;
    }
    void setText(const std::string& text) override { SDL_SetClipboardText(text.c_str()); }
};

}  // namespace

std::unique_ptr<DesktopWindow> DesktopWindow::open(std::string* error, const std::string& title, double scale)
{
    auto fail = [&](const std::string& what) -> std::unique_ptr<DesktopWindow> {
        if (error) *error = what + ": " + SDL_GetError();
        return nullptr;
    };
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail("SDL video");
    std::unique_ptr<DesktopWindow> w(new DesktopWindow());
    w->scale_ = std::isfinite(scale) && scale >= 1 ? scale : 1;
    const gfx::Size size = Screen::mainScreen().bounds().size;
    w->width_ = static_cast<int>(std::lround(size.width * w->scale_));
    w->height_ = static_cast<int>(std::lround(size.height * w->scale_));
    w->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w->width_, w->height_, 0);
    if (!w->window_) return fail("SDL window");
    w->renderer_ = SDL_CreateRenderer(w->window_, -1, 0);
    if (!w->renderer_) w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_SOFTWARE);
    if (!w->renderer_) return fail("SDL renderer");
    w->texture_ = SDL_CreateTexture(w->renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w->width_,
                                    w->height_);
    if (!w->texture_) return fail("SDL texture");
    w->wakeEvent_ = SDL_RegisterEvents(1);
    SDL_StartTextInput();
    // The computer's keyboard types: the simulated one takes no room (an input view still shows).
    SoftKeyboard::shared().setHardwareKeyboardAttached(true);
    Pasteboard::generalPasteboard().setBackend(std::make_shared<SdlClipboard>());
    // On the desktop, web addresses open in the system browser and web views show real pages.
    Application::shared().setOpensURLsInSystemBrowser(true);
    Application::shared().setPageHelperEnabled(true);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(w->window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        w->xWindow_ = static_cast<unsigned long>(info.info.x11.window);
        // The X server keeps the window's pixels where another window (a page's) lies over them
        // and puts them back itself when that window moves, changes its shape or goes: what
        // the client drew shows there at once. Without it the place keeps the other window's
        // last pixels until the client draws again, which a busy main thread delays.
        XSetWindowAttributes attributes{};
        attributes.backing_store = WhenMapped;
        XChangeWindowAttributes(info.info.x11.display, info.info.x11.window, CWBackingStore, &attributes);
        XFlush(info.info.x11.display);
    }
    w->reportPlace();
    w->presentFrame();
    return w;
}

void DesktopWindow::reportPlace()
{
    SDL_GetWindowPosition(window_, &screenX_, &screenY_);
    PageHost host;
    host.xWindow = xWindow_;
    host.originPixels = {static_cast<double>(screenX_), static_cast<double>(screenY_)};
    host.scale = scale_;
    WebView::setPageHost(&host);
}

void DesktopWindow::moveTo(int x, int y)
{
    SDL_SetWindowPosition(window_, x, y);
    reportPlace();
}

DesktopWindow::~DesktopWindow()
{
    if (dynamic_cast<SdlClipboard*>(Pasteboard::generalPasteboard().backend().get())) {
        Pasteboard::generalPasteboard().setBackend(nullptr);
    }
    WebView::setPageHost(nullptr);
    SoftKeyboard::shared().setHardwareKeyboardAttached(false);
    SDL_StopTextInput();
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void DesktopWindow::presentFrame()
{
    auto context = gfx::Context::makeBitmap(Screen::mainScreen().bounds().size, scale_, true);
    if (!context) return;
    Renderer::drawScreen(*context);
    ++framesDrawn_;
    const gfx::Image frame = context->makeImage();
    cairo_surface_t* surface = frame.surface();
    if (!surface) return;
    cairo_surface_flush(surface);
    // Cairo's ARGB32 and SDL's ARGB8888 are the same native-endian 32-bit pixels.
    SDL_UpdateTexture(texture_, nullptr, cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface));
    showTexture();
}

void DesktopWindow::showTexture()
{
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
}

gfx::Image DesktopWindow::readFrame() const
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return {};
    }
    cairo_surface_flush(surface);
    const int ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, cairo_image_surface_get_data(surface),
                                        cairo_image_surface_get_stride(surface));
    cairo_surface_mark_dirty(surface);
    gfx::Image image;
    if (ok == 0) {
        // The window is opaque: force alpha to 255 in case the renderer left it undefined.
        unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < height_; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            for (int x = 0; x < width_; ++x) row[x] |= 0xFF000000u;
        }
        cairo_surface_mark_dirty(surface);
        image = gfx::Image::fromSurface(surface, scale_);
    }
    cairo_surface_destroy(surface);
    return image;
}

void DesktopWindow::handleEvent(const SDL_Event& event)
{
    Application& app = Application::shared();
    auto toScreen = [this](int x, int y) { return gfx::Point{x / scale_, y / scale_}; };
    switch (event.type) {
    case SDL_QUIT:
        closed_ = true;
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
        // Uncovered: the last frame is shown again, not drawn again.
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) exposed_ = true;
        // Page windows follow the window.
        if (event.window.event == SDL_WINDOWEVENT_MOVED) reportPlace();
        // Minimising is leaving the foreground; restoring comes back. Focus changes neither.
        if (event.window.event == SDL_WINDOWEVENT_MINIMIZED) applicationEnterBackground();
        if (event.window.event == SDL_WINDOWEVENT_RESTORED) applicationEnterForeground();
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) {
            mouseDown_ = true;
            app.sendTouch(TouchPhase::Began, toScreen(event.button.x, event.button.y));
        }
        break;
    case SDL_MOUSEMOTION:
        if (mouseDown_) app.sendTouch(TouchPhase::Moved, toScreen(event.motion.x, event.motion.y));
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT && mouseDown_) {
            mouseDown_ = false;
            app.sendTouch(TouchPhase::Ended, toScreen(event.button.x, event.button.y));
        }
        break;
    case SDL_MOUSEWHEEL: {
        // Ctrl with the wheel pinches; otherwise the wheel scrolls (up: towards the top).
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        const bool zoom = (SDL_GetModState() & KMOD_CTRL) != 0;
        const double sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
        const double dx = sign * event.wheel.x, dy = sign * event.wheel.y;
        if (zoom) {
            app.sendScrollWheel(toScreen(x, y), 0, dy, true);
        } else {
            app.sendScrollWheel(toScreen(x, y), dx * kWheelStep, -dy * kWheelStep, false);
        }
        break;
    }
    case SDL_TEXTINPUT:
        app.sendText(event.text.text);
        break;
    case SDL_TEXTEDITING: {
        // An input method's composition: marked text, its cursor counted in characters.
        const std::string text = event.edit.text;
        std::size_t byte = 0;
        for (int chars = 0; byte < text.size() && chars < event.edit.start; ++chars) {
            ++byte;
            while (byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xC0) == 0x80) ++byte;
        }
        app.sendMarkedText(text, {ns::utf16Length(std::string_view(text).substr(0, byte)), 0});
        break;
    }
    case SDL_KEYDOWN:
        switch (event.key.keysym.sym) {
        case SDLK_BACKSPACE: app.sendDeleteBackward(); break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: app.sendText("\n"); break;
        case SDLK_LEFT: app.sendEditingKey(EditingKey::Left); break;
        case SDLK_RIGHT: app.sendEditingKey(EditingKey::Right); break;
        case SDLK_UP: app.sendEditingKey(EditingKey::Up); break;
        case SDLK_DOWN: app.sendEditingKey(EditingKey::Down); break;
        case SDLK_DELETE: app.sendEditingKey(EditingKey::DeleteForward); break;
        default: break;
        }
        break;
    default:
        break;
    }
}

bool DesktopWindow::pumpOnce()
{
    SDL_Event event;
    while (!closed_ && SDL_PollEvent(&event)) {
        handleEvent(event);
        // What the user does is answered with a frame even when the view it reached changed
        // its drawing without saying so.
        if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP || event.type == SDL_MOUSEWHEEL ||
            event.type == SDL_KEYDOWN || event.type == SDL_TEXTINPUT || event.type == SDL_TEXTEDITING ||
            (event.type == SDL_MOUSEMOTION && mouseDown_))
            Renderer::setNeedsFrame();
    }
    if (closed_) return false;
    // Work that arrives from here on pushes a new wake-up event.
    wakePending_->store(false);
    dispatch::drainMain();
    // A still screen costs nothing: a frame is drawn only when something on it changed or an
    // animation runs.
    if (Renderer::needsFrame()) {
        presentFrame();
    } else if (exposed_) {
        showTexture();
    }
    exposed_ = false;
    return true;
}

void DesktopWindow::run(const std::function<bool()>& stop)
{
    const std::shared_ptr<dispatch::RunLoop> loop = dispatch::RunLoop::main();
    if (wakeEvent_ != static_cast<std::uint32_t>(-1)) {
        // One wake-up event at a time in SDL's queue, however much work other threads post.
        loop->setWaker([pending = wakePending_, type = wakeEvent_] {
            if (pending->exchange(true)) return;
            SDL_Event wake{};
            wake.type = type;
            if (SDL_PushEvent(&wake) != 1) pending->store(false);
        });
    }
    while (!closed_ && !(stop && stop())) {
        if (!pumpOnce() || (stop && stop())) break;
        int timeout = -1;   // no work in sight: wait for the next event
        if (Renderer::needsFrame()) {
            timeout = kFrameMillis;
        } else if (const auto due = loop->secondsUntilWork()) {
            timeout = static_cast<int>(std::min(std::ceil(*due * 1000), 24.0 * 3600 * 1000));
        } else if (wakeEvent_ == static_cast<std::uint32_t>(-1)) {
            timeout = kFrameMillis;   // no way to be woken: look again every frame
        }
        SDL_Event event;
        const int got = timeout < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, timeout);
        ++wakeups_;
        if (got && event.type != wakeEvent_) handleEvent(event);
    }
    loop->setWaker(nullptr);
}

}  // namespace ui
