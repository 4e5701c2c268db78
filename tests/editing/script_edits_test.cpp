// What scripts leave behind when they change notes piece by piece: the note
// edit scope and its snapshot, the pending size records that take back
// silent growth, the remembered notes that are re-phased after a pitch
// change, and the bar lines trimmed after bar edits; settled when the
// script hands the document back or the Rip is unloaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "document/editing_hooks.h"
#include "document/note_table.h"
#include "document/pitch_conversions.h"
#include "document/rip_entry_loading.h"
#include "document/scripting_hooks.h"
#include "document/undo_restore.h"
#include "editing/install_editing_hooks.h"
#include "editing/note_edit_scope.h"
#include "editing/pending_note_changes.h"
#include "editing/remembered_notes.h"
#include "editing/script_bar_trim.h"
#include "tone_notes.h"

namespace {

// Builds short synthetic tones, edits their harmonic records in place as a script would, and
// checks what settling leaves behind. The scope's snapshot, the recorded counts and the remembered
// copy have to be taken before the edit they are compared with, which fixes the order of steps in
// the tests. All three are kept outside the fixture, so its teardown settles whatever a test left
// open. Calls to the script objects are logged as text, so their arguments and order can be
// checked. The edge cases are plain functions run through one parameterized test.
constexpr uint32_t kRipKey = 71;
constexpr uint32_t kRipCutKey = 72;

// What the script objects were told.
struct ScriptCalls {
  std::vector<std::string> calls;
};

ScriptCalls& scriptCalls()
{
  // A function static, because the hook lambdas capture nothing and need a place they can reach;
  // entries stay in call order.
  static ScriptCalls calls;
  return calls;
}

class ScriptEditTest : public ToneNoteTest {
 protected:
  void SetUp() override
  {
    ToneNoteTest::SetUp();
    SetRipList({{kRipKey, 0, u"", {{kRipCutKey, 1}}}}, 0);
    InstallEditingHooks();
    // The log outlives a single test, so it is emptied before the hooks can add to it.
    scriptCalls() = {};
    document::ScriptingHooks& scripting = document::scriptingHooks();
    scripting.DetachSliceObjects = [](uint32_t key, uint32_t note) {
      scriptCalls().calls.push_back("detach " + std::to_string(key) + " " + std::to_string(note));
    };
    scripting.ShiftBarObjects = [](uint32_t key, int32_t bar, int32_t count) {
      scriptCalls().calls.push_back("bars " + std::to_string(key) + " " + std::to_string(bar) + " " +
                                    std::to_string(count));
    };
  }

  void TearDown() override
  {
    // The scope ends first: a pending record of the scope's note is kept back while the scope is
    // active and would survive the last call here.
    EndNoteEdits(-1, -1);
    ReleaseRememberedNotes(kEveryRipKey, nullptr);
    ApplyPendingNoteChanges(kEveryRipKey, nullptr);
    ToneNoteTest::TearDown();
  }

  static std::vector<std::string>& Calls() { return scriptCalls().calls; }

  // A tone of `frames` frames at 220 Hz from start, with a note id of its own.
  static uint32_t AddScriptTone(float start, size_t frames = 20)
  {
    const uint32_t note = AddTone(start, Steady(frames, 220.0f), 0.5);
    // The scope recognises its note by this id, so two tones in one test must not share one.
    Record(note).noteId = TakeNoteId();
    return note;
  }

  static uint16_t& Amplitude(HarmonicRecord& record, int32_t harmonic, int32_t layer, int32_t frame)
  {
    // Layers lie one after another, each a full run of frames: with 20 frames, layer 3, frame 5 is
    // element 65. Nothing is range-checked, so the layer and the frame must exist.
    return record.harmonics[harmonic]->amplitudes[layer * HarmonicFrameCount(record) + frame];
  }

  // Gives a layer the frequencies and phases of layer 0 of its harmonic and
  // an amplitude in every frame.
  static void CopyLayerZero(HarmonicRecord& record, int32_t harmonic, int32_t layer, uint16_t amplitude)
  {
    const int32_t frames = HarmonicFrameCount(record);
    HarmonicLayers& h = *record.harmonics[harmonic];
    for (int32_t i = 0; i < frames; ++i) {
      // With equal frequencies and phases the two layers swing together, so folding them can
      // simply add their amplitudes.
      h.frequencies[layer * frames + i] = h.frequencies[i];
      h.phases[layer * frames + i] = h.phases[i];
      h.amplitudes[layer * frames + i] = amplitude;
    }
  }

  // Scales the fundamental and every layer frequency of a record.
  static void ScalePitch(HarmonicRecord& record, float factor)
  {
    const int32_t frames = HarmonicFrameCount(record);
    // The phases are left alone on purpose: they still advance at the old pitch, which is the
    // mismatch that releasing a remembered note has to repair.
    for (float& f : record.fundamental) f *= factor;
    for (int32_t h = 0; h < record.harmonicCount; ++h) {
      float* frequencies = record.harmonics[h]->frequencies;
      std::for_each(frequencies, frequencies + record.layerCounts[h] * frames, [&](float& f) { f *= factor; });
    }
  }

  // Whether layer 0 of harmonic 0 advances at the record's own frequency
  // from frame to frame.
  static bool PhasesFollowPitch(const HarmonicRecord& record)
  {
    for (int32_t frame = 1; frame < HarmonicFrameCount(record); ++frame) {
      // At 330 Hz a frame of 0.01 s advances 3.3 turns. Phases left over from 220 Hz advance 2.2,
      // which is 0.1 turn or about 0.63 rad off after whole turns are dropped, far beyond the
      // tolerance.
      const double step = kTwoPi * WVGetHarmonicFrequency(&record, 0, frame, 0) * kFrameSeconds;
      if (AngleDistance(PhasesAt(record, 0, frame, 0).a, PhasesAt(record, 0, frame - 1, 0).a + step) > 3e-4) {
        return false;
      }
    }
    return true;
  }
};

// --- The edge cases of a script run, one row each ----------------------------

// The fixture's helpers, for the rows of the table.
struct Steps : ScriptEditTest {
  using NoteTrackTest::Note;
  using NoteTrackTest::SetRegularBars;
  using ScriptEditTest::AddScriptTone;
  using ScriptEditTest::Amplitude;
  using ScriptEditTest::Calls;
  using ScriptEditTest::CopyLayerZero;
  using ScriptEditTest::ScalePitch;
  using ToneNoteTest::Record;
};

struct ScriptEdgeCase {
  const char* name;
  void (*run)();

  // GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its
  // raw bytes.
  friend void PrintTo(const ScriptEdgeCase& edgeCase, std::ostream* out) { *out << edgeCase.name; }
};

class ScriptEdgeCaseTest : public ScriptEditTest, public ::testing::WithParamInterface<ScriptEdgeCase> {};

// A failed ASSERT in the row's function returns from that function only; nothing follows the call
// here, so the test still stops there.
TEST_P(ScriptEdgeCaseTest, Holds) { GetParam().run(); }

void PauseThenStartOnAnotherNoteResumesTheFirst()
{
  const uint32_t a = Steps::AddScriptTone(0.0f);
  const uint32_t b = Steps::AddScriptTone(0.2f);
  ASSERT_TRUE(StartNoteEdits(static_cast<int32_t>(a), 0));
  ASSERT_TRUE(PauseNoteEdits(static_cast<int32_t>(a), 0));
  EXPECT_FALSE(PauseNoteEdits(static_cast<int32_t>(b), 0));

  // Success here does not mean that b is being edited: a paused scope is resumed for its own note,
  // so the id stays a's and a reads from its snapshot again.
  EXPECT_TRUE(StartNoteEdits(static_cast<int32_t>(b), 0));
  EXPECT_EQ(noteEditScope().noteId, Steps::Record(a).noteId);
  EXPECT_EQ(noteEditScope().paused, 0);
  EXPECT_EQ(EditedHarmonicRecord(Steps::Note(0, a)), noteEditScope().snapshot.get());
}

void EndOnAnotherNoteKeepsTheScopeAndTheRunsEndEndsIt()
{
  const uint32_t a = Steps::AddScriptTone(0.0f);
  const uint32_t b = Steps::AddScriptTone(0.2f);
  ASSERT_TRUE(StartNoteEdits(static_cast<int32_t>(a), 0));
  EXPECT_FALSE(EndNoteEdits(static_cast<int32_t>(b), 0));
  EXPECT_TRUE(IsNoteEditScopeActive());
  // The Rip is marked as touched when a scope ends, not when it starts, so a refused end must
  // leave the flag clear.
  EXPECT_EQ(ripList().entries[0].flags & kRipEntryTouchedByScript, 0);

  EXPECT_TRUE(EndNoteEdits(-1, -1));
  EXPECT_FALSE(IsNoteEditScopeActive());
  EXPECT_NE(ripList().entries[0].flags & kRipEntryTouchedByScript, 0);
  // The pair -1, -1 ends whichever scope is active, and reports false once there is none.
  EXPECT_FALSE(EndNoteEdits(-1, -1));
}

void AddedSilentLayersGoAndSoundingOnesStayUnlessFolded()
{
  const uint32_t note = Steps::AddScriptTone(0.0f);
  HarmonicRecord& record = Steps::Record(note);
  // Holds the counts before the growth, two harmonics of one layer each; only layers above these
  // counts may be taken back.
  RecordPendingNoteChange(kRipKey, record, kPendingHarmonicCount | kPendingLayerCounts, false);
  // Harmonic 0 gains two silent layers, then one with sound at another
  // frequency, then one more silent layer; harmonic 1 gains a layer that
  // continues its layer 0.
  for (int32_t i = 0; i < 4; ++i) ASSERT_NE(AddHarmonicLayer(record, 0, kFrameSeconds), 255);
  ASSERT_NE(AddHarmonicLayer(record, 1, kFrameSeconds), 255);
  Steps::CopyLayerZero(record, 0, 3, 300);
  // Layer 3 fills elements 60 to 79. At 660 Hz it differs from layer 0, so it must stay a layer of
  // its own even when folding is allowed.
  for (int32_t i = 0; i < 20; ++i) record.harmonics[0]->frequencies[3 * 20 + i] = 660.0f;
  Steps::CopyLayerZero(record, 1, 1, 200);
  // Later records of a kind already recorded change nothing; this one
  // allows the folding.
  RecordPendingNoteChange(kRipKey, record, kPendingLayerCounts, true);

  ApplyPendingNoteChanges(kRipKey, nullptr);

  // Harmonic 0 had layers 0 to 4; the silent 1, 2 and 4 go, and the sounding 3 moves down to index
  // 1. Harmonic 1's added layer matches its layer 0 and is folded into it. The script objects are
  // detached once, although two harmonics changed.
  ASSERT_EQ(record.harmonicCount, 2);
  EXPECT_EQ(record.layerCounts[0], 2);
  EXPECT_EQ(record.layerCounts[1], 1);
  EXPECT_EQ(Steps::Amplitude(record, 0, 1, 5), 300);
  EXPECT_FLOAT_EQ(WVGetHarmonicFrequency(&record, 0, 5, 1), 660.0f);
  EXPECT_EQ(Steps::Amplitude(record, 1, 0, 5), 500 + 200);
  EXPECT_EQ(Steps::Calls(), std::vector<std::string>{"detach 71 " + std::to_string(note)});
  EXPECT_EQ(PendingNoteChangeCount(), 0);
}

void AppendedSilentFramesGoAndTheEndMovesInProportion()
{
  const uint32_t note = Steps::AddScriptTone(0.0f);
  NoteRecord& n = Steps::Note(0, note);
  HarmonicRecord& record = Steps::Record(note);
  RecordPendingNoteChange(kRipKey, record, kPendingFrameCount, false);
  // The script appends ten frames and gives the first five of them sound.
  ASSERT_TRUE(ResizeNote(record, 30, 255, nullptr, 0.0));
  record.endFrame = 30;
  n.end = n.firstEnd = n.unstretchedEnd = 0.3f;
  // Sound in harmonic 1 alone is enough to keep a frame, so frames 20 to 24 stay and 25 to 29 go.
  for (int32_t frame = 20; frame < 25; ++frame) Steps::Amplitude(record, 1, 0, frame) = 50;

  ApplyPendingNoteChanges(kEveryRipKey, nullptr);

  EXPECT_EQ(record.endFrame, 25);
  EXPECT_EQ(record.fundamental.size(), 25u);
  // The note starts at 0, so its length shrinks with the frames: 0.3 s * 25 / 30 = 0.25 s. All
  // three end times must follow.
  EXPECT_FLOAT_EQ(n.end, 0.25f);
  EXPECT_FLOAT_EQ(n.firstEnd, 0.25f);
  EXPECT_FLOAT_EQ(n.unstretchedEnd, 0.25f);
  EXPECT_EQ(Steps::Amplitude(record, 1, 0, 24), 50);
}

void PitchChangeWithAutomaticPhasingOffKeepsItsPhases()
{
  const uint32_t note = Steps::AddScriptTone(0.0f);
  Steps::Note(0, note).flags |= kNoteAutoPhaseOff;
  RememberOriginalNote(kRipKey, Steps::Note(0, note));
  EXPECT_TRUE(IsNoteRemembered(kRipKey, Steps::Note(0, note)));
  Steps::ScalePitch(Steps::Record(note), 1.5f);
  // Taken after the scaling and before the release, so a difference could only come from the
  // release.
  const std::vector<uint32_t> phases = AllPhases(Steps::Record(note));

  ReleaseRememberedNotes(kEveryRipKey, nullptr);

  EXPECT_EQ(AllPhases(Steps::Record(note)), phases);
  // The flag stops the re-phasing only; the note's frequency is still refreshed, 220 * 1.5 = 330
  // Hz.
  EXPECT_NEAR(Steps::Note(0, note).frequency, 330.0f, 1.0f);
  EXPECT_EQ(RememberedNoteCount(), 0);
}

void BarLinesBeyondTheLastNoteAreTrimmedToTheBarAfterIt()
{
  Steps::AddScriptTone(0.85f);  // ends at 1.05 s
  Steps::SetRegularBars(0, 10, 0.5f);
  ripList().entries[0].rememberedBarCount = 2;

  TrimBarLinesAfterEdits(kEveryRipKey);

  // Bars of 0.5 s put 1.05 s in the third bar, 1.0 to 1.5 s. The remembered count of 2 would cut
  // that bar off, so the note's end decides. Seven of the ten bars go, starting with index 3.
  EXPECT_EQ(TrackAt(0)->barCount, 3);  // the third bar holds the note's end
  EXPECT_EQ(Steps::Calls(), std::vector<std::string>{"bars 71 3 -7"});
}

INSTANTIATE_TEST_SUITE_P(
    ScriptRun, ScriptEdgeCaseTest,
    ::testing::Values(
        ScriptEdgeCase{"PauseThenStartOnAnotherNote", PauseThenStartOnAnotherNoteResumesTheFirst},
        ScriptEdgeCase{"EndOnAnotherNoteThenAtTheRunsEnd", EndOnAnotherNoteKeepsTheScopeAndTheRunsEndEndsIt},
        ScriptEdgeCase{"AddedLayers", AddedSilentLayersGoAndSoundingOnesStayUnlessFolded},
        ScriptEdgeCase{"AppendedFrames", AppendedSilentFramesGoAndTheEndMovesInProportion},
        ScriptEdgeCase{"PitchChangeWithAutoPhaseOff", PitchChangeWithAutomaticPhasingOffKeepsItsPhases},
        ScriptEdgeCase{"BarLinesBeyondTheNotes", BarLinesBeyondTheLastNoteAreTrimmedToTheBarAfterIt}),
    [](const ::testing::TestParamInfo<ScriptEdgeCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// --- The note edit scope ---------------------------------------------------------

TEST_F(ScriptEditTest, ReadsSeeTheSnapshotOnlyWhileTheScopeIsOnAndTheNoteUnchanged)
{
  const uint32_t a = AddScriptTone(0.0f);
  const uint32_t b = AddScriptTone(0.2f);
  // A second argument of -1 is accepted as well as 0; the scope still resolves to the Rip with key
  // 71.
  ASSERT_TRUE(StartNoteEdits(static_cast<int32_t>(a), -1));
  const HarmonicRecord* snapshot = noteEditScope().snapshot.get();
  EXPECT_EQ(noteEditScope().active, 1);
  EXPECT_EQ(noteEditScope().ripKey, kRipKey);

  Amplitude(Record(a), 0, 0, 3) = 7;  // an edit made inside the scope goes to the note itself
  EXPECT_EQ(EditedHarmonicRecord(Note(0, a)), snapshot);
  EXPECT_EQ(Amplitude(*noteEditScope().snapshot, 0, 0, 3), 1000);
  EXPECT_EQ(EditedHarmonicRecord(Note(0, b)), &Record(b));

  ASSERT_TRUE(PauseNoteEdits(static_cast<int32_t>(a), 0));
  EXPECT_EQ(EditedHarmonicRecord(Note(0, a)), &Record(a));
  ASSERT_TRUE(StartNoteEdits(static_cast<int32_t>(b), 0));  // resumes a
  EXPECT_EQ(EditedHarmonicRecord(Note(0, a)), snapshot);

  // A snapshot whose frame count no longer matches the note would be read with wrong indices, so
  // reads fall back to the note itself until the counts agree again.
  Record(a).endFrame -= 1;  // the note's frames changed
  EXPECT_EQ(EditedHarmonicRecord(Note(0, a)), &Record(a));
  Record(a).endFrame += 1;
  EXPECT_TRUE(EndNoteEdits(static_cast<int32_t>(a), 0));
  EXPECT_EQ(EditedHarmonicRecord(Note(0, a)), &Record(a));
}

TEST_F(ScriptEditTest, DeletingTheScopesNoteEndsTheScope)
{
  const uint32_t a = AddScriptTone(0.0f);
  const uint32_t b = AddScriptTone(0.2f);
  ASSERT_TRUE(StartNoteEdits(static_cast<int32_t>(a), 0));
  ASSERT_TRUE(DeleteNote(a, 0, kNoRipKey, false));

  // The note that moved into the deleted one's place is read as itself.
  EXPECT_EQ(EditedHarmonicRecord(Note(0, b - 1)), Note(0, b - 1).analysis.get());
  // Deletion closes the scope as fully as an explicit end: the snapshot is released and the Rip is
  // marked as touched.
  EXPECT_FALSE(IsNoteEditScopeActive());
  EXPECT_EQ(noteEditScope().snapshot, nullptr);
  EXPECT_EQ(NoteEditScopeRecord(), nullptr);
  EXPECT_NE(ripList().entries[0].flags & kRipEntryTouchedByScript, 0);
}

TEST_F(ScriptEditTest, TheScopeFindsItsNoteAfterItMoves)
{
  AddScriptTone(0.0f);
  const uint32_t b = AddScriptTone(0.2f);
  ASSERT_TRUE(StartNoteEdits(static_cast<int32_t>(b), 0));
  ASSERT_TRUE(DeleteNote(0, 0, kNoRipKey, false));

  // Note b has moved from index 1 to 0, so a stored index would miss it; the id still finds it.
  // This call gives the live record, the next one the snapshot.
  EXPECT_EQ(NoteEditScopeRecord(), Note(0, 0).analysis.get());
  EXPECT_EQ(EditedHarmonicRecord(Note(0, 0)), noteEditScope().snapshot.get());
}

TEST_F(ScriptEditTest, StartRefusesWhatItCannotSnapshotAndKeepsTheScope)
{
  const uint32_t a = AddScriptTone(0.0f);
  const uint32_t bare = AddNote(0, 0.5f, 0.6f);  // no record
  ASSERT_TRUE(StartNoteEdits(static_cast<int32_t>(a), 0));

  // A note without a record, an index past the last note and an unusable second argument are each
  // refused before the running scope of a is changed.
  EXPECT_FALSE(StartNoteEdits(static_cast<int32_t>(bare), 0));
  EXPECT_FALSE(StartNoteEdits(99, 0));
  EXPECT_FALSE(StartNoteEdits(0, 5));
  EXPECT_EQ(noteEditScope().noteId, Record(a).noteId);
  EXPECT_FALSE(PauseNoteEdits(static_cast<int32_t>(bare), 0));

  EndNoteEdits(-1, -1);
  // Repeated with no scope active, to show that a refused start leaves no half-opened one.
  EXPECT_FALSE(StartNoteEdits(static_cast<int32_t>(bare), 0));
  EXPECT_FALSE(IsNoteEditScopeActive());
}

TEST_F(ScriptEditTest, UndoIsRefusedWhileAScopeIsActive)
{
  const uint32_t a = AddScriptTone(0.0f);
  EXPECT_EQ(document::editingHooks().NoteEditScopeEntry(), -1);
  ASSERT_TRUE(StartNoteEdits(static_cast<int32_t>(a), 0));

  EXPECT_FALSE(UndoAllowedNow());
  // The hook gives the list index of the scope's Rip, so 0 is a valid answer and -1 means no
  // scope.
  EXPECT_EQ(document::editingHooks().NoteEditScopeEntry(), 0);
  EndNoteEdits(-1, -1);
  EXPECT_TRUE(UndoAllowedNow());
}

// --- Settling the records ------------------------------------------------------------

TEST_F(ScriptEditTest, ThePendingRecordOfTheScopesNoteWaitsForTheScopeToEnd)
{
  const uint32_t note = AddScriptTone(0.0f);
  RecordPendingNoteChange(kRipKey, Record(note), kPendingLayerCounts, false);
  ASSERT_NE(AddHarmonicLayer(Record(note), 0, kFrameSeconds), 255);
  ASSERT_TRUE(StartNoteEdits(static_cast<int32_t>(note), 0));

  // Trimming now would change the note's layers under its snapshot, so the silent layer and its
  // record both stay until the scope has ended.
  ApplyPendingNoteChanges(kEveryRipKey, nullptr);
  EXPECT_EQ(Record(note).layerCounts[0], 2);
  EXPECT_EQ(PendingNoteChangeCount(), 1);

  EndNoteEdits(-1, -1);
  ApplyPendingNoteChanges(kRipCutKey, nullptr);  // another key's
  EXPECT_EQ(PendingNoteChangeCount(), 1);
  ApplyPendingNoteChanges(kRipKey, &Record(note));
  EXPECT_EQ(Record(note).layerCounts[0], 1);
  EXPECT_EQ(PendingNoteChangeCount(), 0);
}

TEST_F(ScriptEditTest, ReleasedNotesFollowTheNewPitchFromTheirCopyAlsoWithAnAddedLayer)
{
  const uint32_t note = AddScriptTone(0.0f);
  const std::vector<uint32_t> original = AllPhases(Record(note));
  RememberOriginalNote(kRipKey, Note(0, note));
  ScalePitch(Record(note), 1.5f);
  const uint8_t added = AddHarmonicLayer(Record(note), 0, kFrameSeconds);
  ASSERT_EQ(added, 1);
  // A second copy would hold the scaled pitch and lose the original, so this call must leave the
  // first one in place.
  RememberOriginalNote(kRipKey, Note(0, note));  // one copy per note
  EXPECT_EQ(RememberedNoteCount(), 1);
  // Without this check the test could pass on phases that never needed repair.
  ASSERT_FALSE(PhasesFollowPitch(Record(note)));

  ReleaseRememberedNotes(kRipKey, &Note(0, note));

  EXPECT_TRUE(PhasesFollowPitch(Record(note)));
  EXPECT_EQ(GetHarmonicPhasePair(&Record(note), 0, 0, 0), original.front());  // starts where the copy starts
  EXPECT_NEAR(Note(0, note).frequency, 330.0f, 1.0f);
  // 330 Hz is 69 + 12 * log2(330 / 440), about 64.02, up from 57 for 220 Hz.
  EXPECT_NEAR(Note(0, note).pitch, FrequencyToMidi(330.0f, 440.0f), 0.05f);
  EXPECT_EQ(RememberedNoteCount(), 0);
}

TEST_F(ScriptEditTest, UnloadingTheRipSettlesItsRecordsThroughTheDocument)
{
  const uint32_t note = AddScriptTone(0.0f);
  RecordPendingNoteChange(kRipKey, Record(note), kPendingLayerCounts, false);
  ASSERT_NE(AddHarmonicLayer(Record(note), 1, kFrameSeconds), 255);
  RememberOriginalNote(kRipKey, Note(0, note));
  SetRegularBars(0, 6, 0.5f);  // the first bar holds the note
  ripList().entries[0].rememberedBarCount = 1;

  // No settling function is called directly: unloading has to reach them through the installed
  // hooks while the Rip's notes still exist. The silent layer accounts for the detach call, and
  // the bars shrink from six to the one holding the note.
  ASSERT_TRUE(UnloadRipListEntry(0, false));

  EXPECT_EQ(Calls(), (std::vector<std::string>{"detach 71 " + std::to_string(note), "bars 71 1 -5"}));
  EXPECT_EQ(PendingNoteChangeCount(), 0);
  EXPECT_EQ(RememberedNoteCount(), 0);
}

}  // namespace
