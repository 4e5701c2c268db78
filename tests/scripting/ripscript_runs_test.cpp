// Script edits and their undo steps, the run states of RipScripts, the keys
// queued from script windows and the run of a RipScript's module.

#include "script_document_fixture.h"

#include "audio/panes_hooks.h"
#include "document/undo_restore.h"
#include "editing/note_edit_scope.h"
#include "view/scripting_hooks.h"

namespace {

using namespace script_test;

// Runs Python snippets on behalf of a RipScript and checks what remains once its document access
// has ended: undo steps, run state, bindings, windows and reported errors. Most tests go through
// RunAs, while those for a script's own module call BeginDocumentAccess, RunRipScript and
// EndDocumentAccess in that order. What a script did inside one access is settled at its outermost
// end, where the notes are sorted and a script that nothing keeps alive goes back to Idle. The
// fixture records the errors sent to the editor, so tests can count them and compare their text.
class RipScriptRunsTest : public ScriptDocumentTest {
protected:
    std::string KeyOf(int32_t track) const { return std::to_string(Key(track)); }
    static float Pitch(int32_t track, int32_t note) { return Notes(track).notes[note].pitch; }
    static std::vector<float> Pitches(int32_t track) {
        std::vector<float> pitches;
        for (int32_t i = 0; i < Notes(track).count; ++i) pitches.push_back(Pitch(track, i));
        return pitches;
    }

    RecordedEditorCalls editor_;
};

TEST_F(RipScriptRunsTest, ARunStoresOneUndoStepPerEditedTrackThatOneUndoTakesBack) {
    SBRipScript* script = AddRipScript("editor", "def ripscript(): pass\n");
    const std::vector<float> before = Pitches(song_);
    // i % 5 spreads the hundred edits over notes 0 to 4, twenty each. Every edit raises the pitch
    // by 1, which gives the 20 checked below for the first note.
    EXPECT_EQ(RunAs(script, "for i in range(100): calls.edit(" + KeyOf(song_) + ", i % 5)\n"
                            "calls.edit(" + KeyOf(second_) + ", 1)\n"),
              "");
    EXPECT_EQ(UndoSteps(song_), 1);
    EXPECT_EQ(UndoSteps(second_), 1);
    EXPECT_EQ(Pitch(song_, 0), before[0] + 20.0f);
    EXPECT_TRUE(IsRipListEntryModified(0));
    EXPECT_EQ(script->state, RipScriptRunState::Idle) << "nothing keeps it running";

    Undo(false);
    EXPECT_EQ(Pitches(song_), before);
}

TEST_F(RipScriptRunsTest, SuspendedUndoAndRefusedEditsStoreNothing) {
    SBRipScript* script = AddRipScript("careful", "def ripscript(): pass\n");
    // The entry has no effect while the script is Idle. It holds the Rip with this key once the
    // state is Running, and second_ stays free because its key is not listed.
    script->undoDisables.push_back({Key(song_)});
    EXPECT_FALSE(IsRipHeldByScript(song_)) << "only a running script holds a Rip";
    script->state = RipScriptRunState::Running;
    EXPECT_TRUE(IsRipHeldByScript(song_));
    EXPECT_FALSE(IsRipHeldByScript(second_));
    EXPECT_EQ(RunAs(script, "calls.edit(" + KeyOf(song_) + ", 0)\n"), "");
    EXPECT_EQ(UndoSteps(song_), 0) << "the script suspended the Rip's undo steps";

    // The lock has to be noticed before anything is written: the edit raises, the pitch keeps its
    // value and no undo step is stored.
    trackStore().records[second_].instruments[0].state = 0x4;  // locked
    const float pitch = Pitch(second_, 0);
    EXPECT_EQ(RunAs(script, "calls.edit(" + KeyOf(second_) + ", 0)\n"),
              "RuntimeError: Note is assigned to a locked instrument and cannot be edited");
    EXPECT_EQ(Pitch(second_, 0), pitch);
    EXPECT_EQ(UndoSteps(second_), 0);
    // The two numbers in the message tell the cases apart: (1) for a key that is not found at all,
    // (2) for a list entry whose Rip is not loaded.
    EXPECT_EQ(RunAs(script, "calls.edit(4000000000)\n"), "RuntimeError: Track not found (1)");
    EXPECT_EQ(RunAs(script, "calls.edit(" + std::to_string(ripList().entries[2].key) + ")\n"),
              "RuntimeError: Track not found (2)") << "the shelved Rip is not loaded";
}

TEST_F(RipScriptRunsTest, NestedAccessStartsANewPeriodAndTheViewIsRefreshedOnceAtTheEnd) {
    SBRipScript* script = AddRipScript("nesting", "def ripscript(): pass\n");
    // Inside the nested access the first note moves behind the others; the
    // notes are sorted only at the outermost end.
    EXPECT_EQ(RunAs(script, "calls.edit(" + KeyOf(song_) + ", 0)\n"
                            "calls.nested(lambda: calls.move(" + KeyOf(song_) + ", 0, 9.0))\n"
                            "result = calls.starts(" + KeyOf(song_) + ")\n"),
              "[9.0, 0.25, 0.5, 0.75, 1.0]");
    EXPECT_EQ(UndoSteps(song_), 2) << "the nested access began a new period";
    // Inside the script the moved note was still at index 0, as the result above shows. Now it
    // follows the four notes that start at 0.25 to 1.0.
    EXPECT_EQ(Notes(song_).notes[4].start, 9.0f) << "sorted at the outermost end";
}

TEST_F(RipScriptRunsTest, ANoteEditScopeOfAnotherRipKeepsNoEditFromBeingUndone) {
    SBRipScript* script = AddRipScript("scoped", "def ripscript(): pass\n");
    // The scope is open on song_ while the script edits second_. It must not swallow the undo step
    // of the other Rip.
    ASSERT_TRUE(StartNoteEdits(0, song_));
    const float pitch = Pitch(second_, 2);
    EXPECT_EQ(RunAs(script, "calls.edit(" + KeyOf(second_) + ", 2)\n"), "");
    EXPECT_EQ(UndoSteps(second_), 1);
    EndNoteEdits(-1, -1);
    // Undo is given no track, so second_ is made the current one before the call.
    trackStore().current = second_;
    Undo(false);
    EXPECT_EQ(Pitch(second_, 2), pitch);
}

// One combination of things a script may leave behind after its run, with the expected answer to
// whether it goes on running.
struct KeepCase {
    const char* what;
    std::vector<int32_t> bindings;  // event types
    bool controlsView;
    bool liveWindow;
    bool keptRunning;
};

TEST_F(RipScriptRunsTest, ARunEndsUnlessBindingsTheViewControlOrAWindowKeepIt) {
    // Button and key bindings alone do not keep a script alive, but they do once it also controls
    // the view. A Timer binding or an open window is enough without anything else.
    const KeepCase cases[] = {
        {"nothing", {}, false, false, false},
        {"button and key bindings only", {kBindButtonPress, kBindKeyRelease}, false, false, false},
        {"a Timer binding", {kBindButtonPress, 30}, false, false, true},
        {"button bindings with the view control", {kBindButtonPress}, true, false, true},
        {"a live window", {}, false, true, true},
    };
    ScriptLock lock;
    for (const KeepCase& test : cases) {
        SBRipScript* script = AddRipScript("keeper", "def ripscript(): pass\n");
        const int32_t id = static_cast<int32_t>(script->id);
        // Serves as a reference counter: each binding takes one more reference to this list. With
        // two bindings the count is 3, and it must be back at 1 once they are released.
        PyObject* destroyed = PyList_New(0);
        for (const int32_t type : test.bindings) {
            // The record owns the references it stores, hence a new one for both objects of each
            // binding.
            script->bindings.push_back({type, 0, 0, 0, Py_NewRef(Py_None), Py_NewRef(destroyed), 1});
        }
        if (test.liveWindow) {
            // A namespace with nothing but a destroy function is enough to stand for a window
            // here.
            PyObject* window = Made("import types\nmade = types.SimpleNamespace(destroy=lambda: None)\n");
            script->windows.push_back({1, window, 0, {}});
        }
        if (test.controlsView) ViewControlOwner = id;
        script->state = RipScriptRunState::Running;
        EXPECT_EQ(RunAs(script, "pass"), "") << test.what;
        EXPECT_EQ(script->state == RipScriptRunState::Running, test.keptRunning) << test.what;
        // Bindings survive only with a script that is kept running. The second condition covers
        // the live window case, which never had any.
        EXPECT_EQ(script->bindings.empty(), !test.keptRunning || test.bindings.empty()) << test.what;
        // The command number is 1100 plus the id, so id 1 answers to 1101. The 1099 tested after
        // the loop lies below that range.
        EXPECT_EQ(IsRipScriptCommandRunning(1100 + id), test.keptRunning) << test.what;
        // Scripts that were not kept must already have been cleaned up by the end of their access.
        // Both ways have to lead to the same empty state checked next.
        if (test.keptRunning) StopRipScript(id);
        EXPECT_TRUE(script->bindings.empty() && script->windows.empty()) << test.what;
        EXPECT_EQ(ViewControlOwner, -1) << test.what;
        EXPECT_EQ(Py_REFCNT(destroyed), 1) << test.what << ": the references were dropped";
        Py_DECREF(destroyed);
        // The next case uses the same folder name, so this record has to leave the list first.
        FreeRipScriptRecord(UnlinkRipScript(script));
    }
    EXPECT_FALSE(IsRipScriptCommandRunning(1099));
}

TEST_F(RipScriptRunsTest, AnErrorFailsTheScriptForTheRestOfItsAccess) {
    SBRipScript* script = AddRipScript("failing", "def ripscript(): pass\n");
    script->state = RipScriptRunState::Running;
    // Type 30 is the Timer binding that would keep the script running after its access, so only
    // the error can explain why it ends.
    script->bindings.push_back({30, 0, 500, 0, Py_NewRef(Py_None), Py_NewRef(Py_None), 1});
    // The statement after the report still runs and reads the changed state. The script is stopped
    // and its bindings are released only when the access ends.
    EXPECT_EQ(RunAs(script, "calls.report('the tick went wrong')\nresult = calls.state()"), "4");
    EXPECT_EQ(script->state, RipScriptRunState::Idle) << "stopped at the end of that access";
    EXPECT_TRUE(script->bindings.empty());
    ASSERT_EQ(editor_.editorErrors.size(), 1u);
    EXPECT_NE(editor_.editorErrors[0].message.find(u"the tick went wrong"), std::u16string::npos);
}

TEST_F(RipScriptRunsTest, KeysQueuedInScriptWindowsRunInOrderAtTheNextHandler) {
    // Static, because the hooks below are lambdas without captures and could not reach a local
    // variable. It keeps its content between runs of the test, hence the clear.
    static std::vector<std::string> seen;
    seen.clear();
    audio::panesHooks().CreateRip = [](const Text16*) -> int32_t {
        seen.push_back("new Rip");
        return -1;
    };
    view::scriptingHooks().DispatchKeyBinding = [](bool, int32_t code, int32_t, int32_t) {
        seen.push_back("binding " + std::to_string(code));
        return true;
    };
    // The keys are queued between two commands, and the BeginUiCommand that follows is what
    // empties the queue.
    EndUiCommand();
    // Nine codes for eight places, so the last 1 is lost. Of the eight, 14 creates a Rip, 18 does
    // nothing and 27 is passed on unchanged, while 26 and 1 reach the bindings as letters, 26 + 64
    // = 90 and 1 + 64 = 65. That leaves seven entries in seen, four of them 65.
    for (const int32_t code : {14, 18, 27, 26, 1, 1, 1, 1, 1}) QueueViewKey(code);  // Control+N, +R, Escape, +Z ...
    EXPECT_EQ(QueuedViewKeys.count, 8) << "a ninth key is dropped";
    BeginUiCommand();
    EXPECT_EQ(QueuedViewKeys.count, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"new Rip", "binding 27", "binding 90", "binding 65", "binding 65",
                                              "binding 65", "binding 65"}))
        << "Control+R never runs; Escape goes to the bindings first";
    // Clearing the tables removes the lambdas along with the runtime's own functions, so these
    // have to be installed again for later tests.
    view::scriptingHooks() = {};
    audio::panesHooks() = {};
    InstallScriptingHooks();
}

TEST_F(RipScriptRunsTest, ASecondRunReloadsTheModuleWithItsChanges) {
    // left_over exists only in this first version. Python's plain reload keeps names that the new
    // source no longer defines, so its absence after the second run shows that the old contents
    // were cleared.
    SBRipScript* script = AddRipScript("twice", "left_over = 1\n"
                                                "def ripscript():\n    import document_calls\n    document_calls.seen = 'first'\n");
    const auto run = [&] {
        // The hold returned here has to be handed back to EndDocumentAccess, and the script's
        // module runs between the two calls.
        const DocumentAccessHold hold = BeginDocumentAccess(static_cast<int32_t>(script->id), nullptr, true);
        RunRipScript(script->folderName);
        EndDocumentAccess(static_cast<int32_t>(script->id), hold, false, false);
    };
    run();
    EXPECT_FALSE(ScriptErrorReported);
    // The module's source never imports sonabelle, so the name must have been put into it by the
    // run.
    EXPECT_EQ(RunAs(nullptr, "import sys, document_calls\n"
                             "result = document_calls.seen, sys.modules['twice.run'].sonabelle is host"),
              "('first', True)");
    EXPECT_EQ(script->runFileTime, 0u) << "a first run imports";
    WriteFile(RipScriptsFolder() / "twice" / "run.py",
              "def ripscript():\n    import document_calls\n    document_calls.seen = 'second'\n");
    run();
    EXPECT_EQ(RunAs(nullptr, "import sys, document_calls\n"
                             "result = document_calls.seen, hasattr(sys.modules['twice.run'], 'left_over')"),
              "('second', False)");
    EXPECT_NE(script->runFileTime, 0u) << "a later run records the run file's stamp";
}

struct FailingRunCase {
    const char* folder;
    const char* code;
    const char* reported;  // the start of the editor's message
};

TEST_F(RipScriptRunsTest, FailingRunsAreReportedWithTheFolderAndFailTheScript) {
    const FailingRunCase cases[] = {
        {"syntax", "def ripscript(:\n    pass\n", "RipScript 'syntax' has terminated.\n\ninvalid syntax. (SyntaxError)"},
        {"raising", "def ripscript():\n    raise ValueError('no')\n", "RipScript 'raising' has terminated.\n\nno. (ValueError)"},
        {"missing", "x = 1\n", "RipScript 'missing' has terminated.\n\nmodule 'missing.run' has no attribute 'ripscript'. (AttributeError)"},
    };
    // Each case gets a record of its own and an emptied error list, so the count of one below
    // refers to this run alone.
    for (const FailingRunCase& test : cases) {
        SBRipScript* script = AddRipScript(test.folder, test.code);
        editor_.editorErrors.clear();
        const DocumentAccessHold hold = BeginDocumentAccess(static_cast<int32_t>(script->id), nullptr, true);
        RunRipScript(script->folderName);
        EXPECT_TRUE(ScriptErrorReported) << test.folder;
        // Has to be checked before the access ends, because ending it takes a failed script back
        // to Idle.
        EXPECT_EQ(script->state, RipScriptRunState::Failed) << test.folder;
        EndDocumentAccess(static_cast<int32_t>(script->id), hold, false, false);
        ASSERT_EQ(editor_.editorErrors.size(), 1u) << test.folder;
        // Searching backwards from position 0 can match only at the start, so this tests a prefix
        // and lets the message go on after it.
        EXPECT_EQ(U16ToUtf8(editor_.editorErrors[0].message).rfind(test.reported, 0), 0u)
            << U16ToUtf8(editor_.editorErrors[0].message);
    }
}

TEST_F(RipScriptRunsTest, FoldersThatWouldImportAnotherModuleAreNotRun) {
    // A plain import of these names could reach something else: json is a package of Python's
    // standard library, and a.b reads as module b inside package a.
    for (const std::string folder : {"json", "a.b", "sonabelle_additions"}) {
        // The script's top-level code would create this file, so its absence shows that not even
        // the import was carried out.
        const fs::path marker = Home() / (folder + "-ran");
        SBRipScript* script =
            AddRipScript(folder, "open(" + std::string("'") + marker.string() + "', 'w').close()\ndef ripscript(): pass\n");
        const DocumentAccessHold hold = BeginDocumentAccess(static_cast<int32_t>(script->id), nullptr, true);
        RunRipScript(script->folderName);
        EndDocumentAccess(static_cast<int32_t>(script->id), hold, false, false);
        EXPECT_TRUE(ScriptErrorReported) << folder;
        ASSERT_FALSE(Messages().empty());
        EXPECT_EQ(Messages().back(), Utf8ToU16("RipScript '" + folder + "' failed to load."));
        EXPECT_FALSE(fs::exists(marker)) << folder;
        EXPECT_EQ(RunAs(nullptr, "import sys\nresult = '" + folder + ".run' in sys.modules"), "False");
    }
}

}  // namespace
