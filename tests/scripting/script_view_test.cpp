// The script type of the main view: making and comparing Views, binding
// through them, the spotlight record the note pass reads, the Rip shown,
// the visible span and the view control.

#include "script_document_fixture.h"

#include <cmath>

#include "document/rip_cuts.h"
#include "document/ripper_queue_file.h"
#include "scripting/script_run_state.h"
#include "shell/script_error_texts.h"
#include "view/frame_composition.h"
#include "view/note_drawing_pass.h"

namespace {

using namespace script_test;

// `expected` is compared with the text that comes back from running `code`: the Python repr of
// `result`, so a string shows its quotes, or "Type: message" when the code raises.
struct CodeCase {
    const char* what;
    std::string code;  // sets `result`
    std::string expected;
};

// Every test here works on process-wide state, so the fixture saves or resets what the view code
// writes and supplies one running script to act as the caller.
class ScriptViewTest : public ScriptDocumentTest {
protected:
    void SetUp() override {
        ScriptDocumentTest::SetUp();
        savedSpotlight_ = ViewSpotlight;
        script_ = Started("Tool");
    }

    // `ViewSpotlight` and the visible span are globals that outlive a test; without this, the
    // values one test leaves would be the starting state of the next.
    void TearDown() override {
        ViewSpotlight = savedSpotlight_;
        VisibleTimeStart = VisibleTimeEnd = 0.0f;
        ScriptDocumentTest::TearDown();
    }

    // A RipScript as a run leaves it: Running.
    static SBRipScript* Started(const std::string& folder) {
        // The body does nothing because these tests don't start it. They set the run state by hand
        // and then run snippets in the script's name.
        SBRipScript* script = AddRipScript(folder, "def ripscript(): pass\n");
        script->state = RipScriptRunState::Running;
        return script;
    }

    // Runs the code as the script with `view` the main view.
    static std::string In(const SBRipScript* script, const std::string& code) {
        // Each call makes a fresh View object, so whatever carries over from one snippet to the
        // next, such as control of the view, belongs to the script or the program and not to that
        // object.
        return RunAs(script, "view = sonabelle.View(0)\n" + code);
    }

    std::string Run(const std::string& code) const { return In(script_, code); }

    static std::string Internal(const std::string& type, const std::string& body) {
        return type + ": " + WithSupportSuffix(body);
    }

    // Keys are known only at run time, so the Python expression for a Rip is built as text and
    // spliced into the snippets.
    static std::string RipOfKey(uint32_t key) { return "sonabelle.Rip(" + std::to_string(key) + ", -1)"; }

    ViewSpotlightSettings savedSpotlight_;
    SBRipScript* script_ = nullptr;
};

// The floats are compared exactly, since a refused call must leave the record untouched, not
// merely close. A field added to the record has to be added here too, or the refusal test won't
// notice when it changes.
bool SameSpotlight(const ViewSpotlightSettings& a, const ViewSpotlightSettings& b) {
    return a.duration == b.duration && a.fadeIn == b.fadeIn && a.fadeOut == b.fadeOut && a.strength == b.strength &&
           a.selectedOnly == b.selectedOnly && a.noteType == b.noteType && a.sourceNoteId == b.sourceNoteId &&
           a.sourceTime == b.sourceTime;
}

// A View made by `__new__` alone fails with the same number (2) as the unset view number, while
// `View(1)` gives (3). Comparing with a foreign type answers False for == and True for != and does
// not raise; only ordering is an error.
TEST_F(ScriptViewTest, OnlyTheMainViewIsMadeAndViewsCompareByNumber) {
    const CodeCase cases[] = {
        {"another view", "result = sonabelle.View(1)", Internal("RuntimeError", "View not found (3)")},
        {"an unset number", "result = sonabelle.View(2147483647)", Internal("RuntimeError", "View not found (2)")},
        {"no number", "result = sonabelle.View()", "TypeError: View() takes exactly 1 positional argument (0 given)"},
        {"equal views", "result = (view == sonabelle.View(0), view != host.current_view)", "(True, False)"},
        {"other operands", "result = (view == 0, view != 'v')", "(False, True)"},
        {"ordering", "result = view < view", "TypeError: '<' not supported between instances of 'sonabelle.View' "
                                             "and 'sonabelle.View'"},
        {"a second __init__", "view.__init__(0)",
         "TypeError: Calling __init__() manually on a View is not supported"},
        {"a View never initialised", "result = sonabelle.View.__new__(sonabelle.View).has_control",
         Internal("RuntimeError", "View not found (2)")},
        {"the host's view", "result = type(host.current_view).__name__", "'View'"},
        {"no dictionary", "view.x = 1", "AttributeError: 'sonabelle.View' object has no attribute 'x'"},
    };
    // EXPECT lets the remaining rows run after one fails, and the row's label tells which it was.
    for (const CodeCase& test : cases) EXPECT_EQ(Run(test.code), test.expected) << test.what;
}

// Ids count up by one per binding. Binding a sequence with no function removes what is bound and
// answers 0, but raises when nothing was there; binding with neither gives None.
TEST_F(ScriptViewTest, BindAndUnbindTurnTheirResultsIntoValuesAndErrors) {
    // This prefix binds only `f` and keeps its id in `first`; `g` is left for the rows to bind.
    // Whether `first` can still be unbound afterwards shows if the second bind replaced it or was
    // added to it.
    const std::string two = "f = lambda event: None\ng = lambda event: 'break'\nfirst = view.bind('<Button-1>', f)\n";
    const CodeCase cases[] = {
        {"an id per binding", two + "result = (first > 0, view.bind('<Button-1>', g, '+') - first)", "(True, 1)"},
        {"no sequence", "result = view.bind(func=print)", "None"},
        {"removal answers 0", two + "result = view.bind('<Button-1>')", "0"},
        {"removal of nothing", "result = view.bind('<Button-1>')",
         "RuntimeError: Bind id not recognized for event type"},
        {"add 'x' replaces", two + "view.bind('<Button-1>', g, 'x')\nview.unbind('<Button-1>', first)",
         "RuntimeError: Bind id not recognized for event type"},
        {"add '+' keeps", two + "view.bind('<Button-1>', g, '+')\nresult = view.unbind('<Button-1>', first)", "None"},
        {"another View object keeps its own", two + "sonabelle.View(0).bind('<Button-1>', g)\n"
                                                    "result = view.unbind('<Button-1>', funcid=first)",
         "None"},
        {"not callable", "view.bind('<Button-1>', 5)", "TypeError: It is necessary to bind to a valid function"},
        {"unknown event", "view.bind('<Wobble>', print)", "RuntimeError: Event type not recognized"},
        {"All with a function", "view.bind('<All>', print)",
         "RuntimeError: <All> event can only be used with unbind()"},
        {"unbind needs a sequence", "view.unbind()",
         "TypeError: unbind() missing required argument 'sequence' (pos 1)"},
    };
    for (const CodeCase& test : cases) {
        // Bindings belong to a script, so each row gets its own; otherwise "removal of nothing"
        // could find a binding left by an earlier row. The name uses the row's index, `&test -
        // cases`, which works only because the loop takes the row by reference.
        SBRipScript* script = Started(std::string("Binder") + std::to_string(&test - cases));
        EXPECT_EQ(In(script, test.code), test.expected) << test.what;
    }
    // With a null script no RipScript is the caller, so there is nothing to own the binding and
    // the call fails with an internal error.
    EXPECT_EQ(RunAs(nullptr, "sonabelle.View(0).bind('<Button-1>', print)"),
              Internal("RuntimeError", "RipScript not found"));
}

TEST_F(ScriptViewTest, SpotlightStoresTheGivenFieldsAndKeepsTheOthers) {
    ViewSpotlight = ViewSpotlightSettings{};
    // Times such as 0.25 and 1.5 are exact in a float, so the checks below can use equality. The
    // comparison with `view` shows that the call returns the view.
    EXPECT_EQ(Run("result = view.spotlight(duration=2, fade_in=0.25, fade_out=0.5, selected_only=1, "
                  "note_type='PERCUSSION', source_time=1.5) == view"),
              "True");
    EXPECT_EQ(ViewSpotlight.duration, 2.0f);
    EXPECT_EQ(ViewSpotlight.fadeIn, 0.25f);
    EXPECT_EQ(ViewSpotlight.fadeOut, 0.5f);
    EXPECT_TRUE(ViewSpotlight.selectedOnly);
    // The note type is matched without regard to case, as 'PERCUSSION' here and 'aLL' below show.
    EXPECT_EQ(ViewSpotlight.noteType, kSpotlightPercussion);
    EXPECT_EQ(ViewSpotlight.sourceTime, 1.5f);

    struct LevelCase {
        const char* arguments;
        float strength;
        int32_t noteType;
    };
    // Volume is in decibels around a strength of 0.5: 0.5 * 10^(volume / 20). So -6 gives 0.5 *
    // 0.5012 = 0.2506, and 10 would give 1.58 but is limited to 1. The rows build on each other:
    // the last passes no volume and expects the 0 left by the row before it.
    const LevelCase levels[] = {
        {"volume=0", 0.5f, kSpotlightPercussion},
        {"volume=10", 1.0f, kSpotlightPercussion},
        {"volume=-6", 0.2506f, kSpotlightPercussion},
        {"volume=-200, note_type='Harmonic'", 0.0f, kSpotlightHarmonic},
        {"note_type='aLL'", 0.0f, kSpotlightAllNotes},
    };
    for (const LevelCase& test : levels) {
        EXPECT_EQ(Run(std::string("view.spotlight(") + test.arguments + ")\nresult = 1"), "1") << test.arguments;
        EXPECT_NEAR(ViewSpotlight.strength, test.strength, 1e-3) << test.arguments;
        EXPECT_EQ(ViewSpotlight.noteType, test.noteType) << test.arguments;
        EXPECT_EQ(ViewSpotlight.duration, 2.0f) << "kept by " << test.arguments;
    }
    // The largest float is about 3.4e38, so 1e300 can't be stored as it is; it has to be limited
    // first or it would not stay finite.
    EXPECT_EQ(Run("view.spotlight(duration=1e300)\nresult = 1"), "1");
    EXPECT_TRUE(std::isfinite(ViewSpotlight.duration)) << "a time beyond a float's range is held within it";
    EXPECT_EQ(Run("view.spotlight(2)"), "TypeError: spotlight() takes no positional arguments");
}

// Numbers and the note type are checked before anything is stored, so one bad value refuses the
// whole call. The source note is resolved later, and its failure leaves the fields before it
// already changed.
TEST_F(ScriptViewTest, SpotlightRefusesBadArgumentsBeforeStoringAnything) {
    // Distinctive values make a reset to defaults show up as a change, just as a stored argument
    // would.
    ViewSpotlight = ViewSpotlightSettings{.duration = 4.0f, .noteType = kSpotlightHarmonic, .sourceNoteId = 9};
    const ViewSpotlightSettings before = ViewSpotlight;
    // Several rows pair a valid argument with the bad one: with duration=3 and an unknown note
    // type, the duration must still be 4 afterwards.
    const CodeCase refused[] = {
        {"a fourth note type", "view.spotlight(duration=3, note_type='chords')",
         "RuntimeError: note_type must be either \"harmonic\", \"percussion\" or \"all\""},
        {"NaN duration", "view.spotlight(note_type='all', duration=float('nan'))",
         "ValueError: 'duration' must be a finite number"},
        {"infinite fade-in", "view.spotlight(duration=1, fade_in=float('inf'))",
         "ValueError: 'fade_in' must be a finite number"},
        {"infinite fade-out", "view.spotlight(fade_out=-float('inf'))", "ValueError: 'fade_out' must be a finite number"},
        {"NaN volume", "view.spotlight(volume=float('nan'))", "ValueError: 'volume' must be a finite number"},
        {"NaN source time", "view.spotlight(selected_only=True, source_note=None, source_time=float('nan'))",
         "ValueError: 'source_time' must be a finite number"},
    };
    for (const CodeCase& test : refused) {
        EXPECT_EQ(Run(test.code), test.expected) << test.what;
        EXPECT_TRUE(SameSpotlight(ViewSpotlight, before)) << test.what << " stored something";
    }

    // source_note is handled after every field but source_time: those keep
    // their new values when it fails.
    const std::string song = RipOfKey(ripList().entries[0].key);
    const CodeCase sourceNotes[] = {
        {"not a Note", "view.spotlight(note_type='all', duration=1, fade_in=2, fade_out=3, volume=0, "
                       "selected_only=True, source_note=5, source_time=7)",
         "TypeError: 'source_note' must be a Note or None"},
        {"a deleted Note", "n = sonabelle.Note(" + song + ", 0)\nn.delete()\n"
                           "view.spotlight(note_type='all', duration=1, fade_in=2, fade_out=3, volume=0, "
                           "selected_only=True, source_note=n, source_time=7)",
         "RuntimeError: Note not found - has it been deleted?"},
    };
    for (const CodeCase& test : sourceNotes) {
        // The row before has stored its fields, so the record is put back before each row to show
        // what this call alone changes.
        ViewSpotlight = before;
        EXPECT_EQ(Run(test.code), test.expected) << test.what;
        EXPECT_EQ(ViewSpotlight.noteType, kSpotlightAllNotes) << test.what;
        EXPECT_EQ(ViewSpotlight.duration, 1.0f) << test.what;
        EXPECT_EQ(ViewSpotlight.fadeIn, 2.0f) << test.what;
        EXPECT_EQ(ViewSpotlight.fadeOut, 3.0f) << test.what;
        EXPECT_EQ(ViewSpotlight.strength, 0.5f) << test.what;
        EXPECT_TRUE(ViewSpotlight.selectedOnly) << test.what;
        // The old note id 9 survives, and so does the old source time although the call passed 7:
        // the error comes between the stored fields and these two.
        EXPECT_EQ(ViewSpotlight.sourceNoteId, 9u) << test.what;
        EXPECT_EQ(ViewSpotlight.sourceTime, before.sourceTime) << test.what;
    }

    const uint32_t noteId = trackStore().records[second_].noteArrays[0].notes[1].analysis->noteId;
    // An id of 0 means no source note, as the last check shows, so a note without an id would make
    // the next comparison meaningless.
    ASSERT_NE(noteId, 0u);
    EXPECT_EQ(Run("view.spotlight(source_note=sonabelle.Note(" + RipOfKey(ripList().entries[1].key) + ", 1))\n"
                  "result = 1"),
              "1");
    EXPECT_EQ(ViewSpotlight.sourceNoteId, noteId);
    EXPECT_EQ(Run("view.spotlight(source_note=None)\nresult = 1"), "1");
    EXPECT_EQ(ViewSpotlight.sourceNoteId, 0u);
}

// Assigning `view.rip` goes through the pane's own selection, so the list's current entry, its
// current RipCut and the current track all have to move together.
TEST_F(ScriptViewTest, TheRipIsTheCurrentOneAndSettingItSelectsItInTheMixesPane) {
    // `and` passes the name on only if both reads return the same object; otherwise the result
    // would be False.
    EXPECT_EQ(Run("result = view.rip is view.rip and view.rip.name"), "'Song'");

    const uint32_t cutKey = ripList().entries[0].ripCuts[0].key;
    EXPECT_EQ(Run("view.rip = " + RipOfKey(cutKey) + "\nresult = view.rip.name"), "'Cut'");
    EXPECT_EQ(ripList().current, 0);
    // `currentRipCut` counts from 1, with 0 for the Rip itself, so `ripCuts[0]` is selected as 1.
    EXPECT_EQ(ripList().entries[0].currentRipCut, 1);
    EXPECT_EQ(trackStore().current, cut_);

    EXPECT_EQ(Run("view.rip = " + RipOfKey(ripList().entries[0].key) + "\nresult = 1"), "1");
    EXPECT_EQ(ripList().entries[0].currentRipCut, 0) << "the Rip itself, not its current RipCut";
    EXPECT_EQ(trackStore().current, song_);

    EXPECT_EQ(Run("view.rip = " + RipOfKey(ripList().entries[1].key) + "\nresult = 1"), "1");
    EXPECT_EQ(ripList().current, 1);
    EXPECT_EQ(trackStore().current, second_);

    const CodeCase errors[] = {
        {"deleting", "del view.rip", "AttributeError: A View's rip cannot be deleted"},
        {"not a Rip", "view.rip = 3", "TypeError: A View's rip must be set to a rip"},
        {"a removed Rip", "r = " + RipOfKey(12345) + "\nview.rip = r", Internal("RuntimeError", "Rip not found (2)")},
    };
    for (const CodeCase& test : errors) EXPECT_EQ(Run(test.code), test.expected) << test.what;
    // The last successful assignment left entry 1 current, and none of the refused values may move
    // it.
    EXPECT_EQ(ripList().current, 1) << "nothing selected by a refused value";

    ripList().entries[0].state = 50;  // half ripped: the pane selects no such entry
    EXPECT_EQ(Run("view.rip = " + RipOfKey(ripList().entries[0].key)),
              "RuntimeError: " + WithCommandFailureSuffix("Rip could not be shown"));
    EXPECT_EQ(ripList().current, 1);
    ripList().entries[0].state = kRipStateRipped;

    // With no current entry the property reads as None and raises nothing.
    ripList().current = -1;
    EXPECT_EQ(Run("result = view.rip"), "None");
}

TEST_F(ScriptViewTest, StartAndEndReadThePublishedRange) {
    // The test writes the published globals itself, so no view has to be drawn. Both numbers are
    // exact in a float and print without rounding digits.
    VisibleTimeStart = 1.25f;
    VisibleTimeEnd = 6.5f;
    EXPECT_EQ(Run("result = (view.start, view.end)"), "(1.25, 6.5)");
    VisibleTimeStart = -0.75f;
    EXPECT_EQ(Run("result = view.start"), "0.0") << "never before the Rip's start";
}

// Control belongs to the script that took it: it lasts across snippets and View objects, other
// scripts can't see or end it, and it goes when its bindings or its run end.
TEST_F(ScriptViewTest, HasControlFollowsTheCallingScriptsControl) {
    const int32_t id = static_cast<int32_t>(script_->id);
    SBRipScript* other = Started("Other");
    EXPECT_EQ(Run("result = view.has_control"), "False") << "before take_control";
    // The binding comes first because control doesn't outlast the script's last binding, as the
    // unbind step below shows.
    EXPECT_EQ(Run("view.bind('<Button-1>', print)\nresult = view.take_control(pointer=3).has_control"), "True");
    EXPECT_EQ(Run("result = view.has_control"), "True") << "kept while the script runs";
    EXPECT_EQ(In(other, "result = view.has_control"), "False") << "another script's control";
    EXPECT_EQ(In(other, "view.end_control()\nresult = 1"), "1");
    EXPECT_EQ(ViewControlOwner, id) << "only the holder ends its control";
    EXPECT_EQ(Run("result = view.end_control().has_control"), "False");
    EXPECT_EQ(script_->state, RipScriptRunState::Idle) << "button bindings alone keep no run going";

    // Ending the control left the script Idle, so the state is set back by hand before it can take
    // control again.
    script_->state = RipScriptRunState::Running;
    EXPECT_EQ(Run("view.bind('<Button-1>', print)\nview.take_control()\nview.unbind('<All>')\n"
                  "result = view.has_control"),
              "False");
    script_->state = RipScriptRunState::Running;
    EXPECT_EQ(Run("view.bind('<Button-1>', print)\nresult = view.take_control().has_control"), "True");
    // Stopping the run releases the control; a later `end_control` is then harmless and still
    // returns the view.
    StopRipScript(id);
    EXPECT_EQ(Run("result = (view.has_control, view.end_control() == view)"), "(False, True)")
        << "after the run ended";
}

// A ControlEnded function that takes the control back and ends it again
// would otherwise run itself without end.
TEST_F(ScriptViewTest, AControlEndedFunctionEndingTheControlAgainDoesNothing) {
    // The outer `end_control` calls `ended` once, which records False since the control is already
    // gone. It takes the control back, and its own `end_control` is ignored while the function
    // runs, so `calls` holds one entry and the script ends up in control.
    EXPECT_EQ(Run("calls = []\n"
                  "def ended(event):\n"
                  "    calls.append(view.has_control)\n"
                  "    view.take_control()\n"
                  "    view.end_control()\n"
                  "view.bind('<ControlEnded>', ended)\n"
                  "view.take_control()\n"
                  "view.end_control()\n"
                  "result = (calls, view.has_control)"),
              "([False], True)");
}

}  // namespace
