// The shipped RipScript templates run: each, copied as a new RipScript is,
// runs its ripscript() to its end with the Tk root of the program, without
// an error reported.

#include "../ripscript_store_fixture.h"

#include "scripteditor/install_scripteditor_hooks.h"
#include "scripting/ripscript_runs.h"
#include "shell/tk_host.h"

namespace {

using namespace script_test;

class RipScriptTemplatesRunTest : public RipScriptStoreTest {
protected:
    void SetUp() override {
        RipScriptStoreTest::SetUp();
        ASSERT_TRUE(InitTkRoot());
        InstallScriptEditorHooksKeepingEditorCalls();
    }
    void TearDown() override {
        for (const auto& script : RipScriptList()) StopRipScript(static_cast<int32_t>(script->id));
        RipScriptStoreTest::TearDown();
    }
};

TEST_F(RipScriptTemplatesRunTest, EveryTemplateRunsWithoutAnError) {
    const fs::path shipped = fs::path(SONABELLE_SOURCE_DIR) / "resources" / "RipScript Templates";
    for (const fs::directory_entry& entry : fs::directory_iterator(shipped)) {
        // A leading '_' would hide nothing, but a new RipScript never keeps it.
        const std::string name = entry.path().filename().string();
        const std::string copied = name.starts_with("_") ? name.substr(1) : name;
        fs::copy(entry.path(), RipScriptsFolder() / copied, fs::copy_options::recursive);
    }
    RebuildRipScriptList(false, false);
    ASSERT_GE(RipScriptList().size(), 4u);
    for (const auto& script : RipScriptList()) {
        SCOPED_TRACE(Text16ToUtf8(script->folderName));
        StartRipScript(static_cast<int32_t>(script->id), false);
        EXPECT_NE(script->state, RipScriptRunState::Failed);
    }
    for (const AlertRequest& request : alerts_.Requests()) ADD_FAILURE() << U16ToUtf8(request.message);
    for (const auto& error : editor_.editorErrors) ADD_FAILURE() << U16ToUtf8(error.message);
}

}  // namespace
