// The effect commands under a stand-in frame that keeps the interaction
// code's contract (refusing an empty selection unless the whole Rip is
// edited, and a Rip without notes): how repeated steps add up and cancel,
// which selection a command makes and leaves, the progress steps, the
// reverb level's limits, and a refused frame changing nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/harmonic_record_builder.h"
#include "../support/note_track_fixture.h"
#include "document/harmonic_record.h"
#include "document/interaction_hooks.h"
#include "document/note_selection.h"
#include "editing/effect_commands.h"
#include "editing/interaction_hooks.h"
#include "editing/note_adjustments.h"
#include "notes/note_rows.h"

namespace {

// Effect commands run here against four one-second notes, with the frame around an operation
// replaced by hooks that write to a shared log. A command settles its selection, asks the begin
// hook for permission, edits the notes while reporting progress, and then calls the end hook. The
// tests read the outcome from the records' adjustment lists, pan curves and flags, from the
// selection left behind, and from the log. The log is static and survives a test, so SetUp
// replaces it before installing the hooks.
struct FrameLog {
  bool refuse = false;
  std::vector<std::string> begun;
  int32_t ended = 0;
  std::vector<int32_t> progress;
};

FrameLog& Log()
{
  static FrameLog log;
  return log;
}

class EffectCommandTest : public NoteTrackTest {
 protected:
  void SetUp() override
  {
    NoteTrackTest::SetUp();
    Log() = FrameLog{};
    auto& frame = editing::interactionHooks();
    // Refusals return before the caption is stored, so the list of begun operations holds accepted
    // ones only. The tests use this to tell a refused command from one that ran without effect.
    frame.BeginNoteOperation = [](const char* caption, bool wholeRip, bool, bool) {
      const TrackRecord* track = TrackAt(-1);
      if (Log().refuse || track == nullptr || track->noteArrays[0].count == 0) return false;
      if (!wholeRip && NoteSelection().count == 0) return false;
      Log().begun.emplace_back(caption);
      return true;
    };
    frame.EndNoteOperation = [](bool) { ++Log().ended; };
    document::interactionHooks().ProgressUpdate = [](int32_t percent) { Log().progress.push_back(percent); };
    // Notes 0 and 2 harmonic, 1 percussion, 3 without a record.
    for (int32_t i = 0; i < 4; ++i) AddNote(0, static_cast<float>(i), static_cast<float>(i) + 1.0f);
    Give(0, RecordCurves(Steady(4, 220.0f)));
    Give(1, RecordCurves(Steady(4, 220.0f)).Percussion());
    Give(2, RecordCurves(Steady(4, 330.0f)));
  }
  void TearDown() override
  {
    editing::interactionHooks() = editing::InteractionHooks{};
    document::interactionHooks() = document::InteractionHooks{};
    NoteTrackTest::TearDown();
  }
  static void Give(uint32_t note, const RecordCurves& curves)
  {
    Note(0, note).analysis = BuildHarmonicRecord(curves);
    Note(0, note).analysisCount = 1;
  }
  static HarmonicRecord& Record(uint32_t note) { return *Note(0, note).analysis; }
  // Clearing first leaves exactly the listed notes selected, whatever the previous case or command
  // left behind.
  static void Select(const std::vector<uint32_t>& notes)
  {
    ClearSelection(true);
    for (const uint32_t note : notes) ToggleNoteSelection(note);
  }
};

TEST_F(EffectCommandTest, RepeatedStepsAddUpAndCancel)
{
  struct Case {
    std::string name;
    void (*run)();
    int32_t type;
    // Whether an entry of this type remains. Steps that cancel to 0 must remove the entry, not
    // keep one with amount 0.
    bool entryLeft;
    float amount;
  };
  // Amounts add up with their sign: 1.5 + 1.5 gives 3, and two steps of -8192 give -16384. A slide
  // down with nothing to cancel stores -1, whereas taking back a purify that was never applied
  // stores nothing.
  const std::vector<Case> cases = {
      {"volume up twice, down twice",
       [] {
         AdjustVolume(1.5f);
         AdjustVolume(1.5f);
         AdjustVolume(-1.5f);
         AdjustVolume(-1.5f);
       },
       kAdjustVolume, false, 0.0f},
      {"volume up twice", [] { AdjustVolume(1.5f); AdjustVolume(1.5f); }, kAdjustVolume, true, 3.0f},
      {"stereo left twice", [] { AdjustStereoPosition(-8192); AdjustStereoPosition(-8192); }, kAdjustStereo, true,
       -16384.0f},
      {"slide down below nothing", [] { ShiftPitchDown(); }, kAdjustSlide, true, -1.0f},
      {"vibrato up and down", [] { AdjustVibrato(false, true, false); AdjustVibrato(false, true, true); },
       kAdjustVibrato, false, 0.0f},
      {"purify in reverse without an entry", [] { AdjustHarmonicPurity(false, true, true); }, kAdjustPurity, false,
       0.0f},
      {"formants down", [] { ShiftFormants(false, true, false); }, kAdjustFormants, true, -2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share note 0, so the entries of the previous case are dropped first; otherwise its
    // amount would be added to this one.
    Record(0).adjustmentCount = 0;
    Select({0});
    c.run();
    const int32_t index = FindNoteAdjustment(Record(0), c.type);
    // A negative index means no entry was found. Stopping here on a mismatch keeps the next lines
    // from indexing the list with it.
    ASSERT_EQ(index >= 0, c.entryLeft);
    if (c.entryLeft) {
      EXPECT_FLOAT_EQ(Record(0).adjustments[index].amount, c.amount);
    }
    EXPECT_EQ(Record(2).adjustmentCount, 0);  // not selected
  }
}

TEST_F(EffectCommandTest, EmptySelectionScopes)
{
  // With nothing selected the commands differ in scope, and the steps below build on each other:
  // the slide stored here and the stereo step after it decide the entry positions checked at the
  // end.
  ShiftPitchUp();  // selects the harmonic notes, slides them, clears the selection
  EXPECT_EQ(FindNoteAdjustment(Record(0), kAdjustSlide), 0);
  EXPECT_EQ(FindNoteAdjustment(Record(2), kAdjustSlide), 0);
  EXPECT_EQ(Record(1).adjustmentCount, 0);
  EXPECT_EQ(NoteSelection().count, 0);
  EXPECT_EQ(Log().progress, (std::vector<int32_t>{33, 66, 100}));  // the note without a record counts

  Log().progress.clear();
  AdjustStereoPosition(4096);  // the selection it made stays; no progress
  // Note 3 has no record but is selected along with the harmonic notes; only the percussion note
  // is left out.
  EXPECT_EQ(Items(NoteSelection()), (std::vector<uint32_t>{0, 2, 3}));
  EXPECT_TRUE(Log().progress.empty());

  ClearSelection(true);
  Log().begun.clear();
  SetStereoPosition(1000);  // refused: nothing selected, nothing selects
  EXPECT_TRUE(Log().begun.empty());
  EXPECT_EQ(NoteSelection().count, 0);
  // The pan curve needs one value per frame, four here, before a position can be written into it.
  // Starting from 0 makes the untouched note 0 distinguishable from note 2.
  Record(0).pan.assign(4, 0);
  Record(2).pan.assign(4, 0);
  Select({2});
  SetStereoPosition(1000);
  EXPECT_EQ(Record(2).pan, (std::vector<int16_t>(4, 1000)));
  EXPECT_EQ(Record(0).pan, (std::vector<int16_t>(4, 0)));

  // The whole Rip in index order, every visited note counting.
  Log().progress.clear();
  ClearSelection(true);
  AdjustVibrato(false, true, false);
  // This command visits all four notes, percussion and the bare one included, hence steps of 25.
  EXPECT_EQ(Log().progress, (std::vector<int32_t>{25, 50, 75, 100}));
  EXPECT_EQ(FindNoteAdjustment(Record(0), kAdjustVibrato), 2);  // after the slide and the stereo step
  // Index 0 also shows that neither the slide nor the stereo step had stored anything on the
  // percussion note.
  EXPECT_EQ(FindNoteAdjustment(Record(1), kAdjustVibrato), 0);  // a new entry on percussion is stored
  EXPECT_EQ(Log().begun.back(), "MGS_adjustingpitch");
}

TEST_F(EffectCommandTest, QuantizeSkipsPercussionWithoutProgress)
{
  Select({1});
  QuantizeNotes(0, false, true, false);
  EXPECT_EQ(Record(1).adjustmentCount, 0);
  EXPECT_TRUE(Log().progress.empty());

  Select({0, 1, 2});
  QuantizeNotes(1, false, true, false);
  // The percussion note counts in the total of three but reports no step of its own, so 66 is
  // missing between 33 and 100.
  EXPECT_EQ(Log().progress, (std::vector<int32_t>{33, 100}));
  EXPECT_EQ(Record(0).adjustments[0].mode, 1);
  // The last argument takes the quantize back. The entry goes although it was stored with mode 1
  // and the call passes mode 0.
  QuantizeNotes(0, false, true, true);
  EXPECT_EQ(FindNoteAdjustment(Record(0), kAdjustQuantize), -1);
  EXPECT_EQ(Log().begun.back(), "MGS_quantizingnotes");
}

TEST_F(EffectCommandTest, ReverbStepsWithinItsLimitsKeepingOtherFlags)
{
  Select({0});
  // These two bits lie outside the reverb level, which therefore reads 0. They must survive each
  // change of the level.
  Record(0).flags = 0x4010;
  AdjustReverb(false, true, true);  // down at 0: unchanged
  EXPECT_EQ(Record(0).flags, 0x4010);
  // Eight steps for a level that ends at 7: the surplus step is dropped, not remembered, so a
  // single step down gives 6.
  for (int32_t i = 0; i < 8; ++i) AdjustReverb(false, true, false);
  EXPECT_EQ(NoteReverbLevel(Record(0).flags), 7);
  EXPECT_EQ(Record(0).flags & 0x4010, 0x4010);
  AdjustReverb(false, true, true);
  EXPECT_EQ(NoteReverbLevel(Record(0).flags), 6);
}

TEST_F(EffectCommandTest, RefusedFrameChangesNothingAndKeepsTheSelectionItMade)
{
  Log().refuse = true;
  AdjustVolume(1.5f);
  EXPECT_EQ(Record(0).adjustmentCount, 0);
  // The selection is made before the frame is asked, so it remains after the refusal.
  EXPECT_EQ(Items(NoteSelection()), (std::vector<uint32_t>{0, 2, 3}));
  // The end hook belongs to an accepted begin only; calling it after a refusal would close an
  // operation that was never opened.
  EXPECT_EQ(Log().ended, 0);
}

TEST_F(EffectCommandTest, NoteWithoutRecordTakesTheDirectEditAndStaysAsItWas)
{
  static int32_t dragCopies = 0;
  editing::interactionHooks().CopyNoteLayersForDrag = [](const NoteRecord&) { ++dragCopies; };
  NoteRecord& bare = Note(0, 3);
  bare.frequency = 225.0f;
  bare.pitch = 57.39f;
  bare.renderWord = 1234;
  struct Case {
    std::string name;
    void (*run)();
    // For such an effect the layers go to the drag buffer and the old pitch backup is dropped
    // before the missing record ends the edit. Stereo, reverb and formants touch neither.
    bool direct;  // a pitch or volume effect: the direct edit's start runs
  };
  const std::vector<Case> cases = {
      {"quantize", [] { QuantizeNotes(1, false, true, false); }, true},
      {"correct", [] { CorrectPitchToNote(); }, true},
      {"slide up", [] { ShiftPitchUp(); }, true},
      {"slide down", [] { ShiftPitchDown(); }, true},
      {"vibrato", [] { AdjustVibrato(false, true, false); }, true},
      {"volume", [] { AdjustVolume(1.5f); }, true},
      {"stereo", [] { AdjustStereoPosition(4096); }, false},
      {"reverb", [] { AdjustReverb(false, true, false); }, false},
      {"formants", [] { ShiftFormants(false, true, false); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Select({3});
    dragCopies = 0;
    // Each case starts with a backup in place, since only then does a null pointer afterwards
    // prove that the command discarded it.
    PitchEditBackup = BuildHarmonicRecord(RecordCurves({220.0f}));
    c.run();
    EXPECT_EQ(dragCopies, c.direct ? 1 : 0);
    EXPECT_EQ(PitchEditBackup == nullptr, c.direct) << "the previous backup goes";
    EXPECT_FALSE(bare.analysis);
    EXPECT_EQ(bare.frequency, 225.0f);
    EXPECT_EQ(bare.pitch, 57.39f);
    EXPECT_EQ(bare.renderWord, 1234u);
    EXPECT_EQ(bare.start, 3.0f);
    EXPECT_EQ(bare.end, 4.0f);
  }
  // The last three cases leave their planted backup alone, so it is released here.
  FreeNoteBackupHarmonics();
}

}  // namespace
