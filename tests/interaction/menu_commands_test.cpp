/*
 * Runs menu commands against recording fakes: a faked operation appends its name and arguments as
 * one line of text to calls(), and the tests compare that log, order included. Two tables carry
 * most of the checks, one pairing an identifier and its dispatcher with the expected log, the
 * other pairing identifiers with two arrangements of global state and the item state expected in
 * each. The tests after them follow the in-view menus, the repeat record, titles, scale changes,
 * view toggles and keyboard shortcuts through several steps. Selection, undo history, clipboard,
 * toggles and menus are process-wide state, so the fixture sets them up before a test and puts
 * them back afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "audio/panes_hooks.h"
#include "document/note_selection.h"
#include "document/shell_hooks.h"
#include "document/status_file.h"
#include "document/undo_restore.h"
#include "document/undo_ring.h"
#include "document/undo_store.h"
#include "editing/harmonic_transfer.h"
#include "editing/note_clipboard.h"
#include "editing/selection_queries.h"
#include "interaction/menu_commands.h"
#include "interaction/menu_key_equivalents.h"
#include "interaction/view_menus.h"
#include "note_frame_fixture.h"
#include "notes/instrument_commands.h"
#include "platform/file_ops.h"
#include "platform/panel_cursor.h"
#include "view/time_axis.h"

namespace {

using Calls = std::vector<std::string>;

// The six values fill the toggles in declaration order. A shorter list would still compile and
// leave the remaining toggles false, so a toggle added to the struct needs a value here too.
constexpr document::ViewToggles kAllShown = {true, true, true, true, true, true};

// Three selected-or-not notes of a second each on a loaded Rip whose undo
// steps are really stored, the in-view menus built, and recording fakes of
// every operation the commands run: calls() holds them in order.
class MenuCommandTest : public NoteFrameTest {
public:
    using InteractionTest::calls;
    using InteractionTest::takes;
    using NoteFrameTest::Select;

protected:
    // The fakes go in before the view menus are built, and the log is emptied last, so nothing
    // that set-up itself triggers can show up in a test's expected calls.
    void SetUp() override
    {
        NoteFrameTest::SetUp();
        // With these steps installed an edit writes a genuine undo step, which the Undo and Redo
        // state rows depend on.
        noteOperationSteps() = {StoreEditUndoStep, LockMutexTimed, UnlockMutex};
        // A fixed answer of 2^40 keeps the storing of undo steps independent of how full the test
        // machine's disk is.
        UndoFreeSpaceProbe() = [](const Text16*) -> std::optional<uint64_t> { return uint64_t{1} << 40; };
        // The first argument runs through 0, 64 and 128 with a constant 64 beside it, so the notes
        // follow one another without a gap, and the last argument numbers them 1 to 3.
        for (int32_t i = 0; i < 3; ++i) AddFramedNote(64.0 * i, 64, i + 1);
        ViewToggleSettings = kAllShown;
        // The lambda reads the global at the moment of the call, so a test that assigns
        // ViewToggleSettings directly is seen through the hook at once.
        document::interactionHooks().GetViewToggles = [] { return ViewToggleSettings; };
        InstallActionFakes();
        BuildViewMenus(false, -1);
        calls().clear();
    }

    // These globals outlive the fixture object, so whatever a test may have changed is reset here.
    // The undo files are closed before the free-space probe is put back and before the base
    // fixture is torn down.
    void TearDown() override
    {
        ViewMenus = {};
        RepeatMenuIndex = -1;
        menuCommandActions() = DefaultMenuCommandActions();
        ViewToggleSettings = kAllShown;
        StatusFileChanged = false;
        FilePanelOpen = false;
        harmonicTransferState().mode = kTransferOff;
        harmonicTransferState().amount = 0.0f;
        NoteClipboard() = {};
        audio::panesHooks() = {};
        document::shellHooks() = {};
        CloseAllUndoFiles(-1);
        UndoFreeSpaceProbe() = FreeDiskSpace;
        NoteFrameTest::TearDown();
    }

public:
    // A time span with no notes selected.
    static void SelectSpan(float start, float end)
    {
        // Clearing comes first because the span is written into the same selection object;
        // clearing afterwards could wipe the bounds just set.
        ClearSelection(true);
        NoteSelection().start = start;
        NoteSelection().end = end;
        // Validity is a flag apart from the bounds. SelectEmptySpan uses this to mark a span from
        // 1.0 to 1.0 as valid and still expects the commands to be disabled.
        SetTimeSpanValid(true);
    }

    // An edit with its own undo step.
    static void EarlierEdit()
    {
        // The step is stored before the pitch changes, so it holds the state that an undo has to
        // bring back. A failed assertion returns from this helper only; the calling test runs on,
        // but is marked as failed.
        ASSERT_TRUE(StoreUndoStep(nullptr, false, -1, false, false));
        Note(0, 2).pitch += 5.0f;
    }

    // Mode and amount are set as a pair because the item rules weigh both: harmonic transfer at
    // amount 0 disables commands that the same mode enables at amount 1.
    static void SetTransfer(int32_t mode, float amount)
    {
        harmonicTransferState().mode = mode;
        harmonicTransferState().amount = amount;
    }

    // The search starts at 1 because entry 0 is the menu's title. A command that is not found
    // records a failure and returns 0, an index that runs nothing.
    static int32_t ItemOf(const ViewMenu& menu, int32_t command)
    {
        for (int32_t i = 1; i < menu.count; ++i) {
            if (menu.items[i].command == command) return i;
        }
        ADD_FAILURE() << "no item " << command;
        return 0;
    }

    // RunScaleMenuItem takes a menu and an item index instead of an identifier, so this builds the
    // smallest menu that works: the title entry plus one item carrying the command. The menu is
    // static and reused; a call rewrites the count and that one command.
    static void RunScaleCommand(MenuCommandId id)
    {
        static ViewMenu menu;
        menu.count = 2;
        menu.items[1].command = id;
        RunScaleMenuItem(menu, 1);
    }

    // The buffer starts as "untouched", so a title writer that leaves it alone is told apart from
    // one that writes an empty title.
    static std::string TitleOf(void (*write)(Text16*))
    {
        Text16 title[kMenuTitleCapacity] = u"untouched";
        write(title);
        return Text16ToUtf8(title);
    }

private:
    // Arguments are streamed with default formatting and a space before each one. Booleans
    // therefore appear as 0 or 1: mode 0 with false, true, false becomes "QuantizeNotes 0 0 1 0",
    // and a step of -1.5 stays "-1.5".
    template <typename... Args>
    static void Log(const char* name, Args... args)
    {
        std::ostringstream text;
        text << name;
        ((text << ' ' << args), ...);
        calls().push_back(text.str());
    }

    // The fakes are lambdas without captures that reach the log through static functions. Since
    // they only record, a command run through them leaves the notes as they were, and one
    // arrangement can serve many commands in a row.
    static void InstallActionFakes()
    {
        MenuCommandActions& actions = menuCommandActions();
        // The second logged value tells whether the key came from the keyboard. Menu commands pass
        // false, which is why the expected lines end in 0, as in "key 3 0".
        actions.HandleViewKey = [](int32_t code, bool fromKeyboard) {
            Log("key", code, fromKeyboard);
            return int32_t{0};
        };
        actions.ChangeScale = [](int32_t type) { Log("ChangeScale", type); };
        actions.CreateHarmony = [](int32_t step) { Log("CreateHarmony", step); };
        actions.Undo = [](bool keepView) { Log("Undo", keepView); };
        actions.QuantizeNotes = [](int32_t mode, bool whole, bool store, bool remove) {
            Log("QuantizeNotes", mode, whole, store, remove);
        };
        actions.CorrectPitchToNote = [] { Log("CorrectPitchToNote"); };
        actions.AdjustVibrato = [](bool whole, bool store, bool reverse) { Log("AdjustVibrato", whole, store, reverse); };
        actions.ShiftPitchUp = [] { Log("ShiftPitchUp"); };
        actions.ShiftPitchDown = [] { Log("ShiftPitchDown"); };
        actions.AdjustVolume = [](float step) { Log("AdjustVolume", step); };
        actions.AdjustStereoPosition = [](int16_t step) { Log("AdjustStereoPosition", step); };
        actions.AdjustReverb = [](bool whole, bool store, bool reverse) { Log("AdjustReverb", whole, store, reverse); };
        actions.AdjustHarmonicPurity = [](bool whole, bool store, bool reverse) {
            Log("AdjustHarmonicPurity", whole, store, reverse);
        };
        actions.ShiftFormants = [](bool whole, bool store, bool reverse) { Log("ShiftFormants", whole, store, reverse); };
        actions.SetViewMode = [](int32_t mode) { Log("SetViewMode", mode); };
        actions.TrimBarGridToNotes = [] { Log("TrimBarGridToNotes"); };
        actions.ExtendBarGrid = [] { Log("ExtendBarGrid"); };
        actions.EnterHarmonicEditMode = [] { Log("EnterHarmonicEditMode"); };
        actions.StopWavePlayback = [](bool moveCursor) { Log("StopWavePlayback", moveCursor); };
        actions.CreateRipCutFromSelection = [] { Log("CreateRipCutFromSelection"); };
        actions.ShowAddRipPanel = [] {
            Log("ShowAddRipPanel");
            return true;
        };
        actions.ShowSaveRipPanel = [](int32_t index, bool forRipCut) { Log("ShowSaveRipPanel", index, forRipCut); };
        actions.CancelAllRipping = [] {
            Log("CancelAllRipping");
            return true;
        };
        actions.SaveCurrentRip = [] { Log("SaveCurrentRip"); };
        actions.AssignLastInstrument = [] { Log("AssignLastInstrument"); };
        actions.UnsetSelectionInstrument = [] { Log("UnsetSelectionInstrument"); };
        actions.OpenUrlOrPath = [](const Text16* text) { Log("Open", Text16ToUtf8(text)); };
        // The argument is dropped on purpose from the log, so expected lines hold the bare name
        // whatever value is passed.
        actions.MarkUserActivity = [](bool) { Log("MarkUserActivity"); };
        // The list is identified by address and not by content: the live selection, a null
        // pointer, or "?" for some other list, which would fail a comparison with either expected
        // line.
        actions.PlaySelection = [](const NoteList* list) {
            Log("PlaySelection", list == &NoteSelection() ? "selection list" : list == nullptr ? "no list" : "?");
        };
        // A null path is the signal that the user is to name the new Rip; the fake logs which of
        // the two forms it received.
        audio::panesHooks().CreateRip = [](const Text16* path) {
            Log("CreateRip", path == nullptr ? "named by the user" : "with a path");
            return int32_t{0};
        };
        interaction::panesHooks().ToggleInteractiveHelp = [] { Log("ToggleInteractiveHelp"); };
        interaction::shellHooks().StartUpdateCheck = [](const char* product, const char* version, bool manual,
                                                        int32_t time) {
            Log("StartUpdateCheck", product, version, manual, time);
        };
        interaction::scripteditorHooks().OpenRipScriptObjectTreePdf = [] { Log("OpenRipScriptObjectTreePdf"); };
        // The result depends on whether the test has put "started" into takes(), so one fake can
        // play both a script that started and one that was stopped. The view menus read that
        // result to decide on recording a repeat.
        interaction::scripteditorHooks().RipScriptMenuCommand = [](int32_t command, int32_t item, int32_t column) {
            Log("RipScripts", command, item, column);
            return takes().contains("started");
        };
        // Returns false after logging. The call shows up when a tool is chosen through
        // RunViewMenuItem, but not when RunToolMenuItem is called directly.
        interaction::scriptingHooks().EndScriptControl = [] {
            Log("EndScriptControl");
            return false;
        };
    }
};

// --- What each identifier runs --------------------------------------------

void RunEffect(MenuCommandId id) { RunEffectsMenuItem(id, 0); }
// The second argument is the menu column: 0 applies an effect and 2 applies its opposite. These
// small adapters give every dispatcher the one signature that DispatchCase::run needs.
void RunOppositeEffect(MenuCommandId id) { RunEffectsMenuItem(id, 2); }
void RunTool(MenuCommandId id) { RunToolMenuItem(id); }
void RunScale(MenuCommandId id) { MenuCommandTest::RunScaleCommand(id); }

// One row is one identifier sent through one dispatcher. An empty expected list is a check as
// well: the command must reach none of the recording fakes.
struct DispatchCase {
    MenuCommandId id;
    void (*run)(MenuCommandId);
    Calls expected;
};

// Lets the test framework print a failing row by its identifier. The same identifier can occur in
// several rows with different dispatchers, so the number alone does not name the row.
std::ostream& operator<<(std::ostream& out, const DispatchCase& c) { return out << c.id; }

class MenuDispatchTest : public MenuCommandTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(MenuDispatchTest, TheDispatcherReachesTheCommandsCall)
{
    // The flag must be down here, because a scale choice made while it is up logs an undo first,
    // and the scale rows would then show "Undo 1" before their ChangeScale line.
    TrackScaleChangeFlag(-1) = 0;
    GetParam().run(GetParam().id);
    EXPECT_EQ(calls(), GetParam().expected);
}

// No note is selected in these rows, so the effects log no PlaySelection after them. Opposites are
// not simply mirrored: 56 turns 1.5 into -1.5, but 51, 52 and 53 all become "QuantizeNotes 0 0 1
// 1", with the last argument asking for removal. Some rows are empty because the command acts on
// state without calling a fake, as 300 and 303 do when they flip a toggle.
const DispatchCase kDispatchCases[] = {
    {11, RunScale, {"ChangeScale 5"}},
    {12, RunScale, {"ChangeScale 3"}},
    {13, RunScale, {"ChangeScale 0"}},
    {14, RunScale, {"ChangeScale 1"}},
    {15, RunScale, {"ChangeScale 2"}},
    {16, RunScale, {"ChangeScale 8"}},
    {17, RunScale, {"ChangeScale 16"}},
    {18, RunScale, {"ChangeScale 19"}},
    {50, RunEffect, {"CreateHarmony 1"}},
    {51, RunEffect, {"QuantizeNotes 0 0 1 0"}},
    {52, RunEffect, {"QuantizeNotes 1 0 1 0"}},
    {53, RunEffect, {"CorrectPitchToNote"}},
    {54, RunEffect, {"AdjustVibrato 0 1 0"}},
    {55, RunEffect, {"ShiftPitchUp"}},
    {56, RunEffect, {"AdjustVolume 1.5"}},
    {57, RunEffect, {"AdjustStereoPosition 8192"}},
    {58, RunEffect, {}},
    {59, RunEffect, {"AdjustReverb 0 1 0"}},
    {60, RunEffect, {"AdjustHarmonicPurity 0 1 0"}},
    {61, RunEffect, {"ShiftFormants 0 1 0"}},
    {62, RunEffect, {}},
    {50, RunOppositeEffect, {"CreateHarmony -1"}},
    {51, RunOppositeEffect, {"QuantizeNotes 0 0 1 1"}},
    {52, RunOppositeEffect, {"QuantizeNotes 0 0 1 1"}},
    {53, RunOppositeEffect, {"QuantizeNotes 0 0 1 1"}},
    {54, RunOppositeEffect, {"AdjustVibrato 0 1 1"}},
    {55, RunOppositeEffect, {"ShiftPitchDown"}},
    {56, RunOppositeEffect, {"AdjustVolume -1.5"}},
    {57, RunOppositeEffect, {"AdjustStereoPosition -8192"}},
    {59, RunOppositeEffect, {"AdjustReverb 0 1 1"}},
    {60, RunOppositeEffect, {"AdjustHarmonicPurity 0 1 1"}},
    {61, RunOppositeEffect, {"ShiftFormants 0 1 1"}},
    {100, RunTool, {"SetViewMode 4"}},
    {101, RunTool, {"SetViewMode 8"}},
    {102, RunTool, {"TrimBarGridToNotes", "SetViewMode 256"}},
    {103, RunTool, {"EnterHarmonicEditMode"}},
    {104, RunTool, {"ExtendBarGrid"}},
    {151, HelpMenuCommand, {"ToggleInteractiveHelp"}},
    {152, HelpMenuCommand, {}},  // the reference guide is not installed here
    {153, HelpMenuCommand, {}},  // no address is configured
    {155, HelpMenuCommand, {"StartUpdateCheck SNBL 4.0.4 1 0"}},
    {156, HelpMenuCommand, {"MarkUserActivity"}},
    {158, FileMenuCommand, {}},
    {159, HelpMenuCommand, {"OpenRipScriptObjectTreePdf"}},
    {200, OpenWebLink, {}},
    {202, HelpMenuCommand, {}},
    {203, HelpMenuCommand, {}},
    {204, HelpMenuCommand, {}},
    {250, RunMenuCommand, {"key 3 0"}},
    {251, RunMenuCommand, {"key 127 0"}},
    {252, RunMenuCommand, {"key 26 0"}},
    {253, RunMenuCommand, {"key 25 0"}},
    {254, RunMenuCommand, {"StopWavePlayback 0", "CreateRipCutFromSelection"}},
    {300, ViewMenuCommand, {}},
    {303, ViewMenuCommand, {}},
    {304, ViewMenuCommand, {"MarkUserActivity"}},
    {305, ViewMenuCommand, {"MarkUserActivity"}},
    {400, FileMenuCommand, {"CreateRip named by the user"}},
    {401, FileMenuCommand, {"ShowAddRipPanel"}},
    {402, FileMenuCommand, {"ShowSaveRipPanel -1 0"}},
    {403, FileMenuCommand, {"CancelAllRipping"}},
    {404, FileMenuCommand, {"SaveCurrentRip"}},
    {500, RunMenuCommand, {"key 24 0"}},
    {501, RunMenuCommand, {"key 22 0"}},
    {502, RunMenuCommand, {"key 1 0"}},
    {503, RunMenuCommand, {"key 129 0"}},
    {504, RunMenuCommand, {"key 7 0"}},
    {505, RunMenuCommand, {"key 263 0"}},
    {506, RunMenuCommand, {}},
    {507, RunMenuCommand, {}},  // nothing recorded to repeat
    {508, RunMenuCommand, {"AssignLastInstrument"}},
    {509, RunMenuCommand, {"UnsetSelectionInstrument"}},
    {510, RunMenuCommand, {"key 257 0"}},
    {511, RunMenuCommand, {"key -1 0"}},
    {512, RunMenuCommand, {"key 513 0"}},
    {600, RunMenuCommand, {"key 415 0"}},
    {601, RunMenuCommand, {"key 414 0"}},
    {602, RunMenuCommand, {"key 413 0"}},
    {603, RunMenuCommand, {"key 412 0"}},
    {604, RunMenuCommand, {"key 399 0"}},
    {605, RunMenuCommand, {"key 398 0"}},
    {606, RunMenuCommand, {"key 431 0"}},
    {607, RunMenuCommand, {"key 430 0"}},
    {608, RunMenuCommand, {"key 396 0"}},
    {609, RunMenuCommand, {"key 397 0"}},
    {610, RunMenuCommand, {"key 428 0"}},
    {611, RunMenuCommand, {"key 429 0"}},
    {612, RunMenuCommand, {"key 127 0"}},
    {613, RunMenuCommand, {"key 13 0"}},
    // A dispatcher runs only its own identifiers.
    {400, RunMenuCommand, {}},
    {250, FileMenuCommand, {}},
    {300, HelpMenuCommand, {}},
    {151, ViewMenuCommand, {}},
};

// Each row becomes a test of its own with a fresh fixture, so no row sees state left by the one
// before it.
INSTANTIATE_TEST_SUITE_P(EveryIdentifier, MenuDispatchTest, ::testing::ValuesIn(kDispatchCases));

TEST_F(MenuCommandTest, AnIdentifierOutsideTheTableIsEnabledAndDoesNothing)
{
    // The numbers sit in gaps between used identifiers or just past the end of a group: 154 lies
    // between 153 and 155, 306 follows the last view toggle 305, and 614 follows 613. All five
    // dispatchers get each of them, which catches a range check that is off by one.
    for (const MenuCommandId id : {2, 58, 154, 157, 201, 255, 306, 405, 513, 614, 999, 1005, 1099}) {
        FileMenuCommand(id);
        RunMenuCommand(id);
        ViewMenuCommand(id);
        HelpMenuCommand(id);
        OpenWebLink(id);
        EXPECT_EQ(MenuItemState(id), kMenuItemEnabled) << id;
    }
    EXPECT_EQ(calls(), Calls{});
    // Toggling the keyboard leaves no line in calls(), so an unwanted toggle has to be looked for
    // in the setting itself.
    EXPECT_EQ(ViewToggleSettings.keyboard, true);
}

// --- Item states ----------------------------------------------------------

struct StateCase {
    // Becomes part of the generated test name, so it must be unique in the table and consist of
    // letters, digits or underscores.
    const char* name;
    // Identifiers listed together share one rule and are each checked in both arrangements.
    std::vector<MenuCommandId> ids;
    // Called again for each identifier, after the previous identifier's arrangeOff, so it has to
    // undo everything that function changed.
    void (*arrangeOn)();
    int32_t on;
    void (*arrangeOff)();
    int32_t off;
};

std::ostream& operator<<(std::ostream& out, const StateCase& c) { return out << c.name; }

class MenuStateTest : public MenuCommandTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(MenuStateTest, TheRuleAnswersInBothStates)
{
    const StateCase& c = GetParam();
    for (const MenuCommandId id : c.ids) {
        // Both arrangements run in the same fixture with no reset between them. A helper that set
        // only part of its state would pass for the first identifier and could fail for the
        // second.
        c.arrangeOn();
        EXPECT_EQ(MenuItemState(id), c.on) << id << " when it should be on";
        c.arrangeOff();
        EXPECT_EQ(MenuItemState(id), c.off) << id << " when it should be off";
    }
}

void Nothing() {}
void SelectFirstNote() { MenuCommandTest::Select({0}); }
void SelectSpanOnly() { MenuCommandTest::SelectSpan(1.0f, 2.0f); }
// Start equals end, so the span has no length although it is flagged valid.
void SelectEmptySpan() { MenuCommandTest::SelectSpan(1.0f, 1.0f); }
void NoCurrentRip()
{
    // The panel flag is cleared as well, so the absence of a current Rip is the only reason left
    // for a command to be disabled.
    ripList().current = -1;
    FilePanelOpen = false;
}
void LoadedRip()
{
    ripList().current = 0;
    FilePanelOpen = false;
}
void PanelOpen()
{
    // Starts from a loaded Rip so that the open panel alone accounts for the disabled state.
    LoadedRip();
    FilePanelOpen = true;
}
void AllToggles() { ViewToggleSettings = kAllShown; }
void NoToggles() { ViewToggleSettings = {}; }
void HelpOn() { MenuCommandTest::takes().insert("IsHelpOn"); }
void HelpOff() { MenuCommandTest::takes().erase("IsHelpOn"); }
void RipperRunning()
{
    document::shellHooks().CountRunningRippers = [] { return int32_t{1}; };
}
// Puts all the shell hooks back to their defaults and not just the ripper count, so the row also
// covers a count hook that nobody has installed.
void NoRipper() { document::shellHooks() = {}; }
void UpdateServerNamed() { interaction::shellHooks().HasUpdateAddress = [] { return true; }; }
void NoUpdateServer() { interaction::shellHooks().HasUpdateAddress = [] { return false; }; }
// Only the kind is set and no notes are copied, since the Paste rule has to answer from the kind
// alone.
void ClipboardFull() { NoteClipboard().kind = kClipboardNotes; }
void ClipboardEmpty() { NoteClipboard().kind = kClipboardEmpty; }
// Track 0 holds the three notes of the fixture; track 1, chosen by the next helper, has none.
void RipWithNotes() { trackStore().current = 0; }
void RipWithoutNotes() { trackStore().current = 1; }
void OneUndoStep()
{
    // The history is emptied first, so there is exactly one step to undo and none to redo however
    // often this runs.
    ClearUndoHistory(CurrentRipKey());
    MenuCommandTest::EarlierEdit();
}
void OneRedoStep()
{
    OneUndoStep();
    // Calls the undo function directly and not the faked menu action, so the stored step really
    // moves across: afterwards nothing is left to undo and one step can be redone.
    Undo(true);
}
// Leaves behind a genuine repeat record made by item 1 of the effects menu, Harmony. A note is
// selected and the menus are refreshed first, because a disabled item would run nothing and record
// nothing. The effect also writes to calls(), so a test that compares the log has to clear it
// afterwards.
void EffectRecorded()
{
    SelectFirstNote();
    RefreshMenus(-1, true);
    RunViewMenuItem(ViewMenus[kEffectsMenu], 1, 0);
}
void NoRecord() { RepeatMenuIndex = -1; }
void LastInstrumentAndNotes()
{
    SelectFirstNote();
    WVAssignInstrumentToSelection(3, -1);
}
void LastInstrumentWithoutNotes()
{
    // The last instrument is still remembered, and only the selection goes away, so the row shows
    // that command 508 needs both.
    LastInstrumentAndNotes();
    ClearSelection(true);
}
void NotesNoTransfer()
{
    SelectFirstNote();
    MenuCommandTest::SetTransfer(kTransferOff, 0.0f);
}
void NotesHarmonicTransferAtZero()
{
    SelectFirstNote();
    MenuCommandTest::SetTransfer(kHarmonicTransfer, 0.0f);
}
void NotesHarmonicTransferStepped()
{
    SelectFirstNote();
    MenuCommandTest::SetTransfer(kHarmonicTransfer, 1.0f);
}
void NotesPercussionTransfer()
{
    SelectFirstNote();
    MenuCommandTest::SetTransfer(kPercussionTransfer, 0.0f);
}
// Leaves the selection alone. In the rows that use it, the note selected by the first arrangement
// is still selected, so the mode is what disables the commands.
void NoTransfer() { MenuCommandTest::SetTransfer(kTransferOff, 0.0f); }

// Where a row expects two answers, its arrangements are chosen to differ in the condition under
// test. Undo and Redo use the same pair the other way round. For 608 to 611, percussion transfer
// at amount 0 enables the commands while harmonic transfer at amount 0 disables them, so the
// amount counts in one mode and not in the other. AlwaysEnabled and WebLinks expect the same
// answer twice, to show that the arrangement makes no difference.
const StateCase kStateCases[] = {
    {"AlwaysEnabled",
     {11, 18, 50, 57, 59, 62, 100, 104, 156, 158, 400, 1000, 1004, 1100, 5000},
     LoadedRip, kMenuItemEnabled, NoCurrentRip, kMenuItemEnabled},
    {"NotesOrATimeSpan", {250, 251, 500}, SelectSpanOnly, kMenuItemEnabled, SelectEmptySpan, kMenuItemStateDisabled},
    {"NotesSelected",
     {503, 504, 505, 506, 509, 511, 600, 601},
     SelectFirstNote, kMenuItemEnabled, SelectSpanOnly, kMenuItemStateDisabled},
    {"Undo", {252}, OneUndoStep, kMenuItemEnabled, OneRedoStep, kMenuItemStateDisabled},
    {"Redo", {253}, OneRedoStep, kMenuItemEnabled, OneUndoStep, kMenuItemStateDisabled},
    {"EditableRip", {254, 404}, LoadedRip, kMenuItemEnabled, NoCurrentRip, kMenuItemStateDisabled},
    {"InteractiveHelp", {151}, HelpOn, kMenuItemStateChecked, HelpOff, kMenuItemStateUnchecked},
    {"ViewToggles", {300, 301, 302, 303, 304, 305}, AllToggles, kMenuItemStateChecked, NoToggles,
     kMenuItemStateUnchecked},
    {"AddRip", {401}, LoadedRip, kMenuItemEnabled, PanelOpen, kMenuItemStateDisabled},
    {"ExportRipWithAPanel", {402}, LoadedRip, kMenuItemEnabled, PanelOpen, kMenuItemStateDisabled},
    {"ExportRipWithoutARip", {402}, LoadedRip, kMenuItemEnabled, NoCurrentRip, kMenuItemStateDisabled},
    {"StopRippers", {403}, RipperRunning, kMenuItemEnabled, NoRipper, kMenuItemStateDisabled},
    {"CheckForUpdates", {155}, UpdateServerNamed, kMenuItemEnabled, NoUpdateServer, kMenuItemStateDisabled},
    {"Paste", {501}, ClipboardFull, kMenuItemEnabled, ClipboardEmpty, kMenuItemStateDisabled},
    {"RipHasNotes", {502, 510, 512}, RipWithNotes, kMenuItemEnabled, RipWithoutNotes, kMenuItemStateDisabled},
    {"Repeat", {507}, EffectRecorded, kMenuItemEnabled, NoRecord, kMenuItemStateDisabled},
    {"LastInstrument", {508}, LastInstrumentAndNotes, kMenuItemEnabled, LastInstrumentWithoutNotes,
     kMenuItemStateDisabled},
    {"ChooseSamePitch", {602}, NotesHarmonicTransferStepped, kMenuItemEnabled, NotesHarmonicTransferAtZero,
     kMenuItemStateDisabled},
    {"ChooseSamePitchOutsideTransfer", {602}, NotesNoTransfer, kMenuItemEnabled, SelectSpanOnly,
     kMenuItemStateDisabled},
    {"ChoosePercussion", {603}, NotesHarmonicTransferAtZero, kMenuItemEnabled, NotesPercussionTransfer,
     kMenuItemStateDisabled},
    {"TransferAmount", {604, 605, 606, 607}, NotesHarmonicTransferStepped, kMenuItemEnabled,
     NotesHarmonicTransferAtZero, kMenuItemStateDisabled},
    {"TransferSidewaysInPercussion", {608, 609, 610, 611}, NotesPercussionTransfer, kMenuItemEnabled,
     NotesHarmonicTransferAtZero, kMenuItemStateDisabled},
    {"TransferSidewaysWithAmount", {608, 609, 610, 611}, NotesHarmonicTransferStepped, kMenuItemEnabled, NoTransfer,
     kMenuItemStateDisabled},
    {"TransferMode", {612, 613}, NotesPercussionTransfer, kMenuItemEnabled, NoTransfer, kMenuItemStateDisabled},
    // No address is configured: the items are never left doing nothing.
    {"WebLinks", {153, 200, 202, 203, 204}, Nothing, kMenuItemStateDisabled, Nothing, kMenuItemStateDisabled},
};

// Names the tests after the rows, so a failure reads as the rule that broke instead of an index.
INSTANTIATE_TEST_SUITE_P(EveryRule, MenuStateTest, ::testing::ValuesIn(kStateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The two documents are opened from the resources folder, and their items
// are disabled while they are not installed.
TEST_F(MenuCommandTest, DocumentsOpenFromTheResourcesAndAreDisabledWhenMissing)
{
    // mkdtemp overwrites the X characters in place, so the path must be a writable string. It is
    // checked before the environment is touched, and a failure there leaves nothing to restore.
    std::string pattern = (std::filesystem::temp_directory_path() / "sonabelle-help-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    const char* previous = std::getenv("SONABELLE_RESOURCES");
    // The value is copied because the pointer from getenv may stop being valid once setenv runs.
    // The optional keeps a variable that was unset distinct from one that was set to an empty
    // text.
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    setenv("SONABELLE_RESOURCES", folder.c_str(), 1);

    EXPECT_EQ(MenuItemState(152), kMenuItemStateDisabled);
    EXPECT_EQ(MenuItemState(159), kMenuItemStateDisabled);
    HelpMenuCommand(152);
    EXPECT_EQ(calls(), Calls{});

    // The unnamed stream closes at the end of the statement, so the file is complete on disk
    // before the states are asked for again. The states change with no menu refresh in between, so
    // they follow the folder as it is at the time of the call.
    std::ofstream(folder / "Sonabelle Reference.pdf") << "%PDF";
    std::ofstream(folder / "Sonabelle RipScript Object Tree.pdf") << "%PDF";
    EXPECT_EQ(MenuItemState(152), kMenuItemEnabled);
    EXPECT_EQ(MenuItemState(159), kMenuItemEnabled);
    HelpMenuCommand(152);
    EXPECT_EQ(calls(), Calls{"Open " + (folder / "Sonabelle Reference.pdf").string()});

    // The variable belongs to the whole process, so later tests would otherwise look for documents
    // in the folder removed below.
    if (saved) setenv("SONABELLE_RESOURCES", saved->c_str(), 1);
    else unsetenv("SONABELLE_RESOURCES");
    std::filesystem::remove_all(folder);
}

// --- The in-view menus ------------------------------------------------------

TEST_F(MenuCommandTest, RepeatWithoutARecordDoesNothingAndIsDisabled)
{
    RepeatLastMenuItem();
    RunMenuCommand(kCommandRepeat);
    EXPECT_EQ(calls(), Calls{});
    EXPECT_EQ(MenuItemState(kCommandRepeat), kMenuItemStateDisabled);
    // With no record the title falls back to a general wording instead of quoting an item name.
    EXPECT_EQ(TitleOf(RepeatMenuTitle), "Repeat Last Effect/RipScript");
}

TEST_F(MenuCommandTest, AnEffectRunFromItsSecondColumnRunsTheOppositeAndIsRepeatedSo)
{
    Select({0});
    RefreshMenus(-1, true);
    ViewMenu& effects = ViewMenus[kEffectsMenu];
    const int32_t vibrato = ItemOf(effects, kCommandVibrato);

    RunViewMenuItem(effects, vibrato, 2);
    EXPECT_EQ(calls(), (Calls{"AdjustVibrato 0 1 1", "PlaySelection no list"}));
    EXPECT_EQ(effects.selected, vibrato);
    // The column is remembered along with the item. Without it the repeat below could not tell
    // removing vibrato from adding it.
    EXPECT_EQ(effects.selectedColumn, 2);
    EXPECT_EQ(RepeatMenuIndex, kEffectsMenu);
    EXPECT_EQ(MenuItemState(kCommandRepeat), kMenuItemEnabled);
    EXPECT_EQ(TitleOf(RepeatMenuTitle), "Repeat 'Vibrato'");

    // The repeat removes vibrato again rather than adding it.
    calls().clear();
    RunMenuCommand(kCommandRepeat);
    EXPECT_EQ(calls(), (Calls{"AdjustVibrato 0 1 1", "PlaySelection no list"}));
}

TEST_F(MenuCommandTest, TransferItemsAndToolsLeaveTheRepeatRecord)
{
    EffectRecorded();
    SetTransfer(kHarmonicTransfer, 1.0f);
    RefreshMenus(-1, true);
    ViewMenu& transfer = ViewMenus[kTransferMenu];
    ViewMenu& tools = ViewMenus[kToolsMenu];
    // EffectRecorded has just logged its own effect, which is not part of what this test compares.
    calls().clear();

    RunViewMenuItem(transfer, ItemOf(transfer, kCommandTransferHigher), 0);
    RunViewMenuItem(tools, ItemOf(tools, kCommandDrawPitch), 0);
    // The transfer item goes out as a key and the tool as a view mode, with script control ended
    // before the mode changes.
    EXPECT_EQ(calls(), (Calls{"key 399 0", "EndScriptControl", "SetViewMode 8"}));
    EXPECT_EQ(tools.selected, ItemOf(tools, kCommandDrawPitch)) << "the tool becomes the selected item";
    EXPECT_EQ(transfer.selected, 0);
    // The record still points at the effects menu, whose selected item is Harmony, so the title
    // below quotes that and not the tool chosen last.
    EXPECT_EQ(RepeatMenuIndex, kEffectsMenu);
    EXPECT_EQ(TitleOf(RepeatMenuTitle), "Repeat 'Harmony'");
}

TEST_F(MenuCommandTest, ADisabledItemDoesNothing)
{
    Select({0});
    RefreshMenus(-1, true);
    ViewMenu& effects = ViewMenus[kEffectsMenu];
    // The flag is set after the refresh so that the refresh cannot overwrite it. A note is
    // selected, so the flag is the only thing holding the item back.
    effects.items[1].flags |= kMenuItemDisabled;
    RunViewMenuItem(effects, 1, 0);
    RunViewMenuItem(effects, 0, 0);  // the title entry
    EXPECT_EQ(calls(), Calls{});
    EXPECT_EQ(RepeatMenuIndex, -1);
    EXPECT_EQ(effects.selected, 0);
}

TEST_F(MenuCommandTest, AFolderItemRunsItsSubmenusSelectedRipScript)
{
    ViewMenu& scripts = ViewMenus[kRipScriptsMenu];
    ViewMenu* folder = NewViewSubmenu(u"Folder");
    AddMenuItem(*folder, u"Echo", 1101);
    AddMenuItem(*folder, u"Reverse", 1102);
    // The folder's entry has no command of its own: it carries the title-entry value and a pointer
    // to the submenu. It was appended last, hence the index count - 1 below.
    AddMenuItem(scripts, u"Folder", kMenuTitleEntry, folder);
    const int32_t folderItem = scripts.count - 1;
    RefreshMenus(-1, true);
    takes().insert("started");

    // Opening a RipScript in the editor is not recorded for repeat.
    RunViewMenuItem(*folder, 2, 1);
    EXPECT_EQ(RepeatMenuIndex, -1);
    RunViewMenuItem(*folder, 1, 0);
    EXPECT_EQ(folder->selected, 1);
    // Both levels are updated: the submenu points at Echo and the parent at the folder. A repeat
    // starts from the parent menu and needs that chain to get to the script.
    EXPECT_EQ(scripts.selected, folderItem);
    EXPECT_EQ(RepeatMenuIndex, kRipScriptsMenu);
    EXPECT_EQ(TitleOf(RepeatMenuTitle), "Repeat 'Echo'");

    // The folder's own item (the split button, the repeat) runs the
    // submenu's selected item.
    RunViewMenuItem(scripts, folderItem, 0);
    RepeatLastMenuItem();
    // In order: Reverse opened in column 1, Echo run from the submenu, Echo run through the
    // folder's item, and Echo run by the repeat.
    EXPECT_EQ(calls(), (Calls{"RipScripts 1102 2 1", "RipScripts 1101 1 0", "RipScripts 1101 1 0",
                              "RipScripts 1101 1 0"}));

    // A RipScript that was stopped, not started, leaves the record alone.
    takes().erase("started");
    RunViewMenuItem(*folder, 2, 0);
    // The selection stays on Echo, item 1, although item 2 was the one chosen, so a later repeat
    // still runs the script that last started.
    EXPECT_EQ(folder->selected, 1);
}

TEST_F(MenuCommandTest, TheRepeatTitleIsCutTo127Units)
{
    EffectRecorded();
    ViewMenu& effects = ViewMenus[kEffectsMenu];
    // The item title alone takes 127 units. With the 8 units of "Repeat '" before it and the
    // closing quote after it, the full text would be 136 units, so the cut drops the quote and the
    // last 8 letters.
    Text16CopyView(effects.items[1].title, kMenuTitleCapacity, std::u16string(127, u'x'));
    const std::string title = TitleOf(RepeatMenuTitle);
    EXPECT_EQ(title.size(), 127u);
    EXPECT_EQ(title.substr(0, 10), "Repeat 'xx");
}

TEST_F(MenuCommandTest, TransferTitlesFollowTheTransferMode)
{
    const std::vector<std::string> percussion = {"Transfer To Percussion", "Transfer From Percussion",
                                                 "Transfer All To Percussion", "Transfer All From Percussion"};
    const std::vector<std::string> newNote = {"Transfer From New Note", "Transfer To New Note",
                                              "Transfer All From New Note", "Transfer All To New Note"};
    for (int32_t i = 0; i < 4; ++i) {
        // Adding i to the first command relies on the four transfer commands having consecutive
        // values in the order of the two title lists.
        const int32_t command = kCommandTransferLeft + i;
        Text16 title[kMenuTitleCapacity] = u"untouched";
        SetTransfer(kPercussionTransfer, 0.0f);
        TransferMenuTitle(command, title);
        EXPECT_EQ(Text16ToUtf8(title), percussion[i]);
        SetTransfer(kHarmonicTransfer, 1.0f);
        TransferMenuTitle(command, title);
        EXPECT_EQ(Text16ToUtf8(title), newNote[i]);
    }
    // A transfer command whose title does not depend on the mode must leave the caller's buffer as
    // it was.
    Text16 other[kMenuTitleCapacity] = u"Finish";
    TransferMenuTitle(kCommandTransferFinish, other);
    EXPECT_EQ(Text16ToUtf8(other), "Finish");
}

TEST_F(MenuCommandTest, TheToolsMenuFollowsTheViewMode)
{
    ViewMenu& tools = ViewMenus[kToolsMenu];
    // The mode is set through the document's hook and not by a menu click, and no refresh follows,
    // so the hook itself has to update the menu's selected item.
    document::interactionHooks().SetViewModeValue(kViewModeDrawPitch);
    EXPECT_EQ(tools.selected, 2);
    document::interactionHooks().SetViewModeValue(kViewModeMoveResize);
    EXPECT_EQ(tools.selected, 1);
    // The menu lists two tools: the other modes show none.
    document::interactionHooks().SetViewModeValue(kViewModeBarEdit);
    EXPECT_EQ(tools.selected, 0);
}

// --- Effects and what is played after them ---------------------------------

TEST_F(MenuCommandTest, AnEffectPlaysTheEditedSelectionWhenNothingElsePlays)
{
    Select({0});
    RunEffectsMenuItem(kCommandVolume, 0);
    RunEffectsMenuItem(kCommandQuantizePitch, 0);
    // Volume plays the edited selection list, while quantizing passes a null list. The log keeps
    // the two apart, so swapping them would fail here.
    EXPECT_EQ(calls(), (Calls{"AdjustVolume 1.5", "PlaySelection selection list", "QuantizeNotes 0 0 1 0",
                              "PlaySelection no list"}));

    calls().clear();
    ClearSelection(true);
    RunEffectsMenuItem(kCommandVolume, 0);
    EXPECT_EQ(calls(), Calls{"AdjustVolume 1.5"}) << "nothing selected, nothing played";

    calls().clear();
    Select({0});
    // With playback already running, the effect is still applied, but no PlaySelection follows to
    // interrupt what is heard.
    StartPlayingCurrentTrack();
    RunEffectsMenuItem(kCommandVolume, 0);
    EXPECT_EQ(calls(), Calls{"AdjustVolume 1.5"}) << "a whole-Rip playback goes on";
}

// --- Scale changes ------------------------------------------------------------

TEST_F(MenuCommandTest, ASecondScaleChoiceUndoesTheFirst)
{
    TrackScaleChangeFlag(-1) = 0;
    RunScaleCommand(11);
    EXPECT_EQ(TrackScaleChangeFlag(-1), 1);
    RunScaleCommand(12);
    // The first choice logs "ChangeScale 5" and raises the flag. The second finds it raised, so it
    // undoes the first change before applying its own, and the two do not stack.
    EXPECT_EQ(calls(), (Calls{"ChangeScale 5", "Undo 1", "ChangeScale 3"}));

    // With the flag lowered, the next choice counts as a first one and undoes nothing.
    ClearScaleChangeFlag();
    calls().clear();
    RunScaleCommand(13);
    EXPECT_EQ(calls(), Calls{"ChangeScale 0"});

    // A stored step is no scale change.
    ASSERT_TRUE(StoreUndoStep(nullptr, false, -1, false, false));
    // Storing a step lowers the flag that the choice above had raised. Otherwise the next scale
    // choice would undo this unrelated edit.
    EXPECT_EQ(TrackScaleChangeFlag(-1), 0);
}

// --- The View and Help menus ---------------------------------------------------

TEST_F(MenuCommandTest, TheKeyboardToggleMovesTheLeftMarginAtOnce)
{
    EXPECT_EQ(TimeAxisLeftMargin(), 80);
    ViewMenuCommand(kCommandKeyboard);
    // The margin drops from 80 to 12 with no refresh between the command and the reading, so it
    // has to be derived from the toggle directly.
    EXPECT_EQ(TimeAxisLeftMargin(), 12);
    EXPECT_EQ(MenuItemState(kCommandKeyboard), kMenuItemStateUnchecked);
    EXPECT_TRUE(StatusFileChanged);
    ViewMenuCommand(kCommandKeyboard);
    EXPECT_EQ(TimeAxisLeftMargin(), 80);

    // The guides are no status-file change of their own.
    StatusFileChanged = false;
    ViewMenuCommand(kCommandSemitoneGuides);
    EXPECT_FALSE(document::interactionHooks().GetViewToggles().semitoneGuides);
    EXPECT_FALSE(StatusFileChanged);
}

TEST_F(MenuCommandTest, TheTogglesAreKeptThroughTheDocumentsEntries)
{
    // Replaces the fixture's read-only lambda with the installed pair of hooks, so that setting
    // and reading both go through the document's entries. Toggles not named in the next call
    // become false, which is why the beat markers start out unchecked.
    InstallInteractionHooks();
    document::interactionHooks().SetViewToggles({.barlines = true, .playButton = true});
    EXPECT_EQ(MenuItemState(kCommandBarLines), kMenuItemStateChecked);
    EXPECT_EQ(MenuItemState(kCommandBeatMarkers), kMenuItemStateUnchecked);
    ViewMenuCommand(kCommandBeatMarkers);
    EXPECT_TRUE(document::interactionHooks().GetViewToggles().beatMarkers);
}

TEST_F(MenuCommandTest, TheCreditsOpenNowAndCloseAtTheNextPress)
{
    // The faked clock makes the opening time predictable: 1234 is stored when the credits open,
    // and -1 means they are closed.
    FakeViewClock::Centiseconds() = 1234;
    HelpMenuCommand(kCommandCredits);
    EXPECT_EQ(view::interactionHooks().AboutOpeningTime(), 1234);
    EXPECT_EQ(calls(), Calls{"MarkUserActivity"});
    // The press returns true because it is used up by closing the credits.
    EXPECT_TRUE(ViewMouseDown(600, 400, false));
    EXPECT_EQ(view::interactionHooks().AboutOpeningTime(), -1);
}

// --- Key equivalents -------------------------------------------------------------

struct KeyEquivalentCase {
    // With Shift held the keysym is the capital letter, so the shifted rows use 'A', 'G' and 'Z'.
    uint32_t keysym;
    int32_t modifiers;
    Calls expected;
};

constexpr int32_t kCtrl = kModifierCommand;
constexpr int32_t kCtrlShift = kModifierCommand | kModifierShift;
constexpr int32_t kCtrlAlt = kModifierCommand | kModifierOption;

// Follows the path of a key press: the keysym becomes a virtual key, its low byte serves as the
// character, and the result tells whether the menu took the key. For Up, 0xff52, that byte is
// 0x52, the letter R, so matching on the character alone could confuse it with the shortcut on R.
bool PressKey(uint32_t keysym, int32_t modifiers)
{
    const int32_t virtualKey = VirtualKeyFromKeysym(keysym);
    return view::interactionHooks().RunMenuKeyEquivalent(
        MakeKeyEvent(virtualKey, static_cast<uint8_t>(keysym & 0xff)), modifiers);
}

TEST_F(MenuCommandTest, EachKeyEquivalentRunsItsCommandOnce)
{
    const KeyEquivalentCase cases[] = {
        {'a', kCtrl, {"key 1 0"}},
        {'A', kCtrlShift, {"key 257 0"}},
        {'a', kCtrlAlt, {"key 513 0"}},
        {'c', kCtrl, {"key 3 0"}},
        {'x', kCtrl, {"key 24 0"}},
        {'v', kCtrl, {"key 22 0"}},
        {'z', kCtrl, {"key 26 0"}},
        {'g', kCtrl, {"key 7 0"}},
        {'G', kCtrlShift, {"key 263 0"}},
        {'k', kCtrl, {"CancelAllRipping"}},
        {'n', kCtrl, {"CreateRip named by the user"}},
        {'o', kCtrl, {"ShowAddRipPanel"}},
        {'r', kCtrl, {"CreateHarmony 1", "PlaySelection no list"}},
        {'s', kCtrl, {"SaveCurrentRip"}},
    };
    // Kept apart from the other keys because redo needs a history in the opposite state from the
    // one undo needs.
    const KeyEquivalentCase redoCases[] = {
        {'y', kCtrl, {"key 25 0"}},
        {'Z', kCtrlShift, {"key 25 0"}},
    };
    const auto press = [](const KeyEquivalentCase& c) {
        // Clearing before each press removes what the arrangements and the previous key logged, so
        // a command that ran twice would show as an extra line.
        calls().clear();
        EXPECT_TRUE(PressKey(c.keysym, c.modifiers)) << static_cast<char>(c.keysym);
        EXPECT_EQ(calls(), c.expected) << static_cast<char>(c.keysym) << " with " << c.modifiers;
    };
    // Undo, the Harmony effect, Paste and Stop Rippers are each disabled without some state, and a
    // disabled one would log nothing. EffectRecorded also leaves a note selected, which Copy and
    // Cut need and which makes Ctrl+R log a PlaySelection line. The order matters only in that
    // OneRedoStep comes after the keys that need an undo step.
    OneUndoStep();
    EffectRecorded();
    ClipboardFull();
    RipperRunning();
    for (const KeyEquivalentCase& c : cases) press(c);
    OneRedoStep();
    for (const KeyEquivalentCase& c : redoCases) press(c);
}

TEST_F(MenuCommandTest, ADisabledCommandsKeyIsTakenAndOtherKeysAreNot)
{
    ClearUndoHistory(CurrentRipKey());
    EXPECT_TRUE(PressKey('z', kCtrl)) << "nothing to undo: the key is still the menu's";
    EXPECT_EQ(calls(), Calls{});

    // The modifiers have to match exactly: R with Ctrl+Shift and C with Ctrl+Alt are refused
    // although both letters work with Ctrl alone, and Shift+A without Ctrl is not taken either.
    const KeyEquivalentCase others[] = {
        {'c', 0, {}},          {'a', kModifierShift, {}}, {'w', kCtrl, {}},        {'1', kCtrl, {}},
        {'l', kCtrl, {}},      {'r', kCtrlShift, {}},     {'c', kCtrlAlt, {}},     {0xff52, kCtrl, {}},  // Up
    };
    for (const KeyEquivalentCase& c : others) {
        // False leaves the key to whoever handles it next, unlike the disabled undo above, which
        // returns true and still does nothing.
        EXPECT_FALSE(PressKey(c.keysym, c.modifiers)) << c.keysym << " with " << c.modifiers;
    }
    EXPECT_EQ(calls(), Calls{});
}

TEST_F(MenuCommandTest, TheMenuBarShowsTheKeyEquivalents)
{
    EXPECT_EQ(MenuKeyEquivalentText(kCommandCopy), "Ctrl+C");
    EXPECT_EQ(MenuKeyEquivalentText(kCommandSelectAllNotes), "Ctrl+Shift+A");
    EXPECT_EQ(MenuKeyEquivalentText(kCommandSelectAllPercussion), "Ctrl+Alt+A");
    // Redo answers to two shortcuts, Ctrl+Y and Ctrl+Shift+Z, but the menu shows just the first.
    EXPECT_EQ(MenuKeyEquivalentText(kCommandRedo), "Ctrl+Y");
    EXPECT_EQ(MenuKeyEquivalentText(kCommandStopRippers), "Ctrl+K");
    // A command without a shortcut gives an empty text, not a placeholder.
    EXPECT_EQ(MenuKeyEquivalentText(kCommandBarLines), "");
}

}  // namespace
