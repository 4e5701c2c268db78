// The host's members that need the Tk root: windows added by RipScripts,
// named after the script whose code asks for them, and RipScripts queued by
// other RipScripts.

#include "../script_document_fixture.h"

#include "scripting/ripscript_runs.h"
#include "shell/script_error_texts.h"
#include "shell/tk_host.h"

namespace {

using namespace script_test;

// Adds the Tk root to the document fixture, since these host calls create real windows.
class ScriptHostWindowTest : public ScriptDocumentTest {
protected:
    void SetUp() override {
        ScriptDocumentTest::SetUp();
        ASSERT_TRUE(InitTkRoot());
    }

    static int32_t Id(const SBRipScript* script) { return static_cast<int32_t>(script->id); }

    // Scripts leave their windows and flags on the `document_calls` module, which lives on between
    // runs, and this reads them back under the script lock.
    static std::string Calls(const std::string& code) {
        ScriptLock lock;
        return EvaluatePython("import document_calls\n" + code, {});
    }

    // Adds up the windows held in the records of the listed scripts. A window that the program
    // makes for itself is in no record and so is not counted.
    static size_t RecordedWindows() {
        size_t count = 0;
        for (const auto& script : RipScriptList()) count += script->windows.size();
        return count;
    }
};

TEST_F(ScriptHostWindowTest, WindowsAreNamedAfterTheScriptWhoseCodeAddsThem) {
    // From a RipScript's run: the script that holds the access.
    SBRipScript* painter = AddRipScript("painter", "import document_calls\n"
                            "def ripscript():\n"
                            "    document_calls.window = sonabelle.add_tk_window(title='T')\n");
    StartRipScript(RipScriptIdByFolder(u"painter"), false);
    // The recorded handle must be the window's own Tk id, which is how the record and the Python
    // object are matched.
    EXPECT_EQ(Calls("w = document_calls.window\n"
                    "result = type(w).__name__, w.sonabelle_script_name, w.title(), int(w.winfo_id())"),
              "('Window', 'painter', 'T', " + std::to_string(painter->windows.at(0).handle) + ")");
    // In CPython `id()` is the object's address, so this proves that the record points to the very
    // window the script received.
    EXPECT_EQ(Calls("result = id(document_calls.window)"),
              std::to_string(reinterpret_cast<uintptr_t>(painter->windows.at(0).window)));

    // From a Tk callback between events: the script whose code runs.
    AddRipScript("caller", "import document_calls, tkinter\n"
                           "def later():\n"
                           "    document_calls.later = sonabelle.add_tk_window()\n"
                           "def ripscript():\n"
                           "    tkinter._get_default_root().after(0, later)\n");
    // `ripscript()` only schedules `later`, so this run ends without a window. The callback fires
    // in the main loop below, where the name can no longer come from a running script and must
    // come from the code itself.
    StartRipScript(RipScriptIdByFolder(u"caller"), false);
    // Ends the main loop after 100 ms, long after the callback that is due at once.
    Calls("import tkinter\ntkinter._get_default_root().after(100, tkinter._get_default_root().quit)");
    RunTkMainLoop();
    EXPECT_EQ(Calls("result = document_calls.later.sonabelle_script_name"), "'caller'");

    // Outside any access: the program itself.
    EXPECT_EQ(RunPython("result = host.add_tk_window().sonabelle_script_name"), "'Sonabelle'");
    EXPECT_EQ(RecordedWindows(), 2u) << "the program's own window belongs to no RipScript";
    // The windows would otherwise outlive the test, as their scripts keep running for as long as
    // they have one.
    Calls("document_calls.window.destroy()\ndocument_calls.later.destroy()");
}

TEST_F(ScriptHostWindowTest, AWindowClassThatCannotMakeWindowsFailsTheCall) {
    struct Case {
        std::string window;
        std::string error;
    };
    // The two codes tell the failures apart: 5 cannot be called at all, while `Refusing` can be
    // called but raises in its constructor. The script sees a RuntimeError in both cases, not the
    // original ValueError.
    const Case cases[] = {
        {"5", "RuntimeError: " + WithSupportSuffix("Could not add window (3)")},
        {"Refusing", "RuntimeError: " + WithSupportSuffix("Could not add window (6)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        // `sonabelle` is shared by all tests in the process, so the real class is put back in
        // `finally` even though the call raises.
        EXPECT_EQ(RunAs(nullptr, "class Refusing:\n"
                                 "    def __init__(self, **options):\n"
                                 "        raise ValueError('no window')\n"
                                 "saved = sonabelle.Window\n"
                                 "sonabelle.Window = " + c.window + "\n"
                                 "try:\n"
                                 "    host.add_tk_window(title='T')\n"
                                 "finally:\n"
                                 "    sonabelle.Window = saved\n"),
                  c.error);
    }
    // A failed call must not leave a half-made window in any record.
    EXPECT_EQ(RecordedWindows(), 0u);
}

TEST_F(ScriptHostWindowTest, AScriptQueuedByAnotherStartsWhenTheDocumentIsGivenBack) {
    // The name is given in capitals while the folder is `second`, so the lookup must ignore case.
    AddRipScript("first", "import document_calls\n"
                          "def ripscript():\n"
                          "    document_calls.queued = sonabelle.run_ripscript('SECOND')\n");
    SBRipScript* second = AddRipScript("second", "import document_calls\n"
                                                 "def ripscript():\n"
                                                 "    document_calls.second_ran = True\n");
    StartRipScript(RipScriptIdByFolder(u"first"), false);
    // Both values are read straight after the first script's start returns, so the queued one has
    // already run by then.
    EXPECT_EQ(Calls("result = document_calls.queued, document_calls.second_ran"), "(True, True)");
    EXPECT_EQ(second->state, RipScriptRunState::Idle);
}

}  // namespace
