// Joining the selected notes: the refusals with their messages, the mix of
// overlapping frames, the silent bridge over gaps, the layer limit, stretched
// and zero-length first notes, a split undone by a join, and undo.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "../document/undo_fixture.h"
#include "../support/note_images.h"
#include "../support/note_track_fixture.h"
#include "audio/engine_activity.h"
#include "document/document_state.h"
#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/note_selection.h"
#include "document/note_table.h"
#include "document/view_hooks.h"
#include "editing/note_join.h"
#include "engine/kernels.h"
#include "notes/interaction_hooks.h"
#include "notes/note_rows.h"
#include "notes/note_split.h"
#include "notes/view_hooks.h"

namespace {

constexpr double kJoinFrame = 1.0 / 64;  // the track's seconds per frame

float FrameTime(double frame) { return static_cast<float>(frame * kJoinFrame); }

constexpr const char16_t* kStretchMessage =
    u"To join notes, they either need to be all unstretched, or all stretched by the same amount.";
constexpr const char16_t* kKindMessage = u"To join notes, they either need to be all percussion or all harmonic.";
constexpr const char16_t* kRangeMessage =
    u"To join percussion notes, they all need to be of the same frequency range.";

// What a uniform test record holds at every frame.
struct Uniform {
  float pitch = 200.0f;
  int16_t pan = 0;
  uint16_t amplitude = 1000;
  int32_t harmonics = 1;
  int32_t layers = 1;
  bool percussion = false;
};

// The values of layer `layer` of harmonic `h` at a frame of a record.
struct Cell {
  uint16_t amplitude;
  // Two phases share this word, one in each 16-bit half; UnpackPhasePair turns them into angles.
  uint32_t phases;
  float frequency;
};

// Values lie layer after layer, each layer holding all its frames: layer 1, frame 31 of a 32-frame
// record is slot 1 * 32 + 31 = 63. A percussion record has one frequency per layer instead, so its
// frequency index is the layer alone. The harmonic, layer and frame must exist in the record.
Cell CellAt(const HarmonicRecord& record, int32_t h, int32_t layer, int32_t frame)
{
  const int32_t frames = HarmonicFrameCount(record);
  const int32_t slot = layer * frames + frame;
  const int32_t frequencySlot = IsPercussionRecord(record) ? layer : slot;
  const HarmonicLayers& layers = *record.harmonics[h];
  return {layers.amplitudes[slot], layers.phases[slot], layers.frequencies[frequencySlot]};
}

// Uses the same slots as CellAt. In a percussion record each write replaces the layer's single
// frequency, whatever the frame, so the last one written counts for all frames.
void SetCell(HarmonicRecord& record, int32_t h, int32_t layer, int32_t frame, const Cell& cell)
{
  const int32_t slot = layer * HarmonicFrameCount(record) + frame;
  HarmonicLayers& layers = *record.harmonics[h];
  layers.amplitudes[slot] = cell.amplitude;
  layers.phases[slot] = cell.phases;
  layers.frequencies[IsPercussionRecord(record) ? layer : slot] = cell.frequency;
}

class NoteJoinTest : public NoteTrackTest {
 protected:
  void SetUp() override
  {
    NoteTrackTest::SetUp();
    UseAnalysedTrackZero(kJoinFrame);
    renders() = 0;
    notes::viewHooks().RenderSelectedNoteImages = [](bool) { ++renders(); };
  }

  void TearDown() override
  {
    // Hooks, load flag and document state are global. They are reset before the base class tears
    // down, so that a lambda installed by one test is not called in the next.
    notes::interactionHooks() = {};
    notes::viewHooks() = {};
    WaveLoadActive = 0;
    documentState() = DocumentState{};
    NoteTrackTest::TearDown();
  }

  static int& renders()
  {
    static int count = 0;
    return count;
  }

  static NoteArray& Notes() { return TrackAt(0)->noteArrays[0]; }
  static HarmonicRecord& Record(uint32_t index) { return *Note(0, index).analysis; }

  // Appends a note from a track frame whose record has `frames` frames and
  // lasts `length` frames of the track (stretched when they differ).
  static uint32_t AddNoteWithRecord(double startFrame, double length, std::unique_ptr<HarmonicRecord> record)
  {
    const uint32_t index = AddNote(0, FrameTime(startFrame), FrameTime(startFrame + length));
    NoteRecord& note = Note(0, index);
    // What makes a note stretched here is its time length against its record: 8 recorded frames
    // over 16 frames of the track give a ratio of 2. The unstretched times simply start out equal
    // to the others.
    note.unstretchedStart = note.start;
    note.unstretchedEnd = note.end;
    note.analysis = std::move(record);
    note.analysisCount = 1;
    return index;
  }

  // A record whose values all depend on the seed (harmonics of two layers).
  static uint32_t AddSeededNote(double startFrame, int32_t frames, int32_t harmonics, int32_t seed)
  {
    std::unique_ptr<HarmonicRecord> record = MakeUndoRecord(frames, harmonics, seed);
    // The end moves first, while firstFrame still holds the offset: a record from 5 to 37 becomes
    // 0 to 32. With the two lines swapped the end would stay at 37.
    record->endFrame -= record->firstFrame;
    record->firstFrame = 0;
    record->candidates[0].instrument = 0;  // the instrument the track lists
    return AddNoteWithRecord(startFrame, frames, std::move(record));
  }

  // A record with the same values at every frame: layer frequencies are the
  // harmonic's multiple of the pitch, phases 0.
  static uint32_t AddUniformNote(double startFrame, int32_t frames, double length, const Uniform& values)
  {
    auto record = std::make_unique<HarmonicRecord>();
    record->flags = values.percussion ? kHarmonicPercussion : 0;
    uint8_t layers[kMaxHarmonics] = {};
    std::fill_n(layers, values.harmonics, static_cast<uint8_t>(values.layers));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
    // function that returns an index.
    EXPECT_TRUE(AllocateNoteArrays(*record, frames, values.harmonics, layers));
    record->harmonicCount = static_cast<uint8_t>(values.harmonics);
    record->endFrame = frames;
    record->noteId = TakeNoteId();
    std::fill(record->fundamental.begin(), record->fundamental.end(), values.pitch);
    std::fill(record->referenceFundamental.begin(), record->referenceFundamental.end(), values.pitch);
    std::fill(record->pan.begin(), record->pan.end(), values.pan);
    for (int32_t h = 0; h < values.harmonics; ++h) {
      // Percussion harmonics carry multiple 0, the others count from 1. The frequencies below use
      // h + 1 for both kinds, so the pitch is also what sets two percussion notes apart in
      // frequency range.
      record->harmonics[h]->multiple = values.percussion ? 0 : static_cast<uint8_t>(h + 1);
      for (int32_t l = 0; l < values.layers; ++l) {
        for (int32_t f = 0; f < frames; ++f) {
          SetCell(*record, h, l, f, {values.amplitude, 0, values.pitch * static_cast<float>(h + 1)});
        }
      }
    }
    return AddNoteWithRecord(startFrame, length, std::move(record));
  }

  static void Select(const std::vector<uint32_t>& notes)
  {
    for (const uint32_t note : notes) SelectNote(note, false, nullptr, nullptr);
  }
};

// --- Refusals ----------------------------------------------------------------

struct NoteShape {
  double stretch = 1.0;
  bool percussion = false;
  float pitch = 200.0f;
};

struct RefusalCase {
  const char* name;
  std::vector<NoteShape> notes;
  const char16_t* message;  // null: the notes join
};

class JoinRefusalTable : public NoteJoinTest, public ::testing::WithParamInterface<RefusalCase> {};

// Notes stand 16 frames apart with 8-frame records, so there is no overlap and only kind, range
// and stretch decide. CanJoinNotes(false) must give its verdict without a message; JoinNotes must
// then act on the same verdict.
TEST_P(JoinRefusalTable, RefusesWithTheFirstFailingPairsMessage)
{
  const RefusalCase& c = GetParam();
  std::vector<uint32_t> notes;
  for (size_t i = 0; i < c.notes.size(); ++i) {
    const NoteShape& shape = c.notes[i];
    Uniform values;
    values.pitch = shape.pitch;
    values.percussion = shape.percussion;
    notes.push_back(AddUniformNote(16.0 * static_cast<double>(i), 8, 8 * shape.stretch, values));
  }
  Select(notes);
  // A case without a message is not yet a join: a single selected note is turned down in silence.
  const bool joinable = c.message == nullptr && notes.size() > 1;

  EXPECT_EQ(CanJoinNotes(false), joinable);
  EXPECT_TRUE(Messages().empty()) << "no message unless asked";
  JoinNotes();

  if (joinable) {
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Notes().count, 1);
    EXPECT_EQ(NoteSelection().count, 1);
    // The end comes from the last note's own stretch: for ratios 1.0 and 1.0005 it is 16 + 8 *
    // 1.0005 = 24.004 frames, where the first note's ratio would give 24.
    EXPECT_FLOAT_EQ(Note(0, 0).end, Note(0, 0).start + FrameTime(16.0 * static_cast<double>(notes.size() - 1) +
                                                                    8 * c.notes.back().stretch));
  } else {
    EXPECT_EQ(Notes().count, static_cast<int32_t>(notes.size()));
    EXPECT_EQ(NoteSelection().count, static_cast<int32_t>(notes.size()));
    if (c.message != nullptr) {
      EXPECT_EQ(Messages(), std::vector<std::u16string>{c.message});
    } else {
      EXPECT_TRUE(Messages().empty());
    }
  }
}

// The two stretch cases bracket the tolerance, which must let a difference of 0.0005 pass and stop
// 0.002. In PercussionAfterTwoHarmonic the first pair fits and only the second fails, so a check
// of the first pair alone would miss it.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinRefusalTable,
    ::testing::Values(RefusalCase{"StretchedWithinTolerance", {{1.0}, {1.0005}}, nullptr},
                      RefusalCase{"StretchedApart", {{1.0}, {1.002}}, kStretchMessage},
                      RefusalCase{"PercussionAfterTwoHarmonic", {{}, {}, {1.0, true}}, kKindMessage},
                      RefusalCase{"PercussionOfOneRange", {{1.0, true}, {1.0, true}}, nullptr},
                      RefusalCase{"PercussionOfTwoRanges", {{1.0, true, 100.0f}, {1.0, true, 200.0f}}, kRangeMessage},
                      RefusalCase{"OneNote", {{}}, nullptr}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// The two notes would otherwise join, so each obstacle is tried by itself: the load flag first,
// then, with the flag cleared, a track of 0 frames.
TEST_F(NoteJoinTest, NothingHappensWhileReadingOrWithoutAnalysisFrames)
{
  Select({AddUniformNote(0, 8, 8, {}), AddUniformNote(16, 8, 8, {})});
  WaveLoadActive = 1;
  JoinNotes();
  EXPECT_EQ(Notes().count, 2);
  WaveLoadActive = 0;
  TrackAt(0)->frameCount = 0;
  JoinNotes();
  EXPECT_EQ(Notes().count, 2);
  EXPECT_EQ(renders(), 0);
}

// --- The joined note ------------------------------------------------------------

TEST_F(NoteJoinTest, KeepsTheLowestNoteWhichEndsAtTheLatestEnd)
{
  // In track frames the selected notes span 0 to 32, 8 to 48 and 16 to 24. The latest end, 48,
  // belongs to the middle one; taking the last note's end would give 24.
  const uint32_t first = AddUniformNote(0, 32, 32, {});
  AddUniformNote(4, 8, 8, {});  // not selected
  const uint32_t longest = AddUniformNote(8, 40, 40, {});
  const uint32_t inside = AddUniformNote(16, 8, 8, {});  // starts later, ends earlier
  Select({first, longest, inside});
  bool fitted = false;
  static bool* fittedFlag = &fitted;
  notes::interactionHooks().HasTimeSelection = [] {
    *fittedFlag = true;
    return true;
  };
  DocumentSavedFlag = true;
  const uint32_t firstId = Record(first).noteId;

  JoinNotes();

  ASSERT_EQ(Notes().count, 2);
  EXPECT_EQ(Record(0).noteId, firstId);
  EXPECT_EQ(Items(NoteSelection()), std::vector<uint32_t>{0});
  EXPECT_FLOAT_EQ(Note(0, 0).end, FrameTime(48));
  EXPECT_FLOAT_EQ(Note(0, 0).unstretchedEnd, FrameTime(48));
  EXPECT_EQ(HarmonicFrameCount(Record(0)), 48);
  EXPECT_FLOAT_EQ(Note(0, 1).start, FrameTime(4)) << "the unselected note stays";
  EXPECT_TRUE(fitted);
  EXPECT_FLOAT_EQ(NoteSelection().end, FrameTime(48));
  EXPECT_EQ(renders(), 1);
  EXPECT_FALSE(DocumentSavedFlag);
}

// Without a record in the first note there is nothing to merge frames into, so the second note's
// record is not taken over. Only the end moves, from frame 8 to 16 + 8 = 24.
TEST_F(NoteJoinTest, AFirstNoteWithoutRecordIsOnlyLengthened)
{
  const uint32_t first = AddNote(0, FrameTime(0), FrameTime(8));
  const uint32_t second = AddUniformNote(16, 8, 8, {});
  Select({first, second});

  JoinNotes();

  ASSERT_EQ(Notes().count, 1);
  EXPECT_EQ(Note(0, 0).analysis, nullptr);
  EXPECT_FLOAT_EQ(Note(0, 0).end, FrameTime(24));
  EXPECT_FLOAT_EQ(Note(0, 0).firstEnd, FrameTime(24));
}

TEST_F(NoteJoinTest, GapIsBridgedAtThePreviousPitchWithPhasesAdvancing)
{
  // 0.5 s notes 0.1 s apart: the second starts at frame 38.
  const uint32_t a = AddSeededNote(0, 32, 2, 1);
  // Frame 38.4 is placed at whole frame 38, which leaves 32 to 37 as the gap and gives 38 + 32 =
  // 70 frames, while the note's end keeps the fraction at 70.4.
  const uint32_t b = AddSeededNote(38.4, 32, 2, 2);
  std::unique_ptr<HarmonicRecord> firstBefore = DuplicateNote(&Record(a), false, false);
  std::unique_ptr<HarmonicRecord> secondBefore = DuplicateNote(&Record(b), false, false);
  Select({a, b});

  JoinNotes();

  ASSERT_EQ(Notes().count, 1);
  const HarmonicRecord& joined = Record(0);
  ASSERT_EQ(HarmonicFrameCount(joined), 70);
  EXPECT_FLOAT_EQ(Note(0, 0).end, FrameTime(70.4));
  for (int32_t k = 32; k < 38; ++k) {
    SCOPED_TRACE("gap frame " + std::to_string(k));
    EXPECT_EQ(joined.fundamental[k], firstBefore->fundamental[31]);
    EXPECT_EQ(joined.referenceFundamental[k], firstBefore->referenceFundamental[31]);
    EXPECT_EQ(joined.pan[k], firstBefore->pan[31]);
    for (int32_t h = 0; h < 2; ++h) {
      for (int32_t l = 0; l < 2; ++l) {
        const Cell last = CellAt(*firstBefore, h, l, 31);
        const Cell cell = CellAt(joined, h, l, k);
        // Silent, yet with a frequency, so that the phases can go on running through the gap.
        EXPECT_EQ(cell.amplitude, 0);
        EXPECT_EQ(cell.frequency, last.frequency);
        double a0 = 0.0;
        double b0 = 0.0;
        double ak = 0.0;
        double bk = 0.0;
        UnpackPhasePair(last.phases, a0, b0);
        UnpackPhasePair(cell.phases, ak, bk);
        // The phase turns by 2 * pi * frequency / 64 for each frame after 31. At 200 Hz that is
        // 3.125 turns a frame, of which an eighth of a turn remains after wrapping.
        const double advance = 2.0 * std::numbers::pi * last.frequency * kJoinFrame * (k - 31);
        double difference = 0.0;
        // Angles are compared after wrapping, so whole turns do not count; the tolerance leaves
        // room for the rounding of packed phases.
        PhaseDifference(WrapAngle(a0 + advance), ak, difference);
        EXPECT_NEAR(difference, 0.0, 1e-3);
        PhaseDifference(WrapAngle(b0 + advance), bk, difference);
        EXPECT_NEAR(difference, 0.0, 1e-3);
      }
    }
  }
  // Outside the gap the values are carried over as they were: the second note's frame g sits at 38
  // + g, and the first note keeps frames 0 to 31.
  for (int32_t g = 0; g < 32; ++g) {
    EXPECT_EQ(joined.fundamental[38 + g], secondBefore->fundamental[g]);
    EXPECT_EQ(joined.pan[38 + g], secondBefore->pan[g]);
    EXPECT_EQ(CellAt(joined, 1, 1, 38 + g).amplitude, CellAt(*secondBefore, 1, 1, g).amplitude);
    EXPECT_EQ(CellAt(joined, 0, 0, g).phases, CellAt(*firstBefore, 0, 0, g).phases);
  }
}

TEST_F(NoteJoinTest, OverlappingFramesMergeWeightedBySilenceAndLevel)
{
  // The second note starts at frame 1, so its frame g meets frame g + 1 of the first: frames 1 and
  // 3 sound in both notes, and frame 2 is made silent in both.
  Uniform loud{200.0f, 1000, 50000};
  const uint32_t a = AddUniformNote(0, 4, 4, loud);
  Uniform other{300.0f, -1000, 40000};
  const uint32_t b = AddUniformNote(1, 3, 3, other);
  // Frame 2 of the first note and the same frame of the second are silent.
  SetCell(Record(a), 0, 0, 2, {0, 0, 200.0f});
  SetCell(Record(b), 0, 0, 1, {0, 0, 200.0f});
  // Both layers run at 200 Hz in phase, so they merge where both sound.
  for (const int32_t g : {0, 2}) SetCell(Record(b), 0, 0, g, {40000, 0, 200.0f});
  // SetCell changed only the layers, so the second note's fundamental is still 300 Hz and must
  // show up in the weighted pitch.
  Select({a, b});

  JoinNotes();

  const HarmonicRecord& joined = Record(0);
  ASSERT_EQ(HarmonicFrameCount(joined), 4);
  EXPECT_EQ(joined.layerCounts[0], 1);
  for (const int32_t t : {1, 3}) {
    // The sum 50000 + 40000 = 90000 exceeds a 16-bit amplitude and stops at 65535.
    EXPECT_EQ(CellAt(joined, 0, 0, t).amplitude, 65535) << "saturated at frame " << t;
    EXPECT_FLOAT_EQ(CellAt(joined, 0, 0, t).frequency, 200.0f);
    // The weights are the levels before that cap: 22000000 / 90000 = 244.44 Hz. The pan follows
    // the same weights, (1000 * 50000 - 1000 * 40000) / 90000 = 111.1, kept as 111.
    EXPECT_NEAR(joined.fundamental[t], (200.0 * 50000 + 300.0 * 40000) / 90000, 1e-3);
    EXPECT_EQ(joined.pan[t], 111);
  }
  // With no level in either note there is nothing to weigh by, so pitch, reference and pan all
  // stay with the first note.
  EXPECT_EQ(joined.fundamental[2], 200.0f) << "both silent: the first note's pitch";
  EXPECT_EQ(joined.referenceFundamental[2], 200.0f);
  EXPECT_EQ(joined.pan[2], 1000);
  EXPECT_EQ(joined.fundamental[0], 200.0f);
}

struct LayerLimitCase {
  const char* name;
  int32_t layers;
  bool added;
};

class JoinLayerLimitTable : public NoteJoinTest, public ::testing::WithParamInterface<LayerLimitCase> {};

// The second note meets the first at frames 2 and 3 with one layer at 300 Hz that fits none of the
// layers at 100 Hz. It can only be kept in a new layer, which is possible with 253 layers in place
// and no longer with 254.
TEST_P(JoinLayerLimitTable, ASourceLayerWithoutPlaceIsAddedBelowTheLimitElseDropped)
{
  const LayerLimitCase& c = GetParam();
  Uniform full{100.0f, 0, 1000, 1, c.layers};
  const uint32_t a = AddUniformNote(0, 4, 4, full);
  // Out of phase at another frequency: it continues none of the layers.
  Uniform other{300.0f, 0, 1000};
  const uint32_t b = AddUniformNote(2, 2, 2, other);
  SetCell(Record(b), 0, 0, 0, {1000, 31416 + (31416u << 16), 300.0f});
  SetCell(Record(b), 0, 0, 1, {1000, 0, 300.0f});
  Select({a, b});

  JoinNotes();

  const HarmonicRecord& joined = Record(0);
  ASSERT_EQ(HarmonicFrameCount(joined), 4);
  EXPECT_EQ(joined.layerCounts[0], c.added ? c.layers + 1 : c.layers);
  EXPECT_EQ(joined.harmonics[0]->multiple, 1);
  for (int32_t l = 0; l < c.layers; ++l) {
    EXPECT_EQ(CellAt(joined, 0, l, 2).amplitude, 1000) << "layer " << l;
    EXPECT_EQ(CellAt(joined, 0, l, 2).frequency, 100.0f) << "layer " << l;
  }
  if (c.added) {
    const Cell added = CellAt(joined, 0, c.layers, 2);
    EXPECT_EQ(added.amplitude, 1000);
    EXPECT_EQ(added.frequency, 300.0f);
    EXPECT_EQ(added.phases, 31416 + (31416u << 16));
    EXPECT_EQ(CellAt(joined, 0, c.layers, 3).amplitude, 1000) << "the next frame takes the silent new layer";
    EXPECT_EQ(CellAt(joined, 0, c.layers, 1).amplitude, 0);
  }
  // The second note's level weighs in.
  const double level = 1000.0 * c.layers;
  // A dropped layer still counts here: for 254 layers the pitch is (100 * 254000 + 300 * 1000) /
  // 255000 = 100.78 Hz.
  EXPECT_NEAR(joined.fundamental[2], (100.0 * level + 300.0 * 1000) / (level + 1000), 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Cases, JoinLayerLimitTable,
                         ::testing::Values(LayerLimitCase{"FullHarmonicDrops", 254, false},
                                           LayerLimitCase{"OneLayerLeftAdds", 253, true}),
                         [](const ::testing::TestParamInfo<LayerLimitCase>& info) { return info.param.name; });

// --- Stretch ratios ----------------------------------------------------------------

struct StretchCase {
  const char* name;
  double ratio;
  double secondStart;  // track frame
  int32_t frames;      // the joined record's frames
  int32_t place;       // where the second note's frames go
};

class JoinStretchTable : public NoteJoinTest, public ::testing::WithParamInterface<StretchCase> {};

// Dividing track frames by the ratio gives record frames. Doubled: the second note goes to 20 / 2
// = 10, and 4 more frames make 14. Compressed: it starts at 2 / 0.3 = 6.67, placed at 7, and ends
// at 3.2 / 0.3 = 10.67, where the record stops at 10 frames, so its fourth frame finds no room.
TEST_P(JoinStretchTable, TheEndFollowsTheFramesTheRecordHas)
{
  const StretchCase& c = GetParam();
  const uint32_t a = AddSeededNote(0, 4, 1, 1);
  const uint32_t b = AddSeededNote(c.secondStart, 4, 1, 2);
  for (const uint32_t i : {a, b}) {
    NoteRecord& note = Note(0, i);
    // The end times change together while the record keeps its 4 frames; that mismatch is the
    // stretch.
    note.end = note.unstretchedEnd = note.firstEnd = static_cast<float>(note.start + 4 * c.ratio * kJoinFrame);
    ASSERT_NEAR(NoteStretchRatio(note, 0), c.ratio, 1e-5);
  }
  std::unique_ptr<HarmonicRecord> second = DuplicateNote(&Record(b), false, false);
  // The second note is gone after the join, so its end is read beforehand.
  const float end = Note(0, b).end;
  Select({a, b});

  JoinNotes();

  ASSERT_EQ(Notes().count, 1);
  const HarmonicRecord& joined = Record(0);
  EXPECT_EQ(joined.firstFrame, 0);
  ASSERT_EQ(joined.endFrame, c.frames);
  EXPECT_EQ(joined.fundamental.size(), static_cast<size_t>(c.frames));
  EXPECT_EQ(joined.pan.size(), static_cast<size_t>(c.frames));
  // Stops at the record's last frame or the second note's fourth, whichever comes first: in the
  // compressed case only frames 7, 8 and 9 are compared.
  for (int32_t t = c.place; t < c.frames && t - c.place < 4; ++t) {
    EXPECT_EQ(joined.fundamental[t], second->fundamental[t - c.place]) << "frame " << t;
  }
  EXPECT_FLOAT_EQ(Note(0, 0).end, end);
  // Dividing the end alone is enough because the joined note starts at time 0: doubled, 28 track
  // frames become 14.
  EXPECT_NEAR(Note(0, 0).unstretchedEnd, end / c.ratio, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cases, JoinStretchTable,
                         ::testing::Values(StretchCase{"Doubled", 2.0, 20, 14, 10},
                                           // The end frame computed apart from the count would be 11.
                                           StretchCase{"Compressed", 0.3, 2, 10, 7}),
                         [](const ::testing::TestParamInfo<StretchCase>& info) { return info.param.name; });

// Both notes hold 4 recorded frames but last no time, so their length over their frames gives a
// ratio of 0. The result must still have finite times and end where the second note does, at 12.8.
TEST_F(NoteJoinTest, ZeroLengthNotesJoinWithoutDividingByZero)
{
  const uint32_t a = AddUniformNote(6.4, 4, 0, {});
  const uint32_t b = AddUniformNote(12.8, 4, 0, {});
  Select({a, b});

  JoinNotes();

  ASSERT_EQ(Notes().count, 1);
  EXPECT_FLOAT_EQ(Note(0, 0).end, FrameTime(12.8));
  EXPECT_GE(HarmonicFrameCount(Record(0)), 4) << "the first note keeps its frames";
  EXPECT_TRUE(std::isfinite(Note(0, 0).unstretchedEnd));
}

// --- Split and join ------------------------------------------------------------------

TEST_F(NoteJoinTest, JoiningTheSplitPartsRestoresTheNote)
{
  std::mt19937 random(306);
  for (int32_t round = 0; round < 6; ++round) {
    // Equal parts of whole frames.
    const int32_t parts = std::uniform_int_distribution<int32_t>(2, 4)(random);
    const int32_t frames = parts * std::uniform_int_distribution<int32_t>(1, 10)(random);
    const int32_t harmonics = std::uniform_int_distribution<int32_t>(1, 3)(random);
    SCOPED_TRACE(std::to_string(frames) + " frames in " + std::to_string(parts) + " parts");
    const uint32_t index = AddSeededNote(64, frames, harmonics, round + 1);
    UpdateNoteRowSummary(Note(0, index), 0);
    const NoteFileImage before = ImageOf(Note(0, index));

    ASSERT_TRUE(SplitNote(parts, static_cast<int32_t>(index), false, 0, -1.0f));
    ASSERT_EQ(Notes().count, parts);
    for (int32_t i = 0; i < parts; ++i) SelectNote(static_cast<uint32_t>(i), false, nullptr, nullptr);
    JoinNotes();

    ASSERT_EQ(Notes().count, 1);
    NoteFileImage joined = ImageOf(Note(0, 0));
    // The id is the one difference allowed, so it is evened out before the images are compared as
    // a whole.
    joined.record->noteId = before.record->noteId;
    EXPECT_EQ(joined, before);
    // The selection holds note indices, so it is emptied before the notes are removed. The next
    // round relies on an empty track, since it selects its parts as indices 0 to parts - 1.
    ClearSelection(true);
    ASSERT_TRUE(WVSetNumNotes(0, 0, 0));
  }
}

// --- Undo -----------------------------------------------------------------------------

class NoteJoinUndoTest : public UndoTest {};

TEST_F(NoteJoinUndoTest, UndoBringsBackEveryNoteWithItsId)
{
  // Notes 0 and 4 are stretched alike; the undo step covers 0 to 4.
  const std::vector<NoteFileImage> original = TrackImage(track_);
  NoteList& selection = NoteSelection();
  selection.items = {0, 4};
  selection.count = 2;

  JoinNotes();
  // Two of five notes became one. The next check shows that note 0 really changed, so the final
  // comparison cannot pass on a join that did nothing.
  ASSERT_EQ(Notes(track_).count, 4);
  ASSERT_NE(TrackImage(track_)[0], original[0]);

  Undo(false);
  // The images carry the record's noteId, so equality covers the ids as well.
  EXPECT_EQ(TrackImage(track_), original);
}

}  // namespace
