// Splitting, merging, cutting and extending notes: the times and the frames
// of every part stay in step, the references follow, and failures change
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "../support/allocation_hook.h"
#include "../support/note_images.h"
#include "../support/note_track_fixture.h"
#include "audio/engine_activity.h"
#include "document/document_state.h"
#include "document/note_accessors.h"
#include "document/note_groups.h"
#include "document/note_list.h"
#include "document/note_selection.h"
#include "document/note_table.h"
#include "notes/editing_hooks.h"
#include "notes/interaction_hooks.h"
#include "notes/note_rows.h"
#include "notes/note_split.h"
#include "notes/scripting_hooks.h"
#include "notes/view_hooks.h"

namespace {

// A power of two, so whole and half frames convert to seconds exactly in binary. That lets many
// tests compare times for equality instead of within a tolerance.
constexpr double kFrame = 1.0 / 64;  // the track's seconds per frame

// Takes a fractional frame so that notes can be placed off the track's frame grid, such as at
// 96.5.
double FrameTime(double frame) { return frame * kFrame; }

// The values of one frame: fundamentals, pan, and every layer's amplitude,
// phase pair and frequency.
using FrameValues = std::vector<double>;

// Turns the record's separate arrays into one row per frame, so that a cut or a split can be
// checked by comparing slices. It reads a fundamental and a reference at every frame, so it does
// not suit percussion records or records with a shortened reference.
std::vector<FrameValues> FramesOf(const HarmonicRecord& record)
{
  const int32_t frames = HarmonicFrameCount(record);
  std::vector<FrameValues> values(static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) {
    FrameValues& frame = values[static_cast<size_t>(i)];
    frame = {record.fundamental[i], record.referenceFundamental[i], static_cast<double>(record.pan[i])};
    for (int32_t h = 0; h < record.harmonicCount; ++h) {
      const HarmonicLayers& harmonic = *record.harmonics[h];
      for (int32_t l = 0; l < record.layerCounts[h]; ++l) {
        const int32_t slot = l * frames + i;
        frame.insert(frame.end(), {static_cast<double>(harmonic.amplitudes[slot]),
                                   static_cast<double>(harmonic.phases[slot]), harmonic.frequencies[slot]});
      }
    }
  }
  return values;
}

// The end is exclusive, so Slice(frames, 0, 16) and Slice(frames, 16, 32) together give 32 frames
// without overlap.
std::vector<FrameValues> Slice(const std::vector<FrameValues>& frames, int32_t first, int32_t end)
{
  return {frames.begin() + first, frames.begin() + end};
}

class NoteSplitTest : public NoteTrackTest {
 protected:
  void SetUp() override
  {
    NoteTrackTest::SetUp();
    UseAnalysedTrackZero(kFrame);
  }

  // Every hook table a test may fill is emptied, along with the load flag and the view's pointer
  // note. The lambdas and the flag are global and would otherwise change how later tests behave.
  void TearDown() override
  {
    notes::interactionHooks() = {};
    notes::scriptingHooks() = {};
    notes::viewHooks() = {};
    notes::editingHooks() = {};
    WaveLoadActive = 0;
    documentState() = DocumentState{};
    NoteTrackTest::TearDown();
  }

  // Appends a note of `frames` frames from a frame of the track, whose
  // record's values all depend on the seed (harmonics of two layers).
  static uint32_t AddRecordNote(double startFrame, int32_t frames, int32_t harmonics = 2, int32_t seed = 1)
  {
    const uint32_t index = AddNote(0, static_cast<float>(FrameTime(startFrame)),
                                   static_cast<float>(FrameTime(startFrame + frames)));
    NoteRecord& note = Note(0, index);
    // Equal unstretched times give a stretch ratio of 1, so that one frame of the record lasts one
    // frame of the track.
    note.unstretchedStart = note.start;
    note.unstretchedEnd = note.end;
    note.analysis = MakeUndoRecord(frames, harmonics, seed);
    // Moves the record's frame range to begin at 0 and keeps its length. The end has to be shifted
    // first: a range of 3 to 35 becomes 0 to 32, but with the start zeroed first the end would
    // stay at 35.
    note.analysis->endFrame -= note.analysis->firstFrame;
    note.analysis->firstFrame = 0;
    note.analysis->candidates[0].instrument = 0;  // the instrument the track lists
    note.analysisCount = 1;
    return index;
  }

  static NoteArray& Notes() { return TrackAt(0)->noteArrays[0]; }

  // An image of every note in track order, used to show that a refused operation changed nothing
  // at all.
  static std::vector<NoteFileImage> TrackImage()
  {
    std::vector<NoteFileImage> images;
    for (int32_t i = 0; i < Notes().count; ++i) images.push_back(ImageOf(Notes().notes[i]));
    return images;
  }

  // The note's current, first and unstretched pairs, in frames of the track.
  static void ExpectTimes(const NoteRecord& note, double startFrame, double endFrame)
  {
    // Edits have to move all three pairs together. A pair left behind would change the stretch
    // ratio or the times the note goes back to.
    for (const float start : {note.start, note.firstStart, note.unstretchedStart}) {
      EXPECT_FLOAT_EQ(start, static_cast<float>(FrameTime(startFrame)));
    }
    for (const float end : {note.end, note.firstEnd, note.unstretchedEnd}) {
      EXPECT_FLOAT_EQ(end, static_cast<float>(FrameTime(endFrame)));
    }
  }

  static std::vector<std::pair<float, float>> Times()
  {
    std::vector<std::pair<float, float>> times;
    for (int32_t i = 0; i < Notes().count; ++i) times.emplace_back(Notes().notes[i].start, Notes().notes[i].end);
    return times;
  }

  // Follows the order of the list's items, so it checks the order in the list as well as which
  // notes are in it.
  static std::vector<std::pair<float, float>> TimesOf(const NoteList& list)
  {
    std::vector<std::pair<float, float>> times;
    for (const uint32_t item : Items(list)) times.emplace_back(Notes().notes[item].start, Notes().notes[item].end);
    return times;
  }
};

// --- SplitNote --------------------------------------------------------------

struct SplitCase {
  std::string name;
  // The number asked for, which need not be the number made: 9 acts as 8, and 1 is refused in the
  // case without a pointer.
  int32_t parts;
  float time;               // -1: none given
  float pointerTime;        // below 0: the note is not the pointer note
  std::vector<int32_t> cuts;  // frames from the note's start; empty: refused
  int32_t frames = 32;
};

class SplitNoteTable : public NoteSplitTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitNoteTable, PartsFollowTheNoteWithItsFramesGroupAndPointer)
{
  const SplitCase& c = GetParam();
  // The notes on either side show that the new parts are inserted directly after the split note
  // and that the later note moves up behind them.
  AddNote(0, 0.0f, 0.5f);
  const uint32_t index = AddRecordNote(64, c.frames);
  AddNote(0, 2.0f, 2.5f);
  MakeGroup(0, 7, {index});
  NoteRecord& note = Note(0, index);
  // Only the lowest of these bits may pass to the later parts. The first part keeps all three,
  // which is 0x61.
  note.flags = 0x1 | 0x20 | 0x40;
  if (c.pointerTime >= 0.0f) {
    documentState().view.pointerNote = static_cast<int32_t>(index);
    // Static because the hook is a lambda without captures and so cannot reach a local variable.
    static float pointer;
    pointer = c.pointerTime;
    notes::interactionHooks().PointerTime = [] { return pointer; };
  }
  const std::vector<NoteFileImage> before = TrackImage();
  const std::vector<FrameValues> frames = FramesOf(*note.analysis);
  const uint32_t id = note.analysis->noteId;

  const bool split = SplitNote(c.parts, static_cast<int32_t>(index), false, 0, c.time);

  ASSERT_EQ(split, !c.cuts.empty());
  if (c.cuts.empty()) {
    EXPECT_EQ(TrackImage(), before);
    return;
  }
  // Adds the note's two ends to the cuts, so that part k runs from bounds[k] to bounds[k + 1]. A
  // cut at 16 in 32 frames gives 0, 16, 32 and therefore two parts.
  std::vector<int32_t> bounds = {0};
  bounds.insert(bounds.end(), c.cuts.begin(), c.cuts.end());
  bounds.push_back(c.frames);
  const uint32_t parts = static_cast<uint32_t>(bounds.size() - 1);
  // Three notes were on the track, and the split note is itself the first part, so only parts - 1
  // are added.
  ASSERT_EQ(Notes().count, static_cast<int32_t>(3 + parts - 1));
  std::vector<uint32_t> groupItems;
  for (uint32_t k = 0; k < parts; ++k) {
    SCOPED_TRACE("part " + std::to_string(k));
    const NoteRecord& part = Note(0, index + k);
    ExpectTimes(part, 64 + bounds[k], 64 + bounds[k + 1]);
    EXPECT_EQ(FramesOf(*part.analysis), Slice(frames, bounds[k], bounds[k + 1]));
    // The first part goes on as the original note and keeps its id. The others are new notes and
    // must not share it.
    EXPECT_EQ(part.analysis->noteId == id, k == 0);
    EXPECT_EQ(part.flags, k == 0 ? 0x61u : 0x1u);
    EXPECT_EQ(part.groupId, 7);
    groupItems.push_back(index + k);
  }
  // Sorted because only the membership matters here, not the order in which the group hands out
  // its notes.
  std::vector<uint32_t> members = GroupNotes(*TrackAt(0), 7);
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, groupItems);
  EXPECT_FLOAT_EQ(Note(0, index + parts).start, 2.0f);
  if (c.pointerTime >= 0.0f) {
    // The pointer stays on the first part, which keeps the index of the original note.
    EXPECT_EQ(documentState().view.pointerNote, static_cast<int32_t>(index));
  }
}

// The note starts at 1 s, so 1.25 s is track frame 80 and cut 16 of the note. The times 1.01 and
// 1.49 lie 0.64 frame from an end, which refuses a given time. A pointer that close to the end, or
// outside the note, is ignored instead and the note splits in the middle. Nine parts act as eight
// of 4 frames each.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitNoteTable,
    ::testing::Values(SplitCase{"AtTheGivenTime", 2, 1.25f, -1.0f, {16}},
                      SplitCase{"NinePartsActAsEight", 9, -1.0f, -1.0f, {4, 8, 12, 16, 20, 24, 28}},
                      SplitCase{"EqualParts", 4, -1.0f, -1.0f, {8, 16, 24}},
                      SplitCase{"OnePartWithoutPointer", 1, -1.0f, -1.0f, {}},
                      SplitCase{"AtThePointer", 2, -1.0f, 1.125f, {8}},
                      SplitCase{"PointerBeforeTheNoteSplitsInTheMiddle", 2, -1.0f, 0.5f, {16}},
                      SplitCase{"PointerJustPastTheEndSplitsInTheMiddle", 2, -1.0f, 1.505f, {16}},
                      SplitCase{"PointerWithinTheLastFrameSplitsInTheMiddle", 2, -1.0f, 1.495f, {16}},
                      SplitCase{"TimeWithinAFrameOfTheStart", 2, 1.01f, -1.0f, {}},
                      SplitCase{"TimeWithinAFrameOfTheEnd", 2, 1.49f, -1.0f, {}},
                      SplitCase{"NoteOfOneFrame", 2, -1.0f, -1.0f, {}, 1}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

TEST_F(NoteSplitTest, MergingTheSplitPartsRestoresTheNote)
{
  // A fixed seed, so a failing round can be repeated with the same numbers.
  std::mt19937 random(206);
  for (int32_t round = 0; round < 6; ++round) {
    // At least two frames, so that a cut from 1 to frames - 1 leaves each part at least one.
    const int32_t frames = std::uniform_int_distribution<int32_t>(2, 40)(random);
    const int32_t cut = std::uniform_int_distribution<int32_t>(1, frames - 1)(random);
    const int32_t harmonics = std::uniform_int_distribution<int32_t>(1, 3)(random);
    SCOPED_TRACE(std::to_string(frames) + " frames cut at " + std::to_string(cut));
    const uint32_t index = AddRecordNote(64, frames, harmonics, round + 1);
    // Starts at frame 128, past the longest note's end at 104. Its index shows afterwards that the
    // merge removed the added part and nothing else.
    const uint32_t after = AddRecordNote(128, 4, 1, 9);
    // The cached summary is filled in before the image is taken, so that a refresh of it during
    // the split or the merge does not count as a difference.
    UpdateNoteRowSummary(Note(0, index), 0);
    const NoteFileImage before = ImageOf(Note(0, index));

    ASSERT_TRUE(SplitNote(2, static_cast<int32_t>(index), false, 0, static_cast<float>(FrameTime(64 + cut))));
    ASSERT_TRUE(MergeNotePair(index, index + 1, false));

    ASSERT_EQ(Notes().count, static_cast<int32_t>(after + 1));
    NoteFileImage merged = ImageOf(Note(0, index));
    // The record's id is left out of the comparison, because a merged record need not carry the id
    // it had before the split. Everything else in the image must match.
    merged.record->noteId = before.record->noteId;
    EXPECT_EQ(merged, before);
    // Empties the row so that the next round starts again without notes.
    ASSERT_TRUE(WVSetNumNotes(0, 0, 0));
  }
}

TEST_F(NoteSplitTest, ASplitThatWouldPassTheNoteCapIsRefusedWhole)
{
  // With the added note the row is one short of the cap. Three parts need two more notes and would
  // pass it, while two parts need one and fill it exactly. The refusal has to come before the
  // first cut, or the note would be left half split.
  ASSERT_TRUE(WVSetNumNotes(0, 0, kMaxNotesPerArray - 2));
  const uint32_t index = AddRecordNote(64, 32);
  const NoteFileImage before = ImageOf(Note(0, index));

  EXPECT_FALSE(SplitNote(3, static_cast<int32_t>(index), false, 0, -1.0f));
  EXPECT_EQ(Notes().count, kMaxNotesPerArray - 1);
  EXPECT_EQ(ImageOf(Note(0, index)), before);

  EXPECT_TRUE(SplitNote(2, static_cast<int32_t>(index), false, 0, -1.0f));
  EXPECT_EQ(Notes().count, kMaxNotesPerArray);
}

// The segments are owned by the note, so a part needs a deep copy of them, including the nested
// blocks and records. With shared storage, deleting both parts would free it twice.
TEST_F(NoteSplitTest, APartOwnsItsNotationSegmentsAndBothPartsDeleteCleanly)
{
  const uint32_t index = AddRecordNote(64, 32);
  NoteRecord& note = Note(0, index);
  NotationSegment* segments = note.notationSegments.Ensure();
  note.notationSegments.count = 2;
  segments[1].barIndex = 5;
  segments[1].block = {1, 2, 3};
  segments[1].records = {NotationSegmentRecord{{7, 6, 5, 4, 3, 2, 1}}};
  note.extraNotationSegments.Ensure()[0].block = {9};
  note.extraNotationSegments.count = 1;

  ASSERT_TRUE(SplitNote(2, static_cast<int32_t>(index), false, 0, -1.0f));

  const NoteRecord& first = Note(0, index);
  const NoteRecord& second = Note(0, index + 1);
  // Equal contents alone would not prove a copy, so the pointers are compared as well.
  ASSERT_NE(second.notationSegments.segments.get(), first.notationSegments.segments.get());
  EXPECT_EQ(second.notationSegments.count, 2);
  EXPECT_EQ(second.notationSegments.segments[1].barIndex, 5u);
  EXPECT_EQ(second.notationSegments.segments[1].block, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(second.notationSegments.segments[1].records[0].values[0], 7);
  EXPECT_EQ(second.extraNotationSegments.segments[0].block, std::vector<uint8_t>{9});
  EXPECT_TRUE(DeleteNote(index + 1, 0, kNoRipKey, false));
  EXPECT_TRUE(DeleteNote(index, 0, kNoRipKey, false));
  EXPECT_EQ(Notes().count, 0);
}

// Index -1 and track -1 make the command work on the selection, which must be exactly one note.
// Both refusals have to come before the hooks are called, since each hook may have run only once
// by the end.
TEST_F(NoteSplitTest, TheCommandSplitsTheOneSelectedNote)
{
  const uint32_t index = AddRecordNote(64, 32);
  AddRecordNote(128, 8);
  static int32_t fits = 0;
  static int32_t renders = 0;
  // The counters are static so that the lambdas can reach them, and they keep their values if the
  // test is repeated in the same process.
  fits = renders = 0;
  notes::interactionHooks().HasTimeSelection = [] { return true; };
  notes::editingHooks().FitSelectionTimeRange = [](bool) { ++fits; };
  notes::viewHooks().RenderSelectedNoteImages = [](bool) { ++renders; };

  SelectNote(index, false, nullptr, nullptr);
  SelectNote(index + 1, false, nullptr, nullptr);
  EXPECT_FALSE(SplitNote(2, -1, true, -1, -1.0f)) << "two notes selected";
  DeselectNote(index + 1, false);
  WaveLoadActive = 1;
  EXPECT_FALSE(SplitNote(2, -1, true, -1, -1.0f)) << "a file is being read";
  WaveLoadActive = 0;
  // Neither refused call may have added a part.
  ASSERT_EQ(Notes().count, 2);

  ASSERT_TRUE(SplitNote(2, -1, true, -1, -1.0f));
  // Without a time or a pointer note the split falls in the middle: 1.0 to 1.5 is cut at 1.25.
  EXPECT_EQ(Times(), (std::vector<std::pair<float, float>>{{1.0f, 1.25f}, {1.25f, 1.5f}, {2.0f, 2.125f}}));
  // Only the first part stays selected. The new part is not added to the selection.
  EXPECT_EQ(Items(NoteSelection()), std::vector<uint32_t>{index});
  EXPECT_EQ(fits, 1);
  EXPECT_EQ(renders, 1);
}

// --- CutNote and ExtendNote ---------------------------------------------------

struct ResizeCase {
  std::string name;
  bool extend;
  bool atEdge;     // cut: from the end; extend: at the start
  double offset;   // frames
  double amount;   // frames
  // Can differ from the amount, which is rounded to whole frames and limited by the note's length
  // or by 0 s.
  int32_t result;  // frames removed or added
  double start;    // expected times, frames of the track
  double end;
  int32_t from;    // cut: first removed frame; extend: first new frame
};

class ResizeTable : public NoteSplitTest, public ::testing::WithParamInterface<ResizeCase> {};

// The times have to move by the whole frames really cut or added, not by the seconds asked for.
// Otherwise the frames would no longer fill the note and its stretch ratio would drift.
TEST_P(ResizeTable, TimesAndFramesMoveTogether)
{
  const ResizeCase& c = GetParam();
  const uint32_t index = AddRecordNote(64, 32);
  NoteRecord& note = Note(0, index);
  const std::vector<FrameValues> frames = FramesOf(*note.analysis);

  const int32_t result = c.extend ? ExtendNote(note, c.atEdge, 0, FrameTime(c.offset), FrameTime(c.amount), 0.0f)
                                  : CutNote(note, c.atEdge, 0, FrameTime(c.offset), FrameTime(c.amount));

  ASSERT_EQ(result, c.result);
  ExpectTimes(note, c.start, c.end);
  const std::vector<FrameValues> after = FramesOf(*note.analysis);
  if (!c.extend) {
    // The expected record is the old one without the frames from c.from up to c.from + c.result,
    // joined with nothing in between.
    std::vector<FrameValues> expected = Slice(frames, 0, c.from);
    const std::vector<FrameValues> rest = Slice(frames, c.from + c.result, 32);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(after, expected);
    return;
  }
  ASSERT_EQ(static_cast<int32_t>(after.size()), 32 + c.result);
  // An extension may not touch the old frames. Those before the new ones keep their index and
  // those after them move up by the number added.
  EXPECT_EQ(Slice(after, 0, c.from), Slice(frames, 0, c.from));
  EXPECT_EQ(Slice(after, c.from + c.result, 32 + c.result), Slice(frames, c.from, 32));
  // New frames: silent, the pitch of the frame before (middle C at the
  // start), partial frequencies from it and phases that continue.
  const HarmonicRecord& record = *note.analysis;
  for (int32_t i = c.from; i < c.from + c.result; ++i) {
    // With no frame before it to copy a pitch from, an extension at frame 0 uses middle C.
    const float pitch = c.from == 0 ? 261.62558f : record.fundamental[c.from - 1];
    EXPECT_FLOAT_EQ(record.fundamental[i], pitch);
    for (int32_t h = 0; h < record.harmonicCount; ++h) {
      for (int32_t l = 0; l < record.layerCounts[h]; ++l) {
        const int32_t slot = l * HarmonicFrameCount(record) + i;
        EXPECT_EQ(record.harmonics[h]->amplitudes[slot], 0);
        EXPECT_FLOAT_EQ(record.harmonics[h]->frequencies[slot],
                        PartialFrequency(1, static_cast<float>(h + 1), record.inharmonicity, pitch));
        double a = 0.0;
        double b = 0.0;
        UnpackPhasePair(record.harmonics[h]->phases[slot], a, b);
        double previousA = 0.0;
        double previousB = 0.0;
        if (i > 0) UnpackPhasePair(record.harmonics[h]->phases[slot - 1], previousA, previousB);
        // The phase moves on by the angle the previous frame's frequency covers in one frame. At
        // 261.63 Hz that is 261.63 / 64 = 4.088 turns. The first frame of the note has no
        // predecessor and starts at phase 0.
        const double step = i == 0 ? 0.0 : 2 * std::numbers::pi * record.harmonics[h]->frequencies[slot - 1] * kFrame;
        // The remainder drops whole turns, so only the 0.088 turn left over in that example
        // matters. The tolerance covers the rounding of two phases packed into one word.
        EXPECT_NEAR(std::remainder(a - previousA - step, 2 * std::numbers::pi), 0.0, 2e-4);
        EXPECT_NEAR(std::remainder(b - previousB - step, 2 * std::numbers::pi), 0.0, 2e-4);
      }
    }
  }
}

// Amounts round to the nearest frame: 2.5 becomes 3 and 0.4 becomes 0. A cut is limited to the 32
// frames there are and may leave none. An extension at offset 36 also fills the 4-frame gap behind
// the note, so it adds 4 + 3 = 7. An extension at the start stops after 64 frames, where the note
// reaches 0 s. Negative offsets count as 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResizeTable,
    ::testing::Values(ResizeCase{"CutTheEnd", false, true, 0, 16, 16, 64, 80, 16},
                      ResizeCase{"CutTheStart", false, false, 0, 8, 8, 72, 96, 0},
                      ResizeCase{"CutInsideFromAnOffset", false, false, 16, 8, 8, 64, 88, 16},
                      ResizeCase{"CutPastTheEnd", false, true, 0, 40, 32, 64, 64, 0},
                      ResizeCase{"CutPastTheStart", false, false, 0, 40, 32, 96, 96, 0},
                      ResizeCase{"NegativeOffsetCutsTheStart", false, false, -6, 4, 4, 68, 96, 0},
                      ResizeCase{"OffsetBeyondTheFramesCutsNothing", false, false, 32, 4, 0, 64, 96, 0},
                      ResizeCase{"LessThanHalfAFrameCutsNothing", false, true, 0, 0.4, 0, 64, 96, 0},
                      ResizeCase{"ExtendTheEndByTwoAndAHalfFrames", true, false, 32, 2.5, 3, 64, 99, 32},
                      ResizeCase{"ExtendInside", true, false, 10, 2, 2, 64, 98, 10},
                      ResizeCase{"ExtendBeyondTheEndAddsTheGap", true, false, 36, 3, 7, 64, 103, 32},
                      ResizeCase{"ExtendTheStart", true, true, 0, 2, 2, 62, 96, 0},
                      ResizeCase{"ExtendTheStartStopsAtZeroSeconds", true, true, 0, 110.4, 64, 0, 96, 0},
                      ResizeCase{"NegativeOffsetExtendsAtFrameZero", true, false, -5, 2, 2, 64, 98, 0}),
    [](const ::testing::TestParamInfo<ResizeCase>& info) { return info.param.name; });

TEST_F(NoteSplitTest, AStretchedNoteMovesItsUnstretchedTimesByTheRatio)
{
  const uint32_t index = AddRecordNote(64, 32);
  NoteRecord& note = Note(0, index);
  // Only the current and first ends move. The unstretched pair stays at 1.0 to 1.5 s, so the ratio
  // is 1 / 0.5 = 2 and each record frame lasts 1/32 s.
  note.end = note.firstEnd = 2.0f;  // 32 frames over 1 s: stretched by 2

  // 0.25 s of the stretched note is 8 of its frames. The current times lose the full 0.25 s, but
  // the unstretched end moves by half of that, 0.125 s, so the ratio stays 2.
  EXPECT_EQ(CutNote(note, true, 0, 0.0, 0.25), 8);
  EXPECT_FLOAT_EQ(note.end, 1.75f);
  EXPECT_FLOAT_EQ(note.firstEnd, 1.75f);
  EXPECT_FLOAT_EQ(note.unstretchedEnd, 1.5f - 0.125f);
  EXPECT_EQ(HarmonicFrameCount(*note.analysis), 24);
}

// A resize needs new memory and may fail there. It must then report failure with the times and the
// record both as they were, so the times cannot be moved before the reshaping has succeeded.
TEST_F(NoteSplitTest, AFailedResizeLeavesTheNoteAsItWas)
{
  const uint32_t index = AddRecordNote(64, 32);
  NoteRecord& note = Note(0, index);
  const NoteFileImage before = ImageOf(note);
  const size_t layers = 4;  // two harmonics of two layers

  // The phase block of each new shape: only the reshaping asks for it.
  for (const bool fromEnd : {true, false}) {
    // The block has one 32-bit phase pair per layer and frame. After 8 of 32 frames are cut that
    // is 4 * 4 * 24 = 384 bytes, a size that picks out the one allocation meant to fail.
    FailNextAllocationOf(sizeof(uint32_t) * layers * 24);
    EXPECT_EQ(CutNote(note, fromEnd, 0, 0.0, FrameTime(8)), kNoteResizeFailed);
    EXPECT_EQ(ImageOf(note), before);
  }

  // The extension adds 3 frames to 32, so the new shape has 35.
  FailNextAllocationOf(sizeof(uint32_t) * layers * 35);
  EXPECT_EQ(ExtendNote(note, false, 0, FrameTime(32), FrameTime(3), 0.0f), kNoteResizeFailed);
  EXPECT_EQ(ImageOf(note), before);
  // Clears the request, so that no later allocation is made to fail.
  FailNextAllocationOf(0);
}

// Every array of a record and each harmonic's multiple.
using RecordArrays = std::tuple<std::vector<float>, std::vector<float>, std::vector<int16_t>, std::vector<uint16_t>,
                                std::vector<uint32_t>, std::vector<float>, std::vector<uint8_t>>;

// Compares the arrays whole and not frame by frame, so it also works for records whose arrays have
// different lengths, as the percussion and short-reference cases below do.
RecordArrays ArraysOf(const HarmonicRecord& record)
{
  std::vector<uint8_t> multiples;
  for (int32_t h = 0; h < record.harmonicCount; ++h) multiples.push_back(record.harmonics[h]->multiple);
  return {record.fundamental, record.referenceFundamental, record.pan, record.amplitudeBlock, record.phaseBlock,
          record.frequencyBlock, multiples};
}

struct UnusualCutCase {
  std::string name;
  bool percussion;  // one fundamental and one frequency per layer
  bool fromEnd;
  size_t referenceFrames;  // entries of the reference fundamental (zeros past them in a copy)
};

class UnusualRecordCut : public NoteSplitTest, public ::testing::WithParamInterface<UnusualCutCase> {};

// A cut at either end reads the kept frames in place instead of cutting a
// whole copy; it must leave what the whole copy leaves.
TEST_P(UnusualRecordCut, LeavesWhatCuttingAWholeCopyLeaves)
{
  const UnusualCutCase& c = GetParam();
  const uint32_t index = AddRecordNote(64, 32);
  HarmonicRecord& record = *Note(0, index).analysis;
  if (c.percussion) {
    // The flag comes before the reshaping so that the record is laid out as percussion. The arrays
    // are filled only afterwards, because the reshaping sets their sizes.
    record.flags |= kHarmonicPercussion;
    uint8_t layers[kMaxHarmonics] = {};
    std::fill_n(layers, 2, uint8_t{3});
    ASSERT_TRUE(ResizeNote(record, -1, 255, layers, 0.0));
    // Running numbers make every slot differ, so a value taken from the wrong layer or frame shows
    // up.
    std::iota(record.amplitudeBlock.begin(), record.amplitudeBlock.end(), uint16_t{1});
    std::iota(record.phaseBlock.begin(), record.phaseBlock.end(), 1000u);
    std::iota(record.frequencyBlock.begin(), record.frequencyBlock.end(), 100.0f);
    // An unusual multiple, to show that the cut keeps it instead of numbering the harmonics
    // afresh.
    record.harmonics[1]->multiple = 5;
  }
  // A reference shorter than the 32 frames tests the bounds of reading in place: the frames past
  // its end must come out as they do from the copy.
  record.referenceFundamental.resize(c.referenceFrames);
  std::unique_ptr<HarmonicRecord> expected = DuplicateNote(&record, false, false);
  // For a cut at the start the first 8 frames are taken out and the rest move down before the
  // record shrinks to 24. For a cut at the end the shrinking alone drops the last 8.
  if (!c.fromEnd) CutNoteFrames(*expected, expected->firstFrame, 8);
  ASSERT_TRUE(ResizeNote(*expected, 24, 255, nullptr, 0.0));
  // The multiples are set again from the source, so the comparison expects them unchanged whatever
  // the copy and its reshaping did to them.
  for (int32_t h = 0; h < record.harmonicCount; ++h) expected->harmonics[h]->multiple = record.harmonics[h]->multiple;

  ASSERT_EQ(CutNote(Note(0, index), c.fromEnd, 0, 0.0, FrameTime(8)), 8);

  EXPECT_EQ(HarmonicFrameCount(*Note(0, index).analysis), 24);
  EXPECT_EQ(ArraysOf(*Note(0, index).analysis), ArraysOf(*expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusualRecordCut,
                         ::testing::Values(UnusualCutCase{"PercussionStart", true, false, 1},
                                           UnusualCutCase{"PercussionEnd", true, true, 1},
                                           UnusualCutCase{"ShortReferenceStart", false, false, 12},
                                           UnusualCutCase{"NoReferenceEnd", false, true, 0}),
                         [](const ::testing::TestParamInfo<UnusualCutCase>& info) { return info.param.name; });

// After each change the hook gets the key, the note, the frame and a signed count, negative for
// removed frames. The frame is where the change really began: the extension asked for 34 but
// reports 32, the old end, because it filled the gap as well.
TEST_F(NoteSplitTest, TheFrameFormsTellTheSliceObjectsWhatMoved)
{
  static std::vector<std::vector<int64_t>> calls;
  calls.clear();
  notes::scriptingHooks().ShiftSliceObjects = [](uint32_t key, uint32_t note, int32_t frame, int32_t count) {
    calls.push_back({key, note, frame, count});
  };
  const uint32_t index = AddRecordNote(64, 32);
  NoteRecord& note = Note(0, index);

  EXPECT_EQ(ExtendNoteByFrames(note, 34, 1, false, 0, 77, index), 3);  // two silent frames fill the gap
  EXPECT_EQ(TrimNoteByFrames(note, 0, 4, true, 0, 77, index), 4);
  // Without a key there are no slice objects to tell, so this trim changes the note but adds no
  // call.
  EXPECT_EQ(TrimNoteByFrames(note, 5, 2, false, 0, kNoRipKey, index), 2);
  // Frame 40 lies past the 29 frames left, so nothing is cut and the hook stays silent even with a
  // key.
  EXPECT_EQ(TrimNoteByFrames(note, 40, 2, false, 0, 77, index), 0);

  EXPECT_EQ(calls, (std::vector<std::vector<int64_t>>{{77, index, 32, 3}, {77, index, 31, -4}}));
  // 32 frames, plus 3, minus 4, minus 2, gives 29. The note keeps its start because the middle
  // trim closes its gap from the right.
  ExpectTimes(note, 64, 64 + 29);
  EXPECT_EQ(HarmonicFrameCount(*note.analysis), 29);
}

// Neither form of the extension at the start moves a note before 0 s: a
// note at 0 s takes no frames there, the frame form no more than the frames
// before the note.
TEST_F(NoteSplitTest, ExtensionsAtTheStartNeverBeginBeforeZeroSeconds)
{
  NoteRecord& first = Note(0, AddRecordNote(0, 16));
  EXPECT_EQ(ExtendNote(first, true, 0, 0.0, FrameTime(8), 0.0f), 0);
  ExpectTimes(first, 0, 16);
  EXPECT_EQ(HarmonicFrameCount(*first.analysis), 16);

  const uint32_t index = AddRecordNote(5, 16, 2, 2);
  NoteRecord& second = Note(0, index);
  // Nine frames are asked for, but the note begins at frame 5, so 5 are added and 16 + 5 = 21
  // remain in total.
  EXPECT_EQ(ExtendNoteByFrames(second, 0, 9, true, 0, kNoRipKey, index), 5);
  ExpectTimes(second, 0, 21);
  EXPECT_EQ(HarmonicFrameCount(*second.analysis), 21);
}

// --- Cropping note lists ------------------------------------------------------

struct CropCase {
  std::string name;
  // When set, the parts outside the range stay on the track as notes of their own, but leave the
  // selection.
  bool keepOutside;
  std::vector<std::pair<float, float>> track;     // the notes afterwards
  std::vector<std::pair<float, float>> selection;
};

class CropSelectionTable : public NoteSplitTest, public ::testing::WithParamInterface<CropCase> {};

// The range 1.004 .. 2.004 s lies off the track's frames; each note sees it
// widened to its own frame grid.
TEST_P(CropSelectionTable, CutsAtEachNotesOwnFrames)
{
  const CropCase& c = GetParam();
  // This note has no record and is not selected, so it must come through unchanged although the
  // range cuts across it.
  AddNote(0, 0.9f, 1.1f);                                 // crosses the start, not selected
  const uint32_t a = AddRecordNote(48, 32);               // 0.75 .. 1.25: crosses the start
  const uint32_t b = AddRecordNote(80, 32);               // 1.25 .. 1.75: inside
  const uint32_t offGrid = AddRecordNote(96.5, 40);       // 1.5078 .. 2.1328: crosses the end
  const uint32_t withinAFrame = AddRecordNote(112, 17);    // ends 0.74 frame past the end
  const uint32_t after = AddRecordNote(160, 8);           // 2.5 .. 2.625: outside
  // A copy of the frames, taken now because the crop cuts the record and shifts the note's index.
  const std::vector<FrameValues> offGridFrames = FramesOf(*Note(0, offGrid).analysis);
  for (const uint32_t note : {a, b, offGrid, withinAFrame, after}) SelectNote(note, false, nullptr, nullptr);
  // In track frames the range is 64.256 to 128.256. Notes on the grid are cut at 64. The note
  // starting at 96.5 has its own frame borders at the halves, so its cut lands on 128.5. The note
  // ending at 129 is not cut, since its last frame is partly inside.
  NoteSelection().start = 1.004f;
  NoteSelection().end = 2.004f;

  ASSERT_TRUE(CropNoteListToRange(nullptr, true, true, c.keepOutside));

  EXPECT_EQ(Times(), c.track);
  EXPECT_EQ(TimesOf(NoteSelection()), c.selection);
  for (int32_t i = 0; i < Notes().count; ++i) {
    const NoteRecord& note = Notes().notes[i];
    if (note.analysis) {
      // The seconds per frame stay the same only if the times and the frames were cut by the same
      // amount.
      EXPECT_FLOAT_EQ(NoteSecondsPerFrame(note, 0), static_cast<float>(kFrame)) << i;
    }
  }
  // Keeping the outside leaves the outer part of the first cropped note on the track, which moves
  // each later note up by one.
  const uint32_t innerOfOffGrid = c.keepOutside ? 4 : 3;
  EXPECT_EQ(FramesOf(*Note(0, innerOfOffGrid).analysis), Slice(offGridFrames, 0, 32));
}

// These are defined ahead of the instantiation below because objects in one source file are
// initialised in order and the cases use both values.
const float kOffGridStart = static_cast<float>(FrameTime(96.5));
const float kWithinAFrameEnd = static_cast<float>(FrameTime(129));

INSTANTIATE_TEST_SUITE_P(
    Cases, CropSelectionTable,
    ::testing::Values(
        CropCase{"DeletingOutside",
                 false,
                 {{0.9f, 1.1f}, {1.0f, 1.25f}, {1.25f, 1.75f}, {kOffGridStart, kOffGridStart + 0.5f},
                  {1.75f, kWithinAFrameEnd}},
                 {{1.0f, 1.25f}, {1.25f, 1.75f}, {kOffGridStart, kOffGridStart + 0.5f}, {1.75f, kWithinAFrameEnd}}},
        CropCase{"KeepingOutside",
                 true,
                 {{0.9f, 1.1f}, {0.75f, 1.0f}, {1.0f, 1.25f}, {1.25f, 1.75f}, {kOffGridStart, kOffGridStart + 0.5f},
                  {kOffGridStart + 0.5f, kOffGridStart + 0.625f}, {1.75f, kWithinAFrameEnd}, {2.5f, 2.625f}},
                 {{1.0f, 1.25f}, {1.25f, 1.75f}, {kOffGridStart, kOffGridStart + 0.5f}, {1.75f, kWithinAFrameEnd}}}),
    [](const ::testing::TestParamInfo<CropCase>& info) { return info.param.name; });

// The outer part from 0.75 to 1.0 s keeps the index a, and the inner part becomes a + 1. The
// pointer note has to move there, or it would point to a note that has just left the selection.
TEST_F(NoteSplitTest, CroppingMovesThePointerNoteToTheInnerPart)
{
  const uint32_t a = AddRecordNote(48, 32);  // 0.75 .. 1.25
  SelectNote(a, false, nullptr, nullptr);
  NoteSelection().start = 1.0f;
  NoteSelection().end = 1.25f;
  documentState().view.pointerNote = static_cast<int32_t>(a);

  ASSERT_TRUE(CropNoteListToRange(nullptr, true, true, true));

  EXPECT_EQ(documentState().view.pointerNote, static_cast<int32_t>(a + 1));
  EXPECT_EQ(Items(NoteSelection()), std::vector<uint32_t>{a + 1});
}

TEST_F(NoteSplitTest, WhileAScriptHoldsTheDocumentTheSavedSelectionReceivesTheInnerParts)
{
  // With this hook answering true, the saved selection stands in for the live one, as the check of
  // TrackSelectionList below confirms.
  notes::scriptingHooks().ScriptHoldsDocument = [] { return true; };
  const uint32_t a = AddRecordNote(48, 32);  // 0.75 .. 1.25: crosses 1.0
  const uint32_t b = AddRecordNote(96, 32);  // 1.5 .. 2.0: crosses 1.75
  NoteList& list = *AppendNewNoteList(0, 0, 0);
  NoteList& saved = *FindNoteList(static_cast<int32_t>(TrackSelectionListKey(0, true)));
  ASSERT_EQ(TrackSelectionList(0), &saved);
  // All three lists begin with the same two notes, so the differences at the end come from the
  // crop alone.
  for (NoteList* holder : {&list, &saved, &NoteSelection()}) {
    NoteListAddNote(*holder, 0, a, true, nullptr);
    NoteListAddNote(*holder, 0, b, true, nullptr);
  }
  list.start = 1.0f;
  list.end = 1.75f;

  ASSERT_TRUE(CropNoteListToRange(&list, true, true, true));

  // a became 0 (outside) and 1; b became 2 and 3 (outside).
  EXPECT_EQ(Items(list), (std::vector<uint32_t>{1, 2}));
  // The cropped list keeps only the inner parts, while the saved selection gains the new parts and
  // ends with all four. The live selection gains none. Its entries only follow their notes: a
  // stays at 0, and b moves from 1 to 2 because the split of a put a note before it.
  EXPECT_EQ(Items(saved), (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(Items(NoteSelection()), (std::vector<uint32_t>{0, 2}));
}

// A list that held a split note must hold both of its parts afterwards, and lists that did not
// hold it must not receive them. Entries for later notes also have to follow the shift in index.
TEST_F(NoteSplitTest, SplittingAtATimeFeedsTheListsThatHeldTheNotes)
{
  const uint32_t a = AddRecordNote(48, 32);  // 0.75 .. 1.25: spans 1.0
  // 1.0 s lies only half a frame after this note's start, too close to cut a part off.
  AddRecordNote(63.5, 32);                   // starts within a frame of 1.0: stays
  const uint32_t c = AddRecordNote(32, 40);  // 0.5 .. 1.125: spans 1.0
  NoteList& list = *AppendNewNoteList(0, 0, 0);
  NoteListAddNote(list, 0, a, true, nullptr);
  SelectNote(c, false, nullptr, nullptr);

  ASSERT_TRUE(SplitNotesAtTime(0, &list, 1.0f));

  EXPECT_EQ(Times(), (std::vector<std::pair<float, float>>{{0.75f, 1.0f},
                                                           {1.0f, 1.25f},
                                                           {static_cast<float>(FrameTime(63.5)),
                                                            static_cast<float>(FrameTime(95.5))},
                                                           {0.5f, 1.0f},
                                                           {1.0f, 1.125f}}));
  EXPECT_EQ(Items(list), (std::vector<uint32_t>{0, 1}));
  // The selected note was at index 2. The split of the first note moved it to 3, and its own split
  // added 4.
  EXPECT_EQ(Items(NoteSelection()), (std::vector<uint32_t>{3, 4}));
}

// --- Frames of one note ---------------------------------------------------------

TEST_F(NoteSplitTest, ClearingFramesSilencesOnlyTheMaskedHarmonics)
{
  const uint32_t index = AddRecordNote(64, 8);
  NoteRecord& note = Note(0, index);
  const RecordImage before = ImageOf(*note.analysis);
  // One entry per harmonic: the first is cleared, the second is left alone.
  const uint8_t mask[] = {1, 0};

  ClearNoteFrames(note, 2, 3, mask, 0);
  // A count of 0 clears nothing, even though the null mask would include every harmonic.
  ClearNoteFrames(note, 6, 0, nullptr, 0);

  const HarmonicRecord& record = *note.analysis;
  for (int32_t l = 0; l < 2; ++l) {
    for (int32_t i = 0; i < 8; ++i) {
      const size_t slot = static_cast<size_t>(l * 8 + i);
      const bool cleared = i >= 2 && i < 5;
      EXPECT_EQ(record.harmonics[0]->amplitudes[slot], cleared ? 0 : before.amplitudes[slot]) << l << " " << i;
      // The image holds the amplitudes of the whole record in one run. The second harmonic follows
      // the first one's 2 layers of 8 frames, so its values start at 16.
      EXPECT_EQ(record.harmonics[1]->amplitudes[slot], before.amplitudes[16 + slot]) << l << " " << i;
    }
  }
  // Any nonzero entry counts as set, so a 2 covers its harmonic just as a 1 does. A null mask
  // covers all harmonics, but a note without a record has none to cover and answers false.
  const uint8_t all[] = {1, 2};
  EXPECT_TRUE(MaskCoversAllHarmonics(note, nullptr, 0));
  EXPECT_TRUE(MaskCoversAllHarmonics(note, all, 0));
  EXPECT_FALSE(MaskCoversAllHarmonics(note, mask, 0));
  EXPECT_FALSE(MaskCoversAllHarmonics(Note(0, AddNote(0, 3.0f, 3.5f)), nullptr, 0));
}

TEST_F(NoteSplitTest, SilentEndsAndTheListRangeTrimTheNote)
{
  const uint32_t index = AddRecordNote(64, 16);
  NoteRecord& note = Note(0, index);
  const std::vector<FrameValues> frames = FramesOf(*note.analysis);
  // Silences frames 0 and 1 and frames 13 to 15, which leaves 2 to 12 sounding. The trim should
  // therefore keep 11 frames, from track frame 66 to 77.
  ClearNoteFrames(note, 0, 2, nullptr, 0);
  ClearNoteFrames(note, 13, 3, nullptr, 0);

  TrimSilentNoteEnds(note, 0);

  ExpectTimes(note, 66, 77);
  EXPECT_EQ(FramesOf(*note.analysis), Slice(frames, 2, 13));

  NoteList& list = *AppendNewNoteList(0, 0, 0);
  NoteListAddNote(list, 0, index, true, nullptr);
  // The note now starts at frame 66, so cropping to 69 drops 3 more frames, and the kept slice
  // begins at 2 + 3 = 5 of the original. The end at 75.2 rounds to 75, which drops the last 2
  // frames.
  list.start = static_cast<float>(FrameTime(69));
  list.end = static_cast<float>(FrameTime(75.2));
  EXPECT_TRUE(CropNoteToList(note, list, 0));
  ExpectTimes(note, 69, 75);
  EXPECT_EQ(FramesOf(*note.analysis), Slice(frames, 5, 11));
  // The note already fits the range to the nearest frame, so a second crop has nothing to cut and
  // answers false.
  EXPECT_FALSE(CropNoteToList(note, list, 0));
}

}  // namespace
