// The harmonic record: layout, reshaping, cutting, merging, duplication and
// the value accessors.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "document/harmonic_record.h"
#include "document/harmonic_record_pool.h"
#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/track_timing.h"
#include "../support/document_fixture.h"

namespace {

// Values that name their harmonic, layer and frame.
uint16_t AmplitudeValue(int32_t h, int32_t l, int32_t i) { return static_cast<uint16_t>(h * 1000 + l * 100 + i); }
// Harmonic, layer and frame get separate bit fields, so no two places share a phase as long as
// layer and frame stay below 1024.
uint32_t PhaseValue(int32_t h, int32_t l, int32_t i) { return static_cast<uint32_t>((h << 20) | (l << 10) | i); }
// Harmonic 1, layer 2, frame 3 gives 202.03.
float FrequencyValue(int32_t h, int32_t l, int32_t i) { return (h + 1) * 100.0f + l + i * 0.01f; }

// A record of `frames` frames from `first` with the given layer counts per
// harmonic, every value filled with the values above.
std::unique_ptr<HarmonicRecord> MakeRecord(int32_t first, int32_t frames, const std::vector<uint8_t>& layers,
                                           bool percussion = false)
{
  auto record = std::make_unique<HarmonicRecord>();
  record->firstFrame = first;
  record->endFrame = first + frames;
  // The flag has to be set before the arrays are allocated, because it decides whether frequencies
  // and fundamentals are held per frame or only once.
  if (percussion) record->flags |= kHarmonicPercussion;
  uint8_t layerTemplate[kMaxHarmonics] = {};
  std::copy(layers.begin(), layers.end(), layerTemplate);
  const int32_t harmonics = static_cast<int32_t>(layers.size());
  EXPECT_TRUE(AllocateNoteArrays(*record, frames, harmonics, layerTemplate));
  // AllocateNoteArrays lays out the harmonics but leaves the count to its caller.
  record->harmonicCount = static_cast<uint8_t>(harmonics);
  // Goes by the array's own size: percussion has a single fundamental, or none when there are no
  // frames.
  for (int32_t i = 0; i < static_cast<int32_t>(record->fundamental.size()); ++i) {
    record->fundamental[i] = 100.0f + i;
    record->referenceFundamental[i] = 50.0f + i;
  }
  for (int32_t i = 0; i < frames; ++i) record->pan[i] = static_cast<int16_t>(10 * i + 1);
  for (int32_t h = 0; h < harmonics; ++h) {
    HarmonicLayers& harmonic = *record->harmonics[h];
    harmonic.multiple = static_cast<uint8_t>(h + 1);
    for (int32_t l = 0; l < layers[h]; ++l) {
      for (int32_t i = 0; i < frames; ++i) {
        // The layers of a harmonic lie one after another, each `frames` values long, so frame i of
        // layer l is at l * frames + i.
        harmonic.amplitudes[l * frames + i] = AmplitudeValue(h, l, i);
        harmonic.phases[l * frames + i] = PhaseValue(h, l, i);
        if (!percussion) harmonic.frequencies[l * frames + i] = FrequencyValue(h, l, i);
      }
      // Percussion has one frequency per layer, indexed by the layer alone; without frames there
      // is none to fill.
      if (percussion && frames > 0) harmonic.frequencies[l] = FrequencyValue(h, l, 0);
    }
  }
  return record;
}

// The frame counts from the record's start, not from the track's. The distance between layers
// comes from the frame range, so that range must match the arrays before this is called.
uint16_t AmplitudeAt(const HarmonicRecord& record, int32_t h, int32_t l, int32_t i)
{
  return record.harmonics[h]->amplitudes[l * HarmonicFrameCount(record) + i];
}

// Not for percussion, whose frequencies are not laid out by frame.
float FrequencyAt(const HarmonicRecord& record, int32_t h, int32_t l, int32_t i)
{
  return record.harmonics[h]->frequencies[l * HarmonicFrameCount(record) + i];
}

// With -1 the frame count comes from the record's range, here 5. Without a harmonic count or
// template, all 48 harmonics get one layer, and harmonic h starts at h * 5 in the shared block.
TEST(HarmonicRecordLayout, AllocateWithoutHarmonicsOrTemplateLaysOut48SingleLayers)
{
  HarmonicRecord record;
  record.endFrame = 5;
  ASSERT_TRUE(AllocateNoteArrays(record, -1, 0, nullptr));
  EXPECT_EQ(record.harmonicBlock.size(), 48u);
  EXPECT_EQ(record.amplitudeBlock.size(), 48u * 5u);
  EXPECT_EQ(record.fundamental.size(), 5u);
  for (int32_t h = 0; h < kMaxHarmonics; ++h) {
    EXPECT_EQ(record.layerCounts[h], 1);
    ASSERT_NE(record.harmonics[h], nullptr);
    EXPECT_EQ(record.harmonics[h]->amplitudes, record.amplitudeBlock.data() + h * 5);
  }
  EXPECT_EQ(record.harmonicCount, 0) << "the caller sets the harmonic count";
}

// Two and one layers over 6 frames make 18 amplitudes and 18 phases, but only 3 frequencies. The
// second harmonic's frequencies begin at 2, after the two layers of the first.
TEST(HarmonicRecordLayout, PercussionKeepsOneFrequencyPerLayer)
{
  auto record = MakeRecord(0, 6, {2, 1}, true);
  EXPECT_EQ(record->fundamental.size(), 1u);
  EXPECT_EQ(record->referenceFundamental.size(), 1u);
  EXPECT_EQ(record->frequencyBlock.size(), 3u);
  EXPECT_EQ(record->amplitudeBlock.size(), 18u);
  EXPECT_EQ(record->phaseBlock.size(), 18u);
  EXPECT_EQ(record->pan.size(), 6u);
  EXPECT_EQ(record->harmonics[1]->frequencies, record->frequencyBlock.data() + 2);

  // Without frames even the single fundamental and the frequency per layer are gone.
  auto empty = MakeRecord(0, 0, {1}, true);
  EXPECT_TRUE(empty->fundamental.empty());
  EXPECT_TRUE(empty->frequencyBlock.empty());
}

struct CutCase {
  int32_t start;
  int32_t count;
  int32_t expectedFirst;
  int32_t expectedEnd;
  std::vector<int32_t> keptFrames;  // the original frame indices left, in order
};

// The start is a frame of the track, while keptFrames counts within the record, which covers
// frames 10 to 17. Cutting 2 frames at 12 removes the record's frames 2 and 3.
TEST(HarmonicRecordShape, CutNoteFramesTable)
{
  const std::vector<CutCase> cases = {
      {10, 3, 13, 18, {3, 4, 5, 6, 7}},           // at the first frame: the first frame moves forward
      {12, 2, 10, 16, {0, 1, 4, 5, 6, 7}},        // inside: the end frame moves back
      {15, 10, 10, 15, {0, 1, 2, 3, 4}},          // a count beyond the end is clipped
      {9, 2, 10, 18, {0, 1, 2, 3, 4, 5, 6, 7}},   // a start outside the record changes nothing
      {12, 0, 10, 18, {0, 1, 2, 3, 4, 5, 6, 7}},  // nothing to cut
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE("cut " + std::to_string(c.count) + " frames at " + std::to_string(c.start));
    auto record = MakeRecord(10, 8, {2, 1});
    CutNoteFrames(*record, c.start, c.count);
    EXPECT_EQ(record->firstFrame, c.expectedFirst);
    EXPECT_EQ(record->endFrame, c.expectedEnd);
    ASSERT_EQ(HarmonicFrameCount(*record), static_cast<int32_t>(c.keptFrames.size()));
    for (size_t k = 0; k < c.keptFrames.size(); ++k) {
      const int32_t i = static_cast<int32_t>(k);
      const int32_t original = c.keptFrames[k];
      // Layer 1 and harmonic 1 lie behind other data in the block, so they come out right only if
      // each layer was moved to its new place.
      EXPECT_EQ(AmplitudeAt(*record, 0, 1, i), AmplitudeValue(0, 1, original));
      EXPECT_EQ(AmplitudeAt(*record, 1, 0, i), AmplitudeValue(1, 0, original));
      EXPECT_EQ(FrequencyAt(*record, 0, 1, i), FrequencyValue(0, 1, original));
      EXPECT_EQ(record->fundamental[k], 100.0f + original);
      EXPECT_EQ(record->pan[k], 10 * original + 1);
    }
  }
}

TEST(HarmonicRecordShape, TruncateRelaysLayersInPlace)
{
  auto record = MakeRecord(0, 6, {3});
  TruncateNoteFrames(*record, 4);
  // The truncation is given the new length, and the frame range is set here. AmplitudeAt needs it:
  // layer 1 now starts at 4, and with the old range it would be looked for at 6.
  record->endFrame = 4;
  for (int32_t l = 0; l < 3; ++l) {
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(AmplitudeAt(*record, 0, l, i), AmplitudeValue(0, l, i));
  }
}

// Returns the index of the new layer. Its frequencies come from the harmonic's existing layer, and
// its phases start at 0 and advance by the time per frame given as the last argument.
TEST(HarmonicRecordShape, AddHarmonicLayerFillsFrequencyAndAdvancingPhases)
{
  auto record = MakeRecord(0, 3, {1});
  for (int32_t i = 0; i < 3; ++i) record->harmonics[0]->frequencies[i] = 100.0f;
  record->harmonics[0]->frequencies[2] = 0.0f;  // a zero frequency falls back on the partial rule
  ASSERT_EQ(AddHarmonicLayer(*record, 0, 1.0 / 64.0), 1);
  EXPECT_EQ(record->layerCounts[0], 2);
  EXPECT_EQ(AmplitudeAt(*record, 0, 0, 1), AmplitudeValue(0, 0, 1)) << "existing layers are kept";
  EXPECT_EQ(AmplitudeAt(*record, 0, 1, 1), 0) << "the new layer starts silent";
  EXPECT_EQ(FrequencyAt(*record, 0, 1, 0), 100.0f);
  EXPECT_EQ(FrequencyAt(*record, 0, 1, 2), 102.0f) << "harmonic 1 of the fundamental at frame 2";
  EXPECT_EQ(GetHarmonicPhasePair(record.get(), 0, 0, 1), 0u);
  // 2 pi x 100 / 64 wrapped: 3.5343 rad in both halves.
  EXPECT_EQ(GetHarmonicPhasePair(record.get(), 0, 1, 1), (35343u << 16) | 35343u);
}

// The argument is the index of a harmonic that must exist, not a count: 3 raises the count to 4,
// and 48 fails because the last index is 47. The harmonics in between are created too.
TEST(HarmonicRecordShape, EnsureHarmonicCountUsesThePartialRuleForNewHarmonics)
{
  auto record = MakeRecord(0, 2, {1, 1});
  record->inharmonicity = 0.001f;
  record->layerCounts[2] = 1;  // the layer counts stored for harmonics beyond the count
  record->layerCounts[3] = 1;
  const uint16_t* const amplitudesBefore = record->amplitudeBlock.data();
  EXPECT_FALSE(EnsureHarmonicCount(*record, 48, 0.01));
  EXPECT_TRUE(EnsureHarmonicCount(*record, 1, 0.01));
  // The unchanged address shows that nothing was allocated anew, so pointers into the blocks stay
  // valid in this case.
  EXPECT_EQ(record->amplitudeBlock.data(), amplitudesBefore) << "an existing harmonic changes nothing";
  EXPECT_EQ(record->harmonicCount, 2);

  ASSERT_TRUE(EnsureHarmonicCount(*record, 3, 0.01));
  EXPECT_EQ(record->harmonicCount, 4);
  EXPECT_EQ(AmplitudeAt(*record, 1, 0, 1), AmplitudeValue(1, 0, 1));
  const float n = 4.0f;
  // The fourth harmonic is stretched by the inharmonicity: 101 x 4 x (15 x 0.001 + 1) = 410.06.
  EXPECT_FLOAT_EQ(FrequencyAt(*record, 3, 0, 1), 101.0f * n * ((n * n - 1.0f) * 0.001f + 1.0f));
  for (int32_t h = 0; h < 4; ++h) EXPECT_EQ(record->harmonics[h]->multiple, h + 1);
}

// The answer 255 means failure, so the last usable layer index is 253. A refused call leaves the
// counts and values as they were.
TEST(HarmonicRecordShape, AddHarmonicLayerRefusesA255thLayer)
{
  auto record = MakeRecord(0, 2, {254, 1});
  EXPECT_EQ(AddHarmonicLayer(*record, 0, 0.01), 255);
  EXPECT_EQ(record->layerCounts[0], 254);
  EXPECT_EQ(AmplitudeAt(*record, 0, 253, 1), AmplitudeValue(0, 253, 1));
  EXPECT_EQ(AddHarmonicLayer(*record, 2, 0.01), 255) << "a harmonic at or beyond the count";
  EXPECT_EQ(AddHarmonicLayer(*record, 1, 0.01), 1);
}

// A layer is silent only when all its amplitudes are 0. Layer 0 of the first harmonic begins with
// a 0 and stays, because its other frames are not silent. Harmonics are removed from the end only,
// so those before keep their index.
TEST(HarmonicRecordShape, RemoveSilentLayersDropsSilentLayersAndTrailingHarmonics)
{
  std::vector<uint8_t> layers(48, 1);
  layers[0] = 3;
  auto record = MakeRecord(0, 4, layers);
  const auto silence = [&](int32_t h, int32_t l) {
    for (int32_t i = 0; i < 4; ++i) record->harmonics[h]->amplitudes[l * 4 + i] = 0;
  };
  silence(0, 1);
  // Harmonics 39 to 47 become silent, which leaves 39 as the new count.
  for (int32_t h = 39; h < 48; ++h) silence(h, 0);
  silence(20, 0);  // a silent harmonic in the middle keeps its place with no layers
  ASSERT_TRUE(RemoveSilentLayers(*record));
  EXPECT_EQ(record->harmonicCount, 39);
  EXPECT_EQ(record->layerCounts[0], 2);
  EXPECT_EQ(record->layerCounts[20], 0);
  EXPECT_EQ(AmplitudeAt(*record, 0, 1, 2), AmplitudeValue(0, 2, 2)) << "layer 2 moved down";
  EXPECT_EQ(FrequencyAt(*record, 0, 1, 2), FrequencyValue(0, 2, 2));
  EXPECT_EQ(AmplitudeAt(*record, 38, 0, 3), AmplitudeValue(38, 0, 3));

  auto frameless = MakeRecord(0, 0, {2, 2});
  ASSERT_TRUE(RemoveSilentLayers(*frameless));
  EXPECT_EQ(frameless->harmonicCount, 0) << "a record without frames loses all its layers";
}

// Compares each place of the new shape with the old one: what both hold must be unchanged, and all
// the rest must be 0.
TEST(HarmonicRecordShape, ResizeKeepsEveryValueBothShapesHoldAndSilencesTheRest)
{
  struct Case {
    const char* name;
    int32_t frames;                // the new frame count, from 5
    std::vector<uint8_t> layers;   // the new layers per harmonic, from {3, 2}
    bool percussion;
  };
  const Case cases[] = {
      {"more frames, more layers and harmonics", 8, {4, 2, 1}, false},
      {"fewer frames and layers", 3, {2, 1}, false},
      {"percussion, more frames", 7, {3, 3}, true},
      {"fewer harmonics", 5, {3}, false},
  };
  for (const Case& c : cases) {
    auto record = MakeRecord(0, 5, {3, 2}, c.percussion);
    uint8_t layers[kMaxHarmonics] = {};
    // The entries beyond the listed harmonics stay 0, as the template always has 48 places.
    std::copy(c.layers.begin(), c.layers.end(), layers);
    const auto harmonics = static_cast<int32_t>(c.layers.size());
    ASSERT_TRUE(ResizeNote(*record, c.frames, harmonics, layers, 0.0)) << c.name;
    // The accessors take the length of a layer from this range, so it has to fit the new arrays
    // before they are read.
    record->endFrame = c.frames;
    ASSERT_EQ(record->harmonicCount, harmonics) << c.name;
    for (int32_t i = 0; i < c.frames; ++i) {
      const bool held = i < 5;
      EXPECT_EQ(record->pan[i], held ? 10 * i + 1 : 0) << c.name << ", frame " << i;
      if (!c.percussion) {
        EXPECT_EQ(record->fundamental[i], held ? 100.0f + i : 0.0f) << c.name << ", frame " << i;
      }
    }
    for (int32_t h = 0; h < harmonics; ++h) {
      for (int32_t l = 0; l < c.layers[h]; ++l) {
        // True when the old shape {3, 2} had this layer; the frame is tested separately.
        const bool layerHeld = h < 2 && l < (h == 0 ? 3 : 2);
        for (int32_t i = 0; i < c.frames; ++i) {
          const bool held = layerHeld && i < 5;
          const std::string where = std::string(c.name) + ", harmonic " + std::to_string(h + 1) + ", layer " +
                                    std::to_string(l) + ", frame " + std::to_string(i);
          EXPECT_EQ(AmplitudeAt(*record, h, l, i), held ? AmplitudeValue(h, l, i) : 0) << where;
          EXPECT_EQ(GetHarmonicPhasePair(record.get(), h, i, l), held ? PhaseValue(h, l, i) : 0u) << where;
          const float frequency = c.percussion ? record->harmonics[h]->frequencies[l] : FrequencyAt(*record, h, l, i);
          const float expected = c.percussion ? FrequencyValue(h, l, 0) : FrequencyValue(h, l, i);
          // A percussion frequency belongs to the layer, not to a frame, so it is kept for frames
          // beyond the old 5 as well.
          EXPECT_EQ(frequency, held || (c.percussion && layerHeld) ? expected : 0.0f) << where;
        }
      }
    }
  }
}

// Built on DocumentTest because the tests below write AnalysisTiming and the track store, which
// are shared by the whole program.
class MergeNotesTest : public DocumentTest {};
class HarmonicRecordInTrack : public DocumentTest {};

// Both records end at frame 10, so the later one has nothing to add. Its two layers are not taken
// over either, and its arrays are released even though nothing was copied.
TEST_F(MergeNotesTest, TargetThatReachesTheSourceEndCopiesNothing)
{
  auto target = MakeRecord(0, 10, {1});
  auto source = MakeRecord(4, 6, {2});
  ASSERT_TRUE(MergeNotes(*source, *target));  // the earlier record is the target either way
  EXPECT_EQ(target->endFrame, 10);
  EXPECT_EQ(target->layerCounts[0], 1);
  EXPECT_EQ(AmplitudeAt(*target, 0, 0, 5), AmplitudeValue(0, 0, 5));
  EXPECT_EQ(source->harmonicCount, 0) << "the source's arrays are released";
  EXPECT_TRUE(source->amplitudeBlock.empty());
}

// The target covers frames 0 to 5 and the source 8 to 11, so the result has 12 frames with a gap
// at 6 and 7. The gap holds a fundamental but no sound.
TEST_F(MergeNotesTest, GapFramesCarryTheLastFundamentalAndSourceFramesAreCopied)
{
  AnalysisTiming.blockFactor = 4;  // half a block = 2 frames re-written before the old end
  auto target = MakeRecord(0, 6, {1});
  target->fundamental[5] = 0.0f;  // the last non-zero fundamental is frame 4's
  auto source = MakeRecord(8, 4, {2, 1});
  ASSERT_TRUE(MergeNotes(*target, *source));
  ASSERT_EQ(target->endFrame, 12);
  EXPECT_EQ(target->harmonicCount, 2);
  EXPECT_EQ(target->layerCounts[0], 2);
  // Checked up to frame 3 only, because the two frames before the old end, 4 and 5, are
  // re-written.
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(AmplitudeAt(*target, 0, 0, i), AmplitudeValue(0, 0, i));
  EXPECT_EQ(AmplitudeAt(*target, 0, 1, 3), 0) << "a layer the target lacked starts silent";
  for (int32_t f : {6, 7}) {
    EXPECT_EQ(target->fundamental[f], 104.0f) << "gap frame " << f;
    EXPECT_EQ(target->referenceFundamental[f], 0.0f);
    EXPECT_EQ(target->pan[f], 0);
    EXPECT_EQ(AmplitudeAt(*target, 0, 0, f), 0);
  }
  for (int32_t f = 8; f < 12; ++f) {
    // The source's frame k lands at 8 + k, its own place on the track.
    const int32_t k = f - 8;
    EXPECT_EQ(target->fundamental[f], 100.0f + k);
    EXPECT_EQ(target->pan[f], 10 * k + 1);
    EXPECT_EQ(AmplitudeAt(*target, 0, 1, f), AmplitudeValue(0, 1, k));
    EXPECT_EQ(AmplitudeAt(*target, 1, 0, f), AmplitudeValue(1, 0, k));
  }
  EXPECT_TRUE(source->fundamental.empty());
}

// The records share frames 3 to 5, where the source wins; frame 2 lies before its start and is
// kept.
TEST_F(MergeNotesTest, OverlappingSourceOverwritesTheTargetFromItsFirstFrame)
{
  AnalysisTiming.blockFactor = 8;
  auto target = MakeRecord(0, 6, {1});
  auto source = MakeRecord(3, 5, {1});
  // Values from 7000 up cannot be mistaken for the target's, which are 0 to 5.
  for (int32_t i = 0; i < 5; ++i) source->harmonics[0]->amplitudes[i] = static_cast<uint16_t>(7000 + i);
  ASSERT_TRUE(MergeNotes(*target, *source));
  EXPECT_EQ(target->endFrame, 8);
  EXPECT_EQ(AmplitudeAt(*target, 0, 0, 2), AmplitudeValue(0, 0, 2));
  for (int32_t f = 3; f < 8; ++f) EXPECT_EQ(AmplitudeAt(*target, 0, 0, f), 7000 + f - 3);
}

// Each harmonic of the widened copy gets the largest layer count found among itself and the two
// harmonics on either side. Harmonic 1 gets 3 from harmonic 3, harmonic 6 sees only ones and stays
// at 1, and harmonic 12 still gets 2 from harmonic 10. From harmonic 13 on there are no layers.
TEST(DuplicateNoteTest, WidenTo48TakesTheNeighbouringLayerCounts)
{
  auto source = MakeRecord(5, 3, {1, 1, 3, 1, 1, 1, 1, 1, 4, 2});
  source->harmonics[0]->multiple = 2;
  source->adjustmentCount = 1;
  source->adjustments[0] = {3, 1.5f, 0.0f, 0};
  // The last argument asks for an id of its own: the copy takes the counter's value and the
  // counter moves on by one.
  const uint32_t nextId = NoteIdCounter;
  auto copy = DuplicateNote(source.get(), true, true);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->noteId, nextId);
  EXPECT_EQ(NoteIdCounter, nextId + 1);
  EXPECT_EQ(copy->harmonicCount, 48);
  const std::vector<uint8_t> expected = {3, 3, 3, 3, 3, 1, 4, 4, 4, 4, 4, 2};
  for (int32_t h = 0; h < 48; ++h) {
    EXPECT_EQ(copy->layerCounts[h], h < 12 ? expected[h] : 0) << "harmonic " << h + 1;
  }
  // Multiples of existing harmonics are copied, even an unusual one; new harmonics get their
  // position counted from 1.
  EXPECT_EQ(copy->harmonics[0]->multiple, 2);
  EXPECT_EQ(copy->harmonics[9]->multiple, 10);
  EXPECT_EQ(copy->harmonics[10]->multiple, 11);
  EXPECT_EQ(copy->adjustments[0].amount, 1.5f);
  EXPECT_EQ(AmplitudeAt(*copy, 2, 2, 1), AmplitudeValue(2, 2, 1));
  EXPECT_EQ(AmplitudeAt(*copy, 0, 2, 1), 0) << "layers the source lacks are silent";

  // The copy shares nothing with the source.
  source.reset();
  EXPECT_EQ(AmplitudeAt(*copy, 8, 3, 2), AmplitudeValue(8, 3, 2));
  EXPECT_EQ(copy->fundamental[2], 102.0f);
}

// A null source gives a null copy. Without a new id the copy carries the source's, here 77.
TEST(DuplicateNoteTest, PlainCopiesKeepShapeAndId)
{
  EXPECT_EQ(DuplicateNote(nullptr, false, false), nullptr);
  auto source = MakeRecord(0, 4, {2, 1}, true);
  source->noteId = 77;
  auto copy = DuplicateNote(source.get(), true, false);  // percussion is never widened
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->noteId, 77u);
  EXPECT_EQ(copy->harmonicCount, 2);
  EXPECT_EQ(copy->frequencyBlock, source->frequencyBlock);
  EXPECT_EQ(copy->amplitudeBlock, source->amplitudeBlock);
  EXPECT_EQ(copy->pan, source->pan);
}

TEST(DuplicateNoteTest, ACopyHoldsEveryValueOfItsSourceLaidOutAsItsOwn)
{
  struct Case {
    const char* name;
    std::vector<uint8_t> layers;
    bool percussion;
    bool reference;  // false: the source has no reference fundamental (the copy's is silent)
  };
  const Case cases[] = {
      {"layers of differing counts", {2, 1, 3}, false, true},
      {"percussion", {1, 3}, true, true},
      {"no reference fundamental", {1, 2}, false, false},
  };
  for (const Case& c : cases) {
    auto source = MakeRecord(4, 5, c.layers, c.percussion);
    // The copy still gets an array as long as the fundamental, filled with zeros.
    if (!c.reference) source->referenceFundamental.clear();
    auto copy = DuplicateNote(source.get(), false, false);
    ASSERT_NE(copy, nullptr) << c.name;
    EXPECT_EQ(copy->amplitudeBlock, source->amplitudeBlock) << c.name;
    EXPECT_EQ(copy->phaseBlock, source->phaseBlock) << c.name;
    EXPECT_EQ(copy->frequencyBlock, source->frequencyBlock) << c.name;
    EXPECT_EQ(copy->fundamental, source->fundamental) << c.name;
    EXPECT_EQ(copy->pan, source->pan) << c.name;
    const std::vector<float> silent(source->fundamental.size(), 0.0f);
    EXPECT_EQ(copy->referenceFundamental, c.reference ? source->referenceFundamental : silent) << c.name;
    for (int32_t h = 0; h < copy->harmonicCount; ++h) {
      // Compares positions within each record's own block, because the addresses differ by design.
      // Equal offsets show that the copy points into its own data at the same layout.
      const auto offset = [&](const HarmonicRecord& r) { return r.harmonics[h]->amplitudes - r.amplitudeBlock.data(); };
      EXPECT_EQ(offset(*copy), offset(*source)) << c.name << ", harmonic " << h + 1;
      EXPECT_EQ(copy->harmonics[h]->frequencies - copy->frequencyBlock.data(),
                source->harmonics[h]->frequencies - source->frequencyBlock.data())
          << c.name << ", harmonic " << h + 1;
    }
  }
}

// The record covers frames 10 to 13, and frames are given as track frames. Phase reads outside a
// frame, layer or harmonic answer 0, and writes there change nothing.
TEST(HarmonicRecordValues, AccessorsStayInsideTheRecord)
{
  auto record = MakeRecord(10, 4, {2, 1});
  EXPECT_EQ(GetHarmonicPhasePair(record.get(), 0, 11, 1), PhaseValue(0, 1, 1));
  EXPECT_EQ(GetHarmonicPhasePair(record.get(), 0, 14, 1), 0u);
  EXPECT_EQ(GetHarmonicPhasePair(record.get(), 1, 11, 1), 0u);
  EXPECT_EQ(GetHarmonicPhasePair(record.get(), 2, 11, 0), 0u);
  EXPECT_EQ(GetHarmonicPhasePair(nullptr, 0, 11, 0), 0u);

  SetHarmonicPhasePair(*record, 0, 12, 99u, 1);
  SetHarmonicPhasePair(*record, 0, 9, 99u, 1);   // before the record: ignored
  SetHarmonicPhasePair(*record, 1, 12, 99u, 1);  // no such layer: ignored
  EXPECT_EQ(GetHarmonicPhasePair(record.get(), 0, 12, 1), 99u);
  EXPECT_EQ(GetHarmonicPhasePair(record.get(), 1, 12, 0), PhaseValue(1, 0, 2));

  // A layer of -1 sums all layers, and an end harmonic of 0 means all harmonics: 1 + 101 + 1001 =
  // 1103.
  const float all = SumNoteAmplitudes(record.get(), 11, -1, 0, 0, nullptr);
  EXPECT_EQ(all, AmplitudeValue(0, 0, 1) + AmplitudeValue(0, 1, 1) + AmplitudeValue(1, 0, 1));
  float perHarmonic[2] = {0.5f, 0.0f};
  // Frame 99 becomes the last frame, 13, and the end 48 is more than the record has. The sums are
  // added to what perHarmonic already holds: 0.5 + 103.
  EXPECT_EQ(SumNoteAmplitudes(record.get(), 99, 1, 0, 48, perHarmonic), AmplitudeValue(0, 1, 3));
  EXPECT_EQ(perHarmonic[0], 0.5f + AmplitudeValue(0, 1, 3)) << "frames clamp into the record";
  EXPECT_EQ(perHarmonic[1], 0.0f) << "a harmonic without that layer adds nothing";
  // The end is exclusive, so 1 to 2 is the second harmonic alone.
  EXPECT_EQ(SumNoteAmplitudes(record.get(), 11, -1, 1, 2, nullptr), AmplitudeValue(1, 0, 1));
  EXPECT_EQ(SumNoteAmplitudes(nullptr, 0, -1, 0, 0, nullptr), 0.0f);

  EXPECT_EQ(GetNotePanAtFrame(record.get(), 0), 1);
  EXPECT_EQ(GetNotePanAtFrame(record.get(), 13), 31);
  EXPECT_EQ(OriginalPitchAtFrame(record.get(), 12), 52.0f);
  // Frame 14 is one past the end. Writing ignores it, while reading at 40 answers the last frame's
  // value, the 7.0 set at 13.
  SetOriginalPitchAtFrame(record.get(), 14, 1.0f);  // outside: ignored
  SetOriginalPitchAtFrame(record.get(), 13, 7.0f);
  EXPECT_EQ(OriginalPitchAtFrame(record.get(), 40), 7.0f);

  auto percussion = MakeRecord(0, 3, {1}, true);
  // Percussion has a single reference pitch, which answers for each frame.
  EXPECT_EQ(OriginalPitchAtFrame(percussion.get(), 2), 50.0f);
}

TEST(HarmonicRecordValues, ClearReleasesEverything)
{
  auto record = MakeRecord(0, 4, {2, 2, 1});
  RemoveHarmonicSlot(*record, 0);
  EXPECT_EQ(record->harmonicCount, 2);
  // Only the pointers are moved; the harmonic's data stays at its old place in the block, so slot
  // and block index no longer agree after a removal.
  EXPECT_EQ(record->harmonics[0], &record->harmonicBlock[1]) << "later harmonics move down";
  EXPECT_EQ(record->layerCounts[0], 2) << "layer counts stay where they are";
  ClearHarmonicRecord(*record);
  EXPECT_EQ(record->harmonicCount, 0);
  EXPECT_TRUE(record->fundamental.empty());
  EXPECT_TRUE(record->phaseBlock.empty());
  EXPECT_EQ(record->harmonics[0], nullptr);
}

// A percussion record has one fundamental, so its reference curve becomes a single 100.0 instead
// of one value per frame.
TEST_F(HarmonicRecordInTrack, ResetNotePitchCurvesCopiesTheCurrentFundamental)
{
  AppendTracks(1);
  ASSERT_TRUE(WVSetNumNotes(0, 0, 2));
  NoteArray& notes = trackStore().records[0].noteArrays[0];
  notes.notes[0].analysis = MakeRecord(0, 3, {1});
  notes.notes[0].analysisCount = 1;
  notes.notes[1].analysis = MakeRecord(0, 3, {1}, true);
  notes.notes[1].analysisCount = 1;
  ResetNotePitchCurves(0);
  EXPECT_EQ(notes.notes[0].analysis->referenceFundamental, notes.notes[0].analysis->fundamental);
  EXPECT_EQ(notes.notes[1].analysis->referenceFundamental, std::vector<float>{100.0f});
}

// The pool is one object for the whole program. The test expects none at its start and frees its
// own at the end, and freeing or emptying without a pool must do no harm.
TEST(HarmonicRecordPoolTest, ExistsOnlyWhenCreated)
{
  EXPECT_EQ(GetHarmonicRecordPool(), nullptr);
  FreeHarmonicRecordPool();  // nothing to free
  EmptyHarmonicRecordPool(false);
  CreateHarmonicRecordPool();
  HarmonicRecordPool* pool = GetHarmonicRecordPool();
  ASSERT_NE(pool, nullptr);
  pool->records.push_back(MakeRecord(0, 2, {1, 1}));
  // A record without harmonics, there for EmptyHarmonicRecordPool(true) to remove; the other two
  // stay.
  pool->records.push_back(MakeRecord(0, 2, {}));
  pool->records.push_back(MakeRecord(0, 2, {1}));
  pool->records[0]->flags = 0x4010;
  ClearPoolFlag(0x4000);
  // Only the given bit is cleared: 0x4010 without 0x4000 is 0x0010.
  EXPECT_EQ(pool->records[0]->flags, 0x0010);
  EmptyHarmonicRecordPool(true);
  ASSERT_EQ(pool->records.size(), 2u);
  // The arguments are the record, the harmonic and whether an emptied record is dropped. After the
  // emptying above, record 1 is the one with a single harmonic.
  RemovePooledHarmonic(1, 0, true);
  EXPECT_EQ(pool->records.size(), 1u) << "a record left without harmonics is dropped";
  RemovePooledHarmonic(0, 0, false);
  EXPECT_EQ(pool->records[0]->harmonicCount, 1);
  RemovePooledRecord(0);
  EXPECT_TRUE(pool->records.empty());
  FreeHarmonicRecordPool();
  EXPECT_EQ(GetHarmonicRecordPool(), nullptr);
}

}  // namespace
