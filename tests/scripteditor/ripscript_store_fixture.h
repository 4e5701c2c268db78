#pragma once
// A RipScripts folder and a resources folder of a temporary home, emptied
// before every test, with the script runtime started, the editor's calls
// and the alerts recorded.

#include "../scripting/script_test_runtime.h"

#include <string>

#include "scripteditor/ripscript_store.h"
#include "scripting/ripscript_list.h"

class RipScriptStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(script_test::EnsureRuntime());
        RipScriptIdCounter() = 0;
        EmptyFolder(script_test::RipScriptsFolder());
        EmptyFolder(Resources() / "RipScripts");
        EmptyFolder(Resources() / "RipScript Templates");
    }
    void TearDown() override {
        FreeRipScriptRecords();
        FreeRipScriptRecords(RipScriptTemplateList());
    }

    static script_test::fs::path Resources() { return script_test::Home() / "resources"; }

    static void EmptyFolder(const script_test::fs::path& folder) {
        script_test::fs::remove_all(folder);
        script_test::fs::create_directories(folder);
    }

    // A RipScript folder with its run file.
    static void AddScript(const std::string& folder, const std::string& runFile = "def ripscript():\n    pass\n") {
        script_test::WriteFile(script_test::RipScriptsFolder() / folder / "run.py", runFile);
    }

    // The text of the alert as the store gave it (the alert shows its first
    // paragraph as the message and the rest as informative text).
    std::u16string Shown(size_t alert) const {
        const AlertRequest& request = alerts_.Requests().at(alert);
        return request.informativeText.empty() ? request.message : request.message + u"\n\n" + request.informativeText;
    }

    static SBRipScript* Script(const std::u16string& folder) { return FindRipScriptByFolder(folder.c_str()); }

    script_test::RecordedEditorCalls editor_;
    script_test::RecordedAlerts alerts_;
};
