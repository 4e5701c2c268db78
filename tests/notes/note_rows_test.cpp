// A note's row: the accessors that reach its record at a track frame, the
// measures with their fallbacks, the cached summary, record creation, the
// copy of one note's harmonics into another and the reference-pitch moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "../support/harmonic_record_builder.h"
#include "document/editing_hooks.h"
#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/notes_hooks.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "instrument_fixture.h"
#include "notes/note_rows.h"
#include "notes/track_instruments.h"

namespace {

// One current track at 44.1 kHz (0.0116-s frames) with the instrument
// tables of the instrument fixture.
class NoteRowsTest : public InstrumentTest {
 protected:
  // The track has to exist before its fields are set, and the sample rate has to be in place
  // before the frame timing is worked out. The helpers below read the resulting seconds per frame,
  // so they are usable only after this has run.
  void SetUp() override
  {
    InstrumentTest::SetUp();
    AppendTracks(1);
    trackStore().current = 0;
    TrackAt(0)->waveFormat.sampleRate = 44100;
    SetAnalysisFrameTiming(0);
  }

  // The hooks and the analysis timing are global, so what one test installs or changes there would
  // otherwise reach the next one. The base class goes last because it set up first.
  void TearDown() override
  {
    document::editingHooks() = {};
    AnalysisTiming = {};
    InstrumentTest::TearDown();
  }

  static double SecondsPerFrame() { return TrackAt(0)->secondsPerFrame; }
  // Note times are floats, so the double result is narrowed here once and tests compare against
  // the same rounding.
  static float FrameTime(int32_t frame) { return static_cast<float>(FrameToSeconds(static_cast<uint32_t>(frame), 0)); }

  // A note from `startFrame` covering the record's frames exactly.
  static NoteRecord NoteAt(int32_t startFrame, std::unique_ptr<HarmonicRecord> record)
  {
    // All three time pairs are equal, which gives a stretch ratio of 1. The end is computed from
    // the record's frame count, so this has to happen before the record is moved into the note,
    // which owns it from then on.
    NoteRecord note;
    note.start = note.firstStart = note.unstretchedStart = FrameTime(startFrame);
    note.end = note.firstEnd = note.unstretchedEnd =
        FrameTime(startFrame) + static_cast<float>(HarmonicFrameCount(*record) * SecondsPerFrame());
    note.analysis = std::move(record);
    note.analysisCount = 1;
    return note;
  }

  // Gives every frame its own pitch, so a value read back tells which frame it came from:
  // Rising(20, 200) holds 205 at index 5 and nowhere else.
  static std::vector<float> Rising(size_t frames, float from)
  {
    std::vector<float> pitch(frames);
    for (size_t i = 0; i < frames; ++i) pitch[i] = from + static_cast<float>(i);
    return pitch;
  }

  // A harmonic's layers lie one after another, each as long as the record. With 20 frames, layer 1
  // at frame 3 is slot 1 * 20 + 3 = 23.
  static uint16_t Amplitude(const HarmonicRecord& record, int32_t harmonic, int32_t layer, int32_t frame)
  {
    return record.harmonics[harmonic]->amplitudes[layer * HarmonicFrameCount(record) + frame];
  }
};

// The note starts at track frame s, so track frame s + 5 must read index 5 of the record. Each row
// accessor is checked against the record function called with that index directly.
TEST_F(NoteRowsTest, RowAccessorsReachTheRecordAtTheNoteFrame)
{
  const int32_t s = SecondsToFrame(0, 1.0);
  NoteRecord note = NoteAt(s, BuildHarmonicRecord(RecordCurves(Rising(20, 200.0f)).Harmonics(3).Layers(2)));
  const HarmonicRecord& record = *note.analysis;

  EXPECT_FLOAT_EQ(NoteRowPitchAtFrame(note, 0, s + 5), 205.0f);
  EXPECT_FLOAT_EQ(NoteRowHarmonicLevelAtFrame(note, 0, 1, s + 5), WVGetHarmonicLevel(&record, 1, 5, -1));
  EXPECT_FLOAT_EQ(NoteRowHarmonicFrequencyAtFrame(note, 0, 2, s + 6), WVGetHarmonicFrequency(&record, 2, 6, -1));
  // The per-harmonic output is optional. The row form fills this array while the record form gets
  // a null pointer, and both must return the same sum.
  float perHarmonic[kMaxHarmonics] = {};
  EXPECT_FLOAT_EQ(NoteRowLevelSum(note, 0, s + 5, -1, 0, 0, perHarmonic), SumNoteAmplitudes(&record, 5, -1, 0, 0, nullptr));
  EXPECT_GT(perHarmonic[2], 0.0f);

  // The three writes go to different frames (7, 4 and 3), so each effect can be checked alone.
  // Frame 5 is left untouched for the last check of the test.
  SetNoteRowPitchAtFrame(note, 0, s + 7, false, 300.0f);
  SetNoteRowHarmonicFrequency(note, 0, 0, s + 4, 250.0f);
  SetNoteRowHarmonicLevel(note, 0, 1, s + 3, 777.0f);
  EXPECT_FLOAT_EQ(record.fundamental[7], 300.0f);
  // Setting the frequency of harmonic 0 also sets the fundamental of that frame.
  EXPECT_FLOAT_EQ(record.fundamental[4], 250.0f);
  // A level set on a harmonic lands in both of its layers, but not in the neighbouring frame or in
  // another harmonic.
  EXPECT_EQ(Amplitude(record, 1, 0, 3), 777);
  EXPECT_EQ(Amplitude(record, 1, 1, 3), 777);
  EXPECT_NE(Amplitude(record, 1, 0, 2), 777);
  EXPECT_NE(Amplitude(record, 0, 0, 3), 777);

  // Without a record (or on a row the note does not have) the record
  // operations get none and index 0 and answer their empty values.
  NoteRecord bare;
  bare.start = 1.0f;
  // A nonzero frequency on the note shows that the pitch accessor answers 0 without a record and
  // does not fall back on this value.
  bare.frequency = 440.0f;
  // The bare note is asked for row 0, where it has no record. The full note is asked for row 1,
  // while its analysis count of 1 covers row 0 only.
  for (NoteRecord* n : {&bare, &note}) {
    const int32_t row = n == &note ? 1 : 0;
    // Starts at -1 so that the 0 expected below proves the call wrote the index even though it
    // found no record.
    int32_t index = -1;
    EXPECT_EQ(NoteRowRecordAtFrame(*n, row, s + 5, index), nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(NoteRowPitchAtFrame(*n, row, s + 5), 0.0f);
    EXPECT_EQ(NoteRowHarmonicLevelAtFrame(*n, row, 0, s + 5), 0.0f);
    EXPECT_EQ(NoteRowLevelSum(*n, row, s + 5, -1, 0, 0, nullptr), 0.0f);
    // Both writes must be dropped. After the loop frame 5 of the real record still has to read
    // 205, not 100.
    SetNoteRowPitchAtFrame(*n, row, s + 5, true, 100.0f);
    SetNoteRowHarmonicLevel(*n, row, 0, s + 5, 100.0f);
  }
  EXPECT_FLOAT_EQ(record.fundamental[5], 205.0f);
}

// Pitch is counted in semitones with 440 Hz at 69. So 220 Hz gives 69 - 12 = 57, and 330 Hz gives
// 69 + 12 * log2(330 / 440) = 64.0196.
TEST_F(NoteRowsTest, SummaryOfASteady220HzNoteAndTheFallbacksWithoutRecord)
{
  NoteRecord note = NoteAt(SecondsToFrame(0, 1.0), BuildHarmonicRecord(RecordCurves(std::vector<float>(86, 220.0f))
                                                                          .Levels(std::vector<float>(86, 1234.7f))
                                                                          .Harmonics(2)));
  const NoteRowSummary summary = UpdateNoteRowSummary(note, 0);
  EXPECT_NEAR(summary.frequency, 220.0f, 0.01f);
  EXPECT_NEAR(note.frequency, 220.0f, 0.01f);
  EXPECT_NEAR(note.pitch, 57.0f, 1e-3f);
  EXPECT_EQ(NoteRowRoundedPitch(note), 57);
  EXPECT_GT(summary.level, 1000.0f);
  // The level is cached as an integer by dropping its fraction, not by rounding: a level of 1234.7
  // would be stored as 1234. The cached level must read back as this same integer.
  EXPECT_EQ(note.renderWord, static_cast<uint32_t>(static_cast<int32_t>(summary.level)));
  EXPECT_EQ(NoteRowCachedLevel(note), static_cast<int32_t>(summary.level));

  // Without a record the summary keeps the note's own frequency and takes 255 as its level. Both
  // the cached word and the pitch are still updated from these values.
  NoteRecord bare;
  bare.frequency = 330.0f;
  const NoteRowSummary fallback = UpdateNoteRowSummary(bare, 0);
  EXPECT_FLOAT_EQ(fallback.frequency, 330.0f);
  EXPECT_FLOAT_EQ(fallback.level, 255.0f);
  EXPECT_EQ(bare.renderWord, 255u);
  EXPECT_NEAR(bare.pitch, 64.0196f, 1e-3f);
  EXPECT_EQ(NotePanning(bare, -1, -1), 0);
  // A note without rows has no cached pitch span.
  uint8_t lowest = 0;
  uint8_t highest = 0;
  NoteRowPitchSpan(bare, lowest, highest);
  EXPECT_EQ(lowest, 255);
  EXPECT_EQ(highest, 0);
  // The rounded pitch is 0 here although the update above set the note's pitch to about 64.02, so
  // a caller cannot take 0 as a measured pitch.
  EXPECT_EQ(NoteRowRoundedPitch(bare), 0);
}

// The last flag chooses which end is reported: true follows the note's current end on the track,
// false the frames its record holds. Both agree until the note is stretched, when 10 record frames
// cover 20 track frames.
TEST_F(NoteRowsTest, FrameRangeAndSecondsFollowTheStretch)
{
  const int32_t s = SecondsToFrame(0, 1.0);
  NoteRecord note = NoteAt(s, BuildHarmonicRecord(RecordCurves(std::vector<float>(10, 220.0f))));
  int32_t start = 0;
  int32_t end = 0;
  EXPECT_EQ(NoteRowFrameRange(note, 0, start, end, true), s + 10);
  note.end = note.start + static_cast<float>(20 * SecondsPerFrame());  // stretched to twice its frames
  EXPECT_EQ(NoteRowFrameRange(note, 0, start, end, false), s + 10);
  EXPECT_EQ(NoteRowFrameRangeOnTrack(note, 0, start, end, true, 0), s + 20);
  EXPECT_EQ(start, s);
  // Each record frame now lasts two track frames, so a duration of 20 track frames is only 10
  // frames of the note.
  EXPECT_EQ(SecondsToNoteFrames(note, 0, 10 * 2 * SecondsPerFrame()), 10);
  EXPECT_EQ(SecondsToNoteFrames(note, 5, 1.0), 0);  // no such track

  NoteRecord bare;
  bare.start = 1.0f;
  // Without a record the range is empty and its start is 0, even though the note itself starts at
  // 1 s.
  EXPECT_EQ(NoteRowFrameRange(bare, 0, start, end, true), 0);
  EXPECT_EQ(start, 0);
}

TEST_F(NoteRowsTest, CreatedRecordsSoundOnlyInTheFirstHarmonic)
{
  // The frame count comes from the note's length on the track divided by its stretch ratio. In the
  // second case 1 s over an original 0.5 s is a ratio of 2, and the added 1 makes the halving
  // round up.
  const struct {
    float start, end, unstretchedStart, unstretchedEnd;
    int32_t frames;  // of the new record
    bool sounds;
  } cases[] = {
      {1.0f, 1.5f, 1.0f, 1.5f, SecondsToFrame(0, 1.5) - SecondsToFrame(0, 1.0), true},
      // stretched to twice its original length: half the frames
      {1.0f, 2.0f, 1.0f, 1.5f, (SecondsToFrame(0, 2.0) - SecondsToFrame(0, 1.0) + 1) / 2, true},
      // no length: a stretch ratio of 0, which must not divide
      {1.0f, 1.0f, 1.0f, 1.5f, 0, false},
  };
  // Taken before the loop, because every creation below may touch the track's instrument list.
  const int32_t listed = TrackAt(0)->instrumentCount;
  for (const auto& c : cases) {
    NoteRecord note;
    note.start = c.start;
    note.end = c.end;
    note.unstretchedStart = c.unstretchedStart;
    note.unstretchedEnd = c.unstretchedEnd;
    note.frequency = 220.0f;
    // The cached level becomes the amplitude of the first harmonic in each frame of the new
    // record.
    note.renderWord = 900;
    // The counter holds the next id to hand out. The first creation takes this value and the
    // second takes id + 1, which is the one the record must carry.
    const uint32_t id = NoteIdCounter;
    ASSERT_TRUE(CreateNoteRowHarmonics(note, 0, nullptr, -1));
    // Again on the same note: the first arrays are freed (the leak checker
    // watches), and a new id is taken.
    ASSERT_TRUE(CreateNoteRowHarmonics(note, 0, nullptr, -1));
    const HarmonicRecord& record = *note.analysis;
    EXPECT_EQ(note.analysisCount, 1);
    EXPECT_EQ(record.noteId, id + 1);
    EXPECT_EQ(HarmonicFrameCount(record), c.frames) << c.end;
    ASSERT_EQ(record.harmonicCount, kMaxHarmonics);
    for (int32_t h = 0; h < kMaxHarmonics; ++h) {
      ASSERT_EQ(record.harmonics[h]->multiple, h + 1);
      for (int32_t f = 0; f < c.frames; ++f) {
        EXPECT_EQ(Amplitude(record, h, 0, f), h == 0 && c.sounds ? 900 : 0);
      }
    }
    EXPECT_TRUE(std::all_of(record.fundamental.begin(), record.fundamental.end(), [](float f) { return f == 220.0f; }));
    for (const InstrumentCandidate& candidate : record.candidates) EXPECT_EQ(candidate.instrument, kNoInstrument);
  }
  // The track lists the "none" instrument once.
  EXPECT_EQ(TrackAt(0)->instrumentCount, listed + 1);
  // Six creations in three cases may add just one entry to the list, so creating a record has to
  // look for the entry before appending it.
  EXPECT_NE(FindTrackInstrument(0, 0), nullptr);

  NoteRecord note;
  // A refused creation must leave the note without a record, not with a half-built one.
  EXPECT_FALSE(CreateNoteRowHarmonics(note, 0, nullptr, 3));  // no such track
  EXPECT_FALSE(note.analysis);
}

// The template supplies the shape, not the values: three harmonics of two layers are taken over,
// while the fundamental is the note's own 150 Hz. A percussion record keeps a single fundamental
// however long the note is, so the vector has one entry.
TEST_F(NoteRowsTest, CreatedRecordFollowsAPercussionTemplate)
{
  const auto layout = BuildHarmonicRecord(RecordCurves({100.0f, 100.0f}).Harmonics(3).Layers(2).Percussion());
  NoteRecord note;
  note.start = 1.0f;
  note.end = 1.25f;
  note.frequency = 150.0f;
  ASSERT_TRUE(CreateNoteRowHarmonics(note, 0, layout.get(), 0));
  const HarmonicRecord& record = *note.analysis;
  EXPECT_EQ(record.harmonicCount, 3);
  EXPECT_EQ(record.layerCounts[2], 2);
  EXPECT_TRUE(IsPercussionRecord(record));
  EXPECT_EQ(record.fundamental, std::vector<float>{150.0f});
}

// Adjustment entries passed to the editing hook.
std::vector<NoteAdjustment>& AddedAdjustments()
{
  // The hook is a lambda without captures, so what it collects must live in static storage. The
  // vector outlives the test, so a user has to clear it first.
  static std::vector<NoteAdjustment> added;
  return added;
}

// The target has 8 harmonics and the source 20 of two layers, so the target must grow before any
// frame can be copied. The source covers target frames 10 to 19.
TEST_F(NoteRowsTest, InsertingAWiderNoteReshapesTheTargetFirst)
{
  const int32_t s = SecondsToFrame(0, 1.0);
  NoteRecord a = NoteAt(s, BuildHarmonicRecord(RecordCurves(std::vector<float>(30, 200.0f)).Harmonics(8)));
  NoteRecord b = NoteAt(s + 10, BuildHarmonicRecord(RecordCurves(Rising(10, 300.0f))
                                                       .Levels(std::vector<float>(10, 30000.0f))
                                                       .Harmonics(20)
                                                       .Layers(2)));
  HarmonicRecord& target = *a.analysis;
  const HarmonicRecord& source = *b.analysis;
  target.inharmonicity = 0.001f;
  // Differs from the usual multiple of 3. Growing the record must keep the multiples it already
  // has and number only the added harmonics, so that harmonic 19 gets multiple 20.
  target.harmonics[2]->multiple = 7;
  b.analysis->inharmonicity = 0.003f;
  b.analysis->flags = 0x0100;
  // The fields are type, amount, parameter and mode, in that order. The hook gets mode before
  // amount, so the lambda below puts them back in the struct's order.
  b.analysis->adjustments[0] = {3, 0.5f, 2.0f, 1};
  b.analysis->adjustments[1] = {5, -1.0f, 0.0f, 0};
  b.analysis->adjustmentCount = 2;
  for (int32_t f = 0; f < 10; ++f) b.analysis->pan[static_cast<size_t>(f)] = static_cast<int16_t>(100 * f);
  b.analysis->harmonics[15]->phases = nullptr;  // a layer without phases gives "no phase"
  AddedAdjustments().clear();
  document::editingHooks().AddNoteAdjustment = [](HarmonicRecord*, int32_t type, int32_t mode, float amount,
                                               float parameter) {
    AddedAdjustments().push_back({type, amount, parameter, mode});
    return true;
  };
  // The levels of both notes weight the inharmonicity of the result, so they are summed before the
  // insertion overwrites part of the target.
  double levelA = 0.0;
  double levelB = 0.0;
  for (int32_t f = 0; f < 10; ++f) {
    levelA += SumNoteAmplitudes(&target, f, -1, 0, 0, nullptr);
    levelB += SumNoteAmplitudes(&source, f, -1, 0, 0, nullptr);
  }
  // A copy, not a pointer, because the insertion reshapes the target and its amplitudes no longer
  // lie where they did.
  const std::vector<uint16_t> before(target.harmonics[0]->amplitudes, target.harmonics[0]->amplitudes + 30);

  // b's frames, then five more that b does not have.
  ASSERT_TRUE(InsertNoteHarmonics(a, 0, b, 0, s + 10, s + 25, 0));
  ASSERT_EQ(target.harmonicCount, 20);
  EXPECT_EQ(target.harmonics[2]->multiple, 7);
  EXPECT_EQ(target.harmonics[19]->multiple, 20);
  for (int32_t f = 0; f < 30; ++f) {
    // The inserted range is 15 frames long and starts at target frame 10. Frame 12 therefore takes
    // source frame 2, frame 20 lies past the source's 10 frames, and frames 0 to 9 and 25 to 29
    // stay as they were.
    const int32_t fromB = f - 10;
    if (fromB < 0 || fromB >= 15) {
      EXPECT_FLOAT_EQ(target.fundamental[static_cast<size_t>(f)], 200.0f) << f;
      EXPECT_EQ(Amplitude(target, 0, 0, f), before[static_cast<size_t>(f)]);
    } else if (fromB < 10) {
      EXPECT_FLOAT_EQ(target.fundamental[static_cast<size_t>(f)], 300.0f + static_cast<float>(fromB)) << f;
      EXPECT_EQ(target.pan[static_cast<size_t>(f)], 100 * fromB);
      EXPECT_EQ(Amplitude(target, 19, 0, f), Amplitude(source, 19, 0, fromB));
      EXPECT_FLOAT_EQ(target.harmonics[19]->frequencies[f], source.harmonics[19]->frequencies[fromB]);
      EXPECT_EQ(target.harmonics[15]->phases[f], 0xffffu);
    } else {
      // Inside the range but past the source the target is cleared instead of keeping its old
      // sound: no pitch, no level and no phase.
      EXPECT_EQ(target.fundamental[static_cast<size_t>(f)], 0.0f) << f;
      EXPECT_EQ(Amplitude(target, 19, 0, f), 0);
      EXPECT_EQ(target.harmonics[3]->phases[f], 0xffffu);
    }
  }
  // A level-weighted mean: equal levels would give 0.002, a source three times as loud 0.0025.
  EXPECT_NEAR(target.inharmonicity, (levelA * 0.001 + levelB * 0.003) / (levelA + levelB), 1e-7);
  EXPECT_EQ(target.flags & 0x0100, 0x0100);
  // Each adjustment of the source is handed to the hook in its stored order, so that the hook
  // decides how the target takes it.
  ASSERT_EQ(AddedAdjustments().size(), 2u);
  EXPECT_EQ(AddedAdjustments()[1].type, 5);
  EXPECT_FLOAT_EQ(AddedAdjustments()[0].parameter, 2.0f);
  EXPECT_EQ(AddedAdjustments()[0].mode, 1);
}

TEST_F(NoteRowsTest, InsertingANoteThatStartsEarlierSkipsTheFramesBeforeTheTarget)
{
  const int32_t s = SecondsToFrame(0, 1.0);
  NoteRecord a = NoteAt(s, BuildHarmonicRecord(RecordCurves(std::vector<float>(10, 200.0f))));
  NoteRecord b = NoteAt(s - 5, BuildHarmonicRecord(RecordCurves(Rising(10, 300.0f))));
  // With -1 for both ends no range is given, and the copy covers just the frames the two notes
  // share.
  ASSERT_TRUE(InsertNoteHarmonics(a, 0, b, 0, -1, -1, 0));
  // b's frame 5 lands on a's frame 0; b's frames before a are not copied
  // and a's frames after b stay.
  for (int32_t f = 0; f < 10; ++f) {
    EXPECT_FLOAT_EQ(a.analysis->fundamental[static_cast<size_t>(f)], f < 5 ? 305.0f + static_cast<float>(f) : 200.0f);
  }
  NoteRecord bare;
  // A source without a record is refused, since there are no frames to copy.
  EXPECT_FALSE(InsertNoteHarmonics(a, 0, bare, 0, -1, -1, 0));
}

TEST_F(NoteRowsTest, ScalingThePitchStaysInsideTheBand)
{
  AnalysisTiming = {};  // the band before any track sets it: 33 .. 2217 Hz
  // The cases share this record and run in order. The refused ones must leave their frame
  // unchanged, because the last case still counts on 200 Hz in frame 2 to reach 300.
  auto record = BuildHarmonicRecord(RecordCurves({0.0f, 2000.0f, 200.0f}).Harmonics(2));
  const struct {
    int32_t frame;
    double factor;
    bool scaled;
    float after;
  } cases[] = {
      {0, 1.0, true, 0.0f},        // factor 1 succeeds at once, also on a silent frame
      {0, 1.5, false, 0.0f},       // a silent frame cannot be scaled
      {1, 1.2, false, 2000.0f},    // 2400 Hz lies above the band
      {2, 0.1, false, 200.0f},     // 20 Hz below it
      {2, 1.5, true, 300.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScalePitchAtFrame(record.get(), c.frame, c.factor), c.scaled) << c.frame << " x " << c.factor;
    EXPECT_FLOAT_EQ(record->fundamental[static_cast<size_t>(c.frame)], c.after);
  }
  // The second harmonic follows the new fundamental: 2 * 300 = 600 Hz.
  EXPECT_FLOAT_EQ(record->harmonics[1]->frequencies[2], 600.0f);  // the harmonics move with it
}

// These moves change the reference pitch only and leave the sounding fundamental alone. A
// percussion record is passed over, so its single reference value stays at 220.
TEST_F(NoteRowsTest, ReferencePitchMovesThroughTheInstalledHook)
{
  auto tonal = BuildHarmonicRecord(RecordCurves({220.0f, 440.0f}));
  auto percussion = BuildHarmonicRecord(RecordCurves({220.0f, 220.0f}).Percussion());
  document::notesHooks().DivideOriginalPitch(tonal.get(), 2.0f);
  document::notesHooks().DivideOriginalPitch(percussion.get(), 2.0f);
  EXPECT_EQ(tonal->referenceFundamental, (std::vector<float>{110.0f, 220.0f}));
  EXPECT_EQ(tonal->fundamental, (std::vector<float>{220.0f, 440.0f}));
  EXPECT_EQ(percussion->referenceFundamental, std::vector<float>{220.0f});

  // A positive shift lowers the reference: 12 semitones halve it, from 110 to 55 Hz. The shift by
  // -24 then multiplies by four, so the second frame goes from 220 to 110 and on to 440.
  ShiftOriginalPitch(tonal.get(), 12.0f);
  EXPECT_NEAR(tonal->referenceFundamental[0], 55.0f, 1e-4f);
  ShiftOriginalPitch(tonal.get(), -24.0f);
  EXPECT_NEAR(tonal->referenceFundamental[1], 440.0f, 1e-3f);
}

// The backup is a global owner. Freeing it must leave it empty, and a second call with nothing to
// free must do no harm.
TEST_F(NoteRowsTest, TheBackupRecordIsFreed)
{
  PitchEditBackup = BuildHarmonicRecord(RecordCurves({220.0f}));
  FreeNoteBackupHarmonics();
  EXPECT_FALSE(PitchEditBackup);
  FreeNoteBackupHarmonics();
}

}  // namespace
