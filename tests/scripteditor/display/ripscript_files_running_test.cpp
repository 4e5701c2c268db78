// Renaming a running RipScript through its folder: it keeps running under
// the same record, with its windows and bindings, and the next scan finds
// that record rather than making a new one (which would stop it).

#include "../ripscript_store_fixture.h"

#include "scripteditor/install_scripteditor_hooks.h"
#include "scripteditor/ripscript_files.h"
#include "scripting/ripscript_runs.h"
#include "shell/tk_host.h"

namespace {

using namespace script_test;

class RunningRipScriptFilesTest : public RipScriptStoreTest {
protected:
    void SetUp() override {
        RipScriptStoreTest::SetUp();
        ASSERT_TRUE(InitTkRoot());
        InstallScriptEditorHooks();
    }
    void TearDown() override {
        for (const auto& script : RipScriptList()) StopRipScript(static_cast<int32_t>(script->id));
        RipScriptStoreTest::TearDown();
    }
};

TEST_F(RunningRipScriptFilesTest, RenamingTheFolderOfARunningScriptKeepsItRunning) {
    AddScript("Keeper", "from sonabelle import Window\n"
                        "import tkinter\n"
                        "def ripscript():\n"
                        "    global window\n"
                        "    window = Window(sonabelle_tk=tkinter._get_default_root(), sonabelle_script_name=__name__)\n");
    RebuildRipScriptList(false, false);
    SBRipScript& keeper = *Script(u"Keeper");
    const uint32_t id = keeper.id;
    StartRipScript(static_cast<int32_t>(id), false);
    ASSERT_EQ(keeper.state, RipScriptRunState::Running);
    const size_t windows = keeper.windows.size();
    ASSERT_GT(windows, 0u);

    ScriptedPrompts prompts({u"Kept"});
    EXPECT_TRUE(RenameRipScriptFile(keeper, u""));
    RebuildRipScriptList(false, false);
    ASSERT_EQ(Script(u"Kept"), &keeper);
    EXPECT_EQ(keeper.id, id);
    EXPECT_EQ(keeper.state, RipScriptRunState::Running);
    EXPECT_EQ(keeper.windows.size(), windows);
}

}  // namespace
