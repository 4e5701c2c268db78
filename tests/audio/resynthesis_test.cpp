// The note renderer: single partial segments, note layers with their echo,
// floors and instrument gains, the fast and full paths over a small Rip,
// aborts and empty ranges, renders at two rates on two threads, the playback
// format and its sample conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <memory>
#include <numbers>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "audio/interaction_hooks.h"
#include "audio/notes_hooks.h"
#include "audio/playback_format.h"
#include "audio/resynthesis.h"
#include "document/note_harmonics.h"
#include "document/note_phases.h"
#include "document/sine_table.h"
#include "render_fixture.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr float kSecondsPerFrame = kRenderSecondsPerFrame;  // 480 samples at 48000 Hz, 441 at 44100 Hz
constexpr int32_t kFrameSamples = 480;

RenderContext ContextAt(int32_t rate, int32_t channels)
{
  RenderContext context = MakeRenderContext(MakePlaybackFormat(rate, channels, 16));
  context.milliseconds = [] { return 0; };  // the fast path's budget never runs out
  context.abortRequested = [] { return false; };
  return context;
}

// One plane of an interleaving-free render buffer.
std::vector<float> Plane(const std::vector<float>& buffer, int32_t channel, int32_t length)
{
  // The channels lie one after the other, each `length` samples long. `length` must therefore be
  // the length of the rendered range, or the planes are cut at the wrong places.
  return {buffer.begin() + channel * length, buffer.begin() + (channel + 1) * length};
}

// `to` is clipped to the buffer, so a window may reach past its end. An empty window answers 0,
// the same as silence.
float PeakOf(const std::vector<float>& samples, size_t from, size_t to)
{
  float peak = 0.0f;
  for (size_t i = from; i < std::min(to, samples.size()); ++i) peak = std::max(peak, std::fabs(samples[i]));
  return peak;
}

// Frequency from the upward zero crossings of samples [from, to).
double MeasuredFrequency(const std::vector<float>& samples, size_t from, size_t to, int32_t rate)
{
  std::vector<double> crossings;
  for (size_t i = from + 1; i < to; ++i) {
    if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
      // Places the crossing between two samples on the straight line through them: from -1 to 3 it
      // lies at 1 / 4 of the step. Without this the period would be measured only to whole
      // samples.
      crossings.push_back(static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]));
    }
  }
  // A single crossing gives no period; 0 then fails any comparison with a real tone.
  if (crossings.size() < 2) return 0.0;
  // n crossings enclose n - 1 periods, so 221 crossings over 24,000 samples at 48000 Hz give 440
  // Hz. Taking the first and last crossing spreads the error of each over the whole window.
  return rate * static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front());
}

// A break in the waveform shows as a step larger than the steepest slope of the sine, which is how
// the joins between frames are checked.
float LargestStep(const std::vector<float>& samples, size_t from, size_t to)
{
  float step = 0.0f;
  for (size_t i = from + 1; i < to; ++i) step = std::max(step, std::fabs(samples[i] - samples[i - 1]));
  return step;
}

class ResynthesisTest : public RenderTest {
 protected:
  // A render of [start, end) into a fresh buffer.
  static std::vector<float> Render(const RenderContext& context, int32_t start, int32_t end, bool fast,
                                   int32_t track = 0, const NoteList* list = nullptr, bool* answer = nullptr)
  {
    // Holds one plane for each channel. A range that runs backwards gives an empty buffer instead
    // of a huge size.
    std::vector<float> buffer(static_cast<size_t>(std::max(end - start, 0) * context.Channels()), 0.0f);
    const bool rendered = RenderNotesToBuffer(context, buffer.data(), start, end, list, fast, false, track);
    if (answer != nullptr) *answer = rendered;
    return buffer;
  }
};

TEST_F(ResynthesisTest, ASteadyToneRendersASineOfItsLevelAndFrequencyWithoutJumpsAtFrameJoins)
{
  AddTone(0, 0.0f, 50, 440.0f, 1000.0f);
  const RenderContext context = ContextAt(48000, 2);
  const int32_t length = 50 * kFrameSamples;
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast path" : "full path");
    const std::vector<float> buffer = Render(context, 0, length, fast);
    for (int32_t channel = 0; channel < 2; ++channel) {
      const std::vector<float> plane = Plane(buffer, channel, length);
      // Peak and frequency are measured two frames inside the tone, clear of its start and end.
      // The step check below takes the whole length, as a jump there would count too.
      const size_t from = 2 * kFrameSamples;
      const size_t to = static_cast<size_t>(length - 2 * kFrameSamples);
      EXPECT_NEAR(PeakOf(plane, from, to), 1000.0f, 10.0f);
      EXPECT_NEAR(MeasuredFrequency(plane, from, to, 48000), 440.0, 0.5);
      // The sine's own largest step is 1000 x 2 pi x 440 / 48000 = 57.6.
      EXPECT_LT(LargestStep(plane, 0, static_cast<size_t>(length)), 1000.0f * kTwoPi * 440.0 / 48000.0 * 1.02);
    }
  }
}

TEST_F(ResynthesisTest, APartialSegmentAddsNothingAtZeroHertzZeroAmplitudeOrFromHalfTheRate)
{
  struct Case {
    const char* name;
    int32_t rate;
    float frequency;
    float amplitude;
  };
  const Case cases[] = {
      {"0 Hz", 48000, 0.0f, 1000.0f},          {"negative frequency", 48000, -440.0f, 1000.0f},
      {"amplitude 0", 48000, 440.0f, 0.0f},    {"half the rate", 48000, 24000.0f, 1000.0f},
      {"above half the rate", 44100, 30000.0f, 1000.0f},
  };
  // 240 is half of the 480 samples that the segments below last.
  const std::vector<double> fade = MakeFadeTable(240);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> buffer(2 * 2000, 0.0f);
    // The segment starts at sample 500 of 2,000, which leaves room in the plane before and after
    // its 480 samples.
    RenderPartialSegment(ContextAt(c.rate, 2), buffer.data(), 2000, 500, 480, 0.0, 0.0, 0, c.frequency,
                         c.amplitude, fade.data(), 240);
    // Compared exactly, because a refused segment must not leave even a faint trace in the buffer.
    EXPECT_EQ(PeakOf(buffer, 0, buffer.size()), 0.0f);
  }
  // The counterpart of the cases above: without it they would also pass with a renderer that
  // writes nothing.
  std::vector<float> buffer(2000, 0.0f);
  RenderPartialSegment(ContextAt(48000, 1), buffer.data(), 2000, 500, 480, 0.0, 0.0, 0, 23999.0f, 1000.0f,
                       fade.data(), 240);
  EXPECT_GT(PeakOf(buffer, 0, buffer.size()), 0.0f) << "just below half the rate is rendered";
}

TEST_F(ResynthesisTest, APartialSegmentPlacesItsPhasesAndPanOnTheChannelPlanes)
{
  const std::vector<double> fade = MakeFadeTable(240);
  const int32_t length = 2000;
  const int32_t start = 500;
  // The sine advances by 2 pi / 48 for each sample, so the 80 samples compared below cover more
  // than one whole period and a wrong phase cannot hide.
  const double w = kTwoPi * 1000.0 / 48000.0;
  // Inside the frame, away from the fades, every plane is a plain sine.
  const auto expectPlane = [&](const std::vector<float>& buffer, int32_t channel, double phase, double gain) {
    for (int32_t i = 200; i < 280; ++i) {
      EXPECT_NEAR(buffer[static_cast<size_t>(channel * length + start + i)], 1000.0 * gain * std::sin(phase + i * w),
                  1.0)
          << "channel " << channel << " sample " << i;
    }
  };
  struct Case {
    const char* name;
    int32_t channels;
    int16_t pan;
    double gains[3];  // of the planes
    double phases[3];
  };
  const double quarter = std::numbers::pi / 2;
  // The first plane has the gain 1 - pan / 32767 and the others 1 + pan / 32767, so a pan of 16384
  // gives about 0.5 and 1.5. The mono case has a pan of 12000 and still expects a gain of 1,
  // because one plane is not panned.
  const Case cases[] = {
      {"mono takes the first phase", 1, 12000, {1.0}, {0.0}},
      {"stereo at pan 0 takes both phases", 2, 0, {1.0, 1.0}, {0.0, quarter}},
      {"full left silences the right plane", 2, -32767, {2.0, 0.0}, {0.0, quarter}},
      {"full right silences the left plane", 2, 32767, {0.0, 2.0}, {0.0, quarter}},
      {"a third plane follows the second", 3, 16384, {1.0 - 16384.0 / 32767.0, 1.0 + 16384.0 / 32767.0,
                                                     1.0 + 16384.0 / 32767.0},
       {0.0, quarter, quarter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> buffer(static_cast<size_t>(c.channels * length), 0.0f);
    RenderPartialSegment(ContextAt(48000, c.channels), buffer.data(), length, start, 480, 0.0, quarter, c.pan,
                         1000.0f, 1000.0f, fade.data(), 240);
    for (int32_t channel = 0; channel < c.channels; ++channel) {
      // Only the planes that exist are compared; the gains and phases a case leaves out are zero
      // and are not read.
      expectPlane(buffer, channel, c.phases[channel], c.gains[channel]);
    }
  }
}

TEST_F(ResynthesisTest, AnEchoRepeatsTheNoteThreeTimesEachTenDecibelsLower)
{
  struct Case {
    uint16_t flags;
    int32_t code;
  };
  // Three flag bits add up to the code: 0x0080 counts 1, 0x0002 counts 2 and 0x0008 counts 4, so
  // 0x008a gives 7.
  const Case cases[] = {{0, 0}, {0x0080, 1}, {0x0002, 2}, {0x0008, 4}, {0x008a, 7}};
  const RenderContext context = ContextAt(48000, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE("echo code " + std::to_string(c.code));
    // Removes the note of the previous case, which would otherwise sound along with this one.
    WVSetNumNotes(0, 0, 0);
    const uint32_t note = AddTone(0, 0.0f, 4, 440.0f, 1000.0f, 1, 1, c.flags);
    // For these notes of four frames, code 1 delays each pass by 1,920 samples (40 ms) and code 7
    // by 13,440 (280 ms).
    const int32_t delay = c.code * 4 * kFrameSamples;
    // The tail is what the echo adds after the note, three delays: 0.12 s for code 1 and 0.84 s
    // for code 7.
    EXPECT_NEAR(WVNoteEchoTail(context, Note(0, note), 0), 3.0 * delay / 48000.0, 1e-9);
    // Room for the note, three delays and one more frame in which silence can be checked. For code
    // 0 the three delays shrink to three samples, and the check still has samples left.
    const int32_t length = 4 * kFrameSamples + 3 * std::max(delay, 1) + kFrameSamples;
    const std::vector<float> buffer = Render(context, 0, length, false);
    const int32_t passes = c.code == 0 ? 1 : 4;
    for (int32_t pass = 0; pass < passes; ++pass) {
      // The window covers the middle two of a pass's four frames. The smallest delay is as long as
      // the note, so two passes never sound within the same window.
      const auto from = static_cast<size_t>(pass * delay + kFrameSamples);
      // Ten decibels are a factor of 10^-0.5, so the peaks expected are 1000, 316.2, 100 and 31.6.
      EXPECT_NEAR(PeakOf(buffer, from, from + 2 * kFrameSamples), 1000.0 * std::pow(10.0, -0.5 * pass), 10.0)
          << "pass " << pass;
    }
    // Half a frame is left after the last pass for its end to fade out before exact silence is
    // demanded.
    const auto silentFrom = static_cast<size_t>((passes - 1) * delay + 4 * kFrameSamples + kFrameSamples / 2);
    EXPECT_EQ(PeakOf(buffer, silentFrom, buffer.size()), 0.0f) << "nothing after the last pass";
  }
}

TEST_F(ResynthesisTest, InstrumentLevelsScaleTheNotesAndTheLowestSilencesThem)
{
  AddTone(0, 0.0f, 10, 440.0f, 1000.0f);
  const RenderContext context = ContextAt(48000, 1);
  struct Case {
    int16_t level;
    float peak;
  };
  // The fixture's hook counts 128 steps to a decibel: -768 is -6 dB, and 1000 x 0.5012 = 501.2. At
  // -7680 and below it answers 0.
  for (const Case c : {Case{0, 1000.0f}, Case{-768, 501.2f}, Case{-7680, 0.0f}}) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    // The level is read from the track's entry for the instrument, so the same note can be
    // rendered again without being rebuilt.
    TrackAt(0)->instruments[0].mark = c.level;
    for (const bool fast : {false, true}) {
      EXPECT_NEAR(PeakOf(Render(context, 0, 10 * kFrameSamples, fast), 0, 10 * kFrameSamples), c.peak, 6.0f);
    }
  }
  // A note whose instrument the track does not list is not rendered by the
  // full path.
  Note(0, 0).analysis->candidates[0].instrument = 9;
  EXPECT_EQ(InstrumentGain(Note(0, 0).analysis.get(), 0), 0.0f);
  EXPECT_EQ(PeakOf(Render(context, 0, 10 * kFrameSamples, false), 0, 10 * kFrameSamples), 0.0f);
}

TEST_F(ResynthesisTest, QuietTailFramesAreTrimmedBelowTheFloorThatPercussionLowersToAHalf)
{
  // Four loud frames, then four frames at level 1: at the floor of a
  // harmonic note, above that of a percussion note.
  const std::vector<float> levels = Then(Steady(4, 1000.0f), Steady(4, 1.0f));
  const RenderContext context = ContextAt(48000, 1);
  const int32_t length = 8 * kFrameSamples;
  // Renders one fresh note and measures its last three frames. The quiet part begins at frame 4,
  // but the window starts at frame 5 so that the loud frames fading out are not taken for the
  // tail.
  const auto tailPeak = [&](bool percussion, bool fast) {
    WVSetNumNotes(0, 0, 0);
    RecordCurves curves = RecordCurves(Steady(8, 440.0f)).Levels(levels);
    if (percussion) curves.Percussion();
    AddRecordNote(0, 0.0f, BuildHarmonicRecord(curves));
    const std::vector<float> buffer = Render(context, 0, length, fast);
    return PeakOf(buffer, 5 * kFrameSamples, static_cast<size_t>(length));
  };
  // Exactly 0, since trimmed frames are not rendered at all; a frame at level 1 that was kept
  // would show a peak near 1.
  EXPECT_EQ(tailPeak(false, false), 0.0f);
  EXPECT_GT(tailPeak(true, false), 0.5f);
  EXPECT_GT(tailPeak(false, true), 0.5f) << "the fast path keeps every frame with a level";
}

TEST_F(ResynthesisTest, FastAndFullPathsRenderTheSameSamplesWhenTheBudgetSuffices)
{
  // The notes overlap and differ in harmonics, layers, echo and percussion, so that the two paths
  // have to agree on each of these and on their sum.
  AddTone(0, 0.0f, 30, 220.0f, 3000.0f, 4, 2);
  AddTone(0, 0.05f, 20, 330.0f, 2000.0f, 3, 3, 0x0080);
  AddTone(0, 0.12f, 25, 523.0f, 800.0f, 2, 1);
  const int32_t percussion = static_cast<int32_t>(
      AddRecordNote(0, 0.2f, BuildHarmonicRecord(RecordCurves(Steady(6, 150.0f)).Harmonics(2).Percussion())));
  // A pan for each of the note's six frames makes the planes differ, with gains of about 1.27 and
  // 0.73, so swapped channels would be noticed.
  Note(0, static_cast<uint32_t>(percussion)).analysis->pan.assign(6, -9000);
  const RenderContext context = ContextAt(48000, 2);
  // A range that starts and ends inside notes.
  const int32_t start = 1000;
  const int32_t end = 20000;
  const std::vector<float> full = Render(context, start, end, false);
  const std::vector<float> fast = Render(context, start, end, true);
  // Two silent buffers would be equal as well; this makes sure there is something to compare.
  ASSERT_GT(PeakOf(full, 0, full.size()), 1000.0f);
  float difference = 0.0f;
  for (size_t i = 0; i < full.size(); ++i) difference = std::max(difference, std::fabs(full[i] - fast[i]));
  // On samples above 1000 this leaves room for rounding but not for a missing layer or a shifted
  // phase.
  EXPECT_LT(difference, 0.01f);
}

TEST_F(ResynthesisTest, ARangeRenderedInTwoPiecesEqualsTheWholeRange)
{
  AddTone(0, 0.0f, 30, 440.0f, 1000.0f, 2, 1);
  const RenderContext context = ContextAt(48000, 1);
  const int32_t end = 30 * kFrameSamples;
  // The cuts fall on a frame boundary, 100 samples after it and 60 samples before the next one,
  // where neighbouring frames may overlap.
  for (const int32_t split : {5 * kFrameSamples, 5 * kFrameSamples + 100, 5 * kFrameSamples + 420}) {
    SCOPED_TRACE("split at " + std::to_string(split));
    const std::vector<float> whole = Render(context, 0, end, false);
    std::vector<float> pieces = Render(context, 0, split, false);
    // This render starts in the middle of the note, so it has to enter the sine at the phase the
    // whole render has there. Starting from the note's first phase would break the tone at the
    // split.
    const std::vector<float> second = Render(context, split, end, false);
    pieces.insert(pieces.end(), second.begin(), second.end());
    float difference = 0.0f;
    for (size_t i = 0; i < whole.size(); ++i) difference = std::max(difference, std::fabs(whole[i] - pieces[i]));
    EXPECT_LT(difference, 0.01f);
  }
}

// A long render reaches its file piece by piece: the pieces, cut anywhere
// (inside frames, inside echo repeats), are the very samples of one render.
TEST_F(ResynthesisTest, ARipRenderedInPiecesGivesTheBytesOfOneRender)
{
  AddTone(0, 0.0f, 30, 220.0f, 3000.0f, 4, 2);
  AddTone(0, 0.05f, 20, 330.0f, 2000.0f, 3, 3, 0x0002);  // an echo
  AddTone(0, 0.12f, 25, 523.0f, 800.0f, 2, 1, 0x0100);   // and its interval voice
  Note(0, 0).analysis->pan.assign(30, 4000);
  const RenderContext context = ContextAt(48000, 2);
  const int32_t start = 1000;
  const int32_t end = 40000;
  const std::vector<float> whole = Render(context, start, end, false);
  ASSERT_GT(PeakOf(whole, 0, whole.size()), 1000.0f);
  // Neither 777 nor 4801 is a multiple of the 480 samples of a frame, so the cuts move through the
  // frames. The last size takes the whole range as one piece.
  for (const int32_t pieceFrames : {777, 4801, end - start}) {
    SCOPED_TRACE("pieces of " + std::to_string(pieceFrames));
    std::vector<float> pieces(whole.size());
    int32_t expectedFirst = start;
    const bool rendered = RenderNotesInPieces(
        context, start, end, nullptr, false, 0, pieceFrames,
        [&](const float* piece, int32_t first, int32_t frames) {
          // The pieces must come in order and without gaps; the sink keeps the end of the last one
          // as the start it expects next.
          EXPECT_EQ(first, expectedFirst);
          // The last piece may be shorter: 39,000 frames in pieces of 4,801 leave 592 for the
          // ninth.
          EXPECT_LE(frames, pieceFrames);
          for (int32_t c = 0; c < 2; ++c) {
            // A piece has planes of its own length, while the collected buffer has planes of the
            // whole range. Each channel is therefore copied by itself, with a different stride on
            // the two sides.
            std::copy_n(piece + static_cast<size_t>(c) * frames, frames,
                        pieces.begin() + c * (end - start) + (first - start));
          }
          expectedFirst = first + frames;
          return true;
        });
    ASSERT_TRUE(rendered);
    EXPECT_EQ(expectedFirst, end);
    // Compares the bits and allows no tolerance, so a piece may not even round differently from
    // the whole render.
    EXPECT_EQ(std::memcmp(pieces.data(), whole.data(), whole.size() * sizeof(float)), 0);
  }
  // A sink that refuses a piece ends the render.
  int pieces = 0;
  // The sink accepts two pieces and refuses the third. The count of 3 shows that it is not called
  // again, although 39 pieces would fit the range.
  EXPECT_FALSE(RenderNotesInPieces(context, start, end, nullptr, false, 0, 1000,
                                   [&](const float*, int32_t, int32_t) { return ++pieces < 3; }));
  EXPECT_EQ(pieces, 3);
}

// The fill's pieces: buffers of 10 blocks played, each rendered with a block
// of context on each side, one join after the other.
struct FillPiece {
  // Positions in samples from the start of the Rip, each pair with its end excluded. [start, end)
  // is rendered and [playedStart, playedEnd) inside it is heard.
  int32_t start, end, playedStart, playedEnd;
};

std::vector<FillPiece> FillPieces(int32_t firstBlock, int32_t buffers)
{
  constexpr int32_t kBlock = 512;
  constexpr int32_t kBlocksPerBuffer = 10;
  std::vector<FillPiece> pieces;
  for (int32_t b = 0; b < buffers; ++b) {
    const int32_t current = firstBlock + b * kBlocksPerBuffer;
    const int32_t next = current + kBlocksPerBuffer;
    // With firstBlock 10 the first buffer renders [4608, 10752) and plays [5120, 10240). The next
    // one plays from 10240 but renders from 9728, so neighbouring renders share two blocks around
    // each join while the played parts meet without overlap.
    pieces.push_back({(current - 1) * kBlock, (next + 1) * kBlock, current * kBlock, next * kBlock});
  }
  return pieces;
}

// The budget clock of the fill: 0 when a buffer's render starts, then what
// the test says after each layer.
int32_t clockReadings = 0;
// These two are globals because the clock hook has no argument through which a test could pass
// them.
int32_t clockAfterFirstLayer = 0;
// Only the first reading after clockReadings is set to 0 answers 0. Without that reset a render
// would already start at the late time and see none of its budget used.
int32_t FillClock() { return clockReadings++ == 0 ? 0 : clockAfterFirstLayer; }

TEST_F(ResynthesisTest, ALayerTheBudgetCutsInEveryOtherBufferFadesAtTheJoinsInsteadOfStepping)
{
  constexpr int32_t kRate = 44100;
  constexpr float kQuiet = 2000.0f;
  // Both tones last 3 s, 132,300 samples, well beyond the 56,832 the last buffer reaches, so no
  // note ends in the range and the only steps come from the budget.
  AddTone(0, 0.0f, 300, 220.0f, 8000.0f);
  AddTone(0, 0.0f, 300, 1000.0f, kQuiet);
  RenderContext context = ContextAt(kRate, 1);
  context.milliseconds = FillClock;
  const std::vector<FillPiece> pieces = FillPieces(10, 10);
  const int32_t from = pieces.front().playedStart;
  const int32_t to = pieces.back().playedEnd;
  std::vector<float> played;
  // One join serves all the buffers and hands on from each to the next, so it has to outlive the
  // loop body and the buffers have to be rendered in playing order.
  PlaybackRenderJoin join;
  for (size_t b = 0; b < pieces.size(); ++b) {
    const FillPiece& p = pieces[b];
    // Every other buffer runs out of time after the loud layer.
    clockReadings = 0;
    // Buffers 1, 3, 5, 7 and 9 find 1000 ms gone after the first layer, far over their budget, so
    // every join lies between a complete buffer and a cut one.
    clockAfterFirstLayer = b % 2 == 1 ? 1000 : 0;
    std::vector<float> buffer(static_cast<size_t>(p.end - p.start), 0.0f);
    ASSERT_TRUE(RenderPlaybackBuffer(context, buffer.data(), p.start, p.end, p.playedStart, p.playedEnd, nullptr, 0,
                                     join));
    // Drops the block of context on each side. The buffer's index 0 is p.start, so the played
    // samples begin at index 512.
    played.insert(played.end(), buffer.begin() + (p.playedStart - p.start), buffer.begin() + (p.playedEnd - p.start));
  }
  // The reference is one render of the whole played range with both tones, which has no joins.
  const std::vector<float> full = Render(ContextAt(kRate, 1), from, to, false);
  ASSERT_EQ(played.size(), full.size());
  float joinStep = 0.0f;
  float fullStep = 0.0f;
  for (size_t b = 1; b < pieces.size(); ++b) {
    // Both vectors begin at `from`, so this index is the first sample a buffer plays, and the one
    // before it is the last of the previous buffer.
    const size_t at = static_cast<size_t>(pieces[b].playedStart - from);
    joinStep = std::max(joinStep, std::fabs(played[at] - played[at - 1]));
    fullStep = std::max(fullStep, std::fabs(full[at] - full[at - 1]));
  }
  // The steepest step of the quiet tone, about 285. A layer dropped without a fade could step by
  // as much as its amplitude of 2000, which is far over this allowance.
  const float quietSlope = kQuiet * static_cast<float>(kTwoPi) * 1000.0f / kRate;
  EXPECT_LE(joinStep, fullStep + quietSlope) << "full path " << fullStep;
  // The cut buffers do lack the quiet tone after their first block.
  const FillPiece& cut = pieces[1];
  // The window starts two blocks into the cut buffer, when the fade is over. If the quiet tone
  // were still there, its steeper slope (1000 x 2000 against 220 x 8000) would add zero crossings
  // and raise the measured frequency.
  EXPECT_NEAR(MeasuredFrequency(played, cut.playedStart - from + 1024, cut.playedEnd - from, kRate), 220.0, 1.0);
}

TEST_F(ResynthesisTest, TheFastPathsBudgetIsSevenTenthsOfThePlayedFramesNotOfTheirContext)
{
  constexpr int32_t kRate = 44100;
  AddTone(0, 0.0f, 100, 220.0f, 8000.0f);
  RenderContext context = ContextAt(kRate, 1);
  const FillPiece p = FillPieces(10, 1).front();
  // Has to be rendered before the second tone is added, as it stands for a buffer from which the
  // quiet layer was left out.
  const std::vector<float> loudAlone = Render(context, p.start, p.end, false);
  AddTone(0, 0.0f, 100, 1000.0f, 2000.0f);
  context.milliseconds = FillClock;
  // 5,120 frames played are 116.1 ms (a budget of 81.3 ms); with their
  // context 6,144 frames are 139.3 ms (97.5 ms).
  for (const auto& [elapsed, quietRendered] : {std::pair{75, true}, std::pair{85, false}}) {
    SCOPED_TRACE(std::to_string(elapsed) + " ms after the first layer");
    clockReadings = 0;
    clockAfterFirstLayer = elapsed;
    std::vector<float> buffer(static_cast<size_t>(p.end - p.start), 0.0f);
    PlaybackRenderJoin join;
    ASSERT_TRUE(RenderPlaybackBuffer(context, buffer.data(), p.start, p.end, p.playedStart, p.playedEnd, nullptr, 0,
                                     join));
    float difference = 0.0f;
    for (size_t i = 0; i < buffer.size(); ++i) difference = std::max(difference, std::fabs(buffer[i] - loudAlone[i]));
    // The quiet tone has a level of 2000, so its presence moves some samples by far more than 100,
    // while without it the buffer nearly equals the loud tone alone.
    EXPECT_EQ(difference > 100.0f, quietRendered);
  }
}

TEST_F(ResynthesisTest, AFastRenderOutOfTimeHasTheLoudestLayersAndNotTheQuietest)
{
  AddTone(0, 0.0f, 20, 440.0f, 8000.0f);
  AddTone(0, 0.0f, 20, 1000.0f, 200.0f);
  AddTone(0, 0.0f, 20, 700.0f, 50.0f);
  const int32_t length = 20 * kFrameSamples;
  RenderContext context = ContextAt(48000, 1);
  // The clock passes the budget (0.7 x 200 ms) once the first layer is
  // rendered.
  static int32_t readings = 0;
  // Static, so that the lambda below can use it without a capture; it is set again here because a
  // static keeps its value if the test is repeated.
  readings = 0;
  // The first reading starts the budget and every later one is 1000 ms after it, so the time is up
  // as soon as one layer is done.
  context.milliseconds = [] { return readings++ == 0 ? 0 : 1000; };
  const std::vector<float> outOfTime = Render(context, 0, length, true);

  // The reference needs the loudest note alone, so all three are removed and that one is built
  // again.
  WVSetNumNotes(0, 0, 0);
  AddTone(0, 0.0f, 20, 440.0f, 8000.0f);
  const std::vector<float> loudest = Render(ContextAt(48000, 1), 0, length, false);
  float difference = 0.0f;
  for (size_t i = 0; i < loudest.size(); ++i) difference = std::max(difference, std::fabs(loudest[i] - outOfTime[i]));
  EXPECT_LT(difference, 0.01f);
}

TEST_F(ResynthesisTest, RenderingLeavesEveryNoteAsItWasAlsoWhenAborted)
{
  AddTone(0, 0.0f, 40, 440.0f, 1000.0f, 3, 2);
  AddTone(0, 0.1f, 40, 660.0f, 1000.0f, 2, 1, 0x0008);
  for (uint32_t i = 0; i < 2; ++i) {
    // An arbitrary value that a render would have to write over for the check at the end to fail.
    Note(0, i).renderWord = 0x00012345u;
    Note(0, i).analysis->flags |= kHarmonicPhasesStale;  // a render rebuilds phases on its copies only
    Note(0, i).analysis->noteId = 100 + i;
  }
  // The copies are taken after the flags and ids above are set; taken earlier, they would differ
  // from the notes before any render ran.
  std::vector<std::unique_ptr<HarmonicRecord>> before;
  for (uint32_t i = 0; i < 2; ++i) before.push_back(DuplicateNote(Note(0, i).analysis.get(), false, false));

  static std::vector<std::string> progress;
  progress.clear();
  document::interactionHooks().ProgressBegin = [](const Text16*) { progress.push_back("begin"); };
  document::interactionHooks().ProgressEnd = [] { progress.push_back("end"); };
  RenderContext context = ContextAt(48000, 2);
  static int32_t polls = 0;
  polls = 0;
  // Aborts at the second poll and not the first, so the render is already under way and may have
  // changed something it must put back.
  context.abortRequested = [] { return ++polls == 2; };
  const int32_t length = 6 * 48000;  // long enough for a progress message
  bool answer = true;
  Render(context, 0, length, false, 0, nullptr, &answer);
  EXPECT_FALSE(answer);
  // The end has to be reported after an abort as well, or the progress message would stay open.
  // The list is checked here because the renders below may add to it.
  EXPECT_EQ(progress, (std::vector<std::string>{"begin", "end"}));
  // The notes must also survive both paths when they run to the end, and the full render has to
  // succeed after the aborted one.
  Render(ContextAt(48000, 2), 0, length, true);
  Render(ContextAt(48000, 2), 0, length, false, 0, nullptr, &answer);
  EXPECT_TRUE(answer);

  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE("note " + std::to_string(i));
    EXPECT_EQ(Note(0, i).renderWord, 0x00012345u);
    ExpectSameRecord(*Note(0, i).analysis, *before[i]);
  }
}

TEST_F(ResynthesisTest, EmptyRangesAndEmptyRipsRenderNothingAndInvalidTracksAreRefused)
{
  const RenderContext context = ContextAt(48000, 2);
  std::vector<float> buffer(2 * 100, 0.0f);
  for (const bool fast : {false, true}) {
    EXPECT_TRUE(RenderNotesToBuffer(context, buffer.data(), 0, 100, nullptr, fast, false, 0)) << "no notes";
    AddTone(0, 0.0f, 10, 440.0f, 1000.0f);
    EXPECT_TRUE(RenderNotesToBuffer(context, buffer.data(), 500, 500, nullptr, fast, false, 0)) << "empty range";
    EXPECT_FALSE(RenderNotesToBuffer(context, buffer.data(), 0, 100, nullptr, fast, false, 7));
    // -1 stands for no particular track, which is refused when there is no current track either.
    trackStore().current = -1;
    EXPECT_FALSE(RenderNotesToBuffer(context, buffer.data(), 0, 100, nullptr, fast, false, -1));
    // Puts back the current track and then removes the note, so that the second pass starts with
    // an empty Rip again.
    trackStore().current = 0;
    WVSetNumNotes(0, 0, 0);
  }
  // All the calls share this buffer, so one check shows that neither the accepted nor the refused
  // ones wrote to it.
  EXPECT_EQ(PeakOf(buffer, 0, buffer.size()), 0.0f);
}

TEST_F(ResynthesisTest, NotesAreChosenByTrackMarksNoteListAndStartOrderSortedOrNot)
{
  const RenderContext context = ContextAt(48000, 1);
  const int32_t length = 40 * kFrameSamples;
  // In array order the later note comes first.
  AddTone(0, 0.2f, 10, 440.0f, 1000.0f);
  AddTone(0, 0.0f, 10, 440.0f, 1000.0f);
  AddTone(1, 0.0f, 10, 660.0f, 1000.0f);
  // The fixture sets the frame length for track 0 only, and the note on track 1 needs it as well.
  TrackAt(1)->secondsPerFrame = kSecondsPerFrame;
  // The tones have a peak of 1000, so 900 tells a sounding tone from silence or the rest of a
  // fade.
  const auto sounds = [&](const std::vector<float>& buffer, float from, float to) {
    return PeakOf(buffer, static_cast<size_t>(from * 48000), static_cast<size_t>(to * 48000)) > 900.0f;
  };
  for (const bool sortInstalled : {true, false}) {
    SCOPED_TRACE(sortInstalled ? "sorted" : "array order");
    // Takes the hook's value from a freshly made NotesHooks, which replaces the fixture's sorting
    // by the default.
    if (!sortInstalled) audio::notesHooks().SortNoteIndicesByTime = audio::NotesHooks{}.SortNoteIndicesByTime;
    const std::vector<float> one = Render(context, 0, length, false, 0);
    EXPECT_TRUE(sounds(one, 0.02f, 0.08f));
    EXPECT_TRUE(sounds(one, 0.22f, 0.28f));
    // Samples 500 to 4,000 lie inside the first tone of track 0. The 660 Hz tone of track 1 sounds
    // at the same time and would shift the result if it were rendered too.
    EXPECT_NEAR(MeasuredFrequency(one, 500, 4000, 48000), 440.0, 1.0) << "track 0 alone";
  }

  // Without a track every track renders; the fast path takes the marked
  // tracks when any is marked.
  std::vector<float> all(static_cast<size_t>(length), 0.0f);
  ASSERT_TRUE(RenderNotesToBuffer(context, all.data(), 0, length, nullptr, false, false, -1));
  const std::vector<float> track0 = Render(context, 0, length, false, 0);
  const std::vector<float> track1 = Render(context, 0, length, false, 1);
  float difference = 0.0f;
  // Rendering adds notes up, so the render of all tracks must equal the sum of the tracks rendered
  // one by one.
  for (size_t i = 0; i < all.size(); ++i) difference = std::max(difference, std::fabs(all[i] - track0[i] - track1[i]));
  EXPECT_LT(difference, 0.01f);
  EXPECT_GT(PeakOf(track1, 0, track1.size()), 900.0f);
  trackStore().marks[1] = 1;
  std::vector<float> marked(static_cast<size_t>(length), 0.0f);
  ASSERT_TRUE(RenderNotesToBuffer(context, marked.data(), 0, length, nullptr, true, false, -1));
  trackStore().marks[1] = 0;
  // Only track 1 is marked: its 660 Hz tone is heard, and the later note of track 0 is missing.
  EXPECT_NEAR(MeasuredFrequency(marked, 500, 4000, 48000), 660.0, 1.0);
  EXPECT_FALSE(sounds(marked, 0.22f, 0.28f));

  // A note list renders its notes on its own track.
  std::unique_ptr<NoteList> list = NewNoteList(0, 0, 0);
  // Note 0 is the one at 0.2 s, as it was added first. The list belongs to track 0, although the
  // render is called with -1 for the track.
  ASSERT_TRUE(NoteListAddNote(*list, 0, 0, true, nullptr));
  for (const bool fast : {false, true}) {
    std::vector<float> listed(static_cast<size_t>(length), 0.0f);
    ASSERT_TRUE(RenderNotesToBuffer(context, listed.data(), 0, length, list.get(), fast, false, -1));
    EXPECT_FALSE(sounds(listed, 0.02f, 0.08f));
    EXPECT_TRUE(sounds(listed, 0.22f, 0.28f));
  }
}

TEST_F(ResynthesisTest, RendersAtTwoRatesOnTwoThreadsEachKeepTheirOwnFrequency)
{
  AddTone(0, 0.0f, 60, 440.0f, 1000.0f);
  std::vector<float> at44100;
  std::vector<float> at48000;
  // The two threads read the same note but write to separate buffers, and the results are read
  // only after both are joined. A rate shared between the renders would show in the pitch: 440 Hz
  // computed for 44100 and measured at 48000 gives about 479 Hz.
  std::thread first([&] { at44100 = Render(ContextAt(44100, 2), 0, 60 * 441, false); });
  std::thread second([&] { at48000 = Render(ContextAt(48000, 2), 0, 60 * 480, true); });
  first.join();
  second.join();
  // The note lasts 0.6 s at both rates.
  EXPECT_NEAR(MeasuredFrequency(Plane(at44100, 0, 60 * 441), 1000, 25000, 44100), 440.0, 0.5);
  EXPECT_NEAR(MeasuredFrequency(Plane(at48000, 0, 60 * 480), 1000, 27000, 48000), 440.0, 0.5);
}

TEST(WeightedSplitSpreadTest, SumsTheSpreadOfBothRangesAboutTheirWeightedMeans)
{
  struct Case {
    const char* name;
    std::vector<float> weights;
    int32_t first, split, end;
    double spread;
  };
  // The ranges are [first, split) and [split, end), and the positions are the indices. For the
  // weights 3 and 1 the mean is 0.25, which gives 3 x 0.0625 + 0.5625 = 0.75; in the second range
  // the weight 0 leaves index 3 alone at its own mean, which adds nothing.
  const Case cases[] = {
      {"two points each", {1, 1, 1, 1}, 0, 2, 4, 4 * 0.25},
      {"weights pull the mean", {3, 1, 0, 2}, 0, 2, 4, 3 * 0.0625 + 0.5625},
      {"empty first range", {1, 0, 1}, 0, 0, 3, 2.0},
      {"weights summing to 0 take mean 65536", {2, -2}, 0, 2, 2, 2.0 * 65536 * 65536 - 2.0 * 65535 * 65535},
      {"a zero-weight range adds nothing", {0, 0, 4, 4}, 0, 2, 4, 2.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(WeightedSplitSpread(c.first, c.split, c.end, c.weights.data()), c.spread) << c.name;
  }
}

TEST(PlaybackFormatTest, DefaultsAndTheFloatTagFromThirtyTwoBits)
{
  struct Case {
    int32_t rate, channels, bits;
    PcmWaveFormat expected;
  };
  // Zeros select 48000 Hz, two channels and 16 bits. The other sizes follow from the three values:
  // 96000 Hz with two 24-bit channels has blocks of 6 bytes and 576,000 bytes a second. Tag 3
  // marks floats and tag 1 integers.
  const Case cases[] = {
      {0, 0, 0, {1, 2, 48000, 192000, 4, 16, 0, 0}},
      {44100, 1, 8, {1, 1, 44100, 44100, 1, 8, 0, 0}},
      {96000, 2, 24, {1, 2, 96000, 576000, 6, 24, 0, 0}},
      {48000, 2, 32, {3, 2, 48000, 384000, 8, 32, 0, 0}},
  };
  // This test has no fixture to restore the global format, so it is saved here and put back on the
  // last line.
  const PcmWaveFormat saved = PlaybackFormat;
  for (const Case& c : cases) {
    SetPlaybackFormat(c.rate, c.channels, c.bits);
    const PcmWaveFormat& f = PlaybackFormat;
    EXPECT_EQ(std::vector<uint32_t>({f.formatTag, f.channels, f.sampleRate, f.byteRate, f.blockAlign,
                                     f.bitsPerSample, f.extraSize}),
              std::vector<uint32_t>({c.expected.formatTag, c.expected.channels, c.expected.sampleRate,
                                     c.expected.byteRate, c.expected.blockAlign, c.expected.bitsPerSample, 0}))
        << c.rate << " " << c.channels << " " << c.bits;
  }
  // From here on, calls without a rate of their own use this global one: at 1000 Hz, 0.0025 s is
  // 2.5 samples.
  SetPlaybackFormat(1000, 1, 16);
  EXPECT_EQ(SecondsToSamples(0.0025), 3);  // 2.5 rounds away from zero
  EXPECT_EQ(SecondsToSamples(-0.0025), -3);
  // The second argument is a rate used in place of the global one: 0.5 s at 3 Hz is 1.5, which
  // rounds to 2.
  EXPECT_EQ(SecondsToSamples(0.5, 3), 2);
  // The span rounds with 0.5001 towards the sign of a - b.
  EXPECT_EQ(RoundedSampleSpan(3, 0, 0.0005f), 2);    // 1.5
  EXPECT_EQ(RoundedSampleSpan(0, 3, 0.0005f), -2);   // -1.5
  EXPECT_EQ(RoundedSampleSpan(1, 0, 0.00049f), 0);   // 0.49
  // With its own rate the span is 3 x 0.01 x 48000 = 1440; the global 1000 Hz would give 30.
  EXPECT_EQ(RoundedSampleSpan(4, 1, 0.01f, 48000), 1440);
  PlaybackFormat = saved;
}

}  // namespace
