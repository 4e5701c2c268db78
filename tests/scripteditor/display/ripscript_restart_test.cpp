// RipScripts that really start, with the Tk root: the ones running at the
// end of a session start again at the next one after a clean exit, and a
// shortcut pressed in the view starts an idle script and stops a running one.

#include "../ripscript_store_fixture.h"

#include <fstream>
#include <iterator>

#include "document/status_file.h"
#include "platform/folders.h"
#include "platform/key_state.h"
#include "scripteditor/install_scripteditor_hooks.h"
#include "scripteditor/ripscript_restart.h"
#include "scripting/ripscript_runs.h"
#include "shell/tk_host.h"
#include "view/main_view.h"

namespace {

using namespace script_test;

class RipScriptRestartTest : public RipScriptStoreTest {
protected:
    void SetUp() override {
        RipScriptStoreTest::SetUp();
        ASSERT_TRUE(InitTkRoot());
        InstallScriptEditorHooks();
        fs::remove(Starts());
    }
    void TearDown() override {
        for (const auto& script : RipScriptList()) StopRipScript(static_cast<int32_t>(script->id));
        RipScriptStoreTest::TearDown();
    }

    static fs::path Starts() { return Home() / "starts.txt"; }

    // A script that notes its start by its name and keeps running while
    // its window is open.
    static void AddWindowScript(const std::string& name, const std::string& docstring = "") {
        AddScript(name, docstring +
                            "from sonabelle import Window\n"
                            "import tkinter\n"
                            "def ripscript():\n"
                            "    global window\n"
                            "    open(r'" + Starts().string() + "', 'a').write('" + name + " ')\n"
                            "    window = Window(sonabelle_tk=tkinter._get_default_root(), "
                            "sonabelle_script_name=__name__)\n");
    }

    static std::string StartsSoFar() {
        std::ifstream in(Starts());
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static RipScriptRunState State(const std::u16string& name) { return Script(name)->state; }
};

TEST_F(RipScriptRestartTest, TheScriptsRunningAtACleanExitStartAgainThroughTheSessionStateOnce) {
    AddWindowScript("Keeper");
    AddWindowScript("Dedovediv");
    AddWindowScript("Resting");
    RebuildRipScriptList(false, false);
    for (const char16_t* name : {u"Keeper", u"Dedovediv"}) StartRipScript(static_cast<int32_t>(Script(name)->id), false);
    ASSERT_EQ(State(u"Keeper"), RipScriptRunState::Running);
    ASSERT_EQ(State(u"Dedovediv"), RipScriptRunState::Running);
    CreateSharedFolders(false);
    ASSERT_TRUE(WriteSessionState());

    // The next session: nothing listed or running, the last one ended
    // cleanly.
    for (const auto& script : RipScriptList()) StopRipScript(static_cast<int32_t>(script->id));
    FreeRipScriptRecords();
    fs::remove(Starts());
    RemoveCrashMarker();
    CreateCrashMarker();
    ASSERT_FALSE(PreviousRunUnfinished());

    ReadSessionState();
    EXPECT_EQ(StartsSoFar(), "Dedovediv Keeper ") << "started in the order the status file names them";
    EXPECT_EQ(State(u"Keeper"), RipScriptRunState::Running);
    EXPECT_EQ(State(u"Resting"), RipScriptRunState::Idle);

    RestoreRipScripts({u"Keeper", u"Keeper"});
    EXPECT_EQ(StartsSoFar(), "Dedovediv Keeper ") << "a running script is not started again";
    RemoveCrashMarker();
}

TEST_F(RipScriptRestartTest, AShortcutKeyInTheViewStartsAnIdleScriptAndStopsARunningOne) {
    AddWindowScript("Tool", "\"\"\"\nShortcut: f5\n\"\"\"\n");
    RebuildRipScriptList(false, false);
    SBOpenGLView view;
    ViewEvent f5;
    f5.keyCode = kKeyF5;

    view.KeyDown(f5);
    EXPECT_EQ(StartsSoFar(), "Tool ");
    EXPECT_EQ(State(u"Tool"), RipScriptRunState::Running);
    view.KeyDown(f5);
    EXPECT_EQ(State(u"Tool"), RipScriptRunState::Idle);
    EXPECT_EQ(StartsSoFar(), "Tool ");
}

}  // namespace
