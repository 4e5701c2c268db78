// Track timing, frame conversions, level tables and note accessors.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "document/level_tables.h"
#include "document/note_accessors.h"
#include "document/view_hooks.h"
#include "../support/document_fixture.h"

namespace {

// Checks how analysis timing follows from a track's sample rate, how frames, samples and seconds
// convert into each other, what the level tables hold and how values are read from notes. The
// timing tests append a track, call SetAnalysisFrameTiming or SetAnalysisBand, then read the track
// record and the shared AnalysisTiming. Conversions need the timing call first, because a zero
// secondsPerFrame turns every time into frame 0. Playback state, the mix timeline and instrument
// entries come from hooks that return fixed values.
class TrackTimingTest : public DocumentTest {
 protected:
  // One track at the given sample rate, made current.
  static TrackRecord& TrackAtRate(uint32_t rate)
  {
    AppendTracks(1);
    TrackStore& store = trackStore();
    store.current = store.count - 1;
    TrackRecord& record = store.records[store.current];
    record.waveFormat.sampleRate = rate;
    return record;
  }
};

// The expected values depend on each other: secondsPerFrame is frameLength / rate, frequencyOffset
// is rate / (4 * frameLength) and frequencyStep is a 32nd of that offset. At 48000 Hz this gives
// 512 / 48000 = 0.010667, 48000 / 2048 = 23.4375 and 0.732421875. upperBandLimit is half the rate
// but stops at 24000, as the 96000 Hz case shows.
struct RateCase {
  uint32_t rate;
  int32_t frameLength;
  double secondsPerFrame;
  float upperBandLimit;
  float frequencyOffset;
  int32_t blockFactor;
  float frequencyStep;
};

TEST_F(TrackTimingTest, FrameTimingFollowsTheSampleRate)
{
  const std::vector<RateCase> cases = {
      {8000, 64, 0.008, 4000.0f, 31.25f, 64, 0.9765625f},
      {44100, 512, 0.011609977, 22050.0f, 21.533203f, 64, 0.67291260f},
      {48000, 512, 0.010666667, 24000.0f, 23.4375f, 64, 0.732421875f},
      {96000, 1024, 0.010666667, 24000.0f, 23.4375f, 64, 0.732421875f},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz");
    ResetDocument();
    TrackRecord& record = TrackAtRate(c.rate);
    SetAnalysisFrameTiming(-1);
    EXPECT_EQ(record.frameLength, c.frameLength);
    EXPECT_EQ(record.frameLengthCopy, c.frameLength);
    EXPECT_NEAR(record.secondsPerFrame, c.secondsPerFrame, 1e-9);
    EXPECT_FLOAT_EQ(record.lowerBandLimit, 20.6f);
    EXPECT_FLOAT_EQ(record.upperBandLimit, c.upperBandLimit);
    EXPECT_FLOAT_EQ(record.frequencyOffset, c.frequencyOffset);
    EXPECT_FLOAT_EQ(record.frequencyStep, c.frequencyStep);
    EXPECT_EQ(AnalysisTiming.blockFactor, c.blockFactor);
    EXPECT_EQ(AnalysisTiming.stepFactor, c.blockFactor);
    EXPECT_EQ(AnalysisTiming.factorExponent, 7);
    EXPECT_EQ(AnalysisTiming.frameDuration, 1.0f / 64.0f);
    EXPECT_EQ(AnalysisBlockSamples(), c.frameLength * 64);
  }
}

TEST_F(TrackTimingTest, ATrackWithoutARateIsTakenAs44100)
{
  TrackRecord& record = TrackAtRate(0);
  SetAnalysisFrameTiming(0);
  // The fallback rate is written back into the wave format, so later readers of the record see
  // 44100 and not 0.
  EXPECT_EQ(record.waveFormat.sampleRate, 44100u);
  EXPECT_EQ(record.frameLength, 512);
  EXPECT_FLOAT_EQ(record.upperBandLimit, 22050.0f);
}

TEST_F(TrackTimingTest, ANewRecordingMarksTheTrackAndResetsTheZoom)
{
  // The hook lambdas capture nothing, so the values they share with the test have to be static.
  // Statics keep their value between runs, hence the assignments before use.
  static bool recording;
  static float zoom;
  recording = true;
  zoom = 0.0f;
  document::audioHooks().IsRecordingActive = [] { return recording; };
  document::viewHooks().SetHorizontalZoom = [](float value) { zoom = value; };
  TrackRecord& record = TrackAtRate(48000);
  record.flags |= kTrackWaveDisabled;
  SetAnalysisFrameTiming(0);
  // Masking with both flags and expecting one checks two effects at once: the recording flag is
  // set and the wave-disabled flag is cleared.
  EXPECT_EQ(record.flags & (kTrackRecording | kTrackWaveDisabled), kTrackRecording);
  EXPECT_EQ(zoom, 32.0f);

  recording = false;
  SetAnalysisFrameTiming(0);
  EXPECT_EQ(record.flags & kTrackRecording, 0);

  // A track with frames keeps its state; only the timing is derived again.
  record.frameCount = 10;
  // The hook still reports no recording, so the call would clear this flag if the record had no
  // frames, as it did just above.
  record.flags |= kTrackRecording;
  zoom = 0.0f;
  SetAnalysisFrameTiming(0);
  EXPECT_EQ(record.flags & kTrackRecording, kTrackRecording);
  EXPECT_EQ(zoom, 0.0f);
}

TEST_F(TrackTimingTest, AnalysisBandAndNoteRange)
{
  EXPECT_EQ(AnalysisTiming.lowestNoteFrequency, 33.0f);
  EXPECT_EQ(AnalysisTiming.highestNotePitch, 97.0f);
  SetAnalysisBand(-1);
  EXPECT_EQ(AnalysisTiming.upperBandLimit, 22050.0f) << "no track";
  EXPECT_FLOAT_EQ(AnalysisTiming.lowerBandLimit, 20.6f);
  EXPECT_EQ(AnalysisTiming.pitchAxisLow, 23);
  EXPECT_EQ(AnalysisTiming.pitchAxisHigh, 4434);
  EXPECT_EQ(AnalysisTiming.lowestNoteFrequency, 21.0f);
  EXPECT_EQ(AnalysisTiming.highestNoteFrequency, 4187.0f);
  // Pitches count semitones with 69 at 440 Hz: 69 + 12 * log2(21 / 440) = 16.3315, and 4187 Hz
  // lands just above 108.
  EXPECT_NEAR(AnalysisTiming.lowestNotePitch, 16.331493f, 1e-5);
  EXPECT_NEAR(AnalysisTiming.highestNotePitch, 108.004097f, 1e-5);
  TrackAtRate(96000);
  SetAnalysisBand(0);
  EXPECT_EQ(AnalysisTiming.upperBandLimit, 24000.0f);
}

TEST_F(TrackTimingTest, ConversionsBetweenFramesSamplesAndSeconds)
{
  EXPECT_EQ(SecondsToFrame(-1, 3.0), 0) << "no track";
  TrackRecord& record = TrackAtRate(44100);
  record.secondsPerFrame = 0.0;
  EXPECT_EQ(SecondsToFrame(0, 1.0), 0) << "no timing yet";
  SetAnalysisFrameTiming(0);
  EXPECT_EQ(SecondsToFrame(0, 0.0), 0);
  EXPECT_EQ(SecondsToFrame(-1, 1.0), 86);
  // 1 s is 86.13 frames of 512 / 44100 s. The fraction is dropped toward zero, so -1 s gives -86
  // where rounding down would give -87.
  EXPECT_EQ(SecondsToFrame(0, -1.0), -86);
  // 0.0112 s is only 0.965 of a frame; with the tolerance added, 0.0117 / 0.01161 = 1.008 reaches
  // frame 1.
  EXPECT_EQ(SecondsToFrame(0, 0.0112), 1) << "0.0005 s of tolerance";
  EXPECT_EQ(SecondsToFrame(0, NAN), 0);
  // Converting an out-of-range double to an integer is undefined in C++, so huge values have to be
  // clamped and NaN mapped to 0 beforehand.
  EXPECT_EQ(SecondsToFrame(0, 1e30), INT32_MAX);
  EXPECT_NEAR(FrameToSeconds(100, 0), 1.1609977, 1e-6);
  // The end of frame 99 is the start of frame 100, so both calls expect 100 * 512 / 44100 s.
  EXPECT_NEAR(FrameEndToSeconds(99, 0), 1.1609977, 1e-6);
  EXPECT_EQ(FrameToSampleIndex(100, 0), 51200);
  EXPECT_EQ(SampleToFrame(51200, 0), 100);
  EXPECT_EQ(AnalysisStepSamples(), 512 * 64);
  EXPECT_EQ(AnalysisStepBytes(), 0) << "no wave is being read";
  document::audioHooks().CurrentWaveBitsPerSample = [] { return int32_t{16}; };
  // 16 bits make 2 bytes per sample: 512 * 64 * 2 = 65536. Step and block agree because stepFactor
  // equals blockFactor.
  EXPECT_EQ(AnalysisStepBytes(), 512 * 64 * 2);
  EXPECT_EQ(AnalysisBlockBytes(), 512 * 64 * 2);

  record.frameCount = 200;
  EXPECT_EQ(RipFrameCount(-1), 200);
  EXPECT_NEAR(RipDurationSeconds(-1), 200 * 0.011609977, 1e-6);
  EXPECT_NEAR(LongestRipDurationSeconds(), 200 * 0.011609977, 1e-6);
}

TEST_F(TrackTimingTest, TheMixTimelineStandsInForTheRipLength)
{
  TrackAtRate(48000);
  document::panesHooks().IsTimelineActive = [] { return true; };
  // The record has no frames of its own, so 900 can only come from this hook, and the -1 for other
  // tracks shows that the right index is passed.
  document::panesHooks().GetTimelineDurationFrames = [](int32_t track) { return track == 0 ? 900 : -1; };
  document::panesHooks().GetTimelineDuration = [] { return 12.5f; };
  EXPECT_EQ(RipFrameCount(0), 900);
  EXPECT_EQ(RipDurationSeconds(0), 12.5);
  EXPECT_EQ(LongestRipDurationSeconds(), 12.5);
}

TEST(LevelTablesTest, LoudnessDecibelAndAmplitudeEntries)
{
  BuildLevelTables();
  // At 1000 Hz the curve has a = 0, b = 1 and c = 0, so the correction is 0 dB and the factor 1.
  EXPECT_FLOAT_EQ(LoudnessFactor(0, 1000), 1.0f);
  EXPECT_EQ(LoudnessFactor(0, 19), 0.0f) << "columns below 20 Hz are not filled";
  // Between the points at 1000 and 1500 Hz, level 50: a, b and c interpolate
  // linearly.
  const float t = 250.0f / 500.0f;
  const float a = 0.0f + 1.4f * t;
  const float b = 1.0f + (0.944f - 1.0f) * t;
  const float c = 0.0f + 0.0006f * t;
  const float level = 50.0f;
  // The first argument counts down from level 90, so 40 means level 50. With t = 0.5 the exponent
  // is 0.7 + 48.6 + 0.75 - 50 = 0.05 dB, a factor of about 1.0058.
  EXPECT_NEAR(LoudnessFactor(40, 1250), std::pow(10.0f, (a + b * level + c * level * level - level) / 20.0f), 1e-5);
  // The expected factor is about 1.4e-11, so the tolerance must be far smaller than the 1e-5 used
  // above or a zero would pass.
  EXPECT_NEAR(LoudnessFactor(90, 20), std::pow(10.0f, -217.2f / 20.0f), 1e-15) << "level 0 at 20 Hz";
  EXPECT_GT(LoudnessFactor(0, 14999), 0.0f);

  EXPECT_EQ(AmplitudeDecibels(0), -90.0f);
  // This fits a full scale of 32768, where 16384 is exactly half; 32767 then lies slightly below 0
  // dB, within the wider tolerance of the next check.
  EXPECT_NEAR(AmplitudeDecibels(16384), -6.0206f, 1e-4);
  EXPECT_NEAR(AmplitudeDecibels(32767), 0.0f, 1e-3);

  EXPECT_FLOAT_EQ(DecibelAmplitude(0), 32767.0f);
  // The index counts 128ths of a decibel downward, so 128 is -1 dB and 90 * 128 = 11520 is the
  // last entry above zero.
  EXPECT_NEAR(DecibelAmplitude(128), 32767.0f * std::pow(10.0f, -1.0f / 20.0f), 1e-2);
  EXPECT_NEAR(DecibelAmplitude(11520), 32767.0f * std::pow(10.0f, -90.0f / 20.0f), 1e-4) << "-90 dB";
  EXPECT_EQ(DecibelAmplitude(11521), 0.0f);
  EXPECT_EQ(DecibelAmplitude(23041), 0.0f) << "outside the table";
}

class NoteAccessorsTest : public DocumentTest {
 protected:
  // The record owns its analysis through a unique_ptr and is therefore moved out, not copied.
  // analysisCount must be 1 as well, since the accessors ignore the row when the count is 0.
  static NoteRecord NoteWithFrames(int32_t frames, float start, float end)
  {
    NoteRecord note;
    note.start = start;
    note.end = end;
    note.analysis = std::make_unique<HarmonicRecord>();
    note.analysis->endFrame = frames;
    note.analysisCount = 1;
    return note;
  }
};

TEST_F(NoteAccessorsTest, StretchRatioAndSecondsPerFrame)
{
  // The reference is taken before the track is appended, which relies on AppendTracks leaving
  // records[0] at its address.
  TrackRecord& record = trackStore().records[0];
  AppendTracks(1);
  trackStore().current = 0;
  record.secondsPerFrame = 0.01;

  NoteRecord stretched = NoteWithFrames(100, 1.0f, 2.5f);
  // The note lasts 1.5 s and its 100 frames of 0.01 s cover 1 s, so the ratio is 1.5; -1 selects
  // the current track.
  EXPECT_FLOAT_EQ(NoteStretchRatio(stretched, -1), 1.5f);
  EXPECT_FLOAT_EQ(NoteSecondsPerFrame(stretched, -1), 0.015f);

  NoteRecord almost = NoteWithFrames(100, 1.0f, 1.0f + 1.00005f);
  // A ratio of 1.00005 is snapped to exactly 1, which is why this compares with EXPECT_EQ.
  EXPECT_EQ(NoteStretchRatio(almost, 0), 1.0f);

  NoteRecord frameless = NoteWithFrames(0, 1.0f, 3.0f);
  EXPECT_EQ(NoteStretchRatio(frameless, 0), 1.0f);
  EXPECT_FLOAT_EQ(NoteSecondsPerFrame(frameless, 0), 0.01f);

  NoteRecord plain;
  plain.start = 2.0f;
  plain.end = 5.0f;
  plain.unstretchedStart = 2.0f;
  plain.unstretchedEnd = 4.0f;
  // Without analysis the unstretched times supply the base length: 3 s / 2 s = 1.5. A base length
  // of zero gives 1 instead of a division by zero.
  EXPECT_FLOAT_EQ(NoteStretchRatio(plain, 0), 1.5f);
  plain.unstretchedEnd = 2.0f;
  EXPECT_EQ(NoteStretchRatio(plain, 0), 1.0f);
  EXPECT_EQ(NoteStretchRatio(stretched, 5), 1.0f) << "no such track";
}

TEST_F(NoteAccessorsTest, PercussionAndPartialFrequencies)
{
  NoteRecord note = NoteWithFrames(4, 0.0f, 1.0f);
  EXPECT_FALSE(IsPercussionNote(note));
  note.analysis->flags = kHarmonicPercussion;
  EXPECT_TRUE(IsPercussionNote(note));
  note.analysisCount = 0;
  EXPECT_FALSE(IsPercussionNote(note)) << "no analysis row";

  EXPECT_FLOAT_EQ(PartialFrequency(1, 3.0f, 0.0f, 100.0f), 300.0f);
  // The third argument raises the partial: 0.01 * (3 * 3 - 1) = 0.08, so 300 becomes 324. Mode 4
  // ignores both and returns the base frequency.
  EXPECT_FLOAT_EQ(PartialFrequency(1, 3.0f, 0.01f, 100.0f), 300.0f * 1.08f);
  EXPECT_FLOAT_EQ(PartialFrequency(4, 3.0f, 0.01f, 100.0f), 100.0f);
  for (uint8_t mode : {0, 2, 3}) EXPECT_EQ(PartialFrequency(mode, 3.0f, 0.0f, 100.0f), 0.0f);
}

TEST_F(NoteAccessorsTest, InstrumentEnabledUnlessMuted)
{
  static std::vector<TrackInstrumentEntry> entries;
  entries = {{0, 0, 0, {}, 6, 0}, {5, 0, 0x2, {}, 6, 0}, {6, 0, 0x8, {}, 6, 0}, {7, 0, 0x4, {}, 6, 0}};
  document::notesHooks().FindTrackInstrument = [](uint16_t instrument, int32_t) -> TrackInstrumentEntry* {
    for (TrackInstrumentEntry& entry : entries) {
      if (entry.instrument == instrument) return &entry;
    }
    return nullptr;
  };
  NoteRecord note = NoteWithFrames(4, 0.0f, 1.0f);
  // The instrument is written anew on each call because the check itself can overwrite it with
  // kNoInstrument.
  const auto enabledWith = [&](uint16_t instrument) {
    note.analysis->candidates[0].instrument = instrument;
    return IsNoteInstrumentEnabled(note, 0);
  };
  EXPECT_FALSE(enabledWith(5)) << "muted";
  EXPECT_FALSE(enabledWith(6)) << "muted by Mute All Others";
  EXPECT_TRUE(enabledWith(7)) << "locked is not muted";
  EXPECT_TRUE(enabledWith(kNoInstrument)) << "none counts as instrument 0";
  EXPECT_TRUE(enabledWith(9)) << "no entry: instrument 0 is tested";
  EXPECT_EQ(note.analysis->candidates[0].instrument, kNoInstrument) << "and the note loses its instrument";

  entries[0].state = 0x2;
  EXPECT_FALSE(enabledWith(9));
  entries.erase(entries.begin());
  EXPECT_FALSE(enabledWith(9)) << "instrument 0 missing too";

  NoteRecord bare;
  EXPECT_FALSE(IsNoteInstrumentEnabled(bare, 0)) << "no analysis and no entry for instrument 0";
}

}  // namespace
