// The registry of script windows over stand-in windows: subclasses of the
// companion `Window` that answer the Tk host's geometry, show and hide calls
// themselves (no display needed) and can run Python when they do, as a
// script's own <Map> or <Configure> binding would.

#include "script_document_fixture.h"

#include <string>

#include "interaction/view_layout.h"
#include "interaction/view_menus.h"
#include "platform/panel_cursor.h"
#include "scripting/script_windows.h"
#include "view/view_window.h"

namespace {

using namespace script_test;

const char* const kFakeWindows = R"(
import sonabelle

class Event:
    def __init__(self, widget):
        self.widget = widget

class FakeWindow(sonabelle.Window):
    """Tk geometry "WxH+X+Y"; `log` lists the calls; `hook(name)` runs
    after each call."""
    def __init__(self, x=60, y=70, w=184, h=70):
        self.x, self.y, self.w, self.h = x, y, w, h
        self.mapped = False
        self.log = []
        self.hook = None
    def _ran(self, name):
        self.log.append(name)
        if self.hook is not None:
            self.hook(name)
    def geometry(self, text=None):
        if text is None:
            return '%dx%d+%d+%d' % (self.w, self.h, self.x, self.y)
        self.x, self.y = (int(part) for part in text.split('+')[1:])
        self._ran('move')
    def deiconify(self):
        self.mapped = True
        self._ran('deiconify')
    def withdraw(self):
        self.mapped = False
        self._ran('withdraw')
    def destroy(self):
        self.mapped = False
        self._ran('destroy')
    def close(self):
        """The user closes the window."""
        self.destroy()
        sonabelle._close_handler(Event(self))

windows = {}

def make(name, **size):
    windows[name] = FakeWindow(**size)
    return windows[name]
)";

class ScriptWindowsTest : public ScriptDocumentTest {
protected:
    void SetUp() override {
        ScriptDocumentTest::SetUp();
        // The stored rectangle is program-wide, so the old one is kept for TearDown before a known
        // one replaces it. Its order is top, left, bottom, right: here 1200 wide and 800 high.
        WindowContentRect(kMainWindowHandle, savedContent_);
        SetStoredWindowContentRect({100, 50, 900, 1250});
        // The Python calls below need the interpreter lock, which is held until the end of this
        // method.
        ScriptLock lock;
        // This creates an empty module if there is none yet and returns a borrowed reference, so
        // there is no matching decref.
        PyObject* module = PyImport_AddModule("fake_windows");
        PyObject* globals = PyModule_GetDict(module);
        // The module stays in the interpreter between tests, so its source is run only the first
        // time.
        if (PyDict_GetItemString(globals, "FakeWindow") == nullptr) {
            // A module made this way starts without builtins, and the source uses names such as
            // `int` and `super`-level class creation that are looked up through them.
            PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
            PyObject* ran = PyRun_String(kFakeWindows, Py_file_input, globals, globals);
            if (ran == nullptr) PyErr_Print();
            Py_XDECREF(ran);
        }
        PyRun_SimpleString("import fake_windows\nfake_windows.windows.clear()");
    }
    void TearDown() override {
        // A test that stops halfway could leave this set, and a real show does nothing while a
        // file panel is up.
        FilePanelOpen = false;
        SetStoredWindowContentRect(savedContent_);
        ScriptDocumentTest::TearDown();
    }

    static std::string Fake(const std::string& code) { return RunPython("import fake_windows as f\n" + code); }

    // A running RipScript.
    static SBRipScript* Running(const std::string& folder) {
        SBRipScript* script = AddRipScript(folder, "def ripscript():\n    pass\n");
        script->state = RipScriptRunState::Running;
        return script;
    }

    // Registers a stand-in window named `name` for the script, as its code
    // would; not shown yet.
    static void Register(const SBRipScript* script, const std::string& name, const char* anchors) {
        // `Made` hands over a reference, which is released at the end once the record holds its
        // own.
        PyObject* window = Made("import fake_windows\nmade = fake_windows.make('" + name + "')");
        ASSERT_NE(window, nullptr);
        // Registration goes to the script that currently owns document access, so the script is
        // made the owner just for this call.
        DocumentAccessOwner = static_cast<int32_t>(script->id);
        AddScriptWindow(1, anchors, false, window);
        DocumentAccessOwner = kAccessOwnerNone;
        // Dropping a reference can run Python code, so the lock is needed here as well.
        ScriptLock lock;
        Py_DECREF(window);
    }

    // The main view as the windows are placed beside it.
    static TkWindowRect MainView() {
        // The top is lowered by 14 just as placement sees it; without that, the expected positions
        // and the comparison with `LastMainViewRect` would be off by 14.
        LongRect view;
        MainViewRect(view, false);
        return {view.top + 14, view.left, view.bottom, view.right};
    }

    LongRect savedContent_;
};

TEST_F(ScriptWindowsTest, WindowsRegisterWithTheCurrentRipScriptOnly) {
    SBRipScript* tool = Running("tool");
    EXPECT_EQ(RunAs(tool, "sonabelle._add_window(31, 'N', False, None)"),
              "TypeError: _add_window parameter 1 must be a string");
    EXPECT_EQ(RunAs(tool, "sonabelle._add_window('1f', 'N', False, object())"),
              "TypeError: _add_window parameter 2 must be a Window");
    // Without a calling script the window is quietly ignored: the call answers None, raises
    // nothing and adds no record.
    EXPECT_EQ(RunAs(nullptr, "import fake_windows as f\nresult = sonabelle._add_window('1f', 'n', False, f.make('stray'))"),
              "None");
    EXPECT_TRUE(tool->windows.empty()) << "no RipScript was running code";

    // The handle is read as hexadecimal text. The anchor letters ignore case and unknown ones are
    // skipped, so 'nSq' gives north and south.
    EXPECT_EQ(RunAs(tool, "import fake_windows as f\n"
                          "result = sonabelle._add_window('2a00f1', 'nSq', True, f.make('a'))"),
              "None");
    ASSERT_EQ(tool->windows.size(), 1u);
    EXPECT_EQ(tool->windows[0].handle, 0x2a00f1u);
    EXPECT_EQ(tool->windows[0].flags,
              kScriptWindowNorth | kScriptWindowSouth | kScriptWindowOption | kScriptWindowShown)
        << "shown when the script gave the document back";
    EXPECT_EQ(Fake("result = f.windows['a'].mapped"), "True");
    // The record holds its own reference.
    EXPECT_EQ(Fake("import weakref\nresult = weakref.ref(f.windows.pop('a'))() is not None"), "True");

    const std::string kSuffix = " (please email RipScript to support@sonabelle.app)";
    // A close event for some other widget is ignored, whereas an object with no `widget` at all
    // makes the handler raise.
    EXPECT_EQ(Fake("result = sonabelle._close_handler(f.Event(object()))"), "None");
    EXPECT_NE(tool->windows[0].window, nullptr) << "only Windows are forgotten";
    EXPECT_EQ(Fake("sonabelle._close_handler(object())"), "RuntimeError: Error closing window (1)" + kSuffix);
}

// A script stays alive while it has a window or a binding that can still call it. Closing a window
// clears the pointer in its record; the records themselves go only when the run ends.
TEST_F(ScriptWindowsTest, ClosingTheLastWindowEndsAScriptThatNothingElseKeepsRunning) {
    struct Case {
        const char* what;
        bool timerBinding;
        int windows;
        RipScriptRunState after;
    } cases[] = {
        {"its only window, no bindings", false, 1, RipScriptRunState::Idle},
        {"its only window, a Timer binding", true, 1, RipScriptRunState::Running},
        {"one of two windows", false, 2, RipScriptRunState::Running},
    };
    int n = 0;
    for (const Case& c : cases) {
        SBRipScript* script = Running("closing" + std::to_string(n++));
        if (c.timerBinding) {
            // The binding is put straight into the script's list with a new reference for each of
            // its two Python objects, and changing reference counts needs the lock.
            ScriptLock lock;
            script->bindings.push_back({30, 0, 500, 0, Py_NewRef(Py_None), Py_NewRef(Py_None), 1});
        }
        const std::string first = "w" + std::to_string(n);
        for (int i = 0; i < c.windows; ++i) Register(script, first + "_" + std::to_string(i), "n");
        ShowAllScriptWindows(true);
        Fake("f.windows['" + first + "_0'].close()");
        EXPECT_EQ(script->state, c.after) << c.what;
        if (c.after == RipScriptRunState::Running) {
            // The size is still the full count after one close, because the closed window keeps
            // its emptied record.
            ASSERT_EQ(script->windows.size(), static_cast<size_t>(c.windows)) << c.what;
            EXPECT_EQ(script->windows[0].window, nullptr) << c.what << ": the record stays, without its window";
        } else {
            EXPECT_TRUE(script->windows.empty()) << c.what;
        }
        // Whatever document access the close handling took must have been given back, also when it
        // ended the script.
        EXPECT_EQ(DocumentAccessDepth, 0) << c.what;
    }
}

// A real hide or show calls Tk, while a mark-only one just changes flags. The return value tells
// whether anything changed, so repeating a hide answers false.
TEST_F(ScriptWindowsTest, HidingAndShowingFollowTheHiddenMarks) {
    struct Step {
        bool show;
        bool really;
        bool changed;
    };
    // A real hide sets both marks, and a mark-only show must leave both in place, as the fourth
    // row checks.
    constexpr uint8_t kBoth = kScriptWindowHidden | kScriptWindowHiddenByProgram;
    struct Case {
        const char* what;
        std::vector<Step> steps;
        bool panelOpenForLastStep;
        uint8_t hidden;  // the hidden bits at the end
        const char* log;  // the Tk calls on the window
    } cases[] = {
        // Between the hides the window is moved: the second hide keeps the
        // frame saved by the first.
        {"hidden twice for real, shown once", {{false, true, true}, {false, true, false}, {true, true, true}}, false,
         0, "['withdraw', 'deiconify', 'move']"},
        {"mark-only hide and show", {{false, false, true}, {false, false, false}, {true, false, true}}, false, 0,
         "[]"},
        {"marked, then a real show clears the mark only", {{false, false, true}, {true, true, true}}, false, 0, "[]"},
        {"a real hide outlasts a mark-only show", {{false, true, true}, {true, false, false}}, false, kBoth,
         "['withdraw']"},
        {"a show while a file panel is up", {{false, true, true}, {true, true, false}}, true, kBoth, "['withdraw']"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "h" + std::to_string(n);
        const std::string idleName = "i" + std::to_string(n);
        SBRipScript* tool = Running("hiding" + std::to_string(n));
        // The second script is never set to Running, so its shown window must come through every
        // step without a flag or a Tk call. `n` is raised here, after the names of this row have
        // been built.
        SBRipScript* idle = AddRipScript("idle" + std::to_string(n++), "def ripscript():\n    pass\n");
        Register(tool, name, "n");
        Register(idle, idleName, "n");
        ShowAllScriptWindows(true);
        const std::string window = "f.windows['" + name + "']";
        const std::string placed = Fake("result = " + window + ".x, " + window + ".y");
        // Showing the windows has already logged calls; clearing the logs leaves just those made
        // by the steps.
        Fake(window + ".log.clear()\nf.windows['" + idleName + "'].log.clear()");
        for (size_t i = 0; i < c.steps.size(); ++i) {
            // The panel counts as open only during the last step of the row that asks for it; the
            // earlier hide must still go through.
            FilePanelOpen = c.panelOpenForLastStep && i + 1 == c.steps.size();
            EXPECT_EQ(SetScriptWindowsShown(c.steps[i].show, c.steps[i].really), c.steps[i].changed)
                << c.what << ", step " << i;
            // Setting `x` directly moves the window without a log entry. If the second hide saved
            // the frame again, the final show would put the window 300 pixels too far right.
            if (i == 0) Fake(window + ".x += 300");
        }
        FilePanelOpen = false;
        EXPECT_EQ(tool->windows[0].flags & kBoth, c.hidden) << c.what;
        EXPECT_EQ(Fake("result = " + window + ".log"), c.log) << c.what;
        // Rows that made no Tk calls are left out: nothing moves their window back, so it is still
        // 300 pixels from where it was placed.
        if (c.hidden == 0 && std::string(c.log) != "[]") {
            EXPECT_EQ(Fake("result = " + window + ".x, " + window + ".y"), placed) << c.what << ": back in place";
        }
        EXPECT_EQ(idle->windows[0].flags & kBoth, 0) << c.what << ": a script that is not running";
        EXPECT_EQ(Fake("result = f.windows['" + idleName + "'].log"), "[]") << c.what;
    }
}

TEST_F(ScriptWindowsTest, ARealHideDropsTheMenusRequestToShowTheWindowsAgain) {
    const auto closeAMenu = [] {
        // A nonzero open time makes the menu count as open, so closing it leaves a request to show
        // the script windows again. No window needs to exist for that.
        ViewMenus[0].openTimeCs = 1;
        CloseAllMenus(true);
    };
    closeAMenu();
    SetScriptWindowsShown(false, false);
    EXPECT_TRUE(TakeScriptWindowsRequest()) << "a mark-only hide keeps it";
    // A new request is made, so the second half doesn't depend on what taking the first one left
    // behind.
    closeAMenu();
    SetScriptWindowsShown(false, true);
    EXPECT_FALSE(TakeScriptWindowsRequest());
}

TEST_F(ScriptWindowsTest, ShownWindowsStackOnTheirSideAndFollowTheMainView) {
    SBRipScript* tool = Running("stacking");
    Register(tool, "a", "n");
    Register(tool, "b", "n");
    ShowAllScriptWindows(true);
    const TkWindowRect main = MainView();
    // Tk's geometry is inside the 8 pixel border; the window is 70 high,
    // so 100 with the border and the title bar.
    EXPECT_EQ(Fake("result = f.windows['a'].y, f.windows['b'].y"),
              "(" + std::to_string(main.top + 8) + ", " + std::to_string(main.top + 100 - 2 + 8) + ")");
    // The record keeps the outer frame, so it is 8 less than the Tk position above: 98 against 106
    // below the view's top. The second window overlaps the first by 2 pixels.
    EXPECT_EQ(tool->windows[1].frame.top, main.top + 98);

    // Both windows start at x = 60 and are anchored only to the top, so they keep that x until the
    // view moves 30 to the right and takes them to 90.
    SetStoredWindowContentRect({100, 80, 900, 1280});
    PlaceAllScriptWindows();
    EXPECT_EQ(Fake("result = f.windows['a'].x, f.windows['b'].x"), "(90, 90)") << "30 to the right";
    // The new view is recorded as the base for the next move; otherwise the same 30 pixels would
    // be added again.
    EXPECT_EQ(LastMainViewRect, MainView());
}

// A script's own callbacks run while the windows are walked: they may stop
// another script (freeing its window records) or close their own window.
TEST_F(ScriptWindowsTest, CallbacksThatStopScriptsOrCloseWindowsDuringAWalk) {
    // `destroyed` lists the last logged call of each destroyed window. Stopping a script destroys
    // both of its windows, closing one destroys just that one, and any later call on them would
    // show in place of 'destroy'.
    struct Case {
        const char* what;
        bool place;          // the walk of PlaceAllScriptWindows, else ShowAllScriptWindows
        const char* action;  // Python run by the first window's callback, once
        bool firstRuns, otherRuns;
        const char* destroyed;  // the last call on each destroyed window
    } cases[] = {
        {"a <Map> callback stops the other script", false, "document_calls.stop(other)", true, false,
         "['destroy', 'destroy']"},
        {"a <Map> callback ends its own script", false, "document_calls.stop(me)", false, true,
         "['destroy', 'destroy']"},
        {"a <Map> callback closes its window", false, "f.windows[first].close()", true, true, "['destroy']"},
        {"a <Configure> callback stops the other script", true, "document_calls.stop(other)", true, false,
         "['destroy', 'destroy']"},
        {"a <Configure> callback ends its own script", true, "document_calls.stop(me)", false, true,
         "['destroy', 'destroy']"},
        {"a <Configure> callback closes its window", true, "f.windows[first].close()", true, true, "['destroy']"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string tag = std::to_string(n++);
        SBRipScript* first = Running("first" + tag);
        SBRipScript* other = Running("other" + tag);
        // With two windows per script, the walk still has a window of the same script ahead of it
        // when the first one's callback runs.
        for (const char* name : {"a1_", "a2_"}) Register(first, name + tag, "n");
        for (const char* name : {"b1_", "b2_"}) Register(other, name + tag, "n");
        // The windows of the <Configure> rows are shown before the hook is set, so the hook meets
        // only the move made by the later walk.
        if (c.place) ShowAllScriptWindows(true);
        // The default list `done` is shared by all calls of `hook`, so the action runs once even
        // if the event comes again. The snippet also defines the names `first`, `me` and `other`
        // that the actions use.
        Fake("import document_calls\nfirst, me, other = 'a1_" + tag + "', " + std::to_string(first->id) + ", " +
             std::to_string(other->id) +
             "\n"
             "def hook(name, done=[]):\n"
             "    if name == '" + (c.place ? "move" : "deiconify") + "' and not done:\n"
             "        done.append(1)\n"
             "        " + c.action + "\n"
             "f.windows[first].hook = hook");
        if (c.place) {
            // The view has to move, since windows are not moved beside an unchanged view and the
            // hook would then not run.
            SetStoredWindowContentRect({100, 80, 900, 1280});
            PlaceAllScriptWindows();
        } else {
            ShowAllScriptWindows(true);
        }
        const auto state = [](bool runs) { return runs ? RipScriptRunState::Running : RipScriptRunState::Idle; };
        // Closing one of two windows leaves the script running; only an explicit stop makes it
        // Idle.
        EXPECT_EQ(first->state, state(c.firstRuns)) << c.what;
        EXPECT_EQ(other->state, state(c.otherRuns)) << c.what;
        // Nothing touched a window after it was destroyed.
        EXPECT_EQ(Fake("result = [w.log[-1] for k, w in sorted(f.windows.items()) if 'destroy' in w.log]"),
                  c.destroyed)
            << c.what;
        // The view goes back and the remaining windows follow it before the scripts are stopped,
        // so the next row starts from the same rectangle with no windows from this one.
        SetStoredWindowContentRect({100, 50, 900, 1250});
        PlaceAllScriptWindows();
        StopRipScripts();
        Fake("f.windows.clear()");
    }
}

}  // namespace
