#include "engine/spectral_front_end.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "document/level_helpers.h"
#include "document/pitch_conversions.h"
#include "engine/analysis_context.h"
#include "engine/analysis_windows.h"
#include "engine/engine_params.h"
#include "engine/hand_over.h"
#include "engine/peak_structure.h"
#include "engine/peak_tracks.h"
#include "engine/refinement_reuse.h"
#include "engine/spectral_frames.h"
#include "engine/spectral_measures.h"

namespace {

// sqrt(1/2): the level of a sine of amplitude 1 in a bin is N0 x 2 x this.
constexpr double kRootHalf = 0.7071067812;
// Bin peaks of both sides closer than this (Hz) are one partial.
constexpr float kStereoMergeDistance = 1.0f;
// A look-ahead bin peak is kept only this close (Hz) to a peak of the last
// two own frames.
constexpr float kLookAheadReach = 30.0f;
// Peaks closer than this (Hz) to a stronger one are duplicates.
constexpr float kDuplicateDistance = 7.5f;
// How far above the Hann window's sidelobe envelope a measured leak may lie:
// the estimator's weighting is laid asymmetrically over its span and cut
// short at marked transients, which widens and raises the lobes.
constexpr double kLeakageMargin = 2.0;
// The mains frequencies, how close a hum peak lies to one, and the strength
// above which a peak is no hum.
constexpr std::array<float, 2> kMainsFrequencies = {50.0f, 60.0f};
constexpr float kHumReach = 5.0f;
constexpr double kHumStrengthCeiling = 128.0;

const FramePeakTable& Peaks(const AnalysisContext& context) { return context.framePeaks; }

BinPeak* MixPeakRow(const AnalysisContext& context, int32_t frame) {
  return context.spectra[0].PeakRow(SpectralRowOfFrame(context, frame));
}

bool HasPeak(const BinPeak& bin) { return bin.frequency != 0.0f && bin.level != 0.0f; }

// The last frame of the front end's loops: the own frames and the spectral
// look-ahead.
int32_t LookAheadEnd(const AnalysisContext& context) { return context.job.endFrame + SpectralLookAhead; }

// --- Step 1 ---------------------------------------------------------------------------

// The frames from the first one on that the predecessor computed too come
// from its rows when they read the same samples; the frames the successor
// computes again leave for it as soon as they are made.
void ComputeBlockSpectra(AnalysisContext& context) {
  const int32_t first = context.job.firstFrame - SpectrumMargin;
  const int32_t end = LookAheadEnd(context) + SpectrumMargin;
  TakePredecessorSpectra(context);
  const SharedSpectra& taken = context.takenSpectra;
  const int32_t served = first + FramesServedByKeptRows(context, taken, first, end);
  for (int32_t channel = 0; channel < ChannelBufferCount; ++channel) {
    if (!IsAnalysedChannel(channel)) continue;
    for (int32_t frame = first; frame < served; ++frame) RestoreSpectralRow(context, taken, channel, frame);
    for (int32_t frame = served; frame < end; ++frame) ComputeSpectralFrame(&context, channel, frame * FrameLength);
  }
  if (context.job.last) return;
  KeepSpectralRows(context, context.job.endFrame - SpectrumMargin, end, context.outgoingSpectra);
  PostSuccessorSpectra(context);
}

// --- Step 4 ---------------------------------------------------------------------------

// The predecessor's last own frame becomes the list of frame t - 1.
void TakePreviousPeaks(AnalysisContext& context) {
  const FramePeakTable& table = Peaks(context);
  const int32_t frame = context.job.firstFrame - 1;
  const HandedOver<SpectralPeak> taken = TakePeakList(context);
  AcceptTakenRefinements(context);
  const auto count = static_cast<uint16_t>(std::min<uint32_t>(taken.count, kMaxFramePeaks));
  if (count > 0) std::copy_n(taken.items, count, table.At(frame).data());
  table.Count(frame) = count;
}

// --- Step 5 ---------------------------------------------------------------------------

// True when a bin peak that a transient mark cleared at the frame lay less
// than 30 Hz from the frequency: a tone whose attack falls there sounds,
// though it has no measured peak yet.
bool ClearedPartialNear(AnalysisContext& context, int32_t frame, float frequency) {
  const int32_t row = SpectralRowOfFrame(context, frame);
  const auto reach = static_cast<int32_t>(std::ceil(kLookAheadReach / ReferenceBinWidth));
  const int32_t centre = FrequencyToBin(frequency);
  for (int32_t channel = 0; channel < ChannelBufferCount; ++channel) {
    if (!IsAnalysedChannel(channel)) continue;
    const BinPeak* bins = context.spectra[static_cast<size_t>(channel)].UnclearedPeakRow(row);
    for (int32_t k = std::max(0, centre - reach); k <= std::min(PeakBinCount - 1, centre + reach); ++k) {
      if (!HasPeak(bins[k]) || std::fabs(bins[k].frequency - frequency) >= kLookAheadReach) continue;
      if (MarkedOnAnalysedChannel(context, frame, bins[k].frequency)) return true;
    }
  }
  return false;
}

// True when a peak of own frame w - 1 or w - 2 lies less than 30 Hz from
// the frequency, counting the partials the transient marks cleared there.
bool NearLastOwnPeaks(AnalysisContext& context, float frequency) {
  for (const int32_t frame : {context.job.endFrame - 1, context.job.endFrame - 2}) {
    for (const SpectralPeak& peak : Peaks(context).At(frame))
      if (std::fabs(peak.frequency - frequency) < kLookAheadReach) return true;
    if (ClearedPartialNear(context, frame, frequency)) return true;
  }
  return false;
}

// True when the row holds a bin peak of its own within the duplicate
// distance of the frequency, among the bin and its neighbours.
bool ShowsPartialNear(const BinPeak* row, int32_t j, float frequency) {
  for (const int32_t k : {j, j - 1, j + 1})
    if (k >= 0 && k < PeakBinCount && HasPeak(row[k]) && std::fabs(row[k].frequency - frequency) < kDuplicateDistance)
      return true;
  return false;
}

// A peak measured from a bin that the carry filled: such a bin holds the
// previous frame's peak's frequency exactly, where a bin peak of the frame
// holds its own interpolated one. Answers that peak, or null.
const SpectralPeak* CarrySource(const AnalysisContext& context, int32_t frame, float binFrequency) {
  const std::span<const SpectralPeak> previous = Peaks(context).At(frame - 1);
  const auto source = std::find_if(previous.begin(), previous.end(),
                                   [binFrequency](const SpectralPeak& peak) { return peak.frequency == binFrequency; });
  return source != previous.end() ? &*source : nullptr;
}

// How many frames a chain of carried measurements may reach back: half a
// block, so that every chain that reaches a section's own frames starts
// within the frames its first block warms up over, and a rip cut into
// sections finds the same peaks as the uncut one.
int32_t CarryDepthLimit() { return std::min<int32_t>(FramesPerBlock / 2, UINT8_MAX); }

// The previous frame's peaks into the first free bin of their own bin and
// its neighbours. A carried copy of a partial the frame shows itself is a
// second measurement of it, started from the previous frame's; it is made
// only from a peak measured from a bin of its own, so that no peak of a
// partial the frames show depends on more than the frame before it: a
// chain of such copies reaches back to the partial's onset, which a
// section's first block cannot know. A partial the frames show no peak for
// is followed by the carry alone for at most CarryDepthLimit frames.
void CarryPreviousPeaks(const AnalysisContext& context, int32_t frame, BinPeak* row) {
  for (const SpectralPeak& peak : Peaks(context).At(frame - 1)) {
    const int32_t j = FrequencyToBin(peak.frequency);
    if (j < 0 || j >= PeakBinCount) continue;
    if (peak.carryDepth > 0 && ShowsPartialNear(row, j, peak.frequency)) continue;
    if (peak.carryDepth >= CarryDepthLimit()) continue;
    for (const int32_t k : {j, j - 1, j + 1}) {
      if (k < 0 || k >= PeakBinCount || row[k].frequency != 0.0f) continue;
      row[k].frequency = peak.frequency;
      row[k].level = static_cast<float>(FftBaseSize * 2.0 * peak.strength * kRootHalf);
      row[k].pan = peak.pan;
      break;
    }
  }
}

void SubtractTransientLevels(AnalysisContext& context, int32_t frame, BinPeak* row) {
  for (int32_t i = 0; i < PeakBinCount; ++i) {
    BinPeak& bin = row[i];
    if (!HasPeak(bin)) continue;
    const float level = SpectralLevelAt(context, frame, PanSide(bin.pan), 0, bin.frequency);
    if (level == 0.0f) continue;
    if (level >= bin.level) {
      bin = {};
    } else {
      bin.level -= level;
    }
  }
}

// A peak measured from a bin, zeroed apart from what the measurement gave.
SpectralPeak MeasuredPeak(const BinPartial& result) {
  SpectralPeak peak{};
  peak.frequency = result.frequency;
  peak.pitch = FrequencyToMidi(result.frequency, kReferencePitch);
  peak.amplitude = static_cast<float>(result.estimate.amplitude);
  peak.strength = result.estimate.strength;
  peak.pan = result.pan;
  peak.measurements[0] = {result.measurementValue, peak.frequency, peak.pitch, static_cast<float>(peak.strength)};
  peak.measurementCount = 1;
  return peak;
}

// --- Step 6 ---------------------------------------------------------------------------

bool Bridgeable(const SpectralPeak& peak) { return (peak.flags & kPeakNoBridging) == 0; }

double Closeness(const SpectralPeak& a, const SpectralPeak& b) {
  return PartialCloseness(a.pitch, b.pitch, a.frequency, b.frequency);
}

// The peak of the far frame that best continues the peak: the largest
// closeness x strength, the first on ties; null when none is positive.
const SpectralPeak* FarPartner(const SpectralPeak& peak, std::span<const SpectralPeak> far) {
  const SpectralPeak* best = nullptr;
  double bestScore = 0.0;
  for (const SpectralPeak& candidate : far) {
    // The score first: most peaks of a frame lie too far from the peak to
    // score at all, and those need no test of their pans.
    const double score = Closeness(peak, candidate) * candidate.strength;
    if (!(score > bestScore) || !Bridgeable(candidate) || !PeakPanTest(peak, candidate)) continue;
    best = &candidate;
    bestScore = score;
  }
  return best;
}

// The peak of the middle frame that lies between the peak and its far
// partner: among those close to the peak, the largest of the smaller
// closeness to either x strength, the first on ties.
SpectralPeak* MiddlePartner(const SpectralPeak& peak, const SpectralPeak& farPartner, std::span<SpectralPeak> middle) {
  SpectralPeak* best = nullptr;
  double bestScore = 0.0;
  for (SpectralPeak& candidate : middle) {
    const double nearPeak = Closeness(peak, candidate);
    if (nearPeak <= 0.0) continue;
    const double score = std::min(nearPeak, Closeness(farPartner, candidate)) * candidate.strength;
    if ((best != nullptr && !(score > bestScore)) || !Bridgeable(candidate) || !PeakPanTest(peak, candidate)) continue;
    best = &candidate;
    bestScore = score;
  }
  return best;
}

// A strength kept at single precision, as the measurement record holds it.
double SinglePrecision(double strength) { return static_cast<double>(static_cast<float>(strength)); }

// The peak that fills the gap between a peak and its far partner: the
// peak's copy at their strength-weighted pitch, one frame of phase further.
SpectralPeak BridgedPeak(const SpectralPeak& peak, const SpectralPeak& farPartner) {
  SpectralPeak bridged = peak;
  const double weight = peak.strength + farPartner.strength;
  bridged.pitch = static_cast<float>((peak.pitch * peak.strength + farPartner.pitch * farPartner.strength) / weight);
  bridged.frequency = MidiToFrequency(bridged.pitch, kReferencePitch);
  bridged.amplitude = 0.0f;
  bridged.flags = 0;
  bridged.carryDepth = 0;
  const double advance = FrameLength * static_cast<double>(peak.frequency) * 2.0 * std::numbers::pi / SampleRate;
  bridged.strength = SinglePrecision(peak.strength);
  bridged.measurements[0] = {static_cast<float>(WrapAngle(advance + peak.measurements[0].value)), bridged.frequency,
                             bridged.pitch, static_cast<float>(bridged.strength)};
  return bridged;
}

// Bridges one peak of frame c into the middle frame.
void BridgePeak(const FramePeakTable& table, const SpectralPeak& peak, int32_t middleFrame, int32_t farFrame) {
  const SpectralPeak* farPartner = FarPartner(peak, table.At(farFrame));
  if (farPartner == nullptr) return;
  const std::span<SpectralPeak> middle = table.At(middleFrame);
  if (SpectralPeak* partner = MiddlePartner(peak, *farPartner, middle)) {
    partner->strength = SinglePrecision(std::max(partner->strength, peak.strength));
    partner->measurements[0].strength = static_cast<float>(partner->strength);
    return;
  }
  uint16_t& count = table.Count(middleFrame);
  if (count < kMaxFramePeaks) {
    middle.data()[count++] = BridgedPeak(peak, *farPartner);
    return;
  }
  SpectralPeak* weakest = nullptr;
  for (SpectralPeak& candidate : middle)
    if (Bridgeable(candidate) && (weakest == nullptr || candidate.strength < weakest->strength)) weakest = &candidate;
  if (weakest != nullptr && peak.strength > weakest->strength) *weakest = BridgedPeak(peak, *farPartner);
}

// --- Steps 7 and 8 --------------------------------------------------------------------

void RemovePeakAt(const FramePeakTable& table, int32_t frame, int32_t index) {
  const std::span<SpectralPeak> peaks = table.At(frame);
  std::copy(peaks.begin() + index + 1, peaks.end(), peaks.begin() + index);
  --table.Count(frame);
}

// Orders the peaks by strength, strongest first, equal strengths in list
// order, moving each record once along its cycle.
void SortByStrength(std::span<SpectralPeak> peaks) {
  std::array<uint16_t, kMaxFramePeaks> order;
  const auto count = static_cast<int32_t>(peaks.size());
  for (int32_t i = 0; i < count; ++i) {
    // Insertion keeps equal strengths in list order; the lists arrive
    // nearly ordered, so this is close to one comparison per peak.
    int32_t j = i;
    while (j > 0 && peaks[order[j - 1]].strength < peaks[i].strength) {
      order[j] = order[j - 1];
      --j;
    }
    order[j] = static_cast<uint16_t>(i);
  }
  std::array<bool, kMaxFramePeaks> placed{};
  for (int32_t start = 0; start < count; ++start) {
    if (placed[start] || order[start] == start) continue;
    const SpectralPeak first = peaks[start];
    int32_t position = start;
    while (order[position] != start) {
      peaks[position] = peaks[order[position]];
      placed[position] = true;
      position = order[position];
    }
    peaks[position] = first;
    placed[position] = true;
  }
}

// --- Step 9 ---------------------------------------------------------------------------

bool NearMains(float frequency) {
  return std::any_of(kMainsFrequencies.begin(), kMainsFrequencies.end(),
                     [frequency](float mains) { return std::fabs(frequency - mains) <= kHumReach; });
}

// The strongest hum peak of the frame below the ceiling; 0 when none.
double HumStrength(std::span<const SpectralPeak> peaks) {
  double strongest = 0.0;
  for (const SpectralPeak& peak : peaks)
    if (NearMains(peak.frequency) && peak.strength < kHumStrengthCeiling) strongest = std::max(strongest, peak.strength);
  return strongest;
}

// The hum level of the own frames: 5 dB above the median of each frame's
// hum strength, when the hum is spread evenly over the block; else 0.
double HumLevel(const AnalysisContext& context) {
  const int32_t t = context.job.firstFrame;
  const int32_t frames = context.job.endFrame - t;
  std::vector<double> values(static_cast<size_t>(std::max(0, frames)));
  double weighted = 0.0;
  double sum = 0.0;
  for (int32_t k = 0; k < frames; ++k) {
    values[k] = HumStrength(Peaks(context).At(t + k));
    weighted += k * values[k];
    sum += values[k];
  }
  const double centre = sum == 0.0 ? 0.0 : weighted / sum;
  if (!(centre > 0.35 * frames && centre < 0.65 * frames)) return 0.0;
  std::sort(values.begin(), values.end(), std::greater<>());
  return values[static_cast<size_t>(frames / 2)] * DbToFactor(5);
}

}  // namespace

int32_t MeasuredPeakLimit() { return MaxNotesRipOption >= 12 ? 272 : 96; }

void KeepUnclearedPeaks(AnalysisContext& context, int32_t frame) {
  const int32_t row = SpectralRowOfFrame(context, frame);
  for (int32_t channel = 0; channel < ChannelBufferCount; ++channel) {
    if (!IsAnalysedChannel(channel)) continue;
    const ChannelSpectra& spectra = context.spectra[static_cast<size_t>(channel)];
    std::copy_n(spectra.PeakRow(row), PeakBinCount, spectra.UnclearedPeakRow(row));
  }
}

float UnclearedPartialLevel(const AnalysisContext& context, int32_t frame, float frequency) {
  if (frame < context.job.firstFrame || frame >= LookAheadEnd(context)) return 0.0f;
  const int32_t j = FrequencyToBin(frequency);
  const int32_t row = SpectralRowOfFrame(context, frame);
  float level = 0.0f;
  for (int32_t channel = 0; channel < ChannelBufferCount; ++channel) {
    if (!IsAnalysedChannel(channel)) continue;
    const BinPeak* bins = context.spectra[static_cast<size_t>(channel)].UnclearedPeakRow(row);
    for (int32_t k = std::max(0, j - 1); k <= std::min(PeakBinCount - 1, j + 1); ++k)
      if (bins[k].frequency != 0.0f) level = std::max(level, bins[k].level);
  }
  return level;
}

bool MarkedOnAnalysedChannel(AnalysisContext& context, int32_t frame, float frequency) {
  for (int32_t channel = 0; channel < ChannelBufferCount; ++channel)
    if (IsAnalysedChannel(channel) && SpectralLevelAt(context, frame, channel, 0, frequency) != 0.0f) return true;
  return false;
}

void ValidateBinPeaks(AnalysisContext& context, int32_t frame) {
  const int32_t row = SpectralRowOfFrame(context, frame);
  for (int32_t channel = 0; channel < ChannelBufferCount; ++channel) {
    if (!IsAnalysedChannel(channel)) continue;
    BinPeak* bins = context.spectra[static_cast<size_t>(channel)].PeakRow(row);
    for (int32_t i = 0; i < PeakBinCount; ++i) {
      BinPeak& bin = bins[i];
      if (!HasPeak(bin)) continue;
      const float marked =
          SpectralLevelAt(context, frame, channel, 0, static_cast<float>((i + 1) * ReferenceBinWidth));
      if (marked != 0.0f && marked >= bin.level) {
        bin.level = 0.0f;
        continue;
      }
      const auto k = static_cast<int32_t>(std::trunc(bin.frequency / ReferenceBinWidth - 1.0 + 0.5001));
      if (k < 0 || k >= PeakBinCount || k == i) continue;
      if (bins[k].frequency == 0.0f || bins[k].level < bin.level) {
        bins[k] = bin;
        bin = {};
      }
    }
  }
}

void StereoPeakMerge(AnalysisContext& context, int32_t frame) {
  if (ChannelBufferCount != 3) return;
  const int32_t row = SpectralRowOfFrame(context, frame);
  BinPeak* mix = context.spectra[0].PeakRow(row);
  const BinPeak* left = context.spectra[1].PeakRow(row);
  const BinPeak* right = context.spectra[2].PeakRow(row);
  std::fill_n(mix, SpectralRowBins(), BinPeak{});
  const auto levelOf = [](const BinPeak& bin) { return bin.frequency != 0.0f && bin.level > 0.0f ? bin.level : 0.0f; };
  for (int32_t i = 0; i < PeakBinCount; ++i) {
    const float l = levelOf(left[i]);
    const float r = levelOf(right[i]);
    if (l == 0.0f && r == 0.0f) continue;
    if (l != 0.0f && r != 0.0f && std::fabs(left[i].frequency - right[i].frequency) <= kStereoMergeDistance) {
      mix[i].pan = StereoPanningFromLevels({l, r});
      mix[i].frequency = (right[i].frequency * r + left[i].frequency * l) / (l + r);
      mix[i].level = (l * l + r * r) / (l + r);
    } else {
      const BinPeak& louder = r >= l ? right[i] : left[i];
      mix[i] = {louder.level, louder.frequency, 0};
    }
  }
}

void PreparePeakRow(AnalysisContext& context, int32_t frame) {
  BinPeak* row = MixPeakRow(context, frame);
  if (frame >= context.job.endFrame) {
    for (int32_t i = 0; i < PeakBinCount; ++i)
      if (HasPeak(row[i]) && !NearLastOwnPeaks(context, row[i].frequency)) row[i] = {};
  }
  CarryPreviousPeaks(context, frame, row);
  SubtractTransientLevels(context, frame, row);
  for (int32_t i = 0; i < PeakBinCount; ++i)
    if (row[i].frequency == 0.0f) row[i].level = 0.0f;
  SortBinsByLevel(row, context.binOrder.get());
}

bool MeasureFramePeaks(AnalysisContext& context, int32_t frame) {
  const FramePeakTable& table = Peaks(context);
  const FramePeakLists lists = table.Lists();
  const std::span<const uint16_t> order(context.binOrder.get(), static_cast<size_t>(PeakBinCount));
  SpectralPeak* peaks = table.At(frame).data();
  uint16_t& count = table.Count(frame);
  int32_t limit = MeasuredPeakLimit();
  int32_t cursor = 0;
  bool appended = false;
  BinPartial result;
  while (count < limit) {
    if (!NextBinPartial(context, 0, frame, order, cursor, lists, result)) break;
    if (!result.found) {
      --limit;
      continue;
    }
    peaks[count++] = MeasuredPeak(result);
    if (const SpectralPeak* source = CarrySource(context, frame, result.binFrequency))
      peaks[count - 1].carryDepth = static_cast<uint8_t>(source->carryDepth + 1);
    appended = true;
  }
  return appended;
}

// Both directions bridge into every frame from the first own frame to the
// look-ahead's last but one, frame t - 1 (the predecessor's) serving as
// their source or far frame: a frame is bridged alike whether a block
// border lies just before it or not.
void BridgePeakGaps(AnalysisContext& context, int32_t direction) {
  const int32_t t = context.job.firstFrame;
  const int32_t end = LookAheadEnd(context);
  const int32_t first = direction < 0 ? end - 3 : t + 1;
  const int32_t last = direction < 0 ? t - 1 : end - 1;
  const FramePeakTable& table = Peaks(context);
  for (int32_t c = first;; c += direction) {
    const int32_t middleFrame = c - direction;
    const int32_t farFrame = c - 2 * direction;
    if (!table.At(farFrame).empty() && table.Holds(middleFrame)) {
      for (const SpectralPeak& peak : table.At(c))
        if (Bridgeable(peak)) BridgePeak(table, peak, middleFrame, farFrame);
    }
    if (c == last) break;
  }
}

void CheckFramePeaks(AnalysisContext& context, int32_t frame) {
  const FramePeakTable& table = Peaks(context);
  const FramePeakLists lists = table.Lists();
  for (int32_t i = 0; i < table.Count(frame);) {
    SpectralPeak& peak = table.At(frame)[static_cast<size_t>(i)];
    if (peak.frequency == 0.0f) {
      ++i;
      continue;
    }
    RefinePeakAlongTrack(context, 0, frame, peak, lists);
    const float level = NormalisedLevelAt(context, frame, PanSide(peak.pan), 0, peak.frequency);
    if (level != 0.0f && level >= peak.strength) {
      RemovePeakAt(table, frame, i);
      continue;
    }
    if (level != 0.0f) peak.strength -= level;
    ++i;
  }
}

// The largest share of a partial's amplitude that a Hann-weighted
// measurement lets through `bins` of its resolution away, in the window's
// sidelobes (from 2 bins out): the envelope 1 / (pi x |x^2 - 1|) of its
// transform. Within the main lobe the partials cannot be told apart by
// level; the duplicate distance decides there.
double HannSidelobeLeakage(double bins) {
  if (bins < 2.0) return 0.0;
  return 1.0 / (std::numbers::pi * bins * (bins * bins - 1.0));
}

// A weaker peak is the stronger one's leakage when its strength (explained
// energy) lies within what the stronger partial leaks into the estimator's
// window (`window` samples: the weaker one's) at the weaker one's
// frequency. Every loud partial has such sidelobe peaks at fixed distances;
// followed as partials they become notes a semitone or two beside every
// played note.
bool IsLeakage(const SpectralPeak& stronger, const SpectralPeak& peak, double window) {
  const double bins = std::fabs(stronger.frequency - peak.frequency) * window / SampleRate;
  const double share = HannSidelobeLeakage(bins) * kLeakageMargin;
  return peak.strength <= stronger.strength * share * share;
}

void RemoveNearbyPeaks(AnalysisContext& context, int32_t frame) {
  const FramePeakTable& table = Peaks(context);
  const std::span<SpectralPeak> peaks = table.At(frame);
  SortByStrength(peaks);
  size_t kept = 0;
  for (const SpectralPeak& peak : peaks) {
    const double window = WindowSamplesForFrequency(false, peak.frequency);
    const bool duplicate = std::any_of(peaks.begin(), peaks.begin() + static_cast<std::ptrdiff_t>(kept),
                                       [&](const SpectralPeak& stronger) {
                                         return std::fabs(stronger.frequency - peak.frequency) < kDuplicateDistance ||
                                                IsLeakage(stronger, peak, window);
                                       });
    if (!duplicate) peaks[kept++] = peak;
  }
  table.Count(frame) = static_cast<uint16_t>(kept);
}

void RemoveMainsHum(AnalysisContext& context) {
  const double hum = HumLevel(context);
  const FramePeakTable& table = Peaks(context);
  for (int32_t frame = context.job.firstFrame; frame < context.job.endFrame + MainPassLookahead; ++frame) {
    for (int32_t i = 0; i < table.Count(frame);) {
      SpectralPeak& peak = table.At(frame)[static_cast<size_t>(i)];
      if (peak.frequency != 0.0f && peak.strength != 0.0 && NearMains(peak.frequency)) {
        peak.strength -= hum;
        if (peak.strength < 1.0) {
          RemovePeakAt(table, frame, i);
          continue;
        }
      }
      ++i;
    }
  }
}

namespace {

// Steps 1 to 6 over the block: the peaks of the own frames and the
// look-ahead, carried and bridged from frame t - 1, which holds the
// predecessor's hand-over.
bool MeasureBlockPeaks(AnalysisContext& context) {
  const int32_t t = context.job.firstFrame;
  const int32_t end = LookAheadEnd(context);
  ComputeBlockSpectra(context);
  BuildPeakStructure(context);
  for (int32_t frame = t; frame < end; ++frame) {
    KeepUnclearedPeaks(context, frame);
    ValidateBinPeaks(context, frame);
    StereoPeakMerge(context, frame);
  }
  TakePreviousPeaks(context);
  bool appended = false;
  for (int32_t frame = t; frame < end; ++frame) {
    PreparePeakRow(context, frame);
    appended = MeasureFramePeaks(context, frame) || appended;
  }
  BridgePeakGaps(context, -1);
  BridgePeakGaps(context, +1);
  return appended;
}

}  // namespace

bool WVSpectralFrontEnd(AnalysisContext& context) {
  const int32_t t = context.job.firstFrame;
  const int32_t w = context.job.endFrame;
  const int32_t end = LookAheadEnd(context);
  StartRefinementReuse(context);
  const bool appended = MeasureBlockPeaks(context);
  // The successor carries and bridges from frame t - 1 as this block does
  // from its own frames: with the list as it stands before the checks.
  const std::span<SpectralPeak> last = Peaks(context).At(w - 1);
  PostPeakList(context, last.data(), static_cast<int32_t>(last.size()));
  for (int32_t frame = end - 1; frame >= w; --frame) CheckFramePeaks(context, frame);
  // The look-ahead frames' refinements go out as soon as they are made;
  // the own frames' checks come last, the predecessor's late ones in hand.
  PostLateRefinements(context);
  TakeLateRefinements(context);
  AcceptTakenRefinements(context);
  for (int32_t frame = w - 1; frame >= t; --frame) CheckFramePeaks(context, frame);
  for (int32_t frame = t; frame < w + MainPassLookahead; ++frame) RemoveNearbyPeaks(context, frame);
  RemoveMainsHum(context);
  return appended;
}
