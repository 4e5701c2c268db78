// The whole-Rip refresh after a read, note tails, the time-ordered note
// index, and the passes and scores that no command runs, on notes made from
// pitch and level curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../support/lock_probe.h"
#include "document/level_tables.h"
#include "document/note_harmonics.h"
#include "document/view_hooks.h"
#include "engine/engine_params.h"
#include "note_pass_fixture.h"
#include "notes/note_masking.h"
#include "notes/note_passes.h"
#include "notes/ripper_hooks.h"
#include "platform/engine_locks.h"

namespace {

class NotePassesTest : public NotePassTest {
 protected:
  void SetUp() override
  {
    NotePassTest::SetUp();
    BuildLevelTables();  // as the program does at start: the refresh weighs levels as heard
  }

  void TearDown() override
  {
    notes::ripperHooks() = {};
    NoteTailTrimming = 0;
    NotePassTest::TearDown();
  }

  static NoteRecord& AddCurveNote(int32_t startFrame, const RecordCurves& curves)
  {
    return AddRecordNote(startFrame, BuildHarmonicRecord(curves));
  }

  static int32_t NoteCount() { return TrackAt(0)->noteArrays[0].count; }
  static int32_t Frames(uint32_t note) { return HarmonicFrameCount(*Note(0, note).analysis); }

  // Every ClearNoteImageCache call: its key, and whether the DocumentLock
  // was held and the NoteImageLock free then (as another thread sees them).
  struct CacheClear {
    int32_t key;
    bool documentHeld;
    bool imagesFree;
  };
  static std::vector<CacheClear>& Clears()
  {
    static std::vector<CacheClear> clears;
    return clears;
  }
  static void RecordCacheClears()
  {
    Clears().clear();
    document::viewHooks().ClearNoteImageCache = [](int32_t key) {
      Clears().push_back({key, !FreeForOthers(&DocumentLock), FreeForOthers(&NoteImageLock)});
    };
  }
};

// --- RefreshAllNotes ----------------------------------------------------------------

TEST_F(NotePassesTest, RefreshingARipWithoutNotesExtendsItsBarsClearsTheImagesAndAnswersTrue)
{
  RecordCacheClears();
  ASSERT_EQ(TrackAt(0)->barCount, 0);
  EXPECT_TRUE(RefreshAllNotes());
  EXPECT_GT(TrackAt(0)->barCount, 0);
  ASSERT_FALSE(Clears().empty());
  const CacheClear& last = Clears().back();
  EXPECT_EQ(last.key, -1);
  EXPECT_TRUE(last.documentHeld) << "the images are dropped before the document is let go";
  EXPECT_TRUE(last.imagesFree) << "the track-structure lock is let go first";
}

TEST_F(NotePassesTest, RefreshingSplitsTrimsResetsAndRatesEveryNoteAgain)
{
  // A note with a stale masking byte marked computed, then at 3 s a note
  // stepping a semitone up at its middle whose reference curve differs from
  // its current one. The rating starts at the first unrated note, so only a
  // cleared mark gets the first note rated again.
  NoteRecord& stale = AddCurveNote(0, RecordCurves(Steady(32, 220)).Harmonics(3));
  stale.maskingBytes[2] = 200;
  stale.maskingBytes[3] = 1;
  NoteRecord& stepped = AddCurveNote(192, RecordCurves(PitchStep(64, 220, 32, 1.0)).Levels(LevelStep(64, 1000, 32, 3)).Harmonics(3));
  for (float& pitch : stepped.analysis->referenceFundamental) pitch = 100.0f;

  EXPECT_TRUE(RefreshAllNotes());

  ASSERT_EQ(NoteCount(), 3);
  EXPECT_FLOAT_EQ(Note(0, 2).start, 3.5f);
  const float expected[] = {220.0f, 220.0f, 220.0f * std::pow(2.0f, 1.0f / 12)};
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const NoteRecord& note = Note(0, i);
    EXPECT_NEAR(note.frequency, expected[i], 0.5f) << "row values refreshed after the split";
    EXPECT_EQ(note.analysis->referenceFundamental, note.analysis->fundamental);
    EXPECT_EQ(note.maskingBytes[3] & 1, 1);
    EXPECT_EQ(note.maskingBytes[2], MaskingAmountByte(NoteMaskingAmount(0, static_cast<int32_t>(i))));
  }
  EXPECT_EQ(Note(0, 0).maskingBytes[2], 0) << "the stale rating was replaced";
  EXPECT_GE(TrackAt(0)->barEnds[TrackAt(0)->barCount - 1], Note(0, 2).end);
}

TEST_F(NotePassesTest, TailsAreTrimmedOnlyWhenTheSettingIsOn)
{
  for (const uint8_t trimming : {0, 1}) {
    SCOPED_TRACE(trimming);
    TrackAt(0)->noteArrays[0].count = 0;
    NoteTailTrimming = trimming;
    AddCurveNote(0, RecordCurves(Steady(100, 440)).Levels(LevelStep(100, 1000, 61, -10)));
    EXPECT_TRUE(RefreshAllNotes());
    EXPECT_EQ(Frames(0), trimming != 0 ? 61 : 100);
  }
}

TEST_F(NotePassesTest, AnAbandonedRipIsLeftAsItWas)
{
  notes::ripperHooks().RipAbandoned = [] { return true; };
  RecordCacheClears();
  AddCurveNote(0, RecordCurves(PitchStep(64, 220, 32, 1.0)).Levels(LevelStep(64, 1000, 32, 3)));
  EXPECT_FALSE(RefreshAllNotes());
  EXPECT_EQ(NoteCount(), 1);
  EXPECT_EQ(TrackAt(0)->barCount, 0);
  EXPECT_EQ(Note(0, 0).maskingBytes[3], 0);
  EXPECT_TRUE(Clears().empty());
}

// --- Note tails -----------------------------------------------------------------------

TEST_F(NotePassesTest, ATailEndsWhereTheSoundFallsFiveDecibelsBelowTheEarlyPeak)
{
  // In a many-notes rip the smoothing length follows the pitch: 4 frames at
  // 440 Hz, 11 at 80 Hz. The early window is frames 3 .. 5.
  const uint16_t savedMaxNotes = MaxNotesRipOption;
  MaxNotesRipOption = 8;
  struct TailCase {
    const char* name;
    float pitch;
    size_t frames;
    size_t loudFrames;  // then 10 dB quieter
    float stretch;
    int32_t kept;
  };
  const TailCase cases[] = {
      {"falls after frame 60", 440, 100, 61, 1.0f, 61},
      {"a stretched note keeps its stretch", 440, 100, 61, 1.5f, 61},
      {"4 dB down is still sound", 440, 100, 100, 1.0f, 100},
      {"a low note keeps its smoothing length", 80, 16, 6, 1.0f, 11},
      {"the early window is kept whatever follows", 440, 10, 4, 1.0f, 6},
  };
  for (const TailCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrackAt(0)->noteArrays[0].count = 0;
    NoteRecord& note = AddCurveNote(4, RecordCurves(Steady(c.frames, c.pitch)).Levels(LevelStep(c.frames, 1000, c.loudFrames, -10)));
    if (c.loudFrames == c.frames) {
      for (size_t i = 50; i < c.frames; ++i) note.analysis->harmonics[0]->amplitudes[i] = 631;  // -4 dB
    }
    note.end = note.start + static_cast<float>(c.frames * kFrame * c.stretch);
    TrimNoteTail(note);
    EXPECT_EQ(HarmonicFrameCount(*note.analysis), c.kept);
    EXPECT_FLOAT_EQ(note.end, note.start + static_cast<float>(c.kept * kFrame * c.stretch));
    if (c.kept < static_cast<int32_t>(c.frames)) {
      EXPECT_FLOAT_EQ(note.unstretchedEnd, note.end);
    }
  }
  MaxNotesRipOption = savedMaxNotes;
}

TEST_F(NotePassesTest, TrimmingEveryTailPassesOverPercussion)
{
  AddCurveNote(0, RecordCurves(Steady(100, 440)).Levels(LevelStep(100, 1000, 61, -10)).Percussion());
  AddCurveNote(0, RecordCurves(Steady(100, 440)).Levels(LevelStep(100, 1000, 61, -10)));
  TrimAllNoteTails();
  EXPECT_EQ(Frames(0) + Frames(1), 161);
}

// A stroke or a pitched note under a loud tone that the tone masks fully
// (30 dB or more under it) is the tone's residue; a quieter note that can
// still be heard, or one with nothing around it, stays.
TEST_F(NotePassesTest, OnlyNotesThatTheNotesAroundThemMaskFullyAreRemoved)
{
  struct QuietCase {
    const char* name;
    bool percussion;
    int32_t startFrame;
    float level;
    bool kept;
  };
  const QuietCase cases[] = {
      {"a stroke 40 dB under the tone", true, 20, 18.0f, false},
      {"a stroke 20 dB under the tone", true, 20, 180.0f, true},
      {"as quiet a stroke, with no tone around it", true, 200, 18.0f, true},
      {"a pitched note 40 dB under the tone", false, 20, 18.0f, false},
      {"a pitched note 20 dB under the tone", false, 20, 180.0f, true},
      {"as quiet a pitched note, with no tone around it", false, 200, 18.0f, true},
  };
  for (const QuietCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrackAt(0)->noteArrays[0].count = 0;
    AddCurveNote(0, RecordCurves(Steady(64, 220)).Levels(Steady(64, 1000)).Harmonics(3));
    RecordCurves quiet = RecordCurves(Steady(8, c.percussion ? 2000.0f : 330.0f)).Levels(Steady(8, c.level));
    AddCurveNote(c.startFrame, c.percussion ? quiet.Percussion() : quiet);
    EXPECT_TRUE(RefreshAllNotes());
    ASSERT_EQ(NoteCount(), c.kept ? 2 : 1);
    EXPECT_EQ(Note(0, 0).start, 0.0f) << "the tone stays";
  }
}

// A low tone weighs far less to the ear than a higher one of the same level:
// a low resonance 25 dB under a louder tone is not heard and goes, while a
// bass note 10 dB under it stays. The recording's gain changes none of it:
// a quiet recording keeps its bass.
TEST_F(NotePassesTest, ANoteIsJudgedAgainstLouderTonesAsTheEarWeighsTheirFrequencies)
{
  struct HeardCase {
    const char* name;
    float toneHz;
    float toneLevel;
    float quietHz;
    float quietLevel;
    int32_t quietHarmonics;
    bool kept;
  };
  const HeardCase cases[] = {
      {"a 40 Hz resonance 25 dB under a 500 Hz tone", 500, 30000, 40, 3000, 1, false},
      {"the same, the recording 50 dB down", 500, 90, 40, 9, 1, false},
      {"a 55 Hz bass 10 dB under the tone", 500, 30000, 55, 10000, 3, true},
      {"the same, the recording 50 dB down", 500, 90, 55, 30, 3, true},
  };
  for (const HeardCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrackAt(0)->noteArrays[0].count = 0;
    AddCurveNote(0, RecordCurves(Steady(64, c.toneHz)).Levels(Steady(64, c.toneLevel)).Harmonics(3));
    AddCurveNote(20, RecordCurves(Steady(16, c.quietHz)).Levels(Steady(16, c.quietLevel)).Harmonics(c.quietHarmonics));
    EXPECT_TRUE(RefreshAllNotes());
    ASSERT_EQ(NoteCount(), c.kept ? 2 : 1);
    EXPECT_EQ(Note(0, 0).start, 0.0f) << "the tone stays";
  }
}

// A note whose every harmonic lies under the masking level loses them all
// when its inaudible parts are trimmed: nothing of it is heard, so it goes
// rather than stand as a silent note. A note that had no harmonic before
// the refresh was not emptied by it and stays.
TEST_F(NotePassesTest, ANoteTheTrimLeavesWithoutAHarmonicIsRemoved)
{
  struct QuietCase {
    const char* name;
    float level;
    bool emptyBefore;
    bool kept;
  };
  const QuietCase cases[] = {
      {"70 dB under the loud tone", 20.0f, false, false},
      {"heard beside the loud tone", 20000.0f, false, true},
      {"without a harmonic before the refresh", 2000.0f, true, true},
  };
  for (const QuietCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrackAt(0)->noteArrays[0].count = 0;
    AddCurveNote(0, RecordCurves(Steady(64, 220)).Levels(Steady(64, 60000)).Harmonics(3));
    NoteRecord& quiet = AddCurveNote(16, RecordCurves(Steady(16, 300)).Levels(Steady(16, c.level)));
    if (c.emptyBefore) quiet.analysis->harmonicCount = 0;
    EXPECT_TRUE(RefreshAllNotes());
    EXPECT_EQ(NoteCount(), c.kept ? 2 : 1);
  }
}

// A note at a lower note's octave that starts while the octave sounds is
// that harmonic let go by the lower note's set when the level there does
// not rise at its start, whether the lower note or an earlier note at the
// octave held it, and whether the lower tone lies in one note or in two
// pieces with a break under it; a note played there rises, and one that
// enters with the lower note cannot be told from a played octave and stays.
TEST_F(NotePassesTest, AHarmonicNoteIsRemovedOnlyWhereItStartsWithoutARiseOfItsOwn)
{
  struct OctaveCase {
    const char* name;
    int32_t startFrame;  // the upper note's, from the lower note's start
    float level;         // the upper note's; the octave holds 500 before it
    bool taken;          // the lower note's octave is silent where the upper note sounds
    bool earlierPiece;   // a note at the octave held it from the lower note's start
    int32_t harmonics;   // the upper note's
    bool kept;
    int32_t breakFrames = 0;  // the lower tone breaks off for these frames under the upper note
  };
  const OctaveCase cases[] = {
      {"taken over mid-note, as loud as the octave was", 48, 500.0f, true, false, 1, false},
      {"taken over mid-note, a little louder", 48, 700.0f, true, false, 1, false},
      {"played mid-note on the sounding octave", 48, 2000.0f, false, false, 1, true},
      {"played mid-note and taking the octave", 48, 2000.0f, true, false, 1, true},
      {"entering with the lower note", 0, 500.0f, true, false, 3, true},
      {"a lone partial entering with the lower note", 0, 500.0f, true, false, 1, false},
      {"taken over from an earlier note at the octave", 48, 500.0f, true, true, 1, false},
      {"played mid-note after an earlier note at the octave", 48, 2000.0f, true, true, 1, true},
      {"taken over mid-note across a break in the lower tone", 48, 500.0f, true, false, 1, false, 5},
      {"played mid-note across a break in the lower tone", 48, 2000.0f, true, false, 1, true, 5},
      {"taken over mid-note across a long break in the lower tone", 48, 500.0f, true, false, 1, false, 12},
      {"played mid-note across a long break in the lower tone", 48, 2000.0f, true, false, 1, true, 12},
  };
  constexpr int32_t kLowerStart = 100;  // records of a rip start at their own frame
  constexpr int32_t kUpperFrames = 40;
  constexpr int32_t kLowerFrames = 128;
  for (const OctaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrackAt(0)->noteArrays[0].count = 0;
    // A broken lower tone: neither piece spans most of the upper note, and
    // after a long break both together cover less than most of it.
    const bool broken = c.breakFrames > 0;
    const int32_t breakFrom = broken ? c.startFrame + kUpperFrames / 2 : kLowerFrames;
    const int32_t resumeAt = breakFrom + c.breakFrames;
    NoteRecord& lower =
        AddCurveNote(kLowerStart, RecordCurves(Steady(breakFrom, 220)).Harmonics(3).FirstFrame(kLowerStart));
    if (broken) {
      // The second piece's octave is taken too where the upper note sounds.
      const int32_t frames = kLowerFrames - resumeAt;
      NoteRecord& resumed = AddCurveNote(
          kLowerStart + resumeAt, RecordCurves(Steady(frames, 220)).Harmonics(3).FirstFrame(kLowerStart + resumeAt));
      HarmonicLayers& octave = *resumed.analysis->harmonics[1];
      std::fill(octave.amplitudes, octave.amplitudes + c.startFrame + kUpperFrames - resumeAt, uint16_t{0});
    }
    const int32_t takenFrom = c.earlierPiece ? 0 : c.startFrame;
    if (c.taken) {
      HarmonicLayers& octave = *lower.analysis->harmonics[1];
      std::fill(octave.amplitudes + takenFrom, octave.amplitudes + std::min(breakFrom, c.startFrame + kUpperFrames),
                uint16_t{0});
    }
    if (c.earlierPiece) {
      // A note of its own (with harmonics), so that it stays beside the lower one.
      AddCurveNote(kLowerStart, RecordCurves(Steady(c.startFrame, 440))
                                    .Levels(Steady(c.startFrame, 500))
                                    .Harmonics(3)
                                    .FirstFrame(kLowerStart));
    }
    const int32_t upperStart = kLowerStart + c.startFrame;
    AddCurveNote(upperStart, RecordCurves(Steady(kUpperFrames, 440))
                                 .Levels(Steady(kUpperFrames, c.level))
                                 .Harmonics(c.harmonics)
                                 .FirstFrame(upperStart));
    EXPECT_TRUE(RefreshAllNotes());
    const int32_t lowerPieces = broken ? 2 : 1;
    ASSERT_EQ(NoteCount(), lowerPieces + (c.kept ? 1 : 0) + (c.earlierPiece ? 1 : 0));
    int32_t lowerNotes = 0;
    for (int32_t n = 0; n < NoteCount(); ++n) lowerNotes += Note(0, n).analysis->fundamental[0] == 220.0f ? 1 : 0;
    EXPECT_EQ(lowerNotes, lowerPieces) << "the lower tone stays";
  }
}

TEST_F(NotePassesTest, ALowToneFoundAfterItsOctavesNoteStartsWhereThatNoteStarted)
{
  struct LateToneCase {
    const char* name;
    int32_t lateFrames;  // the tone's start after the octave's note (a window is about 5 frames)
    float octaveLevel;   // the octave's note's; the tone's second harmonic holds 500 once that note ends
    bool joined;
  };
  const LateToneCase cases[] = {
      {"found late, the partial handed on at its level", 12, 500.0f, true},
      {"found within a window: played together", 2, 500.0f, false},
      {"found late, the octave louder than the tone's partial after it", 12, 2000.0f, false},
      {"found late under the octave's note's last part only", 24, 500.0f, false},
  };
  constexpr int32_t kStart = 100;
  constexpr int32_t kOctaveFrames = 40;
  constexpr int32_t kToneEnd = kStart + 128;
  for (const LateToneCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrackAt(0)->noteArrays[0].count = 0;
    const int32_t toneStart = kStart + c.lateFrames;
    // Records of a rip count their frames from the note's start.
    NoteRecord& tone = AddCurveNote(toneStart, RecordCurves(Steady(kToneEnd - toneStart, 220)).Harmonics(3));
    // The octave's note holds the tone's second harmonic until it ends.
    HarmonicLayers& second = *tone.analysis->harmonics[1];
    std::fill(second.amplitudes, second.amplitudes + (kStart + kOctaveFrames - toneStart), uint16_t{0});
    AddCurveNote(kStart,
                 RecordCurves(Steady(kOctaveFrames, 440)).Levels(Steady(kOctaveFrames, c.octaveLevel)).Harmonics(3));
    EXPECT_TRUE(RefreshAllNotes());
    ASSERT_EQ(NoteCount(), c.joined ? 1 : 2);
    if (!c.joined) continue;
    const NoteRecord& joined = Note(0, 0);
    const HarmonicRecord& record = *joined.analysis;
    EXPECT_NEAR(joined.start, kStart * kFrame, 1e-4);
    EXPECT_NEAR(joined.end, kToneEnd * kFrame, 1e-4);
    EXPECT_FLOAT_EQ(record.fundamental[0], 220.0f) << "the octave's frames read an octave down";
    EXPECT_EQ(WVGetHarmonicLevel(&record, 0, record.firstFrame, 0), 0.0f);
    EXPECT_EQ(WVGetHarmonicLevel(&record, 1, record.firstFrame, 0), 500.0f) << "the octave's partial is harmonic 2";
    EXPECT_EQ(WVGetHarmonicLevel(&record, 3, record.firstFrame, 0), 250.0f) << "its second, harmonic 4";
    EXPECT_EQ(WVGetHarmonicLevel(&record, 0, record.firstFrame + c.lateFrames + 1, 0), 1000.0f) << "the tone's own";
  }
}

// --- The time-ordered index -------------------------------------------------------------

TEST_F(NotePassesTest, IndicesAreOrderedByStartThenEndThenIndex)
{
  struct SortCase {
    const char* name;
    std::vector<std::pair<float, float>> times;
    std::vector<uint32_t> order;
  };
  const SortCase cases[] = {
      {"already in order", {{0, 1}, {1, 2}, {2, 3}}, {0, 1, 2}},
      {"reversed", {{2, 3}, {1, 2}, {0, 1}}, {2, 1, 0}},
      {"equal starts go by end", {{0, 2}, {0, 1}, {1, 2}}, {1, 0, 2}},
      {"equal start and end keep index order", {{0, 1}, {0, 1}, {0, 0.5f}, {0, 1}}, {2, 0, 1, 3}},
  };
  for (const SortCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrackAt(0)->noteArrays[0].count = 0;
    for (const auto& [start, end] : c.times) AddNote(0, start, end);
    EXPECT_EQ(SortNoteIndicesByTime(0), c.order);
  }
  EXPECT_TRUE(SortNoteIndicesByTime(7).empty());
}

// --- Passes that no command runs ---------------------------------------------------------

TEST_F(NotePassesTest, APitchJumpSplitsTheNoteAtItsFrame)
{
  AddCurveNote(0, RecordCurves(PitchStep(64, 220, 40, 1.0)));
  AddCurveNote(64, RecordCurves(PitchStep(64, 220, 40, 0.5)));
  SplitNotesAtPitchJumps();
  ASSERT_EQ(NoteCount(), 3);
  EXPECT_FLOAT_EQ(Note(0, 1).start, static_cast<float>(40 * kFrame));
  EXPECT_EQ(Frames(0), 40);
  EXPECT_EQ(Frames(2), 64) << "half a semitone is no jump";
}

TEST_F(NotePassesTest, AReattackSplitsWhenItRisesMoreThanFiveDecibels)
{
  AddCurveNote(0, RecordCurves(Steady(128, 330)).Levels(LevelStep(128, 2000, 64, 6)));
  AddCurveNote(128, RecordCurves(Steady(128, 330)).Levels(LevelStep(128, 2000, 64, 4)));
  SplitNotesAtReattacks();
  ASSERT_EQ(NoteCount(), 3);
  // The first window whose mean passes already starts a frame before the
  // attack: 4 of its 5 frames are 6 dB up.
  EXPECT_FLOAT_EQ(Note(0, 1).start, static_cast<float>(63 * kFrame));
  EXPECT_EQ(Frames(2), 128) << "4 dB is no re-attack";
}

TEST_F(NotePassesTest, NearPitchNotesAreJoinedOnlyWhenTheyMeetCloselyAndNotMuchLouder)
{
  struct JoinCase {
    const char* name;
    float gapSeconds;
    float semitones;
    double louderDb;
    bool joined;
  };
  const JoinCase cases[] = {
      {"meeting, a quarter tone up", 0.0f, 0.25f, 0.0, true},
      {"half a millisecond after, 5 dB louder", 0.0005f, 0.5f, 5.0, true},
      {"2 ms after the end", 0.002f, 0.0f, 0.0, false},
      {"more than 6 dB louder", 0.0f, 0.0f, 7.0, false},
      {"0.95 semitone away", 0.0f, 0.95f, 0.0, false},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrackAt(0)->noteArrays[0].count = 0;
    AddCurveNote(0, RecordCurves(Steady(32, 220)));
    const float pitch = 220.0f * std::pow(2.0f, c.semitones / 12.0f);
    NoteRecord& later = AddCurveNote(32, RecordCurves(Steady(32, pitch)).Levels(Steady(32, static_cast<float>(1000 * std::pow(10.0, c.louderDb / 20)))));
    later.start += c.gapSeconds;
    later.end += c.gapSeconds;
    JoinNearPitchNotes();
    EXPECT_EQ(NoteCount(), c.joined ? 1 : 2);
    if (c.joined && c.gapSeconds == 0.0f) {
      EXPECT_EQ(Frames(0), 64);
    }
  }
}

TEST_F(NotePassesTest, TheNearestPitchIsJoinedAndTheJoinedNoteExaminedAgain)
{
  AddCurveNote(0, RecordCurves(Steady(32, 220)));
  AddCurveNote(32, RecordCurves(Steady(32, 230)));  // 0.77 semitone: near, not nearest
  AddCurveNote(32, RecordCurves(Steady(32, 221)));
  AddCurveNote(64, RecordCurves(Steady(32, 222)));  // meets the joined note's new end
  JoinNearPitchNotes();
  ASSERT_EQ(NoteCount(), 2);
  EXPECT_EQ(Frames(0), 96);
  EXPECT_FLOAT_EQ(Note(0, 1).analysis->fundamental[0], 230.0f);
}

// --- Scores of note times ----------------------------------------------------------------

TEST_F(NotePassesTest, NoteTimesScoreCloseAndNearDistances)
{
  AddNote(0, 1.0f, 2.0f);
  AddNote(0, 1.05f, 2.5f);
  const MatchThresholds thresholds{0.02f, 0.1f};

  NoteMatchScore item;
  ScoreNoteTimes(item, 0, thresholds, TranscriptionItem{1.01f, 2.2f}, 0);  // 0.01 close, 0.2 x 0.25 near
  EXPECT_EQ(item.close, 1u);
  EXPECT_EQ(item.near, 2u);
  EXPECT_NEAR(item.totalDistance, 0.06f, 1e-5f);

  NoteMatchScore pair;
  ScoreNotePairTimes(pair, 0, thresholds, 0, 1);  // 0.05 near, 0.5 neither
  EXPECT_EQ(pair.close, 0u);
  EXPECT_EQ(pair.near, 1u);
  EXPECT_NEAR(pair.totalDistance, 0.55f, 1e-5f);

  NoteMatchScore missing;
  ScoreNoteTimes(missing, 0, thresholds, TranscriptionItem{}, 9);
  EXPECT_EQ(missing.near, 0u);
}

TEST(NoteMatchScoreTest, TheBetterMatchHasMoreCloseThenMoreNearThenLessDistance)
{
  struct MatchCase {
    NoteMatchScore a;
    NoteMatchScore b;
    bool better;
  };
  const MatchCase cases[] = {
      {{2, 0, 9.0f}, {1, 5, 0.0f}, true},
      {{1, 5, 0.0f}, {2, 0, 9.0f}, false},
      {{1, 3, 9.0f}, {1, 2, 0.0f}, true},
      {{1, 2, 0.5f}, {1, 2, 0.6f}, true},
      {{1, 2, 0.6f}, {1, 2, 0.6f}, false},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(IsBetterNoteMatch(c.a, c.b), c.better)
        << c.a.close << "/" << c.a.near << "/" << c.a.totalDistance << " against " << c.b.close << "/" << c.b.near
        << "/" << c.b.totalDistance;
  }
}

}  // namespace
