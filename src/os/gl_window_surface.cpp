#include "os/gl_window_surface.h"

#include <EGL/egl.h>
#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <tcl.h>
#include <tk.h>

#include <cstdlib>
#include <vector>

#include "os/egl_setup.h"
#include "os/shell_hooks.h"

namespace {

// Two presses of one button count as a double click when they come this close
// in time and place.
constexpr Time kMultiClickMs = 500;
constexpr int kMultiClickDistance = 4;

// The events the surface redraws on and the input it hands on.
constexpr long kSurfaceEventMask = ExposureMask | StructureNotifyMask | ButtonPressMask |
                                   ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                                   KeyReleaseMask | EnterWindowMask | LeaveWindowMask;

void SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

EGLint ConfigValue(EGLDisplay display, EGLConfig config, EGLint attribute) {
    EGLint value = 0;
    eglGetConfigAttrib(display, config, attribute, &value);
    return value;
}

// The window-capable OpenGL configs with at least 8 bits per colour.
std::vector<EGLConfig> WindowConfigs(EGLDisplay display) {
    EGLint count = 0;
    eglGetConfigs(display, nullptr, 0, &count);
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    if (count > 0) eglGetConfigs(display, configs.data(), count, &count);
    configs.resize(static_cast<size_t>(count));
    std::vector<EGLConfig> suitable;
    for (EGLConfig config : configs) {
        if ((ConfigValue(display, config, EGL_SURFACE_TYPE) & EGL_WINDOW_BIT) != 0 &&
            (ConfigValue(display, config, EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT) != 0 &&
            ConfigValue(display, config, EGL_RED_SIZE) >= 8 &&
            ConfigValue(display, config, EGL_GREEN_SIZE) >= 8 &&
            ConfigValue(display, config, EGL_BLUE_SIZE) >= 8) {
            suitable.push_back(config);
        }
    }
    return suitable;
}

EGLConfig ConfigForVisual(EGLDisplay display, VisualID visual) {
    for (EGLConfig config : WindowConfigs(display)) {
        if (static_cast<VisualID>(ConfigValue(display, config, EGL_NATIVE_VISUAL_ID)) == visual) {
            return config;
        }
    }
    return nullptr;
}

}  // namespace

struct GlWindowSurface::State {
    GlWindowSurface* owner = nullptr;
    Tk_Window tkWindow = nullptr;
    Display* xDisplay = nullptr;
    Window xWindow = 0;
    EGLDisplay eglDisplay = EGL_NO_DISPLAY;
    EGLSurface eglSurface = EGL_NO_SURFACE;
    EGLContext eglContext = EGL_NO_CONTEXT;
    int width = 0;
    int height = 0;
    DrawHandler drawHandler;
    InputHandler inputHandler;
    // The last press, for click counting.
    unsigned lastButton = 0;
    Time lastPressTime = 0;
    int lastPressX = 0;
    int lastPressY = 0;
    int clickCount = 0;

    void ReleaseEgl();
    void Dispatch(const XEvent& event);
    void DeliverInput(const XEvent& event);
    int CountClick(const XButtonEvent& press);
};

namespace {

struct PendingTkEvent {
    GlWindowSurface::State* state;
    const XEvent* event;
};

void HandleTkEvent(void* data) {
    auto* pending = static_cast<PendingTkEvent*>(data);
    pending->state->Dispatch(*pending->event);
}

void OnTkEvent(ClientData data, XEvent* event) {
    PendingTkEvent pending{static_cast<GlWindowSurface::State*>(data), event};
    DispatchTkHandler(HandleTkEvent, &pending);
}

}  // namespace

unsigned long GlWindowSurface::GlCapableVisual(Tcl_Interp* interp) {
    Tk_Window mainWindow = Tk_MainWindow(interp);
    if (mainWindow == nullptr) return 0;
    Display* xDisplay = Tk_Display(mainWindow);
    EGLDisplay display = X11EglDisplay(xDisplay);
    if (display == EGL_NO_DISPLAY) return 0;
    const VisualID defaultVisual =
        XVisualIDFromVisual(DefaultVisual(xDisplay, Tk_ScreenNumber(mainWindow)));
    if (ConfigForVisual(display, defaultVisual) != nullptr) return defaultVisual;
    for (EGLConfig config : WindowConfigs(display)) {
        const EGLint visual = ConfigValue(display, config, EGL_NATIVE_VISUAL_ID);
        if (visual != 0) return static_cast<unsigned long>(visual);
    }
    return 0;
}

std::unique_ptr<GlWindowSurface> GlWindowSurface::Create(Tcl_Interp* interp,
                                                         const char* framePath,
                                                         std::string* error) {
    Tk_Window mainWindow = Tk_MainWindow(interp);
    if (mainWindow == nullptr) {
        SetError(error, "the interpreter has no Tk main window");
        return nullptr;
    }
    Tk_Window tkWindow = Tk_NameToWindow(interp, framePath, mainWindow);
    if (tkWindow == nullptr) {
        SetError(error, std::string("no Tk window ") + framePath);
        return nullptr;
    }
    Tk_MakeWindowExist(tkWindow);
    auto state = std::make_unique<State>();
    state->tkWindow = tkWindow;
    state->xDisplay = Tk_Display(tkWindow);
    state->xWindow = Tk_WindowId(tkWindow);
    state->width = Tk_Width(tkWindow);
    state->height = Tk_Height(tkWindow);
    state->eglDisplay = X11EglDisplay(state->xDisplay);
    if (state->eglDisplay == EGL_NO_DISPLAY) {
        SetError(error, "EGL cannot use the X display");
        return nullptr;
    }
    EGLConfig config = ConfigForVisual(state->eglDisplay, XVisualIDFromVisual(Tk_Visual(tkWindow)));
    if (config == nullptr) {
        SetError(error, "no EGL config matches the frame's visual");
        return nullptr;
    }
    state->eglSurface = eglCreateWindowSurface(
        state->eglDisplay, config, static_cast<EGLNativeWindowType>(state->xWindow), nullptr);
    if (state->eglSurface == EGL_NO_SURFACE) {
        SetError(error, EglErrorText("eglCreateWindowSurface"));
        return nullptr;
    }
    state->eglContext = CreateCompatibilityContext(state->eglDisplay, config);
    if (state->eglContext == EGL_NO_CONTEXT) {
        SetError(error, EglErrorText("eglCreateContext"));
        state->ReleaseEgl();
        return nullptr;
    }
    if (!MakeEglCurrent(state->eglDisplay, state->eglSurface, state->eglContext)) {
        SetError(error, EglErrorText("eglMakeCurrent"));
        state->ReleaseEgl();
        return nullptr;
    }
    eglSwapInterval(state->eglDisplay, 0);
    Tk_CreateEventHandler(tkWindow, kSurfaceEventMask, OnTkEvent, state.get());
    return std::unique_ptr<GlWindowSurface>(new GlWindowSurface(std::move(state)));
}

GlWindowSurface::GlWindowSurface(std::unique_ptr<State> state) : state_(std::move(state)) {
    state_->owner = this;
}

GlWindowSurface::~GlWindowSurface() {
    if (state_->tkWindow != nullptr) {
        Tk_DeleteEventHandler(state_->tkWindow, kSurfaceEventMask, OnTkEvent, state_.get());
    }
    state_->ReleaseEgl();
}

void GlWindowSurface::State::ReleaseEgl() {
    if (eglContext != EGL_NO_CONTEXT && eglGetCurrentContext() == eglContext) {
        eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (eglContext != EGL_NO_CONTEXT) eglDestroyContext(eglDisplay, eglContext);
    if (eglSurface != EGL_NO_SURFACE) eglDestroySurface(eglDisplay, eglSurface);
    eglContext = EGL_NO_CONTEXT;
    eglSurface = EGL_NO_SURFACE;
}

void GlWindowSurface::SetDrawHandler(DrawHandler handler) {
    state_->drawHandler = std::move(handler);
}

void GlWindowSurface::SetInputHandler(InputHandler handler) {
    state_->inputHandler = std::move(handler);
}

bool GlWindowSurface::MakeCurrent() {
    return IsAlive() &&
           MakeEglCurrent(state_->eglDisplay, state_->eglSurface, state_->eglContext);
}

void GlWindowSurface::SwapBuffers() {
    if (IsAlive()) eglSwapBuffers(state_->eglDisplay, state_->eglSurface);
}

void GlWindowSurface::Redraw() {
    if (!state_->drawHandler || !MakeCurrent()) return;
    glViewport(0, 0, state_->width, state_->height);
    state_->drawHandler(*this);
    SwapBuffers();
}

int GlWindowSurface::Width() const { return state_->width; }
int GlWindowSurface::Height() const { return state_->height; }
bool GlWindowSurface::IsAlive() const { return state_->tkWindow != nullptr; }
unsigned long GlWindowSurface::XWindowId() const { return state_->xWindow; }

void GlWindowSurface::State::Dispatch(const XEvent& event) {
    switch (event.type) {
        case Expose:
            if (event.xexpose.count == 0) owner->Redraw();
            break;
        case ConfigureNotify:
            width = event.xconfigure.width;
            height = event.xconfigure.height;
            owner->Redraw();
            break;
        case MapNotify:
            owner->Redraw();
            break;
        case DestroyNotify:
            // Tk sends this before it destroys the X window and forgets
            // its handlers: the surface must go first.
            ReleaseEgl();
            tkWindow = nullptr;
            break;
        default:
            DeliverInput(event);
            break;
    }
}

int GlWindowSurface::State::CountClick(const XButtonEvent& press) {
    const bool repeated = press.button == lastButton && press.time - lastPressTime <= kMultiClickMs &&
                          std::abs(press.x - lastPressX) <= kMultiClickDistance &&
                          std::abs(press.y - lastPressY) <= kMultiClickDistance;
    clickCount = repeated ? clickCount + 1 : 1;
    lastButton = press.button;
    lastPressTime = press.time;
    lastPressX = press.x;
    lastPressY = press.y;
    return clickCount;
}

void GlWindowSurface::State::DeliverInput(const XEvent& event) {
    if (!inputHandler) return;
    GlSurfaceEvent out;
    using Kind = GlSurfaceEvent::Kind;
    switch (event.type) {
        case ButtonPress:
        case ButtonRelease: {
            const XButtonEvent& button = event.xbutton;
            out.x = button.x;
            out.y = button.y;
            out.modifiers = button.state;
            out.timeMs = static_cast<uint32_t>(button.time);
            if (button.button >= Button4 && button.button <= Button4 + 3) {
                // Wheel steps arrive as presses (and releases) of buttons 4-7.
                if (event.type == ButtonRelease) return;
                out.kind = Kind::Wheel;
                out.wheelY = button.button == Button4 ? 1 : button.button == Button5 ? -1 : 0;
                out.wheelX = button.button == Button5 + 1 ? 1 : button.button == Button5 + 2 ? -1 : 0;
                break;
            }
            out.kind = event.type == ButtonPress ? Kind::Press : Kind::Release;
            out.button = static_cast<int>(button.button);
            out.clickCount = event.type == ButtonPress ? CountClick(button) : clickCount;
            break;
        }
        case MotionNotify:
            out.kind = Kind::Motion;
            out.x = event.xmotion.x;
            out.y = event.xmotion.y;
            out.modifiers = event.xmotion.state;
            out.timeMs = static_cast<uint32_t>(event.xmotion.time);
            break;
        case KeyPress:
        case KeyRelease: {
            XKeyEvent key = event.xkey;
            char text[8] = {};
            KeySym keysym = NoSymbol;
            const int length = XLookupString(&key, text, sizeof text, &keysym, nullptr);
            out.kind = event.type == KeyPress ? Kind::KeyDown : Kind::KeyUp;
            out.x = key.x;
            out.y = key.y;
            out.keysym = keysym;
            out.character = length > 0 ? static_cast<unsigned char>(text[0]) : 0;
            out.modifiers = key.state;
            out.timeMs = static_cast<uint32_t>(key.time);
            break;
        }
        case EnterNotify:
        case LeaveNotify:
            out.kind = event.type == EnterNotify ? Kind::Enter : Kind::Leave;
            out.x = event.xcrossing.x;
            out.y = event.xcrossing.y;
            out.modifiers = event.xcrossing.state;
            out.timeMs = static_cast<uint32_t>(event.xcrossing.time);
            break;
        default:
            return;
    }
    inputHandler(out);
}
