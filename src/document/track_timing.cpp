/*
 * Turns a track's sample rate into its analysis frame grid and converts between frames, samples
 * and seconds on that grid. SetAnalysisFrameTiming fills the track record, and the conversions
 * read the seconds per frame and sample rate back from it, so a record whose seconds per frame is
 * still 0 converts to 0. The frame duration, band limits and step and block factors sit in the
 * shared AnalysisTiming, which calls for other tracks reuse or overwrite. While a mix timeline is
 * active, the frame count and duration queries answer for the timeline.
 */
#include "document/track_timing.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "document/audio_hooks.h"
#include "document/bar_lines.h"
#include "document/interaction_hooks.h"
#include "document/panes_hooks.h"
#include "document/pitch_conversions.h"
#include "document/track_store.h"
#include "document/view_hooks.h"

AnalysisTimingValues AnalysisTiming;

namespace {

constexpr float kDefaultFrameDuration = 1.0f / 64.0f;
constexpr float kLowerBandLimit = 20.6f;
constexpr float kHighestUpperBandLimit = 24000.0f;
constexpr float kUpperBandLimitWithoutTrack = 22050.0f;
constexpr uint32_t kDefaultSampleRate = 44100;
constexpr float kLowestNoteFrequency = 21.0f;
constexpr float kHighestNoteFrequency = 4187.0f;
constexpr int32_t kPitchAxisLow = 23;
constexpr int32_t kPitchAxisHigh = 4434;
constexpr float kResetHorizontalZoom = 32.0f;
constexpr int32_t kSmallestPowerOfTwo = 2;
constexpr int32_t kLargestPowerOfTwo = 32768;

// The largest power of two not above value, kept within 2 .. 32768.
int32_t PowerOfTwoAtMost(int32_t value)
{
  // Starting at 2 makes 0, 1 and negative values give 2; the upper bound also keeps the doubling
  // from overflowing. For 690 the loop stops at 512, since 1024 is above it.
  int32_t power = kSmallestPowerOfTwo;
  while (power * 2 <= value && power < kLargestPowerOfTwo) power *= 2;
  return power;
}

// Samples per frame: about frameDuration seconds of samples, a power of two.
int32_t FrameLengthFor(float frameDuration, float rate)
{
  // The + 1 offsets the truncating cast, so a product just under a power of two still reaches it:
  // 32767 Hz / 64 is 511.98, cut to 511, raised to 512. At 44100 Hz, 689 + 1 gives 512 samples.
  return PowerOfTwoAtMost(static_cast<int32_t>(frameDuration * rate) + 1);
}

// The smallest power of two not below value (value >= 1).
int32_t PowerOfTwoAtLeast(int32_t value)
{
  // The value must not exceed 2^30, or the doubling overflows.
  int32_t power = 1;
  while (power < value) power *= 2;
  return power;
}

int32_t Log2(int32_t powerOfTwo)
{
  int32_t exponent = 0;
  while ((1 << exponent) < powerOfTwo) ++exponent;
  return exponent;
}

// A recording fills the track from its first frame on.
void MarkRecordingState(TrackRecord& record)
{
  if (document::audioHooks().IsRecordingActive()) {
    record.flags = static_cast<uint8_t>((record.flags | kTrackRecording) & ~kTrackWaveDisabled);
  } else {
    record.flags &= static_cast<uint8_t>(~kTrackRecording);
  }
}

double SecondsPerFrameOf(int32_t track)
{
  const TrackRecord* record = TrackAt(track);
  return record != nullptr ? record->secondsPerFrame : 0.0;
}

uint32_t SampleRateOf(int32_t track)
{
  const TrackRecord* record = TrackAt(track);
  return record != nullptr ? record->waveFormat.sampleRate : 0;
}

int32_t CurrentFrameLength()
{
  const TrackRecord* record = TrackAt(-1);
  return record != nullptr ? record->frameLength : 0;
}

}  // namespace

void SetDefaultFrameDuration(float& frameDuration) { frameDuration = kDefaultFrameDuration; }

void SetAnalysisBand(int32_t track)
{
  AnalysisTiming.lowerBandLimit = kLowerBandLimit;
  const TrackRecord* record = TrackAt(track);
  // 44100 Hz gives 22050; at 96000 Hz half the rate is 48000, so the cap gives 24000.
  AnalysisTiming.upperBandLimit =
      record != nullptr ? std::min(static_cast<float>(record->waveFormat.sampleRate) / 2.0f, kHighestUpperBandLimit)
                        : kUpperBandLimitWithoutTrack;
  AnalysisTiming.pitchAxisLow = kPitchAxisLow;
  AnalysisTiming.pitchAxisHigh = kPitchAxisHigh;
  AnalysisTiming.lowestNoteFrequency = kLowestNoteFrequency;
  AnalysisTiming.highestNoteFrequency = kHighestNoteFrequency;
  AnalysisTiming.lowestNotePitch = FrequencyToMidi(kLowestNoteFrequency, kReferencePitch);
  AnalysisTiming.highestNotePitch = FrequencyToMidi(kHighestNoteFrequency, kReferencePitch);
}

void SetAnalysisFrameTiming(int32_t track)
{
  TrackRecord* record = TrackAt(track);
  // A track without a rate is taken as 44100 Hz before anything derives
  // from its rate.
  if (record != nullptr && record->waveFormat.sampleRate == 0) record->waveFormat.sampleRate = kDefaultSampleRate;
  // Fills the shared values before their first use, as the code below divides by the lower band
  // limit.
  if (AnalysisTiming.frameDuration == 0.0f || AnalysisTiming.lowerBandLimit <= 0.0f) {
    SetDefaultFrameDuration(AnalysisTiming.frameDuration);
    SetAnalysisBand(track);
  }
  if (record == nullptr) return;
  if (RipFrameCount(track) <= 0) {
    SetDefaultFrameDuration(AnalysisTiming.frameDuration);
    MarkRecordingState(*record);
    document::viewHooks().SetHorizontalZoom(kResetHorizontalZoom);
    SetAnalysisBand(track);
  }
  const float rate = static_cast<float>(record->waveFormat.sampleRate);
  const float nyquist = rate / 2.0f;

  record->frameLength = FrameLengthFor(AnalysisTiming.frameDuration, rate);
  record->frameLengthCopy = record->frameLength;
  record->secondsPerFrame = static_cast<double>(static_cast<float>(record->frameLength) / rate);
  record->lowerBandLimit = AnalysisTiming.lowerBandLimit;
  // The shared limit may have been set from a track with a higher rate, so it is cut to this
  // track's own half rate.
  record->upperBandLimit = std::min(nyquist, AnalysisTiming.upperBandLimit);

  // At 44100 Hz, 22050 / 20.6 truncates to 1070, the power of two is 1024, and the offset becomes
  // about 21.53 Hz.
  const int32_t v = static_cast<int32_t>(nyquist / record->lowerBandLimit);
  record->frequencyOffset = nyquist / static_cast<float>(PowerOfTwoAtMost(v));

  // Needs the seconds per frame set above. With 512 samples at 44100 Hz, half a second is 43
  // frames, so the factor is 64, the exponent 7 and the frequency step about 0.67 Hz.
  const int32_t a = FramesForSeconds(0.5, record->secondsPerFrame);
  const int32_t b = PowerOfTwoAtLeast(a);
  AnalysisTiming.stepFactor = b;
  AnalysisTiming.blockFactor = b;
  AnalysisTiming.factorExponent = Log2(b) + 1;
  AnalysisTiming.blockCounter = 0;
  record->frequencyStep = nyquist / static_cast<float>(record->frameLength) / static_cast<float>(b);
}

int32_t AnalysisFrameLength(uint32_t rate)
{
  float frameDuration = 0.0f;
  // A local duration is used so that this query leaves AnalysisTiming unchanged.
  SetDefaultFrameDuration(frameDuration);
  return FrameLengthFor(frameDuration, static_cast<float>(rate));
}

int32_t RipFrameCount(int32_t track)
{
  if (document::panesHooks().IsTimelineActive()) return document::panesHooks().GetTimelineDurationFrames(track);
  const TrackRecord* record = TrackAt(track);
  return record != nullptr ? record->frameCount : 0;
}

double RipDurationSeconds(int32_t track)
{
  if (document::panesHooks().IsTimelineActive()) return document::panesHooks().GetTimelineDuration();
  const int32_t t = track < 0 && ResolveTrack(track) < 0 ? 0 : track;
  // A negative count is raised to 0 first, as the unsigned cast would turn it into a huge frame
  // number.
  return FrameToSeconds(static_cast<uint32_t>(std::max(0, RipFrameCount(t))), t);
}

double LongestRipDurationSeconds()
{
  if (document::panesHooks().IsTimelineActive()) return document::panesHooks().GetTimelineDuration();
  const TrackRecord* record = TrackAt(LongestTrack());
  return record != nullptr ? record->frameCount * record->secondsPerFrame : 0.0;
}

void TimingChangedHook() {}

void StatusTextHook(const Text16*) {}

double FrameToSeconds(uint32_t frame, int32_t track) { return frame * SecondsPerFrameOf(track); }

double FrameEndToSeconds(uint32_t frame, int32_t track) { return (frame + 1.0) * SecondsPerFrameOf(track); }

int32_t SecondsToFrame(int32_t track, double seconds)
{
  const double secondsPerFrame = SecondsPerFrameOf(track);
  if (secondsPerFrame == 0.0) return 0;
  // The half millisecond keeps a time rounded slightly below a frame start in that frame: with 512
  // samples at 44100 Hz, 0.1160 s gives frame 10, not 9.
  const double frame = std::trunc((seconds + 0.0005) / secondsPerFrame);
  // Not-a-number and out-of-range values must be dealt with before the cast, whose result would be
  // undefined for them.
  if (std::isnan(frame)) return 0;
  return static_cast<int32_t>(std::clamp(frame, double{INT32_MIN}, double{INT32_MAX}));
}

int32_t FramesForSeconds(double seconds, double secondsPerFrame)
{
  // The negated comparison also catches not-a-number, which a plain <= 0 test would let through.
  if (!(secondsPerFrame > 0.0)) return 1;
  const double frames = std::trunc(seconds / secondsPerFrame + 0.5);
  if (!(frames >= 1.0)) return 1;
  return static_cast<int32_t>(std::min(frames, double{INT32_MAX}));
}

int64_t FrameToSampleIndex(uint32_t frame, int32_t track)
{
  // Rounding to nearest absorbs the float error in the stored seconds per frame, so frame 3 of 512
  // samples gives 1536.
  return static_cast<int64_t>(SampleRateOf(track) * FrameToSeconds(frame, track) + 0.5001);
}

int32_t SampleToFrame(uint32_t sample, int32_t track)
{
  const uint32_t rate = SampleRateOf(track);
  if (rate == 0) return 0;
  return SecondsToFrame(track, static_cast<double>(sample) / rate);
}

// A 512-sample frame and a factor of 64 make a step of 32768 samples, or 65536 bytes at 16 bits.
int32_t AnalysisStepSamples() { return CurrentFrameLength() * AnalysisTiming.stepFactor; }

int32_t AnalysisStepBytes()
{
  return AnalysisStepSamples() * document::audioHooks().CurrentWaveBitsPerSample() / 8;
}

int32_t AnalysisBlockSamples() { return CurrentFrameLength() * AnalysisTiming.blockFactor; }

int32_t AnalysisBlockBytes()
{
  return AnalysisBlockSamples() * document::audioHooks().CurrentWaveBitsPerSample() / 8;
}
