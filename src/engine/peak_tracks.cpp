#include "engine/peak_tracks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "document/level_helpers.h"
#include "document/pitch_conversions.h"
#include "engine/analysis_context.h"
#include "engine/band_cascade.h"
#include "engine/engine_params.h"
#include "engine/peak_structure.h"
#include "engine/refinement_reuse.h"
#include "engine/spectral_measures.h"

namespace {

constexpr float kWidthFactorDivisor = 17732.766f;
// Bins on either side of a track's bin searched in the next frame.
constexpr int32_t kTrackBinReach = 4;
// The most frames a track reaches past its range's first frame.
constexpr int32_t kTrackReach = kEstimateTrackFrames - 1;

// How far a track may move from one frame to the next.
float TrackTolerance(float frequency) {
  return std::min(static_cast<float>(1.5 * ReferenceBinWidth), frequency / 44.0f);
}

// The choice the Parts leave open: a match is rejected when some other
// peak or bin of the same frame, on the same side of the image, lies
// closer to it than it lies to the track. Then that other partial is the
// better continuation of both, and the track would jump between partials.
template <typename Others>
bool SomethingCloserTo(float match, float track, const Others& otherFrequencies) {
  const float toTrack = std::fabs(match - track);
  bool closer = false;
  otherFrequencies([&](float other) {
    if (other != match && std::fabs(other - match) < toTrack) closer = true;
  });
  return closer;
}

// A track of frequencies indexed from its first frame, with one missing
// frame bridged by interpolation.
class FollowedTrack {
 public:
  FollowedTrack(double* values, int32_t firstFrame) : values_(values), firstFrame_(firstFrame) {}

  double At(int32_t frame) const { return values_[frame - firstFrame_]; }
  void Set(int32_t frame, double frequency) { values_[frame - firstFrame_] = frequency; }
  bool Holds(int32_t frame) const { return frame >= firstFrame_ && frame - firstFrame_ < kEstimateTrackFrames; }

  // Frames without a value between two matched frames get values on the
  // straight line between them.
  void Bridge(int32_t from, int32_t to) {
    const int32_t step = to > from ? 1 : -1;
    for (int32_t frame = from + step; frame != to; frame += step) {
      const double share = static_cast<double>(frame - from) / (to - from);
      Set(frame, At(from) + share * (At(to) - At(from)));
    }
  }

 private:
  double* values_;
  int32_t firstFrame_;
};

// The frame after the last one a track may reach.
int32_t TrackEndFrame(const AnalysisContext& context, const FrameSpan& range) {
  return std::min({context.job.endFrame + SpectralLookAhead, range.end + 2, range.first + kTrackReach + 1});
}

// A zeroed estimate of the frequency over its analysis span at the frame.
PartialEstimate EstimateFor(AnalysisContext& context, int32_t channel, int32_t frame, float frequency) {
  PartialEstimate estimate{};
  const SampleSpan span = AnalysisFrameSpan(context, frame, channel, false, frequency);
  estimate.frequency = frequency;
  estimate.spanStart = span.start;
  estimate.spanEnd = span.end;
  estimate.stage = StageForFrequency(true, frequency);
  return estimate;
}

// Runs the estimator on the estimate's track; true when it found a peak
// inside its window with an amplitude.
bool EstimateAlongTrack(AnalysisContext& context, int32_t channel, int32_t frame, PartialEstimate& estimate,
                        float frequency, int32_t resolutionClass, float widthFactor) {
  const float low = std::max(frequency - 7.0f, LowerBandLimit);
  const float high = std::min(frequency + 7.0f, NyquistLimit);
  if (!(low < high)) return false;
  const int32_t answer = RefineOrReuse(context, channel, frame, estimate, resolutionClass, low, high, widthFactor);
  return answer == kPeakInside && estimate.amplitude > 0.0;
}

// How far from the track, in tolerances, a peak may lie and still lie
// closer to a match than the match lies to the track: less than two, with
// room to spare for rounding.
constexpr float kCloserReach = 3.0f;

// One direction of a measured peak's track through the frames' peak lists;
// ends at the first frame without a match. The peaks near the track are
// noted while the match is sought, so that only they are asked whether they
// lie closer to it.
void FollowPeakList(int32_t frame, int32_t direction, int32_t limit, int16_t pan, const FramePeakLists& peaks,
                    FollowedTrack& track) {
  std::array<const SpectralPeak*, kMaxFramePeaks> nearby;
  for (int32_t next = frame + direction; next != limit && track.Holds(next); next += direction) {
    const float current = static_cast<float>(track.At(next - direction));
    const float tolerance = TrackTolerance(current);
    const float reach = kCloserReach * tolerance;
    const std::span<SpectralPeak> list = peaks.At(next);
    const SpectralPeak* best = nullptr;
    size_t nearbyCount = 0;
    for (const SpectralPeak& candidate : list) {
      if (!PansAreClose(candidate.pan, pan)) continue;
      const float distance = std::fabs(candidate.frequency - current);
      if (distance <= reach) nearby[nearbyCount++] = &candidate;
      if (distance <= tolerance && (best == nullptr || distance < std::fabs(best->frequency - current)))
        best = &candidate;
    }
    if (best == nullptr) return;
    const bool rejected = SomethingCloserTo(best->frequency, current, [&](auto visit) {
      for (size_t i = 0; i < nearbyCount; ++i)
        if (nearby[i] != best) visit(nearby[i]->frequency);
    });
    if (rejected) return;
    track.Set(next, best->frequency);
  }
}

}  // namespace

int32_t ResolutionClass(float frequency) {
  if (frequency < 75.0f) return 1;
  return frequency < 290.0f ? 2 : 3;
}

float WidthFactor(float frequency, int32_t resolutionClass) {
  const float floor = std::max(frequency - 7.0f * static_cast<float>(resolutionClass), LowerBandLimit);
  return std::max(0.0f, floor / kWidthFactorDivisor);
}

int32_t PanSide(int16_t pan) {
  constexpr int16_t kSideEdge = 18432;
  if (ChannelBufferCount < 3) return 0;
  if (pan < -kSideEdge) return 1;
  return pan > kSideEdge ? 2 : 0;
}

int32_t FrequencyToBin(float frequency) {
  return static_cast<int32_t>(std::trunc(frequency / ReferenceBinWidth + 0.5001)) - 1;
}

bool PansNear(int16_t a, int16_t b) { return std::abs(static_cast<int32_t>(a) - b) < 5633; }

std::span<SpectralPeak> FramePeakLists::At(int32_t frame) const {
  const int32_t k = frame - firstFrame;
  if (lists == nullptr || k < 0 || k >= frames || lists[k] == nullptr) return {};
  return {lists[k], std::min<size_t>(counts[k], kMaxFramePeaks)};
}

void FollowBinForward(AnalysisContext& context, int32_t channel, int32_t frame, const BinPeak& bin,
                      const FramePeakLists& peaks, FrameSpan range, double* values) {
  FollowedTrack track(values, range.first);
  if (!track.Holds(frame)) return;
  track.Set(frame, bin.frequency);
  const int16_t pan = bin.pan;
  const int32_t endFrame = TrackEndFrame(context, range);
  const ChannelSpectra& spectra = context.spectra[static_cast<size_t>(channel)];
  int32_t matched = frame;
  for (int32_t next = frame + 1; next < endFrame && next - matched <= 2; ++next) {
    const float current = static_cast<float>(track.At(matched));
    const float tolerance = TrackTolerance(current);
    const BinPeak* row = spectra.PeakRow(SpectralRowOfFrame(context, next));
    const int32_t centre = FrequencyToBin(current);
    const int32_t low = std::max(0, centre - kTrackBinReach);
    const int32_t high = std::min(PeakBinCount - 1, centre + kTrackBinReach);
    int32_t best = -1;
    for (int32_t k = low; k <= high; ++k) {
      const BinPeak& candidate = row[k];
      if (candidate.level <= 0.0f || !PansNear(candidate.pan, pan)) continue;
      const float distance = std::fabs(candidate.frequency - current);
      if (distance <= tolerance && (best < 0 || distance < std::fabs(row[best].frequency - current))) best = k;
    }
    if (best < 0) continue;
    const float match = row[best].frequency;
    const bool rejected = SomethingCloserTo(match, current, [&](auto visit) {
      for (int32_t k = low; k <= high; ++k)
        if (k != best && row[k].level > 0.0f && PansNear(row[k].pan, pan)) visit(row[k].frequency);
      for (const SpectralPeak& peak : peaks.At(next))
        if (PansNear(peak.pan, pan)) visit(peak.frequency);
    });
    if (rejected) continue;
    track.Set(next, match);
    track.Bridge(matched, next);
    matched = next;
  }
}

bool NextBinPartial(AnalysisContext& context, int32_t channel, int32_t frame, std::span<const uint16_t> order,
                    int32_t& cursor, const FramePeakLists& peaks, BinPartial& result) {
  result = BinPartial{};
  BinPeak* row = context.spectra[static_cast<size_t>(channel)].PeakRow(SpectralRowOfFrame(context, frame));
  BinPeak* bin = nullptr;
  while (cursor < static_cast<int32_t>(order.size()) && bin == nullptr) {
    const uint16_t index = order[static_cast<size_t>(cursor++)];
    if (index >= PeakBinCount) continue;
    BinPeak& candidate = row[index];
    if (candidate.frequency != 0.0f && candidate.level != 0.0f) bin = &candidate;
  }
  if (bin == nullptr) return false;
  if (bin->level / (2.0 * FftBaseSize) / 0.7071067812 < 1.0) return true;

  const float frequency = bin->frequency;
  const int32_t resolutionClass = ResolutionClass(frequency);
  // The partial is measured on the side of the image it lies on.
  const int32_t side = PanSide(bin->pan);
  PartialEstimate estimate = EstimateFor(context, side, frame, frequency);
  const FrameSpan range = SamplesToFrames({estimate.spanStart, estimate.spanEnd});
  FollowBinForward(context, channel, frame, *bin, peaks, range, estimate.track);
  const bool succeeded = EstimateAlongTrack(context, side, frame, estimate, frequency, resolutionClass,
                                            WidthFactor(frequency, resolutionClass));
  bin->level = 0.0f;
  if (succeeded && estimate.frequency != 0.0f && estimate.strength >= 1.0) {
    result.found = true;
    result.frequency = estimate.frequency;
    result.measurementValue = estimate.phase;
    result.binFrequency = frequency;
    result.pan = bin->pan;
    result.estimate = estimate;
  }
  return true;
}

bool RefinePeakAlongTrack(AnalysisContext& context, int32_t channel, int32_t frame, SpectralPeak& peak,
                          const FramePeakLists& peaks) {
  peak.flags = static_cast<uint8_t>(peak.flags & ~kPeakRefined);
  const float frequency = peak.frequency;
  PartialEstimate estimate = EstimateFor(context, channel, frame, frequency);
  const FrameSpan range = SamplesToFrames({estimate.spanStart, estimate.spanEnd});
  FollowedTrack track(estimate.track, range.first);
  if (!track.Holds(frame)) return false;
  track.Set(frame, frequency);
  FollowPeakList(frame, +1, TrackEndFrame(context, range), peak.pan, peaks, track);
  FollowPeakList(frame, -1, std::max(range.first, context.job.firstFrame) - 1, peak.pan, peaks, track);

  double deviation = 0.0;
  for (const double value : estimate.track)
    if (value != 0.0) deviation = std::max(deviation, std::fabs(value - frequency));
  if (deviation == 0.0) return false;

  int32_t resolutionClass = 3;
  if (frequency < 75.0f || deviation < 7.0) resolutionClass = 1;
  else if (deviation < 14.0 || frequency < 290.0f) resolutionClass = 2;
  const float widthFactor =
      WidthFactor(frequency, resolutionClass == 1 ? ResolutionClass(frequency) : resolutionClass);
  // A search that ends at an edge of its window found no peak of its own,
  // only the flank of a louder partial beyond the edge: taking that would
  // move the peak onto the neighbour's skirt.
  if (!EstimateAlongTrack(context, channel, frame, estimate, frequency, resolutionClass, widthFactor)) return false;
  if (!(estimate.amplitude > peak.amplitude && estimate.strength > peak.strength)) return false;
  if (estimate.strength - peak.strength < 1.0 && std::fabs(estimate.frequency - frequency) <= widthFactor) return false;

  const float pitch = FrequencyToMidi(estimate.frequency, 440.0f);
  peak.frequency = estimate.frequency;
  peak.pitch = pitch;
  peak.amplitude = static_cast<float>(estimate.amplitude);
  peak.measurements[0] = {estimate.phase, estimate.frequency, pitch, static_cast<float>(estimate.strength)};
  peak.strength = estimate.strength;
  peak.pan = 0;
  peak.flags = static_cast<uint8_t>(peak.flags | kPeakRefined);
  return true;
}
