/*
 * Checks how chains of partials held in a frame table become notes, and how those notes are
 * continued, extended, joined and limited. Most tests hold a run of track frames, write slots or
 * chains into it by held index, run the build and read back the track's notes. The table, the
 * track and the loudest levels are shared state, so the order of the hold, put and build calls
 * matters. Continuation across blocks and section borders is checked against expected frame
 * numbers, and in-place extension against a merge of copies. Further tests cover the live
 * checkpoint, block numbering, the note limit and note ids built beside a second thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "document/document_state.h"
#include "document/harmonic_record.h"
#include "document/note_harmonics.h"
#include "document/shell_hooks.h"
#include "document/track_timing.h"
#include "engine/analysis_passes.h"
#include "engine/worker_pool.h"
#include "note_building_fixture.h"
#include "platform/text16.h"

namespace notebuildtest {
namespace {

// The list is a function-local static, so it outlives a single test; whoever counts messages has
// to clear it first.
std::vector<std::u16string>& PostedMessages()
{
  static std::vector<std::u16string> messages;
  return messages;
}

// --- Chains ------------------------------------------------------------------------------

struct ChainCase {
  const char* name;
  double framesPerSecond;
  int32_t chainEnd;  // the chain covers held frames 0 .. chainEnd - 1
  // A chain whose chainEnd equals this runs to the last held frame, which is what makes its note
  // open-ended.
  int32_t held;
  int32_t notes;
  // Compared as a whole value, so a surplus flag fails the case as well as a lacking one. Not
  // looked at when no note is expected.
  uint16_t buildFlags;
};

class ChainTest : public NoteBuildingTest, public ::testing::WithParamInterface<ChainCase> {};

// One frame lasts 1/64 = 0.0156 s in the first case and is kept; at 128 frames per second it lasts
// 0.0078 s, under the hundredth, and is dropped. The build still returns true when it drops a
// chain.
TEST_P(ChainTest, ChainsBecomeNotesFromOneHundredthOfASecond)
{
  const ChainCase& c = GetParam();
  SetFramesPerSecond(c.framesPerSecond);
  HoldFrames(0, c.held);
  PutChain(0, c.chainEnd, {});
  EXPECT_TRUE(WVBuildNotesFromPartials(false, false));
  ASSERT_EQ(Notes().count, c.notes);
  // With no note built there is no element 0 to read below.
  if (c.notes == 0) return;
  const HarmonicRecord& record = *Notes().notes[0].analysis;
  EXPECT_EQ(record.flags, c.buildFlags);
  EXPECT_EQ(record.endFrame, c.chainEnd);
}

INSTANTIATE_TEST_SUITE_P(
    NoteBuilding, ChainTest,
    ::testing::Values(ChainCase{"OneFrameKeptAt64PerSecond", 64, 1, 4, 1, NoteBuildFlagAnalysed},
                      ChainCase{"OneFrameDroppedAt128PerSecond", 128, 1, 4, 0, 0},
                      ChainCase{"EndingEarly", 64, 3, 4, 1, NoteBuildFlagAnalysed},
                      ChainCase{"ReachingTheLastHeldFrame", 64, 4, 4, 1, NoteBuildFlagAnalysed | NoteBuildFlagOpenEnd}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NoteBuildingTest, ANoteCarriesItsChainsValuesAndHoldsWhatAFrameLacks)
{
  // Held index 0 is track frame 100. The three slots therefore give a note from frame 100 to 103,
  // while the record counts its own frames from 0 to 3.
  HoldFrames(100, 8);
  SlotShape first{.setId = 3, .fundamental = 220.0f, .level = 9000.0f, .values = 2, .pan = -300, .inharmonicity = 0.001f};
  PutSlot(0, first);
  // The second slot is a copy, so set id, pan and value count stay equal and only the changed
  // fields can show up at frame 1.
  SlotShape second = first;
  second.fundamental = 221.0f;
  second.level = 3000.0f;
  second.harmonics = 4;  // harmonics 5 .. 10 missing: held from the frame before
  second.inharmonicity = 0.003f;
  PutSlot(1, second);
  PutSlot(2, first);
  ASSERT_TRUE(WVBuildNotesFromPartials(false, false));

  ASSERT_EQ(Notes().count, 1);
  const NoteRecord& note = Notes().notes[0];
  const HarmonicRecord& record = *note.analysis;
  const double secondsPerFrame = Track().secondsPerFrame;
  EXPECT_FLOAT_EQ(note.start, static_cast<float>(100 * secondsPerFrame));
  EXPECT_FLOAT_EQ(note.end, static_cast<float>(103 * secondsPerFrame));
  EXPECT_EQ(note.firstEnd, note.end);
  EXPECT_EQ(note.unstretchedStart, note.start);
  EXPECT_EQ(record.firstFrame, 0);
  EXPECT_EQ(record.endFrame, 3);
  EXPECT_EQ(record.analysisSetId, 3);
  EXPECT_EQ(record.candidates[0].instrument, kNoInstrument);
  EXPECT_EQ(record.harmonicCount, kMaxHarmonics);
  EXPECT_EQ(record.fundamental, (std::vector<float>{220.0f, 221.0f, 220.0f}));
  EXPECT_EQ(record.referenceFundamental, record.fundamental);
  EXPECT_EQ(record.pan, (std::vector<int16_t>{-300, -300, -300}));
  // Weighted by the frames' levels: the sums of their harmonics' first values.
  const auto slotLevel = [](float level, int32_t harmonics) {
    // A slot's first value for harmonic h + 1 is level / (h + 1). Ten harmonics from 9000 sum to
    // about 26361, four from 3000 to 6250.
    double sum = 0.0;
    for (int32_t h = 0; h < harmonics; ++h) sum += level / static_cast<float>(h + 1);
    return sum;
  };
  const double loud = slotLevel(9000.0f, 10);
  const double soft = slotLevel(3000.0f, 4);
  // The two loud frames dominate: (2 * 26361 * 0.001 + 6250 * 0.003) / 58971 is about 0.00121,
  // where a plain mean of the three frames would give 0.00167.
  EXPECT_NEAR(record.inharmonicity, (2 * loud * 0.001f + soft * 0.003f) / (2 * loud + soft), 1e-7);
  for (int32_t h = 0; h < kMaxHarmonics; ++h) {
    // The layer count is 9 for each harmonic although the slots carry two values, so readers can
    // rely on one layout and find zeros in the rest.
    ASSERT_EQ(record.layerCounts[h], 9) << h;
    EXPECT_EQ(record.harmonics[h]->multiple, h + 1);
  }
  // Harmonic 2, layer 1, frame 1: the second slot's value; layers past the
  // value count are 0, not the frame table's rubbish.
  EXPECT_EQ(WVGetHarmonicLevel(&record, 1, 1, 1), std::trunc(3000.0f / 4 + 0.5f));
  // Arguments run harmonic, frame, layer, each from 0. The line above expects 3000 / (2 * 2) = 750
  // for layer 1; layer 2 lies past the slot's two values.
  EXPECT_EQ(WVGetHarmonicLevel(&record, 1, 1, 2), 0.0f);
  // The unused value in the frame table itself must also read 0 after the build, not just the copy
  // in the record.
  EXPECT_EQ(HarmonicFrames[1].slots[0].harmonics[1].values[2].level, 0.0f);
  // Twice the second slot's fundamental of 221.
  EXPECT_EQ(WVGetHarmonicFrequency(&record, 1, 1, 0), 442.0f);
  EXPECT_EQ(GetHarmonicPhasePair(&record, 1, 1, 1), 2u);
  // Harmonic 7 is missing at frame 1: it holds frame 0's values.
  EXPECT_EQ(WVGetHarmonicLevel(&record, 6, 1, 0), WVGetHarmonicLevel(&record, 6, 0, 0));
  // A held harmonic keeps its old frequency too: 220 * 7 = 1540, not the 1547 that frame 1's own
  // fundamental would give.
  EXPECT_EQ(WVGetHarmonicFrequency(&record, 6, 1, 0), 220.0f * 7);
  // Harmonics beyond the set's ten are silent from the first frame.
  EXPECT_EQ(WVGetHarmonicLevel(&record, 20, 0, -1), 0.0f);
  // A harmonic note raises only the note maximum. The percussion maximum is separate and stays at
  // 0; the percussion test checks the reverse.
  EXPECT_FLOAT_EQ(LoudestNoteLevel, SumNoteAmplitudes(&record, 0, -1, 0, 0, nullptr));
  EXPECT_EQ(LoudestPercussionLevel, 0.0f);
  EXPECT_NE(record.noteId, 0u);
}

TEST_F(NoteBuildingTest, APercussionChainKeepsOneFrequencyPerLayer)
{
  HoldFrames(0, 5);
  PutChain(0, 3, {.setId = 8, .level = 500.0f, .percussion = true, .harmonics = 48, .values = 1});
  ASSERT_TRUE(WVBuildNotesFromPartials(false, false));
  ASSERT_EQ(Notes().count, 1);
  const HarmonicRecord& record = *Notes().notes[0].analysis;
  EXPECT_TRUE(IsPercussionRecord(record));
  EXPECT_EQ(record.candidates[0].instrument, 4);  // the band set's mode
  // A percussion record has one fundamental entry for the whole note, while pan still has one per
  // frame, so code that indexes the fundamental by frame has to tell the two kinds apart first.
  EXPECT_EQ(record.fundamental.size(), 1u);
  EXPECT_EQ(record.pan.size(), 3u);
  EXPECT_EQ(record.layerCounts[0], 1);
  // A multiple of 0 means the frequency is not derived from a fundamental; the band's own
  // frequency is stored instead, 1005 for index 5.
  EXPECT_EQ(record.harmonics[5]->multiple, 0);
  EXPECT_EQ(record.harmonics[5]->frequencies[0], 1005.0f);
  EXPECT_GT(LoudestPercussionLevel, 0.0f);
  EXPECT_EQ(LoudestNoteLevel, 0.0f);
}

// --- Continuing the note of the block before ------------------------------------------------

struct JoinCase {
  const char* name;
  // Up to and including one semitone the chain continues the note; 1.01 already starts a new one.
  double semitones;  // the continuation's pitch above the note's
  int32_t setId;     // the note's set id is 7
  bool percussion;
  int32_t notes;
};

class BlockJoinTest : public NoteBuildingTest, public ::testing::WithParamInterface<JoinCase> {};

// Joining needs all three to agree: set id, kind of record and pitch. Each failing case breaks
// just one of them and ends with two notes.
TEST_P(BlockJoinTest, AChainAtTheFirstHeldFrameContinuesItsSetsNote)
{
  const JoinCase& c = GetParam();
  HoldFrames(0, 6);
  PutChain(0, 6, {.setId = 7, .fundamental = 440.0f});
  ASSERT_TRUE(WVBuildNotesFromPartials(false, false));
  // The second block starts at track frame 6, right where the first chain stopped, so the chain's
  // held frames 0 to 3 are track frames 6 to 9.
  HoldFrames(6, 6);
  PutChain(0, 4, {.setId = c.setId, .fundamental = FrequencySemitonesAbove440(c.semitones), .percussion = c.percussion});
  // The first argument lets chains at the first held frame continue notes of the block before.
  ASSERT_TRUE(WVBuildNotesFromPartials(true, false));
  ASSERT_EQ(Notes().count, c.notes);
  if (c.notes == 1) {
    // The end is exclusive: 6 + 4 = 10.
    EXPECT_EQ(EndFrame(0), 10);
  }
}

INSTANTIATE_TEST_SUITE_P(NoteBuilding, BlockJoinTest,
                         ::testing::Values(JoinCase{"OneSemitoneApart", 1.0, 7, false, 1},
                                           JoinCase{"JustOverASemitoneApart", 1.01, 7, false, 2},
                                           JoinCase{"AnotherSetId", 0.0, 8, false, 2},
                                           JoinCase{"PercussionAfterAHarmonicNote", 0.0, 7, true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// A set that starts in a block's last frame: its note starts there and the
// next block continues it; a border frame's chains are the next section's.
TEST_F(NoteBuildingTest, TheLastHeldFrameStartsAChainUnlessItIsABorderFrame)
{
  HoldFrames(0, 6);
  PutChain(5, 6, {.setId = 7});
  // The second argument marks the last held frame as a border frame, so the chain that begins
  // there yields no note in this build.
  ASSERT_TRUE(WVBuildNotesFromPartials(false, true));
  EXPECT_EQ(Notes().count, 0);

  // The same frames again, now without a border: the one-frame chain at frame 5 becomes a note
  // that the next block can pick up.
  HoldFrames(0, 6);
  PutChain(5, 6, {.setId = 7});
  ASSERT_TRUE(WVBuildNotesFromPartials(false, false));
  HoldFrames(6, 6);
  PutChain(0, 4, {.setId = 7});
  ASSERT_TRUE(WVBuildNotesFromPartials(true, false));
  ASSERT_EQ(Notes().count, 1);
  EXPECT_EQ(StartFrame(0), 5);
  EXPECT_EQ(EndFrame(0), 10);
}

// --- Growing a held note in place: the values of a merge --------------------------------

// A record of `frames` frames from `first` whose every value differs from
// frame to frame and from records of another `seed`.
std::unique_ptr<HarmonicRecord> Part(int32_t first, int32_t frames, float seed, bool percussion = false,
                                     int32_t layers = 3)
{
  std::vector<float> pitch;
  std::vector<float> level;
  for (int32_t i = 0; i < frames; ++i) {
    // Levels climb from 1000 * seed in steps of 37: seed 3 gives 3000, 3037 and so on, seed 7
    // starts at 7000. A frame taken from the wrong record is therefore visible in the comparison.
    pitch.push_back(seed + static_cast<float>(i));
    level.push_back(1000.0f * seed + 37.0f * static_cast<float>(i));
  }
  RecordCurves curves(pitch);
  curves.Levels(level).Harmonics(4).Layers(layers).FirstFrame(first);
  if (percussion) curves.Percussion();
  auto record = BuildHarmonicRecord(curves);
  // Phases number the positions of the block, from 300000 for seed 3 and from 700000 for seed 7,
  // so a value that lands in the wrong frame or layer differs even within one record.
  for (size_t i = 0; i < record->phaseBlock.size(); ++i) {
    record->phaseBlock[i] = static_cast<uint32_t>(seed) * 100000u + static_cast<uint32_t>(i);
  }
  for (size_t i = 0; i < record->pan.size(); ++i) record->pan[i] = static_cast<int16_t>(seed * 10.0f + static_cast<float>(i));
  record->flags |= kHarmonicNoReshape;  // a flag both ways must keep
  if (percussion) {
    for (int32_t h = 0; h < record->harmonicCount; ++h) record->harmonics[h]->multiple = 0;  // as note building makes them
  }
  return record;
}

class NoteExtensionTest : public ::testing::Test {
 protected:
  void SetUp() override { AnalysisTiming.blockFactor = 8; }  // 4 frames re-written before the old end
  void TearDown() override { AnalysisTiming.blockFactor = savedBlockFactor_; }

  // Extends `note` by `part` both ways and checks that they agree.
  static void ExpectExtensionAsMerge(HarmonicRecord& note, const HarmonicRecord& part, bool keepRoom)
  {
    // The copies have to be taken before anything is extended: the extension changes the note in
    // place and empties the part it is given. The caller's part stays intact, and its note comes
    // back extended, which the block-after-block test builds on.
    auto merged = DuplicateNote(&note, false, false);
    auto mergedPart = DuplicateNote(&part, false, false);
    auto extendedPart = DuplicateNote(&part, false, false);
    // A failing ASSERT returns from this helper only; the calling test carries on.
    ASSERT_TRUE(MergeNotes(*merged, *mergedPart));
    ASSERT_TRUE(ExtendNote(note, *extendedPart, keepRoom));
    ExpectSameRecord(note, *merged);
    // Sizes must match whether or not room is kept; spare room may show only in the capacity.
    EXPECT_EQ(note.amplitudeBlock.size(), merged->amplitudeBlock.size());
    EXPECT_TRUE(extendedPart->amplitudeBlock.empty()) << "the part's arrays are released";
  }

 private:
  // The member is initialised when the fixture is constructed, before SetUp overwrites the global,
  // so it holds the value to restore.
  int32_t savedBlockFactor_ = AnalysisTiming.blockFactor;
};

// Frame ranges are given as first frame and length: a note of 0, 12 covers frames 0 to 11 and ends
// at 12.
struct ExtensionCase {
  const char* name;
  int32_t noteFirst;
  int32_t noteFrames;
  int32_t partFirst;
  int32_t partFrames;
  bool percussion;
  int32_t partLayers;
};

class ExtensionAsMergeTest : public NoteExtensionTest, public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(ExtensionAsMergeTest, GivesTheValuesOfAMerge)
{
  const ExtensionCase& c = GetParam();
  // Both records are built anew in each round, because the extension leaves the note changed.
  for (const bool keepRoom : {false, true}) {
    SCOPED_TRACE(keepRoom ? "keeping room" : "trimmed");
    auto note = Part(c.noteFirst, c.noteFrames, 3.0f, c.percussion);
    note->fundamental.back() = 0.0f;  // a gap carries the last non-zero fundamental before it
    auto part = Part(c.partFirst, c.partFrames, 7.0f, c.percussion, c.partLayers);
    ExpectExtensionAsMerge(*note, *part, keepRoom);
  }
}

// The note ends at 12 in most cases and half a block is 4 frames, so frame 8 is the dividing line.
// A part from 3 overlaps by 9 frames, one from 10 by 2. A part from 15 leaves frames 12 to 14 to
// neither, and the part over 4 to 9 ends before the note does.
INSTANTIATE_TEST_SUITE_P(
    NoteExtension, ExtensionAsMergeTest,
    ::testing::Values(ExtensionCase{"PartOverlapsMoreThanHalfABlock", 0, 12, 3, 17, false, 3},
                      ExtensionCase{"PartOverlapsLessThanHalfABlock", 0, 12, 10, 10, false, 3},
                      ExtensionCase{"PartStartsAtTheOldEnd", 0, 12, 12, 8, false, 3},
                      ExtensionCase{"GapBetweenTheParts", 0, 12, 15, 5, false, 3},
                      ExtensionCase{"NoteNotAtFrameZero", 5, 12, 14, 9, false, 3},
                      ExtensionCase{"Percussion", 0, 12, 10, 10, true, 3},
                      ExtensionCase{"PartWithMoreLayers", 0, 12, 10, 10, false, 4},
                      ExtensionCase{"PartEndsInsideTheNote", 0, 12, 4, 6, false, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NoteExtensionTest, ANoteExtendedBlockAfterBlockGrowsInPlaceAndEndsTrimmed)
{
  // Each part starts 4 frames, half a block, before the current end: the note grows from 16 to 28,
  // then 32, then 36 frames.
  auto note = Part(0, 16, 3.0f);
  auto first = Part(12, 16, 5.0f);
  ExpectExtensionAsMerge(*note, *first, true);
  // An unchanged data pointer after the next extension shows that the block was not reallocated.
  // Once it is, this pointer must no longer be used.
  const uint16_t* grown = note->amplitudeBlock.data();
  EXPECT_GT(note->amplitudeBlock.capacity(), note->amplitudeBlock.size()) << "room for the next blocks";

  auto second = Part(24, 8, 6.0f);
  ExpectExtensionAsMerge(*note, *second, true);
  EXPECT_EQ(note->amplitudeBlock.data(), grown) << "the second block fits the room of the first";

  auto last = Part(28, 8, 8.0f);
  ExpectExtensionAsMerge(*note, *last, false);
  EXPECT_EQ(note->amplitudeBlock.capacity(), note->amplitudeBlock.size()) << "a closed note keeps no spare room";
  EXPECT_EQ(note->phaseBlock.capacity(), note->phaseBlock.size());
}

// Compares every value of two records apart from the note id.
void ExpectSameRecordApartFromId(const HarmonicRecord& a, HarmonicRecord& b)
{
  const uint32_t id = b.noteId;
  // Separately built notes have different ids, so b borrows a's for the comparison and gets its
  // own back; that is why b is not const.
  b.noteId = a.noteId;
  ExpectSameRecord(a, b);
  b.noteId = id;
}

TEST_F(NoteBuildingTest, AChainAcrossThreeBlocksIsTheNoteOfAllItsFrames)
{
  const int32_t frames = HarmonicFrameCapacity;
  // The blocks hold a quarter, a half and a quarter of the table, so the note is continued twice,
  // by blocks of different length.
  const int32_t borders[4] = {0, frames / 4, frames * 3 / 4, frames};
  const auto putChainFrames = [&](int32_t first, int32_t end, int32_t heldStart) {
    for (int32_t f = first; f < end; ++f) {
      // Every harmonic stored, as the engine writes them: a harmonic missing
      // at a block's first frame would start from 0 there.
      SlotShape shape{.setId = 5, .fundamental = 300.0f + static_cast<float>(f % 7), .level = 2000.0f + 10.0f * f,
                    .harmonics = kMaxHarmonics, .values = 1 + f % 9, .pan = static_cast<int16_t>(f * 11),
                    .inharmonicity = 0.0f};
      // Values depend on the track frame f and only the slot position on the block, so both ways
      // of building see identical frames. The first frame of the second block, for instance, goes
      // to held index 0.
      PutSlot(f - heldStart, shape);
    }
  };
  HoldFrames(0, frames);
  putChainFrames(0, frames, 0);
  ASSERT_TRUE(WVBuildNotesFromPartials(false, false));
  ASSERT_EQ(Notes().count, 1);
  NoteRecord whole;
  whole.start = Notes().notes[0].start;
  whole.end = Notes().notes[0].end;
  // The record is moved out because the track's notes are cleared next and the reference has to
  // survive that.
  whole.analysis = std::move(Notes().notes[0].analysis);
  ASSERT_TRUE(WVSetNumNotes(static_cast<uint32_t>(track_), 0, 0));

  for (int32_t block = 0; block < 3; ++block) {
    HoldFrames(borders[block], borders[block + 1] - borders[block]);
    putChainFrames(borders[block], borders[block + 1], borders[block]);
    // The first block has nothing to continue; the later two must extend the one note instead of
    // adding another.
    ASSERT_TRUE(WVBuildNotesFromPartials(block > 0, false));
    ASSERT_EQ(Notes().count, 1) << "block " << block;
  }
  const NoteRecord& joined = Notes().notes[0];
  EXPECT_EQ(joined.start, whole.start);
  EXPECT_FLOAT_EQ(joined.end, whole.end);
  ExpectSameRecordApartFromId(*joined.analysis, *whole.analysis);
}

// --- Section borders ---------------------------------------------------------------------------

struct BorderCase {
  const char* name;
  // With 11 frames the note covers 10 to 20, so its last frame is the border frame itself.
  int32_t crossingFrames;  // the crossing note starts at frame 10 (the border is 20)
  double partnerSemitones;  // < 0: no note starts at the border
  int32_t notes;
  int32_t firstNoteEndFrame;  // -1: the crossing note is gone
};

class BorderJoinTest : public NoteBuildingTest, public ::testing::WithParamInterface<BorderCase> {};

TEST_P(BorderJoinTest, ANoteCrossingTheBorderTakesItsContinuationOrLosesTheBorderFrame)
{
  const BorderCase& c = GetParam();
  constexpr int32_t kBorder = 20;
  AddNote(10, c.crossingFrames, 440.0f);
  // The crossing note's times end at frame 21, whatever its record holds.
  Notes().notes[0].end = static_cast<float>(21 * Track().secondsPerFrame);
  if (c.partnerSemitones >= 0) {
    // Placed ahead of the real partner and about 6.6 semitones away, so a join that took the first
    // note at the border would fail. Its length tells them apart too: it would end at 32, the
    // right one at 30.
    AddNote(kBorder, 12, 300.0f);   // too far away in pitch
    AddNote(kBorder, 10, FrequencySemitonesAbove440(c.partnerSemitones));
  }
  const int32_t partners = c.partnerSemitones >= 0 ? 2 : 0;
  int32_t noteIndex = 0;
  JoinNotesAtFrame(track_, kBorder, &noteIndex);
  // The caller's index stays 0 in each case, even when note 0 is the one deleted.
  EXPECT_EQ(noteIndex, 0);
  // A merge takes three notes to two, the crossing note absorbing its partner. At 0.34 semitones
  // all three stay and the crossing note ends at 20. A record of one frame has nothing left
  // without the border frame and goes.
  ASSERT_EQ(Notes().count, c.notes);
  if (c.firstNoteEndFrame < 0) {
    EXPECT_EQ(Notes().count, partners);
    return;
  }
  EXPECT_EQ(StartFrame(0), 10);
  EXPECT_EQ(EndFrame(0), c.firstNoteEndFrame);
  EXPECT_EQ(HarmonicFrameCount(*Notes().notes[0].analysis), c.firstNoteEndFrame - 10);
}

INSTANTIATE_TEST_SUITE_P(NoteBuilding, BorderJoinTest,
                         ::testing::Values(BorderCase{"ContinuationAThirdOfASemitoneAwayMerges", 11, 0.3, 2, 30},
                                           BorderCase{"ContinuationTooFarLosesTheBorderFrame", 11, 0.34, 3, 20},
                                           BorderCase{"SingleFrameCrossingNoteIsDeleted", 1, -1, 0, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Counts run 2 + 127 = 129, less 32 is 97, and the join's own delete brings 96. That delete moves
// the array, so a reference to the joined note taken before it would point into the old storage.
TEST_F(NoteBuildingTest, AJoinWhoseDeleteHalvesTheNoteArrayKeepsTheJoinedNote)
{
  constexpr int32_t kBorder = 20;
  AddNote(10, 11, 440.0f);
  Notes().notes[0].end = static_cast<float>(21 * Track().secondsPerFrame);
  AddNote(kBorder, 10, FrequencySemitonesAbove440(0.3));
  // Notes after the border fill the array past its first step; dropping the
  // last ones leaves it one note above the count at which a delete halves it.
  for (int32_t i = 0; i < 127; ++i) AddNote(100, 4, 300.0f);
  for (int32_t i = 0; i < 32; ++i) ASSERT_TRUE(WVRemoveNote(static_cast<uint32_t>(track_), 0));
  ASSERT_EQ(Notes().count, 97);
  const int32_t capacity = Notes().capacity;

  int32_t noteIndex = 0;
  JoinNotesAtFrame(track_, kBorder, &noteIndex);
  ASSERT_EQ(Notes().count, 96);
  EXPECT_LT(Notes().capacity, capacity);  // the delete moved the notes
  EXPECT_EQ(EndFrame(0), 30);
}

// --- The read ------------------------------------------------------------------------------------

TEST_F(NoteBuildingTest, TheLiveCheckpointWaitsForTwoSecondsOfFrames)
{
  SetFramesPerSecond(64);
  documentState().fileValues.buildValue = 0.0f;
  Track().frameCount = 10;
  // This call returns true without waiting and sets the mark to frame 10, from which the next
  // calls count.
  EXPECT_TRUE(CheckpointLiveNoteBuild(false, true));
  EXPECT_EQ(documentState().fileValues.buildValue, 200.0f);
  Track().frameCount = 10 + 127;
  // At 64 frames per second two seconds are 128 frames; 127 since the mark are one too few.
  EXPECT_FALSE(CheckpointLiveNoteBuild(false, false));
  Track().frameCount = 10 + 128;
  AddNote(0, 4, 440.0f);
  EXPECT_TRUE(CheckpointLiveNoteBuild(false, false));
  // The mark equals the number of notes at the checkpoint.
  EXPECT_EQ(ChangedNoteMark, 1);
  EXPECT_EQ(CheckpointFrameMark, 10 + 128);  // the Rip is longer than 2 s
  EXPECT_FALSE(CheckpointLiveNoteBuild(false, false));
  // The first argument passes the wait: no frame has come in since the last checkpoint, yet this
  // one goes ahead.
  EXPECT_TRUE(CheckpointLiveNoteBuild(true, false));
}

TEST_F(NoteBuildingTest, TheBlocksOfASequentialReadAreNumberedFromZeroAfterANewFrameTable)
{
  // Being static, the vector can be used by the capture-less lambda below; it also survives a
  // repeated run, hence the clear.
  static std::vector<int32_t> numbers;
  numbers.clear();
  AnalysisPassTable& passes = analysisPasses();
  // The other passes are stubs, so the only thing observed is the block index that reaches the
  // grouping pass.
  passes.SpectralFrontEnd = [](AnalysisContext&) { return true; };
  passes.MainAnalysisPass = [](AnalysisContext&) {};
  passes.BuildNoteTracks = [](AnalysisContext&) {};
  passes.SecondAnalysisPass = [](AnalysisContext&, int32_t) {};
  passes.PostOpenTracks = [](AnalysisContext&) {};
  passes.CollectFrameHarmonics = [](AnalysisContext&, int32_t, int32_t) {};
  passes.GroupFrameNotes = [](AnalysisContext& context, int32_t, int32_t) { numbers.push_back(context.job.blockIndex); };
  enginetest::EngineInput input = enginetest::InputFromSignal(testsignal::MakeSignal(44100, 1.0), 16);
  for (int32_t read = 0; read < 2; ++read) {
    // Allocating the frame table is what starts the numbering again; without it the second read
    // would not begin at 0.
    ASSERT_TRUE(AllocatePartialFrames());
    ASSERT_TRUE(StartAnalysisWorkers(false, false));
    for (int32_t block = 0; block < 3; ++block) {
      enginetest::FillBlockBuffers(input, block);
      EXPECT_TRUE(CountAnalysisPass(block == 2 ? 1 : 0, block * FramesPerBlock));
    }
    // The workers must be idle before the next round replaces the table and before the numbers are
    // compared.
    WaitAnalysisIdle();
  }
  EXPECT_EQ(numbers, (std::vector<int32_t>{0, 1, 2, 0, 1, 2}));
}

// --- The note limit -------------------------------------------------------------------------------

TEST_F(NoteBuildingTest, AtTheNoteLimitBuildingStopsForTheReadAndSaysSoOnce)
{
  PostedMessages().clear();
  // The hook copies the text into a string, so the pointer need not outlive the call.
  document::shellHooks().ShowMessageLater = [](const Text16* text) { PostedMessages().emplace_back(text); };
  // Leaves room for exactly one more note: set 1 gets it, set 2 meets the limit and posts the
  // message, and set 3 is dropped without a second one.
  ASSERT_TRUE(WVSetNumNotes(static_cast<uint32_t>(track_), 0, kMaxNotesPerArray - 1));
  HoldFrames(0, 10);
  PutChain(0, 3, {.setId = 1});
  PutChain(0, 3, {.setId = 2});
  PutChain(4, 7, {.setId = 3});
  // Reaching the limit is not reported as a failure; the build still returns true.
  ASSERT_TRUE(WVBuildNotesFromPartials(false, false));
  EXPECT_EQ(Notes().count, kMaxNotesPerArray);
  EXPECT_EQ(Notes().notes[kMaxNotesPerArray - 1].analysis->analysisSetId, 1);
  ASSERT_EQ(PostedMessages().size(), 1u);
  EXPECT_NE(PostedMessages()[0].find(u"100,000"), std::u16string::npos);

  // Freeing room does not bring the read's building back, nor the message.
  ASSERT_TRUE(WVSetNumNotes(static_cast<uint32_t>(track_), 0, 10));
  HoldFrames(10, 10);
  PutChain(0, 3, {.setId = 4});
  ASSERT_TRUE(WVBuildNotesFromPartials(false, false));
  EXPECT_EQ(Notes().count, 10);
  EXPECT_EQ(PostedMessages().size(), 1u);

  // A new read builds again.
  ASSERT_TRUE(AllocatePartialFrames());
  HoldFrames(0, 10);
  PutChain(0, 3, {.setId = 5});
  ASSERT_TRUE(WVBuildNotesFromPartials(false, false));
  EXPECT_EQ(Notes().count, 11);
}

// --- Note ids ------------------------------------------------------------------------------------

TEST_F(NoteBuildingTest, NoteIdsStayUniqueWhileAnotherThreadDuplicatesNotes)
{
  constexpr int32_t kBuilds = 40;
  constexpr int32_t kChainsPerBuild = 8;
  std::unique_ptr<HarmonicRecord> source = BuildHarmonicRecord(RecordCurves(Steady(4, 440.0f)));
  // Only the second thread writes this until it is joined, and the main thread reads it
  // afterwards, so it needs no lock.
  std::vector<uint32_t> duplicated;
  std::atomic<bool> building{true};
  std::thread duplicator([&] {
    while (building) {
      // The last argument asks for a new id, which makes this thread draw ids while the main
      // thread's builds do the same.
      std::unique_ptr<HarmonicRecord> copy = DuplicateNote(source.get(), false, true);
      duplicated.push_back(copy->noteId);
    }
  });
  for (int32_t build = 0; build < kBuilds; ++build) {
    HoldFrames(build * 4, 4);
    // Set ids run from 0 to 319 without repeating. Each chain also stops before the last held
    // frame, so the builds add up to 40 * 8 = 320 separate notes.
    for (int32_t c = 0; c < kChainsPerBuild; ++c) PutChain(0, 2, {.setId = build * kChainsPerBuild + c});
    ASSERT_TRUE(WVBuildNotesFromPartials(false, false));
  }
  building = false;
  duplicator.join();

  std::set<uint32_t> ids(duplicated.begin(), duplicated.end());
  // A set drops repeats, so equal sizes mean the copies' ids are distinct among themselves.
  EXPECT_EQ(ids.size(), duplicated.size());
  ASSERT_EQ(Notes().count, kBuilds * kChainsPerBuild);
  for (int32_t n = 0; n < Notes().count; ++n) {
    // The insert fails if the id was already used by a copy or by an earlier built note.
    EXPECT_TRUE(ids.insert(Notes().notes[n].analysis->noteId).second) << "note " << n;
  }
}

}  // namespace
}  // namespace notebuildtest
