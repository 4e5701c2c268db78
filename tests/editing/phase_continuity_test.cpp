// Re-phasing after edits: one layer from a source and a preceding record,
// the inharmonicity fit of a whole record, and the search for the note that
// a note continues, with the chain of notes after it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/editing_hooks.h"
#include "document/editing_hooks.h"
#include "document/note_list.h"
#include "editing/install_editing_hooks.h"
#include "editing/phase_continuity.h"
#include "notes/editing_hooks.h"
#include "tone_notes.h"

namespace {

using PhaseContinuityTest = ToneNoteTest;

// 28 frames whose pitch steps by 1 Hz each frame from 220 to 247 Hz.
std::vector<float> SteppingPitch()
{
  std::vector<float> pitch;
  for (int32_t i = 0; i < 28; ++i) pitch.push_back(220.0f + static_cast<float>(i));
  return pitch;
}

TEST_F(PhaseContinuityTest, LayerFollowsASourceAtAnotherPitchAndFrameRateAtItsOwnPace)
{
  std::unique_ptr<HarmonicRecord> record = BuildHarmonicRecord(RecordCurves(SteppingPitch()));
  std::unique_ptr<HarmonicRecord> source = BuildHarmonicRecord(RecordCurves(Steady(28, 150.0f)));
  const float sourceSeconds = 2.5f * kFrameSeconds;
  AdvancePhases(*source, sourceSeconds, 1.0, 4.0);

  RecomputeLayerPhases(*record, 0, 0, 0, 28, source.get(), kFrameSeconds, sourceSeconds, 0.0f, 0, 0, 0, nullptr, -1);

  const Phases start = PhasesAt(*record, 0, 0, 0);
  EXPECT_NEAR(start.a, 1.0, 1e-4);
  EXPECT_NEAR(start.b, 4.0, 1e-4);
  for (int32_t frame = 1; frame < 28; ++frame) {
    const double step = kTwoPi * (219.0 + frame) * kFrameSeconds;
    const Phases before = PhasesAt(*record, 0, frame - 1, 0);
    const Phases now = PhasesAt(*record, 0, frame, 0);
    EXPECT_LT(AngleDistance(now.a, before.a + step), 2.5e-4) << "frame " << frame;
    EXPECT_LT(AngleDistance(now.b, before.b + step), 2.5e-4) << "frame " << frame;
  }
}

TEST_F(PhaseContinuityTest, LayerWithoutSourceIsShiftedToContinueThePrecedingRecord)
{
  std::unique_ptr<HarmonicRecord> preceding = BuildHarmonicRecord(RecordCurves(Steady(10, 230.0f)));
  AdvancePhases(*preceding, kFrameSeconds, 0.3, 2.0);
  std::unique_ptr<HarmonicRecord> record = BuildHarmonicRecord(RecordCurves(SteppingPitch()));
  AdvancePhases(*record, kFrameSeconds, 5.0, 1.0);
  const Phases ownFirst = PhasesAt(*record, 0, 0, 0);
  const Phases ownLast = PhasesAt(*record, 0, 27, 0);

  RecomputeLayerPhases(*record, 0, 0, 0, 28, nullptr, kFrameSeconds, 0.0f, kFrameSeconds, 0, 0, 0, preceding.get(),
                       -1);

  const Phases end = PhasesAt(*preceding, 0, 9, 0);
  const double step = kTwoPi * 230.0 * kFrameSeconds;
  const Phases first = PhasesAt(*record, 0, 0, 0);
  EXPECT_LT(AngleDistance(first.a, end.a + step), 1e-4);
  EXPECT_LT(AngleDistance(first.b, end.b + step), 1e-4);
  // One constant shift: the record's own advance from frame to frame stays.
  const Phases last = PhasesAt(*record, 0, 27, 0);
  EXPECT_LT(AngleDistance(last.a - first.a, ownLast.a - ownFirst.a), 2.5e-4);
  EXPECT_LT(AngleDistance(last.b - first.b, ownLast.b - ownFirst.b), 2.5e-4);
}

TEST_F(PhaseContinuityTest, SourceOfAnotherShapeCoversOnlyWhatItHas)
{
  // The record has two layers and 12 frames; the source one layer and 5.
  std::unique_ptr<HarmonicRecord> record = BuildHarmonicRecord(RecordCurves(Steady(12, 300.0f)).Layers(2));
  AdvancePhases(*record, kFrameSeconds, 2.0, 3.0);
  std::unique_ptr<HarmonicRecord> source = BuildHarmonicRecord(RecordCurves(Steady(5, 200.0f)));
  AdvancePhases(*source, kFrameSeconds, 0.0, 0.0);
  const std::vector<uint32_t> before = AllPhases(*record);

  RecomputeNotePhases(*record, false, source.get(), nullptr, -1, kFrameSeconds, kFrameSeconds, 0.0f);

  const std::vector<uint32_t> after = AllPhases(*record);
  // Layer 0 of harmonic 0 (values 0..11): the frames the source covers
  // follow it, the later ones keep their phases.
  EXPECT_NE(after[0], before[0]);
  EXPECT_NE(after[4], before[4]);
  for (size_t frame = 5; frame < 12; ++frame) EXPECT_EQ(after[frame], before[frame]) << "frame " << frame;
  // Layer 1 (values 12..23), which the source lacks, is kept whole.
  for (size_t frame = 12; frame < 24; ++frame) EXPECT_EQ(after[frame], before[frame]) << "layer 1 frame " << frame;
}

TEST_F(PhaseContinuityTest, RecordsThatAreNotRephasedKeepTheirPhases)
{
  struct Case {
    std::string name;
    bool percussion;
    int32_t firstFrame;
    int32_t track;
  };
  const std::vector<Case> cases = {
      {"percussion record", true, 0, -1},
      {"source given to a record not starting at 0", false, 3, -1},
      {"missing track", false, 0, 7},
  };
  std::unique_ptr<HarmonicRecord> source = BuildHarmonicRecord(RecordCurves(Steady(6, 200.0f)));
  AdvancePhases(*source, kFrameSeconds, 1.0, 1.0);
  for (const Case& c : cases) {
    RecordCurves curves(Steady(6, 300.0f));
    curves.FirstFrame(c.firstFrame);
    if (c.percussion) curves.Percussion();
    std::unique_ptr<HarmonicRecord> record = BuildHarmonicRecord(curves);
    AdvancePhases(*record, kFrameSeconds, 2.0, 3.0);
    const std::vector<uint32_t> before = AllPhases(*record);
    RecomputeNotePhases(*record, false, source.get(), nullptr, c.track, kFrameSeconds, kFrameSeconds, 0.0f);
    EXPECT_EQ(AllPhases(*record), before) << c.name;
  }
}

// Eight harmonics of fundamental 300 Hz stretched by the partial rule with
// c = 1e-4, at levels that vary from frame to frame.
std::unique_ptr<HarmonicRecord> InharmonicRecord()
{
  const float fundamental = 300.0f;
  const float c = 1e-4f;
  std::unique_ptr<HarmonicRecord> record =
      BuildHarmonicRecord(RecordCurves(Steady(16, fundamental)).Harmonics(8).Levels(
          {900, 1200, 1500, 1800, 2000, 2100, 2200, 2200, 2100, 2000, 1800, 1600, 1400, 1200, 1000, 800}));
  for (int32_t h = 0; h < 8; ++h) {
    const float n = static_cast<float>(h + 1);
    for (int32_t frame = 0; frame < 16; ++frame) {
      record->harmonics[h]->frequencies[frame] = fundamental * n * ((n * n - 1.0f) * c + 1.0f);
    }
  }
  return record;
}

TEST_F(PhaseContinuityTest, InharmonicityIsFittedToTheMeanHarmonicFrequencies)
{
  std::unique_ptr<HarmonicRecord> record = InharmonicRecord();
  RecomputeNotePhases(*record, true, nullptr, nullptr, -1, kFrameSeconds, 0.0f, 0.0f);
  EXPECT_NEAR(record->inharmonicity, 1e-4f, 1e-6f);

  // Harmonic 3 keeps its frequencies but falls silent in every frame: it no
  // longer counts, and nothing becomes NaN.
  std::unique_ptr<HarmonicRecord> silent = InharmonicRecord();
  std::fill(silent->harmonics[2]->amplitudes, silent->harmonics[2]->amplitudes + 16, uint16_t{0});
  RecomputeNotePhases(*silent, true, nullptr, nullptr, -1, kFrameSeconds, 0.0f, 0.0f);
  EXPECT_NEAR(silent->inharmonicity, 1e-4f, 1e-6f);
  for (const uint32_t pair : AllPhases(*silent)) {
    EXPECT_LE(pair & 0xffff, 62832u);
    EXPECT_LE(pair >> 16, 62832u);
  }

  // A record without sound has no inharmonicity to fit.
  std::unique_ptr<HarmonicRecord> quiet = InharmonicRecord();
  for (int32_t h = 0; h < 8; ++h) std::fill(quiet->harmonics[h]->amplitudes, quiet->harmonics[h]->amplitudes + 16, 0);
  quiet->inharmonicity = 0.5f;
  RecomputeNotePhases(*quiet, true, nullptr, nullptr, -1, kFrameSeconds, 0.0f, 0.0f);
  EXPECT_EQ(quiet->inharmonicity, 0.0f);
}

TEST_F(PhaseContinuityTest, WorkingCopiesAreRephasedThroughTheDocumentHook)
{
  InstallEditingHooks();
  std::unique_ptr<HarmonicRecord> source = InharmonicRecord();
  AdvancePhases(*source, kFrameSeconds, 0.25, 1.5);
  std::unique_ptr<HarmonicRecord> copy = InharmonicRecord();

  document::editingHooks().RecomputeNotePhases(copy.get(), source.get(), kFrameSeconds);

  // The inharmonicity is fitted again, and at the same frequencies the copy
  // takes the source's phases.
  EXPECT_NEAR(copy->inharmonicity, 1e-4f, 1e-6f);
  EXPECT_EQ(AllPhases(*copy), AllPhases(*source));
  audio::editingHooks() = {};
  notes::editingHooks() = {};
}

// A note of the table: its start, frame count, pitch and kind.
struct ToneShape {
  float start;
  int32_t frames;
  float pitch;
  bool percussion = false;
  bool selected = false;
};

struct RephaseCase {
  std::string name;
  std::vector<ToneShape> notes;
  uint32_t note;  // the note re-phased
  bool follow;
  bool searchAll;
  std::vector<int32_t> continues;  // per note, the note it now continues; -1 its phases unchanged
};

TEST_F(PhaseContinuityTest, NotesContinueThePitchLineThatEndsWhereTheyStart)
{
  const std::vector<RephaseCase> cases = {
      {"abutting notes at one pitch", {{0.0f, 10, 220.0f}, {0.1f, 10, 220.0f}}, 1, false, false, {-1, 0}},
      {"within a millisecond", {{0.0f, 10, 220.0f}, {0.1005f, 10, 220.0f}}, 1, false, false, {-1, 0}},
      {"a millisecond apart", {{0.0f, 10, 220.0f}, {0.101f, 10, 220.0f}}, 1, false, false, {-1, -1}},
      {"percussion predecessor", {{0.0f, 10, 220.0f, true}, {0.1f, 10, 220.0f}}, 1, false, false, {-1, -1}},
      {"percussion note", {{0.0f, 10, 220.0f}, {0.1f, 10, 220.0f, true}}, 1, false, false, {-1, -1}},
      {"equal gaps: the later index wins",
       {{0.0f, 10, 223.0f}, {0.05f, 5, 217.0f}, {0.1f, 10, 220.0f}},
       2,
       false,
       false,
       {-1, -1, 1}},
      {"the smallest gap wins", {{0.0f, 10, 222.0f}, {0.05f, 5, 225.0f}, {0.1f, 10, 220.0f}}, 2, false, false,
       {-1, -1, 0}},
      {"a note outside the list never replaces one in it",
       {{0.0f, 10, 220.0f}, {0.05f, 5, 223.0f, false, true}, {0.1f, 10, 220.0f}},
       2,
       false,
       false,
       {-1, -1, 1}},
      {"a pitch jump beyond the bound", {{0.0f, 10, 220.0f}, {0.1f, 10, 230.0f}}, 1, false, false, {-1, -1}},
      {"within the bound", {{0.0f, 10, 220.0f}, {0.1f, 10, 228.0f}}, 1, false, false, {-1, 0}},
      {"search all finds a later index", {{0.1f, 10, 220.0f}, {0.0f, 10, 220.0f}}, 0, false, true, {1, -1}},
      {"a chain of three from one call",
       {{0.0f, 10, 220.0f}, {0.1f, 10, 220.0f}, {0.2f, 10, 220.0f}},
       0,
       true,
       false,
       {-1, 0, 1}},
      {"a selected note stops the chain",
       {{0.0f, 10, 220.0f}, {0.1f, 10, 220.0f, false, true}, {0.2f, 10, 220.0f}},
       0,
       true,
       false,
       {-1, -1, -1}},
      {"a pitch jump stops the chain",
       {{0.0f, 10, 220.0f}, {0.1f, 10, 221.0f}, {0.2f, 10, 260.0f}},
       0,
       true,
       false,
       {-1, 0, -1}},
  };
  for (const RephaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    WVFreeTrackNotes(*TrackAt(0), 0);
    CopyNoteListInto(NoteSelection(), nullptr, false);
    std::vector<std::vector<uint32_t>> before;
    for (size_t i = 0; i < c.notes.size(); ++i) {
      const ToneShape& tone = c.notes[i];
      const uint32_t note = AddTone(tone.start, Steady(static_cast<size_t>(tone.frames), tone.pitch),
                                    0.7 * static_cast<double>(i + 1), tone.percussion);
      if (tone.selected) {
        ASSERT_TRUE(NoteListAddNote(NoteSelection(), 0, note, 0, nullptr));
      }
      before.push_back(AllPhases(Record(note)));
    }
    RephaseFromPreviousNote(c.note, false, nullptr, nullptr, c.follow, 0, c.searchAll, nullptr, -1);
    for (size_t i = 0; i < c.notes.size(); ++i) {
      const uint32_t note = static_cast<uint32_t>(i);
      if (c.continues[i] < 0) {
        EXPECT_EQ(AllPhases(Record(note)), before[i]) << "note " << i;
      } else {
        EXPECT_TRUE(ContinuesFrom(note, static_cast<uint32_t>(c.continues[i]))) << "note " << i;
      }
    }
  }
}

TEST_F(PhaseContinuityTest, ChainOfZeroLengthNotesAtOneTimeEnds)
{
  // With search all every note is a candidate: a note whose start is its
  // end finds itself, and two such notes find each other.
  const uint32_t first = AddTone(0.5f, Steady(4, 220.0f), 1.0);
  const uint32_t second = AddTone(0.5f, Steady(4, 220.0f), 2.0);
  Note(0, first).end = Note(0, second).end = 0.5f;
  const uint32_t other = AddTone(2.0f, Steady(4, 220.0f), 3.0);
  std::unique_ptr<NoteList> list = NewNoteList(0, 0, 0);
  ASSERT_TRUE(NoteListAddNote(*list, 0, other, 0, nullptr));

  RephaseFromPreviousNote(first, false, nullptr, nullptr, true, 0, true, list.get(), -1);

  // Zero-length notes have frames of no duration: no advance between them.
  EXPECT_TRUE(ContinuesFrom(second, first, 0.0f));
}

}  // namespace
