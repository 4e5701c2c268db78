// The band cascade: the stage design, the band signals of generated tones
// and clicks, the stage choice and views, and partial subtraction.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/band_cascade.h"
#include "engine/kernels.h"
#include "engine/note_tracks.h"
#include "signal_context_fixture.h"

namespace {

using enginetest::Decibels;
using enginetest::Energy;
using enginetest::FitTone;
using enginetest::ToneFit;

class BandCascadeTest : public enginetest::SignalContextTest {};

double ResponseAtBin(const BandStage& stage, int32_t bin) {
  return ComplexMagnitude(stage.response[bin].re, stage.response[bin].im);
}

TEST_F(BandCascadeTest, StageTableOfEachRate) {
  struct Row {
    float low, high;
    int32_t factor;
  };
  struct Case {
    uint32_t rate;
    std::array<Row, 4> stages;
  };
  const Case cases[] = {
      {44100, {{{9923, 22050, 1}, {4410, 11025, 2}, {1654, 5512, 4}, {0, 2756, 8}}}},
      {192000, {{{7200, 24000, 4}, {1200, 12000, 8}, {0, 6000, 16}, {0, 3000, 32}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    MakeContext(c.rate);
    ASSERT_EQ(BandStageCount, 4);
    for (int32_t s = 0; s < 4; ++s) {
      SCOPED_TRACE(s);
      const BandStage& stage = BandStages[s];
      EXPECT_EQ(stage.designLowCut, c.stages[s].low);
      EXPECT_EQ(stage.designHighCut, c.stages[s].high);
      EXPECT_EQ(stage.stage.factor, c.stages[s].factor);
      EXPECT_EQ(stage.stage.rate, static_cast<float>(c.rate) / c.stages[s].factor);
      EXPECT_EQ(stage.stage.frameLength, FrameLength / c.stages[s].factor);
      EXPECT_EQ(stage.stage.bufferLength, ChannelBufferSamples / c.stages[s].factor);
      EXPECT_EQ(stage.full.factor, 1);
      EXPECT_EQ(stage.full.bufferLength, ChannelBufferSamples);

      // The refined edges lie on the first bins where the designed response
      // reaches 0.9999, inside the designed band.
      const double binWidth = c.rate / 512.0;
      const auto highBin = static_cast<int32_t>(std::lround(stage.passHighEdge / binWidth));
      EXPECT_GE(ResponseAtBin(stage, highBin), 0.9999);
      if (highBin < 255) {
        EXPECT_LT(ResponseAtBin(stage, highBin + 1), 0.9999);
      }
      EXPECT_LE(stage.passHighEdge, stage.designHighCut);
      if (stage.designLowCut > 0) {
        const auto lowBin = static_cast<int32_t>(std::lround(stage.passLowEdge / binWidth));
        EXPECT_LT(ResponseAtBin(stage, lowBin), 0.9999);
        EXPECT_GE(ResponseAtBin(stage, lowBin + 1), 0.9999);
        EXPECT_GE(stage.passLowEdge, stage.designLowCut);
      } else {
        EXPECT_EQ(stage.passLowEdge, 0.0f);
      }
    }
    context_.reset();
    ReleaseBandStages();
  }
}

TEST_F(BandCascadeTest, TheSameLayoutKeepsTheDesignAndAnotherRebuildsIt) {
  MakeContext(44100);
  const ComplexValue* response = BandStages[3].response.get();
  EXPECT_TRUE(DesignBandStages());
  EXPECT_EQ(BandStages[3].response.get(), response);

  ReleaseBandStages();
  EXPECT_EQ(BandStageCount, 0);
  EXPECT_EQ(BandStages[3].response, nullptr);
  EXPECT_TRUE(DesignBandStages());
  EXPECT_EQ(BandStageCount, 4);

  SampleRate = 48000;
  EXPECT_TRUE(DesignBandStages());
  EXPECT_EQ(BandStages[0].designLowCut, 48000 / 4 - 48000 / 40);
}

// A steady tone comes out of the stage that holds it at its amplitude and
// its time position, and far down in a stage whose band lies away from it.
TEST_F(BandCascadeTest, TonesComeOutOfTheirStagesAtAmplitudeAndPosition) {
  struct Case {
    double frequency;
    int32_t stage;
    int32_t awayStage;
  };
  const Case cases[] = {{1000, 3, 2}, {4000, 2, 0}, {8000, 1, 3}, {12000, 0, 2}};
  MakeContext(44100);
  constexpr double kAmplitude = 8000.0;
  constexpr double kPhase = 0.7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequency);
    Fill(0, Sine(kAmplitude, c.frequency, kPhase));
    RunBandCascade(*context_);
    const int32_t first = context_->job.firstFrame * FrameLength;
    const int32_t end = context_->job.endFrame * FrameLength;

    const BandStage& stage = BandStages[c.stage];
    const int32_t factor = stage.stage.factor;
    const ToneFit fit =
        FitTone(context_->sources[0].slots[c.stage + 1], first / factor, end / factor, c.frequency, SampleRate, factor);
    EXPECT_NEAR(Decibels(fit.amplitude / kAmplitude), 0.0, 0.1);
    double shift = 0.0;
    PhaseDifference(fit.phase, kPhase, shift);
    EXPECT_LE(std::abs(shift) / (testsignal::kTwoPi * c.frequency / SampleRate), factor);

    const BandStage& away = BandStages[c.awayStage];
    const ToneFit rest = FitTone(context_->sources[0].slots[c.awayStage + 1], first / away.stage.factor,
                                 end / away.stage.factor, c.frequency, SampleRate, away.stage.factor);
    EXPECT_LE(Decibels(rest.amplitude / kAmplitude), -60.0);
  }
}

TEST_F(BandCascadeTest, AClickStaysAtItsSampleInEveryStageAndTheCopyIsTheInput) {
  MakeContext(44100);
  const int32_t click = 80 * FrameLength;
  Fill(0, [&](int32_t i) { return i == click ? 20000.0 : 0.0; });
  RunBandCascade(*context_);
  const ChannelSource& source = context_->sources[0];
  for (int32_t s = 0; s < BandStageCount; ++s) {
    SCOPED_TRACE(s);
    const float* signal = source.slots[s + 1];
    const int32_t length = BandStages[s].stage.bufferLength;
    const auto loudest = std::max_element(signal, signal + length, [](float a, float b) {
      return std::abs(a) < std::abs(b);
    });
    EXPECT_EQ(loudest - signal, click / BandStages[s].stage.factor);
  }
  EXPECT_TRUE(std::equal(source.slots[0], source.slots[0] + ChannelBufferSamples, source.slots[BandStageCount + 1]));
  EXPECT_NE(source.slots[0], source.slots[BandStageCount + 1]);
}

// A block's stage samples over a span are made from the input samples that
// StageInputSpan names and no others: a click just outside that span, on
// either side, leaves every one of them as it was to the bit, where a click
// at the span's own last sample changes them. The spans lie in the own
// frames and the look-ahead, where blocks hand refinements on.
TEST_F(BandCascadeTest, StageSamplesOverASpanAreMadeFromItsInputSpanAlone) {
  MakeContext(44100);
  const auto signal = [](int32_t i) { return 6000.0 * std::sin(0.37 * i) + 3000.0 * std::sin(0.0011 * i * i); };
  const auto stageSamples = [&](int32_t stage, SampleSpan span, int32_t click) {
    Fill(0, [&](int32_t i) { return signal(i) + (i == click ? 20000.0 : 0.0); });
    RunBandCascade(*context_);
    const int32_t factor = BandStages[stage].stage.factor;
    const float* samples = context_->sources[0].slots[stage + 1];
    return std::vector<float>(samples + span.start / factor, samples + span.end / factor);
  };
  const int32_t lookAhead = 2 * FramesPerBlock * FrameLength;
  const SampleSpan spans[] = {{lookAhead, lookAhead + 3 * FrameLength},
                              {lookAhead - 808, lookAhead + 1000},
                              {lookAhead + 4 * FrameLength + 40, lookAhead + 6 * FrameLength - 3}};
  for (int32_t stage = 0; stage < BandStageCount; ++stage) {
    for (const SampleSpan& span : spans) {
      SCOPED_TRACE(testing::Message() << "stage " << stage << " from " << span.start);
      const int32_t factor = BandStages[stage].stage.factor;
      const SampleSpan read{span.start / factor * factor, span.end};
      const SampleSpan inputs = StageInputSpan(CascadeStart(context_->job), stage, read);
      EXPECT_LE(inputs.start, read.start);
      EXPECT_GE(inputs.end, read.end);
      EXPECT_LE(inputs.end - inputs.start, read.end - read.start + 3 * kBlockSamples);
      const std::vector<float> plain = stageSamples(stage, read, -1);
      EXPECT_EQ(stageSamples(stage, read, inputs.start - 1), plain);
      EXPECT_EQ(stageSamples(stage, read, inputs.end), plain);
      EXPECT_NE(stageSamples(stage, read, read.end - 1), plain);
    }
  }
}

// Every channel buffer of a stereo read is split: the left and right, and
// the mix on which the partials of the centre are measured.
TEST_F(BandCascadeTest, StereoSplitsTheMixAndBothSides) {
  MakeContext(44100, 2);
  for (int32_t channel = 0; channel < 3; ++channel) Fill(channel, Sine(1000.0 * (channel + 1), 1000.0));
  RunBandCascade(*context_);
  const int32_t first = context_->job.firstFrame * FrameLength / 8;
  const int32_t end = context_->job.endFrame * FrameLength / 8;
  for (int32_t channel = 0; channel < 3; ++channel) {
    SCOPED_TRACE(channel);
    const float* stage3 = context_->sources[channel].slots[4];
    const double amplitude = FitTone(stage3, first, end, 1000.0, SampleRate, 8).amplitude;
    EXPECT_NEAR(amplitude, 1000.0 * (channel + 1), 2.0 * (channel + 1));
  }
}

TEST_F(BandCascadeTest, StageChoiceAndViews) {
  MakeContext(44100);
  struct Case {
    int32_t stage;
    float frequency;
    int32_t slot;  // -1: none
    int32_t factor;
  };
  const Case cases[] = {
      {kStageByFrequency, 100.0f, 4, 8},     {kStageByFrequency, 3000.0f, 3, 4},
      {kStageByFrequency, 8000.0f, 2, 2},    {kStageByFrequency, 15000.0f, 1, 1},
      {kRawSamplesStage, 100.0f, 0, 1},      {2, 100.0f, 3, 4},
      {4, 100.0f, 5, 1},                     {5, 100.0f, -1, 1},
      {-2, 100.0f, -1, 1},
  };
  const ChannelSource& source = context_->sources[0];
  // One view for every case: an unknown stage must empty what the case
  // before it filled.
  StageSignal view;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.stage) + " " + std::to_string(c.frequency));
    const bool made = StageSignalView(view, source, 4000, 9000, c.stage, c.frequency);
    EXPECT_EQ(made, c.slot >= 0);
    if (!made) {
      EXPECT_EQ(view.samples, nullptr);
      EXPECT_EQ(view.end, 0);
      continue;
    }
    EXPECT_EQ(view.samples, source.slots[c.slot]);
    EXPECT_EQ(view.factor, c.factor);
    EXPECT_EQ(view.start, 4000 / c.factor);
    EXPECT_EQ(view.end, 9000 / c.factor);
    EXPECT_EQ(view.rate, 44100.0f / c.factor);
    EXPECT_EQ(view.frameLength, FrameLength / c.factor);
  }
  EXPECT_EQ(StageForFrequency(false, 100.0f), BandStageCount);
}

// Subtraction of a note-track point's partial, frame by frame over a
// stretch of a steady tone that carries the generator's exact values.
class SubtractionTest : public BandCascadeTest {
 protected:
  static constexpr double kAmplitude = 8000.0;
  static constexpr double kPhase = 0.3;
  static constexpr int32_t kFirstFrame = 60;
  static constexpr int32_t kPoints = 80;

  // A steady tone in the mono buffer, split, and a track that follows it.
  void Prepare(double frequency) {
    Fill(0, Sine(kAmplitude, frequency, kPhase));
    RunBandCascade(*context_);
    MakeTrack(frequency);
  }

  // A one-layer track carrying the tone's exact values on both sides.
  void MakeTrack(double frequency) {
    track_.points = points_.data();
    track_.pointCount = kPoints;
    track_.firstFrame = kFirstFrame;
    for (int32_t j = 0; j < kPoints; ++j) {
      const double phase = kPhase + testsignal::kTwoPi * frequency * (kFirstFrame + j) * FrameLength / SampleRate;
      const auto wrapped = static_cast<float>(std::fmod(phase, testsignal::kTwoPi));
      points_[j].layers[0] = {{wrapped, wrapped}, {static_cast<float>(kAmplitude), static_cast<float>(kAmplitude)},
                              static_cast<float>(frequency), 0.0f};
      points_[j].layerCount = 1;
    }
  }

  void SubtractAll(bool stage, bool copy, bool rawOnly, bool round) {
    for (int32_t frame = kFirstFrame; frame < kFirstFrame + kPoints; ++frame) {
      SubtractPartialFromStages(context_->sources, track_, frame, 0, stage, copy, rawOnly, round);
    }
  }

  // A slot's samples as a reader sees them: a stage signal through a view
  // of all of it, which makes the subtractions deferred there.
  const float* Read(int32_t channel, int32_t slot) const {
    if (slot < 1 || slot > BandStageCount) return context_->sources[channel].slots[slot];
    StageSignal view;
    EXPECT_TRUE(StageSignalView(view, context_->sources[channel], 0, ChannelBufferSamples, slot - 1, 0.0f));
    return view.samples;
  }

  static int32_t SlotLength(int32_t slot) {
    return slot >= 1 && slot <= BandStageCount ? BandStages[slot - 1].stage.bufferLength : ChannelBufferSamples;
  }

  // Every slot's samples of the channel, as a reader sees them.
  std::vector<std::vector<float>> Slots(int32_t channel = 0) const {
    std::vector<std::vector<float>> slots;
    for (int32_t slot = 0; slot <= BandStageCount + 1; ++slot) {
      const float* samples = Read(channel, slot);
      slots.emplace_back(samples, samples + SlotLength(slot));
    }
    return slots;
  }

  // The residual's energy against the tone's in a slot, away from the
  // stretch's ends, in dB.
  double ResidualDb(int32_t slot) const {
    const int32_t factor = slot >= 1 && slot <= BandStageCount ? BandStages[slot - 1].stage.factor : 1;
    const int32_t first = (kFirstFrame + 4) * FrameLength / factor;
    const int32_t end = (kFirstFrame + kPoints - 4) * FrameLength / factor;
    const double tone = kAmplitude * kAmplitude / 2 * (end - first);
    return 10.0 * std::log10(Energy(Read(0, slot), first, end) / tone);
  }

  std::array<NoteTrackPoint, kPoints> points_{};
  NoteTrack track_{};
};

TEST_F(SubtractionTest, ExactPartialsLeaveOnlyASmallResidual) {
  struct Case {
    const char* name;
    double frequency;
    bool stage, copy, rawOnly, round;
    int32_t slot;  // slot 0 raw, s + 1 stage s, 5 the full-rate copy
  };
  const Case cases[] = {
      {"track building, copy", 440.0, true, true, false, false, 5},
      {"stages only, response scaled", 440.0, true, false, false, false, 4},
      {"residual pass, raw samples", 440.0, true, false, true, true, 0},
      {"track building, top band", 12000.0, true, true, false, false, 1},
      {"stages only, edge of the lowest band", 2600.0, true, false, false, false, 4},
      {"stages only, edge of the next band", 2600.0, true, false, false, false, 3},
  };
  MakeContext(44100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c.frequency);
    const double held = ResidualDb(c.slot);
    SubtractAll(c.stage, c.copy, c.rawOnly, c.round);
    EXPECT_LE(ResidualDb(c.slot), -40.0) << held;
  }
}

TEST_F(SubtractionTest, EachFlagCombinationTouchesItsBuffers) {
  struct Case {
    const char* name;
    double frequency;
    bool stage, copy, rawOnly, round;
    std::array<bool, 6> changed;  // raw, stages 0..3, full-rate copy
  };
  const Case cases[] = {
      // With the copy flag the stages after stage 0 end their work at once.
      {"stage+copy, 440 Hz", 440.0, true, true, false, false, {false, false, false, false, false, true}},
      {"stage+copy, 12 kHz", 12000.0, true, true, false, false, {false, true, false, false, false, true}},
      {"stage, 440 Hz", 440.0, true, false, false, false, {false, false, false, false, true, false}},
      {"stage, 3 kHz", 3000.0, true, false, false, false, {false, false, false, true, false, false}},
      {"copy", 440.0, false, true, false, false, {false, false, false, false, false, true}},
      {"stage+raw+round", 440.0, true, false, true, true, {true, false, false, false, false, false}},
      {"raw without a pass", 440.0, false, false, true, false, {false, false, false, false, false, false}},
      {"no flag", 440.0, false, false, false, false, {false, false, false, false, false, false}},
      {"frequency 0", 0.0, true, true, false, false, {false, false, false, false, false, false}},
  };
  MakeContext(44100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c.frequency);
    const auto before = Slots();
    SubtractAll(c.stage, c.copy, c.rawOnly, c.round);
    const auto after = Slots();
    for (size_t slot = 0; slot < c.changed.size(); ++slot) EXPECT_EQ(after[slot] != before[slot], c.changed[slot]) << slot;
  }
}

TEST_F(SubtractionTest, FramesOutsideTheTrackAndQuietPartialsChangeNothing) {
  MakeContext(44100);
  Prepare(440.0);
  const auto before = Slots();
  for (const int32_t frame : {kFirstFrame - 1, kFirstFrame + kPoints}) {
    SubtractPartialFromStages(context_->sources, track_, frame, 0, true, true, false, false);
  }
  SubtractPartialFromStages(context_->sources, track_, kFirstFrame, kMaxPointLayers, true, true, false, false);
  points_[5].layers[0].amplitude[0] = 0.4f;
  SubtractPartialFromStages(context_->sources, track_, kFirstFrame + 5, 0, true, true, true, true);
  EXPECT_EQ(Slots(), before);
}

// A stereo point removes each side's amplitude from its own channel and
// leaves the mix alone.
TEST_F(SubtractionTest, StereoSidesUseTheirOwnAmplitude) {
  MakeContext(44100, 2);
  Fill(0, Sine(kAmplitude, 440.0, kPhase));
  Fill(1, Sine(kAmplitude, 440.0, kPhase));
  Fill(2, Sine(kAmplitude / 2, 440.0, kPhase));
  RunBandCascade(*context_);
  MakeTrack(440.0);
  for (NoteTrackPoint& point : points_) point.layers[0].amplitude[1] = static_cast<float>(kAmplitude / 2);
  SubtractAll(true, false, true, false);
  const int32_t first = (kFirstFrame + 4) * FrameLength;
  const int32_t end = (kFirstFrame + kPoints - 4) * FrameLength;
  for (const int32_t channel : {1, 2}) {
    SCOPED_TRACE(channel);
    EXPECT_LT(FitTone(context_->sources[channel].slots[0], first, end, 440.0, SampleRate).amplitude, 80.0);
  }
  EXPECT_NEAR(FitTone(context_->sources[0].slots[0], first, end, 440.0, SampleRate).amplitude, kAmplitude, 1.0);
}

// Nothing reads the second side's stage signals after track building, so
// its removal there leaves them alone: the copy and stage 0 of the first
// side, the copy alone of the second.
TEST_F(SubtractionTest, WithTheCopyOnlyTheFirstSideLosesThePartialFromStageZero) {
  MakeContext(44100, 2);
  for (const int32_t channel : {0, 1, 2}) Fill(channel, Sine(kAmplitude, 12000.0, kPhase));
  RunBandCascade(*context_);
  MakeTrack(12000.0);
  const std::array<std::vector<std::vector<float>>, 3> before{Slots(0), Slots(1), Slots(2)};
  SubtractAll(true, true, false, false);
  const std::array<std::array<bool, 6>, 3> changed{{{false, false, false, false, false, false},
                                                     {false, true, false, false, false, true},
                                                     {false, false, false, false, false, true}}};
  for (const int32_t channel : {0, 1, 2}) {
    const auto after = Slots(channel);
    for (size_t slot = 0; slot < after.size(); ++slot) {
      EXPECT_EQ(after[slot] != before[channel][slot], changed[channel][slot]) << channel << " " << slot;
    }
  }
}

// A side too quiet to subtract leaves its channel as it was while the
// other side's partial still goes.
TEST_F(SubtractionTest, AQuietSideLeavesItsChannelAlone) {
  MakeContext(44100, 2);
  for (const int32_t channel : {0, 1, 2}) Fill(channel, Sine(kAmplitude, 440.0, kPhase));
  RunBandCascade(*context_);
  MakeTrack(440.0);
  const size_t copy = static_cast<size_t>(BandStageCount) + 1;
  for (const int32_t quiet : {0, 1}) {
    SCOPED_TRACE(quiet);
    for (NoteTrackPoint& point : points_) point.layers[0].amplitude[quiet] = 0.4f;
    const ChannelSource& kept = context_->sources[quiet + 1];
    const ChannelSource& cleared = context_->sources[2 - quiet];
    const std::vector<float> before(kept.slots[copy], kept.slots[copy] + ChannelBufferSamples);
    SubtractAll(true, true, false, false);
    EXPECT_EQ(std::vector<float>(kept.slots[copy], kept.slots[copy] + ChannelBufferSamples), before);
    const int32_t first = (kFirstFrame + 4) * FrameLength;
    const int32_t end = (kFirstFrame + kPoints - 4) * FrameLength;
    EXPECT_LT(FitTone(cleared.slots[copy], first, end, 440.0, SampleRate).amplitude, 80.0);
    RunBandCascade(*context_);
    MakeTrack(440.0);
  }
}

// A stage signal's subtractions wait until a view of it opens: the
// samples it then shows are, bit for bit, those that subtracting at once
// leaves, whether views open between the subtractions or not, and also
// when more subtractions wait than the list holds; a new block's cascade
// drops those still waiting.
TEST_F(SubtractionTest, DeferredStageSubtractionsShowTheSamplesOfSubtractingAtOnce) {
  MakeContext(44100);
  const size_t stageZero = 1;
  // Overlapping segments at both rounds of the stretch, more of them than
  // the list holds.
  const int32_t rounds = kMaxDeferredSines / kPoints + 2;
  const auto subtractRounds = [&](bool viewBetween) {
    Prepare(12000.0);
    for (int32_t round = 0; round < rounds; ++round) {
      SubtractAll(true, false, false, false);
      if (viewBetween && round == 1) Read(0, stageZero);
    }
    const float* samples = Read(0, stageZero);
    return std::vector<float>(samples, samples + SlotLength(stageZero));
  };
  const std::vector<float> deferred = subtractRounds(false);
  const std::vector<float> viewed = subtractRounds(true);

  // Held back: the signal's own memory does not change until a view opens.
  Prepare(12000.0);
  const float* memory = context_->sources[0].slots[stageZero];
  const std::vector<float> fresh(memory, memory + SlotLength(stageZero));
  SubtractAll(true, false, false, false);
  EXPECT_EQ(std::vector<float>(memory, memory + SlotLength(stageZero)), fresh);
  RunBandCascade(*context_);
  EXPECT_EQ(Slots()[stageZero], fresh) << "the cascade drops what still waits";

  context_->sources[0].deferred.reset();
  EXPECT_EQ(subtractRounds(false), deferred) << "without places every subtraction is made at once";
  EXPECT_EQ(viewed, deferred);
}

// A view makes the deferred subtractions that reach into its span, with
// every earlier one that reaches where they do: inside its span it shows,
// bit for bit, what subtracting at once leaves at that moment, while the
// stretches no made subtraction reaches keep their samples.
TEST_F(SubtractionTest, AViewMakesTheDeferredSubtractionsThatReachItsSpan) {
  MakeContext(44100);
  const size_t stageZero = 1;
  const int32_t length = SlotLength(stageZero);
  // Full-rate spans, one opened after each round of overlapping segments,
  // each round at its own amplitude; the second span starts inside the
  // first round's reach.
  const std::array<SampleSpan, 3> spans{{{(kFirstFrame + 10) * FrameLength, (kFirstFrame + 12) * FrameLength},
                                         {(kFirstFrame + 11) * FrameLength + 100, (kFirstFrame + 30) * FrameLength},
                                         {0, ChannelBufferSamples}}};
  const auto viewsBetweenRounds = [&] {
    Prepare(12000.0);
    std::vector<std::vector<float>> seen;
    for (size_t round = 0; round < spans.size(); ++round) {
      for (NoteTrackPoint& point : points_) point.layers[0].amplitude[0] = static_cast<float>(kAmplitude * (0.3 + 0.25 * round));
      SubtractAll(true, false, false, false);
      StageSignal view;
      EXPECT_TRUE(StageSignalView(view, context_->sources[0], spans[round].start, spans[round].end, 0, 0.0f));
      seen.emplace_back(view.samples + std::max(view.start, 0), view.samples + std::min(view.end, length));
    }
    return seen;
  };
  const std::vector<std::vector<float>> deferred = viewsBetweenRounds();

  // The segments after the first view's reach wait.
  Prepare(12000.0);
  const float* memory = context_->sources[0].slots[stageZero];
  const int32_t waiting = (kFirstFrame + 14) * FrameLength / BandStages[0].stage.factor;
  const std::vector<float> fresh(memory + waiting, memory + length);
  SubtractAll(true, false, false, false);
  StageSignal view;
  StageSignalView(view, context_->sources[0], spans[0].start, spans[0].end, 0, 0.0f);
  EXPECT_NE(view.samples[(view.start + view.end) / 2], memory[waiting + 10]);
  EXPECT_EQ(std::vector<float>(memory + waiting, memory + length), fresh);

  context_->sources[0].deferred.reset();
  EXPECT_EQ(viewsBetweenRounds(), deferred);
}

}  // namespace
