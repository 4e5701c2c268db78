/*
 * Runs the Tk host against a real tkinter: creating the hidden root, failing without tkinter,
 * ending the main loop, and measuring and moving windows. The fixture brings up interpreter,
 * tkinter and root in that order, since each needs the one before. What the host reports on the
 * way gathers in the shared Recorded(), which is emptied before each test. Python snippets hand
 * back the repr of result, while tests that touch Python objects directly hold a ScriptLock.
 */
#include "../../support/tk_test_interpreter.h"

#include <thread>

#include "shell/tk_host.h"

namespace {

using namespace tk_test;

// Each test gets the tkinter module and a fresh hidden root; the root is
// destroyed again afterwards.
class TkHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureInterpreter();
        Recorded() = {};
        ASSERT_TRUE(ImportTkinter());
        ASSERT_TRUE(InitTkRoot());
        root_ = TkRoot();
    }
    void TearDown() override {
        // Asks TkRoot() and not root_, which keeps its old value when a test has destroyed the
        // root itself.
        if (TkRoot() != nullptr) RunPython("root.destroy()", TkRoot());
        ReleaseTkinter();
    }
    std::string Python(const std::string& code) { return RunPython(code, root_); }

    PyObject* root_ = nullptr;
};

TEST_F(TkHostTest, SecondInitKeepsTheOneWithdrawnRoot) {
    ASSERT_TRUE(InitTkRoot());
    EXPECT_EQ(TkRoot(), root_);
    // SetUp made the first call, so a count still at 1 means the second did not initialise the
    // styles again.
    EXPECT_EQ(Recorded().styleInitialisations, 1);
    EXPECT_EQ(Python("import sys, tkinter\n"
                     "result = root.state(), sys.argv, tkinter.Tk.report_callback_exception.__name__"),
              "('withdrawn', 'Sonabelle', '_report_callback_exception')");
    EXPECT_NE(TkRootInterpreter(), nullptr);
}

TEST_F(TkHostTest, RootNeedsTkinterFirst) {
    RunPython("root.destroy()", root_);
    ReleaseTkinter();
    EXPECT_FALSE(InitTkRoot());
    ScriptLock lock;
    PyObject *type, *value, *traceback;
    // PyErr_Fetch clears the pending error and hands over its references, so they are released
    // below.
    PyErr_Fetch(&type, &value, &traceback);
    ASSERT_NE(value, nullptr);
    PyObject* text = PyObject_Str(value);
    EXPECT_STREQ(PyUnicode_AsUTF8(text),
                 "Could not initialize tkinter (1) (please email RipScript to support@sonabelle.app)");
    Py_DECREF(text);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
}

TEST_F(TkHostTest, ErrorsOfTkCallbacksGoToTheModulesReportFunction) {
    Python("root.after(0, lambda: 1 / 0)\nroot.after(20, root.quit)");
    RunTkMainLoop();
    EXPECT_EQ(Recorded().callbackErrors, std::vector<std::string>{"ZeroDivisionError"});
    EXPECT_EQ(Recorded().uiFrames, (std::vector<std::string>{"end", "begin"}));
}

TEST_F(TkHostTest, SystemExitEndsTheLoopWithoutAReport) {
    // The quit after 5 s is a fallback that keeps the test from hanging should the exit not end
    // the loop.
    Python("import sys\nroot.after(0, lambda: sys.exit(3))\nroot.after(5000, root.quit)");
    RunTkMainLoop();
    EXPECT_TRUE(Recorded().reportedErrors.empty());
    ScriptLock lock;
    EXPECT_FALSE(PyErr_Occurred());
}

TEST_F(TkHostTest, WindowOperationsWorkInOuterRectangles) {
    ScriptLock lock;
    PyObject* top = PyObject_CallMethod(TkinterModule(), "Toplevel", "O", root_);
    ASSERT_NE(top, nullptr);
    PyObject* set = PyObject_CallMethod(top, "geometry", "s", "300x200+100+50");
    Py_XDECREF(set);
    UpdateTkIdleTasks();
    TkWindowRect rect{1, 2, 3, 4};
    GetTkWindowRect(top, &rect);
    // The fields run top, left, bottom, right. The outer rectangle begins 8 left of and above the
    // position set and is 16 wider and 30 higher than the content: 92 + 316 = 408 and 42 + 230 =
    // 272.
    EXPECT_EQ(rect, (TkWindowRect{42, 92, 272, 408}));

    // The same margins come off again: 216 - 16 by 130 - 30 leaves a content of 200 by 100, the
    // size read back further down. MoveTkWindow takes left before top, unlike the rectangle.
    SetTkWindowRect(top, TkWindowRect{0, 0, 130, 216});
    MoveTkWindow(top, 92, 42);
    UpdateTkIdleTasks();
    GetTkWindowRect(top, &rect);
    EXPECT_EQ(rect, (TkWindowRect{42, 92, 172, 308}));

    ShowTkWindow(top, false);
    PyDict_SetItemString(PyModule_GetDict(PyImport_AddModule("__main__")), "top", top);
    EXPECT_EQ(Python("import __main__\nresult = __main__.top.state()"), "'withdrawn'");
    ShowTkWindow(top, true);
    SetTkWindowTopmost(top, true);
    LiftTkWindow(top);
    UpdateTkIdleTasks();
    FixTkWindowSize(top);
    // (Whether the window stays on top is the window manager's business;
    // the virtual screen has none, so only the size limits are read back.)
    EXPECT_EQ(Python("import __main__\nt = __main__.top\nresult = t.state(), t.minsize(), t.maxsize()"),
              "('normal', (200, 100), (200, 100))");

    TkWindowRect untouched{1, 2, 3, 4};
    GetTkWindowRect(nullptr, &untouched);
    EXPECT_EQ(untouched, (TkWindowRect{1, 2, 3, 4}));

    // Errors of the Tk calls are dropped; an error pending before stays.
    Python("import __main__\n__main__.top.destroy()");
    // The window is destroyed by now. Measuring it gives a zero rectangle, whereas a null window
    // left the rectangle as it was.
    PyErr_SetString(PyExc_ValueError, "pending before");
    GetTkWindowRect(top, &rect);
    EXPECT_EQ(rect, TkWindowRect{});
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_ValueError));
    PyErr_Clear();
    PyDict_DelItemString(PyModule_GetDict(PyImport_AddModule("__main__")), "top");
    Py_DECREF(top);
}

}  // namespace
