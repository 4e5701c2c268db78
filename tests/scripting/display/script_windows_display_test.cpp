// Script windows with real Tk windows on a server without a window manager
// (Tk's geometry then reports what the program asked for), beside a
// stand-in main view.

#include "../script_document_fixture.h"

#include "interaction/scripting_hooks.h"
#include "interaction/view_layout.h"
#include "platform/scripting_hooks.h"
#include "scripting/script_windows.h"
#include "shell/tk_host.h"
#include "view/view_window.h"

namespace {

using namespace script_test;

class ScriptWindowsDisplayTest : public ScriptDocumentTest {
protected:
    void SetUp() override {
        ScriptDocumentTest::SetUp();
        ASSERT_TRUE(InitTkRoot());
        WindowContentRect(kMainWindowHandle, savedContent_);
        SetStoredWindowContentRect({100, 50, 900, 1250});
    }
    void TearDown() override {
        SetStoredWindowContentRect(savedContent_);
        ScriptDocumentTest::TearDown();
    }

    static std::string Python(const std::string& code) {
        ScriptLock lock;
        return EvaluatePython("import sys, tkinter\nroot = tkinter._get_default_root()\n" + code, {});
    }

    // The main view as the windows are placed beside it.
    static TkWindowRect MainView() {
        LongRect view;
        MainViewRect(view, false);
        return {view.top + 14, view.left, view.bottom, view.right};
    }

    LongRect savedContent_;
};

// Two windows anchored to the top, each holding a 200 by 80 frame.
const std::string kTwoWindows =
    "from sonabelle import Window\n"
    "import tkinter\n"
    "def ripscript():\n"
    "    global first, second\n"
    "    root = tkinter._get_default_root()\n"
    "    first = Window(sonabelle_tk=root, sonabelle_script_name=__name__, anchor='n')\n"
    "    tkinter.Frame(first, width=200, height=80).pack()\n"
    "    second = Window(sonabelle_tk=root, sonabelle_script_name=__name__, anchor='n')\n"
    "    tkinter.Frame(second, width=200, height=80).pack()\n";

TEST_F(ScriptWindowsDisplayTest, WindowsShowBesideTheViewFollowItHideAndClose) {
    SBRipScript* tool = AddRipScript("tool", kTwoWindows);
    const int32_t id = static_cast<int32_t>(tool->id);
    StartRipScript(id, false);
    ASSERT_EQ(tool->windows.size(), 2u);
    EXPECT_EQ(tool->state, RipScriptRunState::Running) << "its windows keep it running";
    const std::string windows = "m = sys.modules['tool.run']\nroot.update()\n";
    const std::string geometry = windows + "result = m.first.geometry(), m.second.geometry()";

    // Tk's geometry lies inside the 8 pixel border; the second window's
    // outer top is 2 pixels above the first's outer bottom (the first's Tk
    // top, its height and the 22 pixel title bar).
    const TkWindowRect main = MainView();
    const auto at = [](int32_t left, int32_t top) {
        return "200x80+" + std::to_string(left) + "+" + std::to_string(top);
    };
    const int32_t firstTop = main.top + 8;
    const int32_t secondTop = (firstTop + 80 + 22 - 2) + 8;
    EXPECT_EQ(Python(geometry), "('" + at(0, firstTop) + "', '" + at(0, secondTop) + "')");
    EXPECT_EQ(Python(windows + "result = m.first.state(), m.second.state()"), "('normal', 'normal')");

    SetStoredWindowContentRect({100, 80, 900, 1280});
    interaction::scriptingHooks().PlaceAllScriptWindows();
    EXPECT_EQ(Python(geometry), "('" + at(30, firstTop) + "', '" + at(30, secondTop) + "')");

    platform::scriptingHooks().SetScriptWindowsShown(false, true);
    EXPECT_EQ(Python(windows + "result = m.first.state(), m.second.state()"), "('withdrawn', 'withdrawn')");
    platform::scriptingHooks().SetScriptWindowsShown(true, true);
    EXPECT_EQ(Python(windows + "result = m.first.state(), m.second.state()"), "('normal', 'normal')");
    EXPECT_EQ(Python(geometry), "('" + at(30, firstTop) + "', '" + at(30, secondTop) + "')");

    Python(windows + "m.first.destroy()\nroot.update()");
    ASSERT_EQ(tool->windows.size(), 2u);
    EXPECT_EQ(tool->windows[0].window, nullptr) << "the closed window is forgotten";
    EXPECT_EQ(tool->state, RipScriptRunState::Running) << "the other window keeps it running";

    StopRipScript(id);
    EXPECT_EQ(Python(windows + "result = bool(m.second.winfo_exists())"), "False");
}

// Without a window manager Tk delivers a window's <Map> and <Configure> as
// it is shown: a script's binding may stop another script, whose windows
// are still to be shown, or destroy its own window, in the middle of the
// walk.
TEST_F(ScriptWindowsDisplayTest, BindingsThatStopScriptsOrDestroyWindowsDuringTheWalk) {
    SBRipScript* mapper = AddRipScript("mapper", "");
    SBRipScript* other = AddRipScript("other", "");
    SBRipScript* keeper = AddRipScript("keeper", "");
    // Windows that each script's code made, none shown yet.
    const auto make = [](SBRipScript* script, std::initializer_list<const char*> names) {
        script->state = RipScriptRunState::Running;
        DocumentAccessOwner = static_cast<int32_t>(script->id);
        for (const std::string name : names) {
            Python("import __main__\nfrom sonabelle import Window\n"
                   "w = Window(sonabelle_tk=root, sonabelle_script_name='x', anchor='n')\n"
                   "tkinter.Frame(w, width=200, height=80).pack()\n"
                   "__main__." + name + " = w");
        }
        DocumentAccessOwner = kAccessOwnerNone;
    };
    make(mapper, {"m"});
    make(other, {"o1", "o2"});
    make(keeper, {"k1", "k2"});
    Python("import __main__ as w, document_calls\n"
           "def once(action):\n"
           "    done = []\n"
           "    def run(event):\n"
           "        if not done:\n"
           "            done.append(1)\n"
           "            action()\n"
           "    return run\n"
           "w.m.bind('<Map>', once(lambda: document_calls.stop(" + std::to_string(other->id) + ")), add='+')\n"
           "w.k1.bind('<Configure>', once(w.k1.destroy), add='+')\n");

    ShowAllScriptWindows(true);
    EXPECT_EQ(other->state, RipScriptRunState::Idle);
    EXPECT_TRUE(other->windows.empty());
    EXPECT_EQ(keeper->state, RipScriptRunState::Running) << "its second window keeps it running";
    ASSERT_EQ(keeper->windows.size(), 2u);
    EXPECT_EQ(keeper->windows[0].window, nullptr);
    const std::string states =
        "import __main__ as w\nroot.update()\n"
        "result = [bool(x.winfo_exists()) and x.state() for x in (w.m, w.o1, w.o2, w.k1, w.k2)]";
    EXPECT_EQ(Python(states), "['normal', False, False, False, 'normal']");

    const std::string left = "import __main__ as w\nroot.update()\nresult = w.k2.winfo_x()";
    const int32_t before = std::stoi(Python(left));
    SetStoredWindowContentRect({100, 80, 900, 1280});
    PlaceAllScriptWindows();
    EXPECT_EQ(std::stoi(Python(left)), before + 30);
    StopRipScripts();
}

}  // namespace
