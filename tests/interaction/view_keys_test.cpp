/*
 * Sends key and command codes to HandleViewKey on a short track and checks the notes, the
 * selection, the clipboard and the undo steps afterwards. Calls that leave the tested code are
 * recorded by name in calls(), and an entry in takes() makes the fake of that name answer that it
 * handled the call. Tables cover the ordinary commands, the states Escape ends, span edits that
 * one Undo must reverse, and arrow keys that must be refused. Single tests cover recording, the
 * clipboard and the spans that commands work on. The arrangement comes first, then the calls are
 * cleared or a note image is taken, and only then is the key sent.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "audio/engine_activity.h"
#include "audio/panes_hooks.h"
#include "audio/recording.h"
#include "document/harmonic_record.h"
#include "document/note_groups.h"
#include "document/note_list.h"
#include "document/note_selection.h"
#include "document/undo_restore.h"
#include "document/undo_ring.h"
#include "document/undo_store.h"
#include "editing/effect_commands.h"
#include "editing/harmonic_transfer.h"
#include "editing/note_adjustments.h"
#include "editing/note_clipboard.h"
#include "interaction/note_drag.h"
#include "interaction/selection_span.h"
#include "interaction/view_keys.h"
#include "interaction/view_menus.h"
#include "note_frame_fixture.h"
#include "platform/file_ops.h"

namespace {

using Calls = std::vector<std::string>;

// Three notes of a second each, at 0, 1 and 2 s, on a Rip of 10 s whose
// undo steps are really stored; recording fakes of the key bindings, the
// pane entries, script control and the pitch step.
class ViewKeyTest : public NoteFrameTest {
public:
    // The case tables below reach these.
    using InteractionTest::calls;
    using InteractionTest::Record;
    using InteractionTest::StartPlayingCurrentTrack;
    using InteractionTest::takes;
    using NoteFrameTest::Select;
    using NoteTrackTest::Note;

protected:
    void SetUp() override
    {
        NoteFrameTest::SetUp();
        // The real store and lock functions go in here, so UndoSteps() counts steps that Undo can
        // take back.
        noteOperationSteps() = {StoreEditUndoStep, LockMutexTimed, UnlockMutex};
        // Answers a fixed 2 to the 40th, so storing an undo step does not depend on the free space
        // of the machine running the test.
        UndoFreeSpaceProbe() = [](const Text16*) -> std::optional<uint64_t> { return uint64_t{1} << 40; };
        for (int32_t i = 0; i < 3; ++i) AddFramedNote(64.0 * i, 64, i + 1);
        // Comes after the base SetUp, so these fakes replace anything it put into the same hooks.
        InstallKeyFakes();
    }

    void TearDown() override
    {
        LeaveTransferMode(false);
        CloseAllUndoFiles(-1);
        // The probe is global, so the real function has to be put back for other tests.
        UndoFreeSpaceProbe() = FreeDiskSpace;
        NoteClipboard() = {};
        noteDrag() = {};
        rubberBand() = {};
        RecordingActive = 0;
        // -1 is the resting value; stopping a recording sets it to 1.
        RecordingFinishing = -1;
        RecordingSetUpMark = 0;
        ZoomToFitFlag = false;
        for (uint8_t& mark : trackStore().marks) mark = 0;
        audio::panesHooks() = {};
        NoteFrameTest::TearDown();
    }

public:
    // A track with no undo ring yet counts as zero steps, so tests can ask before the first edit.
    static int32_t UndoSteps()
    {
        const UndoRing* ring = FindTrackUndoRing(-1);
        return ring != nullptr ? ring->stepCount : 0;
    }

    // Copies the notes into comparable images, so a later edit to the track cannot change the
    // saved side of a before-and-after check.
    static std::vector<NoteFileImage> TrackImage(int32_t track)
    {
        std::vector<NoteFileImage> images;
        const NoteArray& notes = TrackAt(track)->noteArrays[0];
        for (int32_t i = 0; i < notes.count; ++i) images.push_back(ImageOf(notes.notes[i]));
        return images;
    }

    static int32_t NoteCount() { return TrackAt(0)->noteArrays[0].count; }

    static int16_t Pan(uint32_t note) { return GetNotePanAtFrame(ViewKeyTest::Note(0, note).analysis.get(), 0); }

    // A time span with no notes selected, as a drag in the note area leaves
    // it.
    static void SelectSpan(float start, float end)
    {
        // Must come first, because clearing also resets the span to -1.
        ClearSelection(true);
        NoteSelection().start = start;
        NoteSelection().end = end;
        // Writing start and end directly does not touch this flag, so it is set by hand.
        SetTimeSpanValid(true);
    }

    // An edit made before the command under test, with its own undo step.
    static void EarlierEdit()
    {
        // The step is stored before the pitch changes, so it holds the old pitch. A command that
        // wrongly ran Undo would take the 5 semitones back, and the image comparison would show
        // it.
        ASSERT_TRUE(StoreUndoStep(nullptr, false, -1, false, false));
        ViewKeyTest::Note(0, 2).pitch += 5.0f;
    }

private:
    static void InstallKeyFakes()
    {
        // The recorded text is the character code and the modifiers: Ctrl+C gives "binding 67 2",
        // and Ctrl+Shift+Z gives "binding 90 6". The result of Record goes back to the caller, so
        // takes() decides whether a binding has used up the key.
        view::scriptingHooks().DispatchKeyBinding = [](bool, int32_t charCode, int32_t modifiers, int32_t) {
            return Record("binding " + std::to_string(charCode) + " " + std::to_string(modifiers));
        };
        audio::panesHooks().CreateRip = [](const Text16*) -> int32_t {
            Record("CreateRip");
            return 0;
        };
        interaction::panesHooks().ReselectPreviousItem = [] { Record("ReselectPreviousItem"); };
        interaction::scriptingHooks().EndScriptControl = [] { return Record("EndScriptControl"); };
        // The pitch step moves the note as the drag code does.
        document::interactionHooks().DragNotePitch = [](int32_t, uint32_t note, bool, bool, bool, bool,
                                                        float semitones, bool, bool, bool, int32_t, int32_t, bool,
                                                        bool) {
            // Records the note's index and the step in whole semitones. The pitch is changed as
            // well, so a step that should have been refused also shows in the track image.
            Record("pitch " + std::to_string(note) + " " + std::to_string(static_cast<int32_t>(semitones)));
            ViewKeyTest::Note(0, note).pitch += semitones;
        };
    }
};

// fromKeyboard tells a key press from the command path. Command codes such as ControlKey('G') run
// only on the command path.
struct KeyCase {
    const char* name;
    int32_t code;
    bool fromKeyboard;
    std::function<void()> arrange;
    std::function<void()> verify;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of KeyCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const KeyCase& keyCase, std::ostream* out) { *out << keyCase.name; }

class KeyTable : public ViewKeyTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTable, RunsTheCommand)
{
    GetParam().arrange();
    // Drops what the arrangement recorded, so verify sees only the calls the key caused.
    ViewKeyTest::calls().clear();
    // The result is 0 for ignored and refused keys too, so it does not tell whether the command
    // ran.
    EXPECT_EQ(HandleViewKey(GetParam().code, GetParam().fromKeyboard), 0);
    GetParam().verify();
}

// 127 * 256 is 32512, which still fits in an int16_t. Full left is the same value negated, and the
// centre is 0.
constexpr int16_t kFullPan = 127 * 256;

// The table lives outside the fixture, so its lambdas reach the notes and the records through
// static members. They run inside the test, after SetUp, not when the table is built.
const KeyCase kViewKeyCases[] = {
    {"DigitOneIsFullLeft", '1', true, [] { ViewKeyTest::Select({0, 1}); },
     [] {
         EXPECT_EQ(ViewKeyTest::Pan(0), -kFullPan);
         EXPECT_EQ(ViewKeyTest::Pan(1), -kFullPan);
         EXPECT_NE(ViewKeyTest::Pan(2), -kFullPan);
     }},
    {"DigitNineIsFullRight", '9', true, [] { ViewKeyTest::Select({1}); },
     [] { EXPECT_EQ(ViewKeyTest::Pan(1), kFullPan); }},
    {"DigitFiveIsTheCentre", '5', true,
     [] {
         ViewKeyTest::Select({1});
         // Moves the note off the centre first, so the 0 checked below has to come from the key.
         SetStereoPosition(3000);
     },
     [] { EXPECT_EQ(ViewKeyTest::Pan(1), 0); }},
    {"StereoStepOnTheCommandPath", kViewKeyStereoRight, false, [] { ViewKeyTest::Select({0}); },
     [] {
         // An index of 0 or more means the note has the adjustment, and a negative one means it
         // has none. Only the selected note may get it.
         EXPECT_GE(FindNoteAdjustment(*ViewKeyTest::Note(0, 0).analysis, kAdjustStereo), 0);
         EXPECT_LT(FindNoteAdjustment(*ViewKeyTest::Note(0, 1).analysis, kAdjustStereo), 0);
     }},
    {"ControlUpMovesEachNoteAnOctaveInOneStep", kViewKeyUp + kViewKeyControlStep, true,
     [] { ViewKeyTest::Select({0, 1, 2}); },
     [] {
         // Control turns the step of one semitone into twelve. All three notes share one undo
         // step, so one Undo brings the whole chord back.
         EXPECT_EQ(ViewKeyTest::calls(), (Calls{"pitch 0 12", "pitch 1 12", "pitch 2 12"}));
         EXPECT_EQ(ViewKeyTest::UndoSteps(), 1);
     }},
    {"SemitoneDownOnTheCommandPath", kViewKeySemitoneDown, false, [] { ViewKeyTest::Select({1}); },
     [] { EXPECT_EQ(ViewKeyTest::calls(), (Calls{"pitch 1 -1"})); }},
    {"BackspaceDeletesTheSpansNotesAndCollapsesIt", kViewKeyBackspace, true,
     [] { ViewKeyTest::SelectSpan(1.0f, 2.0f); },
     [] {
         // The span from 1 to 2 s covers the second note exactly. Its neighbours only touch the
         // edges at 1 and 2 s and must stay, which leaves two of the three notes.
         EXPECT_EQ(ViewKeyTest::NoteCount(), 2);
         EXPECT_FLOAT_EQ(NoteSelection().start, 1.0f);
         EXPECT_FLOAT_EQ(NoteSelection().end, 1.0f);
     }},
    {"DeleteRemovesTheSelectedNotes", kViewKeyDelete, true, [] { ViewKeyTest::Select({0, 2}); },
     [] {
         EXPECT_EQ(ViewKeyTest::NoteCount(), 1);
         EXPECT_EQ(NoteSelection().count, 0);
         EXPECT_EQ(ViewKeyTest::UndoSteps(), 1);
     }},
    {"ABoundControlLetterIsNotCarriedOut", ControlKey('C'), false,
     [] {
         ViewKeyTest::Select({0});
         // Makes the binding fake answer that it used the key, so the built-in copy must not run
         // and the clipboard stays empty.
         ViewKeyTest::takes().insert("binding 67 2");
     },
     [] {
         EXPECT_EQ(ViewKeyTest::calls(), (Calls{"binding 67 2"}));
         EXPECT_EQ(NoteClipboard().kind, kClipboardEmpty);
     }},
    {"AnUnboundControlLetterRuns", ControlKey('C'), false, [] { ViewKeyTest::Select({0}); },
     [] {
         // The binding is asked first here too. The fake answers no, so the copy goes ahead.
         EXPECT_EQ(ViewKeyTest::calls(), (Calls{"binding 67 2"}));
         EXPECT_EQ(NoteClipboard().kind, kClipboardNotes);
         EXPECT_EQ(NoteClipboard().notes.size(), 1U);
     }},
    {"ControlShiftLettersAreOfferedWithShift", kViewKeyControlShiftBase + ControlKey('Z'), false, [] {},
     [] { EXPECT_EQ(ViewKeyTest::calls(), (Calls{"binding 90 6"})); }},
    {"TheKeyboardIgnoresCommandCodes", ControlKey('G'), true, [] { ViewKeyTest::Select({0, 1}); },
     [] {
         // Even the key bindings are not asked, so the code is dropped before that step.
         EXPECT_TRUE(ViewKeyTest::calls().empty());
         EXPECT_EQ(ViewKeyTest::Note(0, 0).groupId, 0);
     }},
    {"GroupOnTheCommandPath", ControlKey('G'), false, [] { ViewKeyTest::Select({0, 1}); },
     [] {
         // Both checks are needed: two ungrouped notes would share the id 0 and pass the equality
         // alone.
         EXPECT_NE(ViewKeyTest::Note(0, 0).groupId, 0);
         EXPECT_EQ(ViewKeyTest::Note(0, 0).groupId, ViewKeyTest::Note(0, 1).groupId);
         EXPECT_EQ(ViewKeyTest::UndoSteps(), 1);
     }},
    {"SelectAllClearsTheSelectedBars", ControlKey('A'), false, [] { SelectedBarCount = 1; },
     [] {
         EXPECT_EQ(NoteSelection().count, 3);
         EXPECT_EQ(SelectedBarCount, 0);
     }},
    {"ReselectGoesToTheRipList", kViewKeyReselectPrevious, true, [] {},
     [] { EXPECT_EQ(ViewKeyTest::calls(), (Calls{"ReselectPreviousItem"})); }},
    {"NewRipGoesToTheRipList", ControlKey('N'), false, [] {}, [] { EXPECT_EQ(ViewKeyTest::calls(), (Calls{"CreateRip"})); }},
    {"AutoFitOff", kViewKeyAutoFitOff, true, [] { ZoomToFitFlag = true; }, [] { EXPECT_FALSE(ZoomToFitFlag); }},
    {"NothingWhileARecordingIsSetUp", '9', true,
     [] {
         ViewKeyTest::Select({0});
         // With the mark set, the digit key must leave the pan alone although a note is selected.
         RecordingSetUpMark = 1;
     },
     [] { EXPECT_NE(ViewKeyTest::Pan(0), kFullPan); }},
};

INSTANTIATE_TEST_SUITE_P(Keys, KeyTable, ::testing::ValuesIn(kViewKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

struct EscapeCase {
    const char* name;
    // Gets the fixture itself, because the playback case calls StartPlayingCurrentTrack on it.
    std::function<void(ViewKeyTest&)> arrange;
    std::function<void()> verify;
};

void PrintTo(const EscapeCase& escapeCase, std::ostream* out) { *out << escapeCase.name; }

class EscapeTable : public ViewKeyTest, public ::testing::WithParamInterface<EscapeCase> {};

// One Escape ends one state and goes no further. Many cases therefore also select a note and check
// that it is still selected, since clearing the selection comes last.
TEST_P(EscapeTable, EndsTheFirstStateFound)
{
    GetParam().arrange(*this);
    ViewKeyTest::calls().clear();
    HandleViewKey(kViewKeyEscape, true);
    GetParam().verify();
}

// The state of the notes before a command, compared after it.
std::vector<NoteFileImage>& savedNotes()
{
    // Arrange and verify are separate lambdas that capture nothing, so the image passes between
    // them through this static.
    static std::vector<NoteFileImage> notes;
    return notes;
}

const EscapeCase kEscapeCases[] = {
    {"AMenuIsClosedAndNothingMore",
     [](ViewKeyTest&) {
         ViewKeyTest::Select({0});
         ASSERT_TRUE(BuildViewMenus(false, -1));
         OpenViewMenu(0);
         ASSERT_TRUE(IsAnyMenuOpen(false));
     },
     [] {
         EXPECT_FALSE(IsAnyMenuOpen(false));
         EXPECT_EQ(NoteSelection().count, 1);
     }},
    {"ANoteDragIsTakenBack",
     [](ViewKeyTest&) {
         ViewKeyTest::Select({0});
         savedNotes() = ViewKeyTest::TrackImage(0);
         // The snapshot must be taken before the note moves, as it is what Escape restores. The
         // shift of 0.25 s below then has to disappear.
         ASSERT_TRUE(SnapshotSelectedNotes(false));
         noteDrag().mode = kDragMoveNotes;
         NoteDragStarted();
         ViewKeyTest::Note(0, 0).start += 0.25f;
     },
     [] {
         EXPECT_EQ(noteDrag().mode, kDragNone);
         EXPECT_EQ(ViewKeyTest::TrackImage(0), savedNotes());
     }},
    {"ARowDragOnlyEnds",
     [](ViewKeyTest&) {
         ViewKeyTest::EarlierEdit();
         // Taken after the earlier edit, so equality afterwards means that this edit survived.
         // Only the drag may end, because a row drag has changed no notes.
         savedNotes() = ViewKeyTest::TrackImage(0);
         noteDrag().mode = kDragRipRow;
     },
     [] {
         EXPECT_EQ(noteDrag().mode, kDragNone);
         EXPECT_EQ(ViewKeyTest::TrackImage(0), savedNotes());
     }},
    {"ASplitterDragEndsWithoutUndoingAnEarlierEdit",
     [](ViewKeyTest&) {
         ViewKeyTest::EarlierEdit();
         savedNotes() = ViewKeyTest::TrackImage(0);
         // The splitter drag goes through SetDragState instead of writing the mode directly, and
         // it too must leave the earlier undo step unused.
         SetDragState(17, 0, 0, false, false);
     },
     [] {
         EXPECT_EQ(noteDrag().mode, kDragNone);
         EXPECT_EQ(ViewKeyTest::TrackImage(0), savedNotes());
     }},
    {"ARubberBandEndsWithTheSelectionCleared",
     [](ViewKeyTest&) {
         ViewKeyTest::Select({0});
         rubberBand().running = true;
     },
     [] {
         EXPECT_FALSE(rubberBand().running);
         // Unlike the other states that Escape ends, the rubber band takes the selection with it.
         EXPECT_EQ(NoteSelection().count, 0);
     }},
    {"APendingPasteIsCleared",
     [](ViewKeyTest&) {
         ViewKeyTest::Select({0});
         PendingPasteKind = kClipboardNotes;
     },
     [] {
         EXPECT_EQ(PendingPasteKind, 0);
         EXPECT_EQ(NoteSelection().count, 1);
     }},
    {"PlaybackStops",
     [](ViewKeyTest& test) {
         ViewKeyTest::Select({0});
         test.StartPlayingCurrentTrack();
     },
     [] {
         EXPECT_FALSE(IsWavePlaybackActive(true));
         EXPECT_EQ(NoteSelection().count, 1);
     }},
    {"ScriptControlEnds",
     [](ViewKeyTest&) {
         ViewKeyTest::Select({0});
         // The fake now answers that it ended a script's control, so Escape must stop there and
         // leave the selection.
         ViewKeyTest::takes().insert("EndScriptControl");
     },
     [] {
         EXPECT_EQ(ViewKeyTest::calls(), (Calls{"EndScriptControl"}));
         EXPECT_EQ(NoteSelection().count, 1);
     }},
    {"DrawPitchBackToMoveResize", [](ViewKeyTest&) { ViewMode = kViewModeDrawPitch; },
     [] { EXPECT_EQ(ViewMode, kViewModeMoveResize); }},
    {"SplitBackToMoveResize", [](ViewKeyTest&) { ViewMode = kViewModeSplit; },
     [] { EXPECT_EQ(ViewMode, kViewModeMoveResize); }},
    {"ATransferIsLeft",
     [](ViewKeyTest&) {
         ViewKeyTest::Select({0});
         EnterTransferMode(-1);
     },
     [] {
         EXPECT_FALSE(IsPercussionTransferMode());
         EXPECT_EQ(NoteSelection().count, 1);
     }},
    {"RowMarksClearWhenNothingIsSelected", [](ViewKeyTest&) { trackStore().marks[1] = 1; },
     [] { EXPECT_EQ(trackStore().marks[1], 0); }},
    {"OtherwiseTheSelectionClears",
     [](ViewKeyTest&) {
         ViewKeyTest::Select({0, 1});
         SelectedBarCount = 1;
         SpanAnchorStart = 0.5f;
         // A mark together with a selection shows the order: this Escape clears the selection and
         // leaves the mark. The case before this one shows that marks clear once nothing is
         // selected.
         trackStore().marks[1] = 1;
     },
     [] {
         EXPECT_EQ(NoteSelection().count, 0);
         // A negative start means there is no span, and the same holds for the anchor.
         EXPECT_LT(NoteSelection().start, 0.0f);
         EXPECT_EQ(SelectedBarCount, 0);
         EXPECT_LT(SpanAnchorStart, 0.0f);
         EXPECT_EQ(trackStore().marks[1], 1);
     }},
};

INSTANTIATE_TEST_SUITE_P(Steps, EscapeTable, ::testing::ValuesIn(kEscapeCases),
                         [](const ::testing::TestParamInfo<EscapeCase>& info) { return info.param.name; });

// Escape held for a few polls, then released.
class ReleasingEscape : public KeyStateSource {
public:
    // The count rises only when the Escape key itself is asked for, because the && stops early for
    // other keys. Polls 1 to 3 answer down and the fourth answers released. The counter is mutable
    // since the interface makes this method const.
    bool IsVirtualKeyDown(int32_t virtualKey) const override { return virtualKey == kKeyEscape && ++polls <= 3; }
    bool IsFrontProcess() const override { return true; }
    mutable int32_t polls = 0;
};

TEST_F(ViewKeyTest, EscapeStopsARecordingOnceTheKeyIsReleased)
{
    ReleasingEscape escape;
    SetKeyStateSource(&escape);
    audio::interactionHooks().ShowStatusHint = [](const char* id) { Record(id); };
    RecordingActive = 1;
    HandleViewKey(kViewKeyEscape, true);
    // Three polls see the key down and the fourth sees it up. The exact count shows that the wait
    // ends with the release.
    EXPECT_EQ(escape.polls, 4);
    EXPECT_EQ(ViewKeyTest::calls(), (Calls{"MGS_WVescapetostopfinishing"}));
    EXPECT_EQ(RecordingFinishing, 1);
}

TEST_F(ViewKeyTest, EscapeDuringALoadDoesNothing)
{
    Select({0});
    WaveLoadActive = 1;
    HandleViewKey(kViewKeyEscape, true);
    // An idle Escape would have cleared this selection, so the count shows that the key was
    // ignored during the load.
    EXPECT_EQ(NoteSelection().count, 1);
    EXPECT_EQ(RecordingFinishing, -1);
}

// Deleting, cutting and pasting over a time span each store one step that
// one Undo takes back whole.
struct SpanEditCase {
    const char* name;
    std::function<void()> arrange;
    int32_t code;
};

void PrintTo(const SpanEditCase& editCase, std::ostream* out) { *out << editCase.name; }

class SpanEditUndo : public ViewKeyTest, public ::testing::WithParamInterface<SpanEditCase> {};

TEST_P(SpanEditUndo, OneUndoTakesTheCommandBack)
{
    GetParam().arrange();
    // Taken after the arrangement, because the paste case already runs a copy there. Only the
    // command under test may count as the change and as the one new step.
    const std::vector<NoteFileImage> before = ViewKeyTest::TrackImage(0);
    const int32_t steps = UndoSteps();
    HandleViewKey(GetParam().code, false);
    // Without a real change the comparison after Undo would pass on its own, so the test stops
    // here in that case.
    ASSERT_NE(ViewKeyTest::TrackImage(0), before);
    EXPECT_EQ(UndoSteps(), steps + 1);
    Undo(false);
    EXPECT_EQ(ViewKeyTest::TrackImage(0), before);
}

// The spans start inside one note and end inside the next: 0.5 to 1.5 s cuts through the notes at
// 0 and 1 s. Undo therefore has to bring back partly covered notes as well.
const SpanEditCase kSpanEdits[] = {
    {"Delete", [] { ViewKeyTest::SelectSpan(0.5f, 1.5f); }, kViewKeyDelete},
    {"Cut", [] { ViewKeyTest::SelectSpan(0.5f, 1.5f); }, ControlKey('X')},
    {"PasteOverACopiedSpan",
     [] {
         ViewKeyTest::SelectSpan(0.0f, 1.0f);
         HandleViewKey(ControlKey('C'), false);
         ASSERT_EQ(NoteClipboard().kind, kClipboardTimeRange);
         // One second long like the copied span, but lying across the second and third notes, so
         // the paste lands on existing material.
         ViewKeyTest::SelectSpan(1.5f, 2.5f);
     },
     ControlKey('V')},
};

INSTANTIATE_TEST_SUITE_P(Commands, SpanEditUndo, ::testing::ValuesIn(kSpanEdits),
                         [](const ::testing::TestParamInfo<SpanEditCase>& info) { return info.param.name; });

TEST_F(ViewKeyTest, ACopyOfLessThanHalfAFrameKeepsTheClipboardKind)
{
    Select({0});
    HandleViewKey(ControlKey('C'), false);
    ASSERT_EQ(NoteClipboard().kind, kClipboardNotes);
    // 0.005 s at 64 frames a second is 0.32 of a frame, below the half frame a copy needs. The
    // copy must then leave the earlier clipboard as it was instead of emptying it.
    SelectSpan(1.0f, 1.005f);
    HandleViewKey(ControlKey('C'), false);
    EXPECT_EQ(NoteClipboard().kind, kClipboardNotes);
    EXPECT_EQ(NoteClipboard().notes.size(), 1U);
}

TEST_F(ViewKeyTest, SelectionSpanOfNotesSpansBarsAndNothing)
{
    TrackRecord& track = *TrackAt(0);
    track.barCount = 4;
    // Gives bar ends at 1.25, 2.5, 3.75 and 5.0 s.
    for (int32_t i = 0; i < 4; ++i) track.barEnds[i] = 1.25f * static_cast<float>(i + 1);
    struct Row {
        const char* name;
        std::function<void()> arrange;
        int32_t result;
        float start;
        float end;
    };
    // The notes row runs from the start of the first note to the end of the third, 0 to 3 s,
    // although the note between them is not selected.
    const Row rows[] = {
        {"notes", [] { Select({0, 2}); }, 2, 0.0f, 3.0f},
        {"bare span", [] { SelectSpan(4.0f, 5.5f); }, 1, 4.0f, 5.5f},
        {"bars", [] {
             ClearSelection(true);
             // Entries 3 and 1 stand for barEnds[3] = 5.0 and barEnds[1] = 2.5. They are given in
             // falling order, and the span must still run from the earlier to the later.
             const int32_t bars[] = {3, 1};
             SetSelectedBars(bars, 2);
         },
         2, 2.5f, 5.0f},
        {"nothing", [] { ClearSelection(true); }, 0, -1.0f, -1.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.arrange();
        // Start values other than -1, so the row with nothing selected shows that the function
        // writes both results even when it answers 0.
        float start = 0.0f;
        float end = 0.0f;
        EXPECT_EQ(GetSelectionSpan(start, end, nullptr), row.result);
        EXPECT_FLOAT_EQ(start, row.start);
        EXPECT_FLOAT_EQ(end, row.end);
        // Keeps the bars row from reaching the next one, which expects nothing to be selected.
        SelectedBarCount = 0;
    }
}

TEST_F(ViewKeyTest, RecordingStartsAtTheEditStartElseTheAnchorElseTheLastBar)
{
    struct Row {
        const char* name;
        std::function<void()> arrange;
        float expected;
    };
    // The rows build on each other and must stay in this order. The second drops the selection and
    // sets an anchor, the third removes the anchor and adds bars, and the fourth removes the bars.
    const Row rows[] = {
        {"cursor before the end", [] { SelectSpan(2.0f, 2.0f); }, 2.0f},
        {"at the end with an anchor",
         [] {
             ClearSelection(true);
             SpanAnchorStart = 4.0f;
         },
         4.0f},
        {"at the end without an anchor",
         [] {
             SpanAnchorStart = -1.0f;
             TrackRecord& track = *TrackAt(1);
             track.barCount = 2;
             track.barEnds[0] = 3.0f;
             // The last of the two bar ends is the expected start. With barCount at 0 the answer
             // falls to 0, whatever is still in barEnds.
             track.barEnds[1] = 6.5f;
         },
         6.5f},
        {"without bars", [] { TrackAt(1)->barCount = 0; }, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.arrange();
        EXPECT_FLOAT_EQ(RecordingStartTime(), row.expected);
    }
}

struct RefusalCase {
    const char* name;
    std::function<void(ViewKeyTest&)> arrange;
};

void PrintTo(const RefusalCase& refusal, std::ostream* out) { *out << refusal.name; }

class ArrowRefusals : public ViewKeyTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ArrowRefusals, ChangeNothing)
{
    GetParam().arrange(*this);
    const std::vector<NoteFileImage> before = ViewKeyTest::TrackImage(0);
    ViewKeyTest::calls().clear();
    // One octave step, one shifted sideways step and one plain step, so the refusal is checked
    // with and without modifiers.
    for (const int32_t code : {kViewKeyUp + kViewKeyControlStep, kViewKeyLeft + kViewKeyShiftStep, kViewKeyDown})
        HandleViewKey(code, true);
    EXPECT_TRUE(ViewKeyTest::calls().empty());
    // The pitch fake would have recorded an up or down step, but a sideways move need not pass
    // through it. The image catches that one.
    EXPECT_EQ(ViewKeyTest::TrackImage(0), before);
    // None of the arrangements stores an undo step, so the count can be compared with zero
    // directly.
    EXPECT_EQ(UndoSteps(), 0);
    EXPECT_FALSE(IsPercussionTransferMode());
}

const RefusalCase kRefusals[] = {
    {"NoSelection", [](ViewKeyTest&) { ClearSelection(true); }},
    {"Busy",
     [](ViewKeyTest&) {
         ViewKeyTest::Select({0});
         WaveLoadActive = 1;
     }},
    {"WholeRipPlayback",
     [](ViewKeyTest& test) {
         ViewKeyTest::Select({0});
         test.StartPlayingCurrentTrack();
     }},
    {"SpanFromTheRowsArea",
     [](ViewKeyTest&) {
         ViewKeyTest::Select({0});
         // The notes are selected, so only this flag can be the reason for the refusal.
         ClickSpanFlag = 1;
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, ArrowRefusals, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

}  // namespace
