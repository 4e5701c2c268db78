// Trimming notes against the masking level, and the masking amount each
// note gets from its neighbours.
#include <gtest/gtest.h>

#include <vector>

#include "note_pass_fixture.h"
#include "notes/note_masking.h"

namespace {

class NoteMaskingTest : public NotePassTest {
 protected:
  // A note at frame startFrame whose harmonic h, layer l holds
  // levels[h][l][frame] (layer-major lists of frames).
  static NoteRecord& AddLevelNote(int32_t startFrame, const std::vector<std::vector<std::vector<float>>>& levels)
  {
    const auto frames = levels[0][0].size();
    RecordCurves curves(Steady(frames, 220.0f));
    curves.Harmonics(static_cast<int32_t>(levels.size())).Layers(static_cast<int32_t>(levels[0].size()));
    NoteRecord& note = AddRecordNote(startFrame, BuildHarmonicRecord(curves));
    for (size_t h = 0; h < levels.size(); ++h) {
      for (size_t l = 0; l < levels[h].size(); ++l) {
        for (size_t f = 0; f < frames; ++f) {
          note.analysis->harmonics[h]->amplitudes[l * frames + f] = static_cast<uint16_t>(levels[h][l][f]);
        }
      }
    }
    return note;
  }
};

TEST_F(NoteMaskingTest, TopHarmonicsAtOrBelowTheMaskingLevelAreDroppedOneAfterAnother)
{
  // Own level 5015: the masking level is max(4, 5.015) in every frame.
  NoteRecord& note = AddLevelNote(10, {{Steady(8, 5000)}, {Steady(8, 6)}, {Steady(8, 4)}, {Steady(8, 5)}});
  TrimMaskedNoteParts(0);
  EXPECT_EQ(note.analysis->harmonicCount, 2);
  EXPECT_EQ(HarmonicFrameCount(*note.analysis), 8);
}

TEST_F(NoteMaskingTest, LevelsOfFourOrLessNeverCountAsAudible)
{
  // A quiet note: the track floor of 4 is the masking level.
  NoteRecord& note = AddLevelNote(10, {{Steady(4, 200)}, {Steady(4, 4)}});
  TrimMaskedNoteParts(0);
  EXPECT_EQ(note.analysis->harmonicCount, 1);
}

TEST_F(NoteMaskingTest, AnInaudibleTailLeavesOneFrameAndEveryEndTimeShrinksInProportion)
{
  NoteRecord& note = AddLevelNote(64, {{{3000, 3, 3, 3}}});
  note.firstStart = 0.5f;
  note.firstEnd = 0.9f;
  TrimMaskedNoteParts(0);
  EXPECT_EQ(HarmonicFrameCount(*note.analysis), 1);
  EXPECT_FLOAT_EQ(note.end, static_cast<float>(1.0 + kFrame));
  EXPECT_FLOAT_EQ(note.unstretchedEnd, static_cast<float>(1.0 + kFrame));
  EXPECT_FLOAT_EQ(note.firstEnd, 0.6f);
  EXPECT_EQ(note.analysis->harmonics[0]->amplitudes[0], 3000);
}

TEST_F(NoteMaskingTest, TheTailEndsAfterTheLastAudibleFrameWithTheLayersReLaid)
{
  NoteRecord& note = AddLevelNote(64, {{{3000, 2500, 2000, 3, 3}, {900, 800, 700, 3, 3}}});
  TrimMaskedNoteParts(0);
  ASSERT_EQ(HarmonicFrameCount(*note.analysis), 3);
  const uint16_t* layers = note.analysis->harmonics[0]->amplitudes;
  EXPECT_EQ(std::vector<int>(layers, layers + 6), (std::vector<int>{3000, 2500, 2000, 900, 800, 700}));
}

TEST_F(NoteMaskingTest, AnInaudibleLayerDropsEveryLayerAboveIt)
{
  NoteRecord& note = AddLevelNote(64, {{Steady(4, 5000), Steady(4, 2), Steady(4, 1000)}});
  TrimMaskedNoteParts(0);
  EXPECT_EQ(note.analysis->layerCounts[0], 1);
}

TEST_F(NoteMaskingTest, ALouderNoteMasksAQuietOneAtTheSameFrames)
{
  // The loud note's level 480,000 lowered by 70 dB gives a track level of
  // about 152 under the quiet note.
  const std::vector<std::vector<float>> loud = {Steady(8, 60000)};
  AddLevelNote(10, {loud, loud, loud, loud, loud, loud, loud, loud});
  NoteRecord& quiet = AddLevelNote(10, {{Steady(8, 300)}, {Steady(8, 100)}});
  TrimMaskedNoteParts(0);
  EXPECT_EQ(quiet.analysis->harmonicCount, 1);
}

TEST_F(NoteMaskingTest, ANoteWithoutFramesLosesItsHarmonicsAndKeepsItsLength)
{
  NoteRecord& note = AddRecordNote(64, BuildHarmonicRecord(RecordCurves({}).Harmonics(2)));
  note.end = 1.5f;
  TrimMaskedNoteParts(0);
  EXPECT_EQ(note.analysis->harmonicCount, 0);
  EXPECT_EQ(HarmonicFrameCount(*note.analysis), 0);
  EXPECT_FLOAT_EQ(note.end, 1.5f);
}

struct MaskingCase {
  const char* name;
  float own;
  float neighbour;
  uint8_t stored;
};

TEST_F(NoteMaskingTest, TheAmountGrowsWithTheDecibelsBelowTheLoudestNeighbour)
{
  const MaskingCase cases[] = {
      {"equal level", 1000, 1000, 0},
      {"15 dB below", 1000, 5624, 128},
      {"30 dB below", 1000, 31623, 255},
      {"louder than the neighbour", 5000, 1000, 0},
  };
  for (const MaskingCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrackAt(0)->noteArrays[0].count = 0;
    AddLevelNote(10, {{Steady(20, c.own)}});
    AddLevelNote(10, {{Steady(20, c.neighbour)}});
    UpdateNoteMasking(0, 0.0f);
    const NoteRecord& note = Note(0, 0);
    EXPECT_EQ(note.maskingBytes[2], c.stored);
    EXPECT_EQ(note.maskingBytes[3] & 1, 1);
  }
}

TEST_F(NoteMaskingTest, AShortNoteIsComparedOverAFifthOfASecondAroundIt)
{
  // 2 frames at 64 fps: the window takes 5 frames either side, where the
  // neighbour (ending 3 frames before it) is 32 dB louder over its
  // two frames inside.
  AddLevelNote(20, {{Steady(3, 40000)}});
  AddLevelNote(26, {{Steady(2, 1000)}});
  EXPECT_FLOAT_EQ(NoteMaskingAmount(0, 1), 1.0f);
}

TEST_F(NoteMaskingTest, ATrackWithTheTuningRecheckFlagGetsNoMaskingValues)
{
  AddLevelNote(10, {{Steady(20, 1000)}});
  AddLevelNote(10, {{Steady(20, 31623)}});
  TrackAt(0)->flags |= kTrackTuningRecheck;
  UpdateNoteMasking(0, 0.0f);
  EXPECT_EQ(Note(0, 0).maskingBytes[2], 0);
  EXPECT_EQ(Note(0, 0).maskingBytes[3], 0);
}

TEST_F(NoteMaskingTest, OnlyNotesFromASecondBeforeTheFirstUnratedOneAreRated)
{
  AddLevelNote(0, {{Steady(20, 1000)}});     // ends 0.31 s: before the look-back
  AddLevelNote(64, {{Steady(20, 31623)}});   // already rated
  AddLevelNote(160, {{Steady(20, 1000)}});   // first unrated, at 2.5 s
  AddLevelNote(160, {{Steady(20, 31623)}});
  Note(0, 1).maskingBytes[3] = 1;
  Note(0, 0).maskingBytes[3] = 1;
  Note(0, 0).maskingBytes[2] = 7;
  UpdateNoteMasking(0, 0.0f);
  EXPECT_EQ(Note(0, 0).maskingBytes[2], 7);
  EXPECT_EQ(Note(0, 2).maskingBytes[2], 255);
}

}  // namespace
