#pragma once
// A RipScripts folder and a resources folder of a temporary home, emptied
// before every test, with the script runtime started, the editor's calls
// and the alerts recorded.

#include "../scripting/script_test_runtime.h"

#include <string>
#include <vector>

#include "interaction/shell_hooks.h"
#include "scripteditor/install_scripteditor_hooks.h"
#include "scripteditor/ripscript_store.h"
#include "scripting/scripteditor_hooks.h"
#include "scripting/ripscript_list.h"

// Every hook of the store and editor, except that the calls the store makes
// into the editor stay with the recorder the test installed.
inline void InstallScriptEditorHooksKeepingEditorCalls() {
    const ScriptingEditorHooks recorded = scriptingEditorHooks();
    InstallScriptEditorHooks();
    scriptingEditorHooks() = recorded;
}

class RipScriptStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(script_test::EnsureRuntime());
        RipScriptIdCounter() = 0;
        EmptyFolder(script_test::RipScriptsFolder());
        EmptyFolder(Resources() / "RipScripts");
        EmptyFolder(Resources() / "RipScript Templates");
        // The interpreter's reserved module names are read once, by the
        // first test that judges a name: the completion package is there
        // from the start so that the answer does not depend on test order.
        script_test::fs::create_directories(Resources() / "completion" / "jedi");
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

namespace script_test {

// Answers the text prompts from a list (null: cancel) and records what
// they proposed.
class ScriptedPrompts {
public:
    explicit ScriptedPrompts(std::vector<const char16_t*> answers) : answers_(std::move(answers)) {
        saved_ = interaction::shellHooks().AskForText;
        current() = this;
        interaction::shellHooks().AskForText = [](const Text16* prompt, Text16* text, int32_t capacity) {
            current()->prompts.emplace_back(Text16View(prompt));
            return current()->Answer(text, capacity);
        };
    }
    ~ScriptedPrompts() {
        interaction::shellHooks().AskForText = saved_;
        current() = nullptr;
    }
    std::vector<std::u16string> proposed;
    std::vector<std::u16string> prompts;

private:
    static ScriptedPrompts*& current() {
        static ScriptedPrompts* prompts = nullptr;
        return prompts;
    }
    bool Answer(Text16* text, int32_t capacity) {
        proposed.emplace_back(Text16View(text));
        if (next_ >= answers_.size() || answers_[next_] == nullptr) return false;
        Text16Copy(text, static_cast<size_t>(capacity), answers_[next_++]);
        return true;
    }
    std::vector<const char16_t*> answers_;
    size_t next_ = 0;
    decltype(interaction::ShellHooks::AskForText) saved_;
};

}  // namespace script_test
