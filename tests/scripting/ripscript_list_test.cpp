// The RipScript records, the look-ups the runtime makes on them, which
// RipScript's code runs, and the installation of the scripting hooks.

#include "script_test_runtime.h"

#include <memory>

#include "editing/scripting_hooks.h"
#include "scripting/current_ripscript.h"
#include "scripting/install_scripting_hooks.h"
#include "scripting/ripscript_list.h"
#include "scripting/script_error_report.h"
#include "scripting/script_run_state.h"
#include "shell/scripting_hooks.h"

namespace {

using namespace script_test;

// Exercises the shared list of RipScript records: ids, look-ups by id and folder, queueing by
// name, and how the current RipScript is worked out from the Python code on the stack or from the
// document access owner. The tests append records through Add, and TearDown frees them and resets
// both owner variables, since that state outlives a test. A last test without the fixture checks
// that installing the scripting hooks fills the tables of the lower layers.
class RipScriptListTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(EnsureRuntime()); }
    void TearDown() override {
        FreeRipScriptRecords();
        DocumentAccessOwner = kAccessOwnerNone;
        LastDocumentAccessOwner = kAccessOwnerNone;
    }

    static SBRipScript* Add(const Text16* folder) { return AppendRipScript(NewRipScriptRecord(folder)); }
};

TEST_F(RipScriptListTest, IdsCountFromOneAndAreNeverReused) {
    // The counter is global and freeing records does not rewind it, so it is set here to make the
    // expected ids 1, 2 and 3 independent of earlier tests.
    RipScriptIdCounter() = 0;
    const SBRipScript* first = Add(u"first");
    const SBRipScript* second = Add(u"second");
    EXPECT_EQ(first->id, 1u);
    EXPECT_EQ(second->id, 2u);
    EXPECT_EQ(first->state, RipScriptRunState::Idle);
    // The record has to leave the list before it is freed. From here on first dangles, so the
    // later checks use the literal id 1.
    FreeRipScriptRecord(UnlinkRipScript(first));
    EXPECT_EQ(Add(u"third")->id, 3u);

    uint32_t templates = 0;
    // Counts with its own counter and is not appended to the list: it gets id 1 from templates,
    // yet looking up id 1 still finds nothing.
    const std::unique_ptr<SBRipScript> sample = NewRipScriptRecord(u"sample", templates);
    EXPECT_EQ(sample->id, 1u);
    EXPECT_EQ(RipScriptIdCounter(), 3u) << "the main counter goes on untouched";
    EXPECT_EQ(FindRipScriptById(2), second);
    EXPECT_EQ(FindRipScriptById(1), nullptr);
}

TEST_F(RipScriptListTest, FoldersAreComparedExactlyExceptForTypedNames) {
    SBRipScript* upper = Add(u"Foo");
    SBRipScript* lower = Add(u"foo");
    SBRipScript* running = Add(u"Busy");
    running->state = RipScriptRunState::Running;
    EXPECT_EQ(FindRipScriptByFolder(u"foo"), lower);
    EXPECT_EQ(FindRipScriptByFolder(u"FOO"), nullptr);
    EXPECT_EQ(FindRipScriptByFolder(nullptr), nullptr);

    EXPECT_TRUE(QueueRipScript(u"foo"));
    EXPECT_EQ(lower->state, RipScriptRunState::Queued);
    EXPECT_EQ(upper->state, RipScriptRunState::Idle);
    // No folder matches exactly, so the comparison that ignores case decides. The exact match for
    // "foo" above left "Foo" Idle although it comes first in the list.
    EXPECT_TRUE(QueueRipScript(u"FOO")) << "a typed name falls back to the collator";
    EXPECT_EQ(upper->state, RipScriptRunState::Queued);
    // A running script counts as found, so the answer is true, but its state must not drop back to
    // Queued.
    EXPECT_TRUE(QueueRipScript(u"Busy"));
    EXPECT_EQ(running->state, RipScriptRunState::Running);
    EXPECT_FALSE(QueueRipScript(u"nothing"));

    MarkRipScriptFailed(nullptr);
    MarkRipScriptFailed(u"nothing");
    MarkRipScriptFailed(u"Foo");
    EXPECT_EQ(upper->state, RipScriptRunState::Failed);
    EXPECT_EQ(lower->state, RipScriptRunState::Queued);

    Text16 path[kPathCapacity];
    EXPECT_EQ(Text16ToUtf8(RipScriptRunFilePath(*lower, path)), (RipScriptsFolder() / "foo" / "run.py").string());
}

PyObject* CurrentFolder(PyObject*, PyObject*) {
    const std::u16string name = CurrentRipScriptFolderName();
    const std::u16string folder = CurrentRipScriptFolder();
    // The temporary strings live until the end of this statement, and Py_BuildValue copies their
    // characters into new Python objects.
    return Py_BuildValue("(ssi)", U16ToUtf8(name).c_str(), U16ToUtf8(folder).c_str(), CurrentRipScriptId());
}

PyMethodDef currentFolderDefinition = {"current_folder", CurrentFolder, METH_NOARGS, nullptr};

TEST_F(RipScriptListTest, CurrentRipScriptIsTheOneWhoseCodeRuns) {
    WriteFile(RipScriptsFolder() / "probe" / "run.py", "def ripscript(report):\n    return report()\n");
    const SBRipScript* probe = Add(u"probe");
    const SBRipScript* other = Add(u"other");
    const std::string folder = (RipScriptsFolder() / "probe").string();

    ScriptLock lock;
    PyObject* report = PyCFunction_New(&currentFolderDefinition, nullptr);
    DocumentAccessOwner = kAccessOwnerInterface;
    EXPECT_EQ(EvaluatePython("import importlib\nresult = importlib.import_module('probe.run').ripscript(report)",
                             {{"report", report}}),
              "('probe', '" + folder + "', " + std::to_string(probe->id) + ")");
    EXPECT_EQ(EvaluatePython("result = report()", {{"report", report}}), "('', '', -1)")
        << "no RipScript code on the stack";

    // Nobody holds the access: the RipScript that held it last.
    DocumentAccessOwner = kAccessOwnerNone;
    // The last owner now wins over probe's code on the stack for both names, while the id stays -1
    // because nobody holds the access.
    LastDocumentAccessOwner = static_cast<int32_t>(other->id);
    EXPECT_EQ(EvaluatePython("import importlib\nresult = importlib.import_module('probe.run').ripscript(report)",
                             {{"report", report}}),
              "('other', '" + (RipScriptsFolder() / "other").string() + "', -1)");
    // No record has this id, so the folder comes back empty.
    LastDocumentAccessOwner = 999;
    EXPECT_EQ(U16ToUtf8(CurrentRipScriptFolder()), "");
    DocumentAccessOwner = static_cast<int32_t>(other->id);
    EXPECT_EQ(CurrentRipScriptId(), static_cast<int32_t>(other->id));
    Py_DECREF(report);
}

TEST(InstallScriptingHooksTest, PutsTheRuntimesFunctionsIntoTheLowerTables) {
    // Both tables are emptied first, so whatever the checks find in them was put there by
    // InstallScriptingHooks.
    shellScriptingHooks() = {};
    editing::scriptingHooks() = {};
    InstallScriptingHooks();
    EXPECT_EQ(shellScriptingHooks().ScriptModule, &ScriptModuleObject);
    EXPECT_EQ(shellScriptingHooks().ReportScriptError, &ReportScriptError);
    EXPECT_NE(editing::scriptingHooks().CallSliceEffect, editing::ScriptingHooks{}.CallSliceEffect);
    EXPECT_NE(editing::scriptingHooks().RaiseRuntimeError, editing::ScriptingHooks{}.RaiseRuntimeError);
}

}  // namespace
