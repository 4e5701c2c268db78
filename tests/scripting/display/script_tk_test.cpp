/*
 * Drives the Tk side of scripting with real events: errors raised in callbacks, script windows and
 * their keys, and passing messages. One interpreter and one Tk root serve the whole suite, and
 * snippets reach the root through a small `shell_root` module. Each test puts script records in
 * place by hand, lets Tk run its events, then reads the records and the recorded editor calls. The
 * records are freed after each test, while the root stays.
 */
#include "../script_test_runtime.h"

#include "scripting/ripscript_list.h"
#include "scripting/script_run_state.h"
#include "scripting/script_window_keys.h"
#include "shell/tk_host.h"

namespace {

using namespace script_test;

class ScriptTkTest : public ::testing::Test {
protected:
    // Checks the root again because it is made once for the suite, and clears keys that an earlier
    // test may have queued.
    void SetUp() override {
        ASSERT_NE(TkRoot(), nullptr);
        QueuedViewKeys = {};
    }
    void TearDown() override { FreeRipScriptRecords(); }
    std::string Python(const std::string& code) {
        return RunPython("from shell_root import root\n" + code);
    }
    static void SetUpTestSuite() {
        ASSERT_TRUE(EnsureRuntime());
        ASSERT_TRUE(InitTkRoot());
        // The tests reach the root as shell_root.root.
        ScriptLock lock;
        // `PyImport_AddModule` returns a borrowed reference, so it is not released here. The
        // module takes its own reference to the root.
        PyObject* module = PyImport_AddModule("shell_root");
        PyModule_AddObjectRef(module, "root", TkRoot());
        PyObject* modules = PyImport_GetModuleDict();
        PyDict_SetItemString(modules, "shell_root", module);
    }

    RecordedAlerts alerts_;
    RecordedEditorCalls calls_;
};

TEST_F(ScriptTkTest, RootIsMadeOnceWithdrawnAndStyled) {
    PyObject* root = TkRoot();
    ASSERT_TRUE(InitTkRoot());
    EXPECT_EQ(TkRoot(), root);
    EXPECT_EQ(Python("from tkinter import ttk\nresult = root.state(), ttk.Style(root).theme_use()"),
              "('withdrawn', 'clam')");
}

TEST_F(ScriptTkTest, ErrorInATkCallbackOfARipScriptIsReportedAndStopsIt) {
    WriteFile(RipScriptsFolder() / "ticker" / "run.py",
              "def tick():\n"
              "    raise RuntimeError('the tick went wrong')\n");
    SBRipScript* ticker = AppendRipScript(NewRipScriptRecord(u"ticker"));
    ticker->state = RipScriptRunState::Running;
    {
        ScriptLock lock;  // a Timer binding keeps it running
        // The binding owns its two references and they are dropped when the script stops, so even
        // None is passed in as new references.
        ticker->bindings.push_back({30, 0, 500, 0, Py_NewRef(Py_None), Py_NewRef(Py_None), 1});
    }
    // The callback is due at once and the loop ends after 50 ms, so the error is raised and
    // handled inside the main loop.
    Python("import importlib\n"
           "tick = importlib.import_module('ticker.run').tick\n"
           "root.after(0, tick)\n"
           "root.after(50, root.quit)\n");
    RunTkMainLoop();
    ASSERT_EQ(calls_.editorErrors.size(), 1u);
    EXPECT_EQ(calls_.editorErrors[0].message.rfind(
                  u"RipScript 'ticker' has terminated.\n\nthe tick went wrong. (RuntimeError)", 0),
              0u);
    EXPECT_EQ(ticker->state, RipScriptRunState::Idle);
    EXPECT_TRUE(ticker->bindings.empty());
}

TEST_F(ScriptTkTest, ScriptWindowRegistersItselfForwardsKeysAndReportsItsClosing) {
    SBRipScript* tool = AppendRipScript(NewRipScriptRecord(u"tool"));
    // The window is recorded under the script that holds the access, so the test takes that role
    // for the length of the snippet.
    DocumentAccessOwner = static_cast<int32_t>(tool->id);  // the window is made by the script's code
    const std::string made = Python(
        "import tkinter\n"
        "window = sonabelle.Window(sonabelle_tk=root, sonabelle_script_name='tool', title='Tool',"
        " anchor='e')\n"
        "button = tkinter.Button(window, text='Go')\n"
        "button.pack()\n"
        "root.update()\n"
        "import __main__\n__main__.window = window\n"
        "result = window.state(), window.title(), window.sonabelle_script_name");
    // Given back before the first assertion, so a failure cannot leave the access held for later
    // tests.
    DocumentAccessOwner = kAccessOwnerNone;
    ASSERT_EQ(made, "('withdrawn', 'Tool', 'tool')");
    ASSERT_EQ(tool->windows.size(), 1u);
    EXPECT_EQ(tool->windows[0].flags, kScriptWindowEast);
    EXPECT_EQ(Python("import __main__\nw = __main__.window\n"
                     "result = int(w.winfo_id()) == " + std::to_string(tool->windows[0].handle)),
              "True");

    // The window is shown and the events are run first, because a withdrawn window cannot take the
    // focus. State 4 is Tk's bit for the Control key.
    Python("import __main__\nw = __main__.window\nw.deiconify()\nroot.update()\n"
           "w.winfo_children()[0].focus_force()\nroot.update()\n"
           "w.winfo_children()[0].event_generate('<KeyPress>', keysym='z', state=4)\n"
           "root.update()\n");
    ASSERT_EQ(QueuedViewKeys.count, 1);
    // Control+Z arrives as the control code 26, z being the 26th letter.
    EXPECT_EQ(QueuedViewKeys.codes[0], 26);

    // The `del` also drops the reference that the test kept in `__main__`.
    Python("import __main__\n__main__.window.destroy()\ndel __main__.window\nroot.update()");
    EXPECT_TRUE(tool->windows.empty()) << "the window forgotten, and the script, left with nothing, stopped";
}

TEST_F(ScriptTkTest, PassingMessageGoesAwayByItself) {
    // The message lasts 0.05 seconds and the loop runs for 300 ms, so it must be gone by then.
    // Counting differences in the root's children leaves out windows from other tests.
    EXPECT_EQ(Python("before = len(root.winfo_children())\n"
                     "sonabelle._pop_up(host, 0.05, 'Done')\n"
                     "during = len(root.winfo_children())\n"
                     "root.after(300, root.quit)\nroot.mainloop()\n"
                     "result = during - before, len(root.winfo_children()) - before"),
              "(1, 0)");
}

}  // namespace
