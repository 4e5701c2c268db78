// The loop's C handlers (timers, posted work, the GL surface) running inside
// Tk's main loop as the application runs it: through tkinter.
#include "tk_loop_fixture.h"

// GoogleTest and Python before X11, whose macros (None, Bool) clash with
// their names.
#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <tcl.h>
#include <tk.h>

#include <thread>

#include "os/gl_window_surface.h"
#include "os/main_thread_posts.h"
#include "shell/tk_alert_backend.h"
#include "shell/tk_handler_gate.h"
#include "shell/tk_host.h"

namespace {

using namespace tk_test;

using TkLoopHandlersTest = TkLoopTest;

int timerTicks = 0;

// A timer callback that enters Python and calls tkinter, as the editor's
// timers do when scripts bound to timer ticks change their windows.
void TickThroughTkinter() {
    ++timerTicks;
    ScriptLock lock;
    PyObject* result = PyObject_CallMethod(TkRoot(), "setvar", "si", "ticks", timerTicks);
    Py_XDECREF(result);
    PyErr_Clear();
}

// The C timer and a tkinter `after` fall due in the same turn of the loop:
// tkinter's callback runs right after the C handler's tkinter call.
void RunTimerBesideTkinterCallback() {
    timerTicks = 0;
    MacTimer::SetTimer(kNoWindow, 1, 20, TickThroughTkinter);
    RunPython("import time\n"
              "root.after(20, lambda: root.setvar('after_ran', 1))\n"
              "root.after(60, root.quit)\n"
              "time.sleep(0.05)\n",
              TkRoot());
    RunTkMainLoop();
}

TEST_F(TkLoopHandlersTest, TimerFiresOnTheTkLoopAndMayUseTkinter) {
    RunTimerBesideTkinterCallback();
    EXPECT_GE(timerTicks, 1);
    EXPECT_EQ(Python("result = root.getvar('after_ran'), root.getvar('ticks') >= 1"), "(1, True)");
}

// Without the handler gate the same turn of the loop aborts the process:
// the fault the gate mends.
TEST_F(TkLoopHandlersTest, WithoutTheGateTkinterUseFromATimerAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ScriptLock lock;
            RemoveTkHandlerGate(TkRoot());
            RunTimerBesideTkinterCallback();
        },
        "PyEval_RestoreThread");
}

TEST_F(TkLoopHandlersTest, BackgroundPostReachesTheMainThread) {
    const std::thread::id mainThread = std::this_thread::get_id();
    std::thread::id ranOn;
    std::thread poster([&] {
        PostToMainThread([&] {
            ranOn = std::this_thread::get_id();
            ScriptLock lock;
            PyObject* quit = PyObject_CallMethod(TkRoot(), "quit", nullptr);
            Py_XDECREF(quit);
        });
    });
    RunLoop();
    poster.join();
    EXPECT_EQ(ranOn, mainThread);
}

// What the frame test's timer watches: it ends the loop once the frame
// was drawn while shown.
int glFrames = 0;
Tk_Window glFrameWindow = nullptr;

void QuitOnceTheFrameWasDrawnShown() {
    if (glFrames == 0 || !Tk_IsMapped(glFrameWindow)) return;
    ScriptLock lock;
    PyObject* quit = PyObject_CallMethod(TkRoot(), "quit", nullptr);
    Py_XDECREF(quit);
}

TEST_F(TkLoopHandlersTest, GlFrameInAToplevelShowsTheClearedColour) {
    const std::string path = MakeGlFrame(64, 48);
    std::string error;
    auto surface = GlWindowSurface::Create(TkRootInterpreter(), path.c_str(), {}, &error);
    ASSERT_NE(surface, nullptr) << error;
    unsigned char drawn[4] = {};
    bool lockHeldWhileDrawing = true;
    glFrames = 0;
    glFrameWindow = Tk_NameToWindow(TkRootInterpreter(), path.c_str(), Tk_MainWindow(TkRootInterpreter()));
    surface->SetDrawHandler([&](GlWindowSurface&, GlDrawCause) {
        lockHeldWhileDrawing = PyGILState_Check() != 0;
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, drawn);
        ++glFrames;
        return true;
    });
    // Hiding and showing the toplevel maps the frame again: the handler
    // redraws it from the loop.
    Python("import __main__\n__main__.top.withdraw()\n__main__.top.deiconify()");
    glFrames = 0;
    MacTimer::SetTimer(kNoWindow, 1, 5, QuitOnceTheFrameWasDrawnShown);
    RunLoop();
    EXPECT_GT(glFrames, 0);
    EXPECT_FALSE(lockHeldWhileDrawing);
    EXPECT_EQ(drawn[0], 0);
    EXPECT_EQ(drawn[1], 255);
    EXPECT_EQ(drawn[2], 0);

    // What the X server shows in the mapped window after a swap.
    surface->Redraw();
    Display* display = Tk_Display(Tk_MainWindow(TkRootInterpreter()));
    XSync(display, False);
    XImage* image = XGetImage(display, surface->XWindowId(), 0, 0, 64, 48, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(XGetPixel(image, 32, 24) & 0xffffff, 0x00ff00u);
    XDestroyImage(image);
}

TEST_F(TkLoopHandlersTest, MessageBoxAnswersTheButtonChosen) {
    TkAlertBackend backend;
    AlertRequest request;
    request.title = u"MGS_SBmessage";
    request.message = u"Save the changes?";
    request.informativeText = u"They are lost otherwise.";
    request.buttons = {u"Yes", u"No", u"Cancel"};
    Python("root.after(200, lambda: root.tk.call('.__tk__messagebox.no', 'invoke'))");
    EXPECT_EQ(backend.RunModal(request), 1);

    request.buttons = {u"OK"};
    request.icon = AlertIcon::Critical;
    Python("root.after(200, lambda: root.tk.call('.__tk__messagebox.ok', 'invoke'))");
    EXPECT_EQ(backend.RunModal(request), 0);
    backend.Bell();
}

}  // namespace

// A quit asked for while a message box waits inside posted work (as the
// launch's start-up messages do) ends the box as cancelled and the loop
// returns; a box asked for afterwards, before the loop has returned, does
// not wait. A guard destroys any box after 10 s, so a fault fails instead
// of hanging.
TEST_F(TkLoopHandlersTest, QuitEndsAMessageBoxThatWaitsInsidePostedWork) {
    TkAlertBackend backend;
    AlertRequest request;
    request.title = u"MGS_SBmessage";
    request.message = u"The view could not start.";
    request.buttons = {u"OK", u"Cancel"};
    std::vector<int> answers;
    PostToMainThread([&] {
        // Posted work posted now runs at a later turn: inside the box's wait.
        PostToMainThread(QuitTkMainLoop);
        answers.push_back(backend.RunModal(request));
        EXPECT_TRUE(TkMainLoopQuitting());
        answers.push_back(backend.RunModal(request));
    });
    Python("root.tk.eval('proc guard {} {set ::guard_fired 1; catch {destroy .__tk__messagebox}; after 200 guard}')\n"
           "root.tk.eval('after 10000 guard')");
    RunLoop();
    Python("root.tk.eval('foreach id [after info] {after cancel $id}')");
    EXPECT_EQ(answers, (std::vector<int>{1, 1}));
    EXPECT_EQ(Python("result = root.tk.eval('info exists ::guard_fired')"), "'0'");
    EXPECT_FALSE(TkMainLoopQuitting());
}
