#include "engine/band_sets.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "document/harmonic_record.h"
#include "engine/analysis_context.h"
#include "engine/band_cascade.h"
#include "engine/band_table.h"
#include "engine/engine_params.h"
#include "engine/main_pass.h"
#include "engine/note_tracks.h"
#include "engine/partial_estimator.h"
#include "engine/set_splitting.h"

namespace {

bool IsOpenBandTrack(const NoteTrack& track) {
  return (track.flags & kTrackDone) == 0 && track.points != nullptr && track.mode != kPitchedMode;
}

// The frequency of the track's newest point that has one, 0 for none.
float LastFrequency(const NoteTrack& track) {
  for (int32_t j = track.pointCount - 1; j >= 0; --j) {
    if (track.points[j].layers[0].frequency != 0.0f) return track.points[j].layers[0].frequency;
  }
  return 0.0f;
}

// The set id of an open band set whose track of the strongest bin can take
// the frame, -1 for none.
int32_t ContinuedBandSet(const AnalysisContext& context, int32_t frame, const FrameHarmonicSet& set,
                         int32_t strongest) {
  const float frequency = set.harmonics[strongest - 1].frequency;
  for (int32_t i = 0; i < context.noteTrackCount; ++i) {
    const NoteTrack& track = context.noteTracks[i];
    if (!IsOpenBandTrack(track) || track.mode != set.mode || track.harmonicNumber != strongest) continue;
    if (track.pointCount >= FramesPerBlock || track.firstFrame >= frame) continue;
    if (track.firstFrame + track.pointCount < frame) continue;
    if (LastFrequency(track) == frequency) return track.setId;
  }
  return -1;
}

// The point of bin k: its level on both sides, its measurements as layers
// (a band measurement keeps its packed phase pair in its value).
NoteTrackPoint BandPoint(const NoteTrack& track, const FrameHarmonicSet& set, int32_t k) {
  const SetHarmonic& bin = set.harmonics[k - 1];
  NoteTrackPoint point{};
  const int32_t layers = std::min<int32_t>(bin.measurementCount, kMaxPointLayers);
  for (int32_t i = 0; i < layers; ++i) {
    const MeasurementRecord& measured = bin.measurements[i];
    double left = 0.0;
    double right = 0.0;
    UnpackPhasePair(std::bit_cast<uint32_t>(measured.value), left, right);
    point.layers[i] = {{static_cast<float>(left), static_cast<float>(right)},
                       {measured.strength, measured.strength},
                       measured.frequency,
                       0.0f};
  }
  const auto level = static_cast<float>(bin.level);
  point.layers[0].amplitude[0] = point.layers[0].amplitude[1] = level;
  point.layers[0].frequency = bin.frequency != 0.0f ? bin.frequency : LastFrequency(track);
  point.layerCount = static_cast<uint8_t>(layers);
  point.fundamental = set.fundamental;
  point.pan = bin.pan;
  return point;
}

// Writes bin k's point at the frame and every frame from the track's end
// up to it.
void WriteBandPoints(AnalysisContext& context, NoteTrack& track, int32_t frame, const FrameHarmonicSet& set,
                     int32_t k) {
  if (!HasRoomForPoint(context, track, frame)) return;
  const NoteTrackPoint point = BandPoint(track, set, k);
  const int32_t newest = frame - track.firstFrame;
  std::fill(track.points + track.pointCount, track.points + newest + 1, point);
  track.pointCount = static_cast<uint16_t>(newest + 1);
}

// False when there is no room for a new set, which ends the frame.
bool FollowBandSet(AnalysisContext& context, int32_t frame, const FrameHarmonicSet& set) {
  // A band without a measured bin is silence: it opens and continues
  // nothing, or every quiet frame would become a percussion note.
  if (set.strength <= 0.0f) return true;
  const auto n = static_cast<int32_t>(std::min<uint32_t>(HarmonicCountForMode(set.mode), kSetHarmonics));
  const int32_t strongest = StrongestHarmonic(set, n);
  if (strongest == 0) return true;
  const int32_t continued = ContinuedBandSet(context, frame, set, strongest);
  if (continued >= 0) {
    const std::array<int32_t, kSetHarmonics> tracks = SetTracksByHarmonic(context, continued);
    for (int32_t k = 1; k <= n; ++k) {
      if (tracks[k - 1] < 0) continue;
      NoteTrack& track = context.noteTracks[tracks[k - 1]];
      if (track.firstFrame + track.pointCount <= frame) WriteBandPoints(context, track, frame, set, k);
    }
    return true;
  }
  int32_t entries[kSetHarmonics];
  if (!ReserveTrackEntries(context, n, entries)) return false;
  const int32_t setId = TakeSetId();
  for (int32_t k = 1; k <= n; ++k) {
    NoteTrack& track = StartSetTrack(context, entries[k - 1], frame, set, setId, static_cast<uint8_t>(k));
    WriteBandPoints(context, track, frame, set, k);
  }
  return true;
}

bool IsSilent(const NoteTrack& track) {
  for (int32_t j = 0; j < track.pointCount; ++j) {
    if (PointLevel(track.points[j], 0) > 0.0f) return false;
  }
  return true;
}

// The band tracks that ended before the frame before this one: silent ones
// are finished, short ones move to short buffers.
void SettleEndedBandTracks(AnalysisContext& context, int32_t frame) {
  for (int32_t i = 0; i < context.noteTrackCount; ++i) {
    NoteTrack& track = context.noteTracks[i];
    if (!IsOpenBandTrack(track) || track.firstFrame + track.pointCount >= frame) continue;
    if (IsSilent(track)) {
      track.flags |= kTrackDone;
      ReleasePointBuffer(context, track.points);
      track.points = nullptr;
    } else if (track.pointCount <= kShortBufferPoints) {
      MoveToShortBuffer(context, track);
    }
  }
}

// Removes every layer of the pitched tracks' points at frames first .. last
// from the raw samples.
void SubtractPitchedTracks(AnalysisContext& context, int32_t first, int32_t last) {
  for (int32_t i = 0; i < context.noteTrackCount; ++i) {
    const NoteTrack& track = context.noteTracks[i];
    if ((track.flags & kTrackDone) != 0 || track.points == nullptr || track.mode != kPitchedMode) continue;
    const int32_t from = std::max<int32_t>(first, track.firstFrame);
    const int32_t to = std::min<int32_t>(last, track.firstFrame + track.pointCount - 1);
    for (int32_t frame = from; frame <= to; ++frame) {
      const NoteTrackPoint& point = track.points[frame - track.firstFrame];
      for (int32_t layer = 0; layer < point.layerCount; ++layer) {
        SubtractPartialFromStages(context.sources, track, frame, layer, true, false, true, true);
      }
    }
  }
}

// A pitched partial near a frame: its frequency and its amplitude.
struct NearPartial {
  float frequency;
  float amplitude;
};

// How far, in frames, a pitched track's partials count as sounding beyond
// its points: its set starts only after the transient marks of its attack
// have passed (within the main pass's onset count) and ends as its release
// fades; a band bin's measurement spans one frame more on either side.
int32_t PartialReachFrames() { return FramesForSeconds(0.035) + 1; }

// The partials of the pitched tracks that have a point within the reach of
// the frame, each at the frequency and amplitude of its loudest point there
// (the points a set is extended by at its end carry no amplitude).
void CollectNearPartials(const AnalysisContext& context, int32_t frame, std::vector<NearPartial>& partials) {
  partials.clear();
  const int32_t reach = PartialReachFrames();
  for (int32_t i = 0; i < context.noteTrackCount; ++i) {
    const NoteTrack& track = context.noteTracks[i];
    if ((track.flags & kTrackDone) != 0 || track.points == nullptr || track.mode != kPitchedMode) continue;
    const int32_t from = std::max<int32_t>(frame - reach, track.firstFrame) - track.firstFrame;
    const int32_t to = std::min<int32_t>(frame + reach, track.firstFrame + track.pointCount - 1) - track.firstFrame;
    const NoteTrackPoint* loudest = nullptr;
    for (int32_t j = from; j <= to; ++j) {
      if (loudest == nullptr || PointLevel(track.points[j], 0) > PointLevel(*loudest, 0)) loudest = &track.points[j];
    }
    if (loudest == nullptr) continue;
    for (int32_t layer = 0; layer < std::max<int32_t>(1, loudest->layerCount); ++layer) {
      const float amplitude = PointLevel(*loudest, layer);
      if (loudest->layers[layer].frequency > 0.0f && amplitude > 0.0f) {
        partials.push_back({loudest->layers[layer].frequency, amplitude});
      }
    }
  }
}

// The amplitude of every kept point of the sets the main pass dropped, on
// the residue at its frequency.
void MeasureDroppedPartials(AnalysisContext& context) {
  for (DroppedPartialPoint& point : context.droppedPartials) {
    point.amplitude = static_cast<float>(BandAmplitudeAt(context.sources.data(), point.frame, point.frequency));
  }
}

// The partials of the dropped sets with a point within the reach of the
// frame, each at its loudest point there (a track's points lie together).
void AddDroppedPartials(const AnalysisContext& context, int32_t frame, std::vector<NearPartial>& partials) {
  const int32_t reach = PartialReachFrames();
  const std::vector<DroppedPartialPoint>& points = context.droppedPartials;
  for (size_t i = 0; i < points.size();) {
    const DroppedPartialPoint* loudest = nullptr;
    size_t j = i;
    for (; j < points.size() && points[j].trackId == points[i].trackId; ++j) {
      if (std::abs(points[j].frame - frame) > reach) continue;
      if (loudest == nullptr || points[j].amplitude > loudest->amplitude) loudest = &points[j];
    }
    if (loudest != nullptr && loudest->amplitude > 0.0f) partials.push_back({loudest->frequency, loudest->amplitude});
    i = j;
  }
}

// The largest share of a partial's amplitude that a band bin's measurement
// (two frames, unweighted) lets through `bins` band bins away: the
// envelope 1 / (pi x) of its transform, at most all of it.
double RectangularLeakage(double bins) {
  const double envelope = std::numbers::pi * bins;
  return envelope > 1.0 ? 1.0 / envelope : 1.0;
}

// How far above the partials' leakage a residue may lie and still be the
// partial's: the subtraction leaves the partial's measuring error behind.
constexpr double kResidueMargin = 2.0;

// Whether the amplitude lies within what the partials put through a band
// bin's measurement at the frequency (with the margin): their transforms
// add, so far from every partial of a tone of many harmonics the leakage is
// the sum of theirs, not the largest one. No term is negative, so the sum
// only grows and the answer is known once it reaches the amplitude.
bool WithinPartialLeakage(const std::vector<NearPartial>& partials, float frequency, double binWidth,
                          float amplitude) {
  double leakage = 0.0;
  for (const NearPartial& partial : partials) {
    leakage += partial.amplitude * RectangularLeakage(std::fabs(frequency - partial.frequency) / binWidth);
    if (amplitude <= leakage * kResidueMargin) return true;
  }
  return amplitude <= leakage * kResidueMargin;
}

// Band entries that the pitched partials sounding at the frame (or starting
// or ending within the reach) leak into, or leave behind where they were
// subtracted, are theirs, not noise: their amplitude is cleared, so that no
// band set opens on a tone's attack, release or residue. So are those of
// the partials that the main pass followed but dropped as no note, and of
// the residue's constant level, a partial at 0 Hz: an offset too small to
// remove, or what remains where the removal follows a sound's own offset
// from block to block while the sound dies away, is no sound, but the
// lowest bins, whose two frames span half their period, read it as one.
void ClearPartialResidue(AnalysisContext& context, int32_t first, int32_t end) {
  std::vector<NearPartial> partials;
  const double binWidth = static_cast<double>(SampleRate) / (2.0 * FrameLength);
  for (int32_t frame = first; frame < end; ++frame) {
    CollectNearPartials(context, frame, partials);
    AddDroppedPartials(context, frame, partials);
    partials.push_back({0.0f, static_cast<float>(BandSpanConstantAmplitude(context.sources.data(), frame))});
    BandEntry* entries = BandEntriesAt(context, frame);
    const int32_t count = context.bandEntryCounts[frame - (first - 1)];
    for (int32_t e = 0; e < count; ++e) {
      BandEntry& entry = entries[e];
      if (WithinPartialLeakage(partials, entry.frequency, binWidth, entry.amplitude)) entry.amplitude = 0.0f;
    }
  }
}

}  // namespace

void BuildBandSets(const BandEntry* entries, int32_t entryCount, FrameHarmonicSet* sets, int32_t& setCount) {
  for (const AnalysisBand& band : AnalysisBands) {
    if (band.id == 0) break;
    std::array<const BandEntry*, kMaxBandBins> collected{};
    int32_t count = 0;
    double sum = 0.0;
    for (int32_t e = 0; e < entryCount && count < kMaxBandBins; ++e) {
      const BandEntry& entry = entries[e];
      if (entry.amplitude >= 0.5f && entry.frequency >= band.startFrequency && entry.frequency < band.endFrequency) {
        collected[count++] = &entry;
        sum += entry.amplitude;
      }
    }
    if (setCount >= kMaxFrameSets) return;
    FrameHarmonicSet& set = sets[setCount++];
    set = FrameHarmonicSet{};
    set.strength = static_cast<float>(sum);
    set.fundamental = BandBinFrequency(band.id, 1);
    set.pan = count > 0 ? collected[0]->pan : int16_t{0};
    set.mode = band.id;
    for (int32_t k = 1; k <= std::min<int32_t>(static_cast<int32_t>(band.binCount), kSetHarmonics); ++k) {
      SetHarmonic& slot = set.harmonics[k - 1];
      slot.frequency = BandBinFrequency(band.id, k);
      slot.measurements[0].frequency = slot.frequency;
    }
    for (int32_t c = 0; c < count; ++c) {
      const BandEntry& entry = *collected[c];
      const int32_t bin = BandBinIndex(band.id, entry.frequency);
      if (bin < 1 || bin > kSetHarmonics) continue;
      SetHarmonic& slot = set.harmonics[bin - 1];
      slot.level = entry.amplitude;
      slot.frequency = entry.frequency;
      slot.pan = entry.pan;
      slot.measurements[0] = {std::bit_cast<float>(entry.phases), entry.frequency, 0.0f, entry.amplitude};
      slot.measurementCount = 1;
    }
  }
}

float BandLevelAt(AnalysisContext& context, int32_t frame, float frequency) {
  const int32_t first = context.job.firstFrame;
  if (frame < first || frame >= first + FramesPerBlock + MainPassLookahead) return 0.0f;
  const int32_t row = frame - (first - 1);
  if (row >= BandEntryRows() || !context.bandEntryCounts || context.bandEntryCounts[row] == 0) return 0.0f;
  const BandEntry* entries = BandEntriesAt(context, frame);
  constexpr float kNone = std::numeric_limits<float>::infinity();
  float below = kNone;
  float above = kNone;
  for (int32_t e = 0; e < context.bandEntryCounts[row]; ++e) {
    const BandEntry& entry = entries[e];
    const AnalysisBand* band = FindBand(entry.bandId);
    if (band == nullptr || band->binCount <= 0.0f) continue;
    const float width = (band->endFrequency - band->startFrequency) / band->binCount;
    if (entry.frequency - 1.5f * width > frequency) break;
    if (frequency > entry.frequency + 1.5f * width) continue;
    if (frequency > entry.frequency - 0.75f * width) below = std::min(below, entry.amplitude);
    if (frequency < entry.frequency + 0.75f * width) above = std::min(above, entry.amplitude);
  }
  if (below == kNone && above == kNone) return -1.0f;
  if (below == kNone) return above;
  if (above == kNone) return below;
  return std::max(below, above);
}

void BandSetPass(AnalysisContext& context) {
  for (int32_t frame = context.job.firstFrame; frame < context.job.endFrame; ++frame) {
    const FrameHarmonicSet* sets = FrameSetsAt(context, frame);
    const int32_t count = FrameSetCount(context, frame);
    for (int32_t s = 0; s < count; ++s) {
      if (sets[s].mode == kPitchedMode) continue;
      if (!FollowBandSet(context, frame, sets[s])) break;
    }
    SettleEndedBandTracks(context, frame);
  }
}

void SecondAnalysisPass(AnalysisContext& context, int32_t /*value*/) {
  const int32_t first = context.job.firstFrame;
  const int32_t end = context.job.endFrame;
  SubtractPitchedTracks(context, first - 1, end);
  MeasureBandBins(context);
  MeasureDroppedPartials(context);
  ClearPartialResidue(context, first, end);
  for (int32_t frame = first; frame < end; ++frame) {
    const int32_t row = frame - (first - 1);
    BuildBandSets(BandEntriesAt(context, frame), context.bandEntryCounts[row], FrameSetsAt(context, frame),
                  FrameSetCount(context, frame));
  }
  BandSetPass(context);
  ListFrameSlots(context, true);
  SplitSetsAtOnsets(context, first, end);
  AssignSetPans(context, first, end);
}
