#include "engine/note_track_building.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "engine/analysis_context.h"
#include "engine/analysis_windows.h"
#include "engine/band_cascade.h"
#include "engine/engine_params.h"
#include "engine/fundamental_fit.h"
#include "engine/kernels.h"
#include "engine/note_tracks.h"
#include "engine/partial_remeasure.h"
#include "engine/spectral_measures.h"

namespace {

// No partial above this is measured, whatever the band.
constexpr float kHighestMeasuredPartial = 16000.0f;
// The frequency track a measurement reads around its frame.
constexpr int32_t kTrackBufferFrames = 64;
// A rise of more than this over the last 0.05 s marks a level peak (dB).
constexpr float kLevelPeakRise = 7.0f;
// A fundamental that moves less than this over +-0.05 s is steady (Hz).
constexpr float kSteadyFundamentalSpread = 15.0f;
// Tracks up to this mean frequency get their attack spikes capped (Hz).
constexpr float kHighestCappedTrack = 500.0f;
// A drop must exceed this (after the 1 dB factor) to be a spike.
constexpr double kSmallestSpikeDrop = 64.0;
// The short-window low-band level below which a layer is too weak to cap.
constexpr float kWeakestCappedLevel = 8.0f;
constexpr int32_t kShortWindowLevelMode = 3;

// --- Entries and slots --------------------------------------------------------------

struct Entry {
  int32_t frame = 0;
  int32_t slot = 0;
  int32_t layer = 0;
};

uint32_t PackEntry(int32_t frame, int32_t slot, int32_t layer) {
  return static_cast<uint32_t>(frame * kFrameSlots + slot) | static_cast<uint32_t>(layer) << 24;
}

Entry UnpackEntry(uint32_t packed) {
  const auto position = static_cast<int32_t>(packed & 0xffffffu);
  return {position / kFrameSlots, position % kFrameSlots, static_cast<int32_t>(packed >> 24)};
}

NoteTrack& EntryTrack(const AnalysisContext& context, const Entry& entry) {
  return *context.frameSlots->TracksAt(entry.frame)[entry.slot];
}

NoteTrackPoint& EntryPoint(const AnalysisContext& context, const Entry& entry) {
  return *context.frameSlots->PointsAt(entry.frame)[entry.slot];
}

// The slot of the point among its frame's slots, -1 when the frame does not
// list it.
int32_t SlotOf(const AnalysisContext& context, int32_t frame, const NoteTrackPoint& point) {
  const FrameSlotTable& table = *context.frameSlots;
  if (frame < 0 || frame >= table.frames) return -1;
  NoteTrackPoint* const* points = table.PointsAt(frame);
  for (int32_t slot = 0; slot < table.counts[frame]; ++slot) {
    if (points[slot] == &point) return slot;
  }
  return -1;
}

// --- Tracks and points -------------------------------------------------------------------

bool IsPitchedTrack(const NoteTrack& track) {
  return (track.flags & kTrackDone) == 0 && track.points != nullptr && track.mode == kPitchedMode;
}

template <typename Visit>
void ForEachPitchedTrack(AnalysisContext& context, Visit visit) {
  for (int32_t i = 0; i < context.noteTrackCount; ++i) {
    NoteTrack& track = context.noteTracks[i];
    if (IsPitchedTrack(track)) visit(track);
  }
}

bool IsBuilt(const NoteTrackPoint& point) { return (point.flags & kPointBuilt) != 0; }
bool IsClosed(const NoteTrackPoint& point) { return (point.flags & kPointClosed) != 0; }
void Close(NoteTrackPoint& point) { point.flags |= kPointClosed; }

// The layers measured per point.
int32_t LayerLimit() { return std::clamp<int32_t>(EngineLayerCounts[0], 1, kMaxPointLayers); }

// The points of the track at the frames first .. end - 1, as point indices.
struct PointRange {
  int32_t first = 0;
  int32_t end = 0;
};

PointRange PointsWithin(const NoteTrack& track, int32_t first, int32_t end) {
  return {std::max(0, first - track.firstFrame), std::min<int32_t>(track.pointCount, end - track.firstFrame)};
}

void ClearLayer(NoteTrackLayer& layer) {
  layer.phase[0] = layer.phase[1] = 0.0f;
  layer.amplitude[0] = layer.amplitude[1] = 0.0f;
}

bool IsOutOfBand(float frequency) {
  return frequency < LowerBandLimit || frequency > std::min(NyquistLimit, kHighestMeasuredPartial);
}

// --- Smoothing ------------------------------------------------------------------------------

float SmoothedFundamental(const NoteTrack& track, int32_t k) {
  const NoteTrackPoint* points = track.points;
  const int32_t halfWidth = FramesForSeconds(points[k].fundamental >= 100.0f ? 0.025 : 0.035);
  const int32_t h = std::min(halfWidth, k);
  double sum = 0.0;
  double weight = 0.0;
  for (int32_t j = k - h; j <= std::min(track.pointCount - 1, k + h); ++j) {
    const double w = 1.0 - static_cast<double>(std::abs(j - k)) / (h + 1);
    sum += w * points[j].fundamental;
    weight += w;
  }
  return static_cast<float>(WeightedMeanOrSum(sum, weight));
}

// The plain mean level over the points k - H - 1 .. k + H - 1, for every k
// (both ends only move forward, so one running sum serves them all).
void MeanLevels(const NoteTrack& track, float* means) {
  const int32_t reach = FramesForSeconds(0.35);
  const int32_t count = track.pointCount;
  double sum = 0.0;
  int32_t first = 0;
  int32_t end = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t wantedFirst = std::max(0, k - reach - 1);
    const int32_t wantedEnd = std::min(count, k + reach);
    for (; end < wantedEnd; ++end) sum += PointLevel(track.points[end], 0);
    for (; first < wantedFirst; ++first) sum -= PointLevel(track.points[first], 0);
    means[k] = static_cast<float>(sum / (end - first));
  }
}

// --- Inharmonicity -----------------------------------------------------------------------

// The level-weighted inharmonicity of the set of track i over the points
// its tracks from i on hold from frame `from` on, as the main pass measured
// them; each of those tracks is marked settled. A set without such a point
// keeps its coefficient.
void SettleSetInharmonicity(AnalysisContext& context, int32_t i, int32_t from, std::vector<uint8_t>& settled) {
  const int32_t setId = context.noteTracks[i].setId;
  const auto belongs = [&](const NoteTrack& track) {
    return (track.flags & kTrackDone) == 0 && track.setId == setId;
  };
  double sum = 0.0;
  double weight = 0.0;
  for (int32_t j = i; j < context.noteTrackCount; ++j) {
    const NoteTrack& track = context.noteTracks[j];
    if (!belongs(track)) continue;
    settled[static_cast<size_t>(j)] = 1;
    const PointRange range = PointsWithin(track, from, track.firstFrame + track.pointCount);
    for (int32_t k = range.first; k < range.end; ++k) {
      const NoteTrackPoint& point = track.points[k];
      sum += static_cast<double>(point.measuredLevel) * point.setInharmonicity;
      weight += point.measuredLevel;
    }
  }
  if (!(weight > 0.0)) return;
  auto c = static_cast<float>(sum / weight);
  // The floor is the same for every fundamental.
  if (!(c >= InharmonicityLowerLimit(1.0f))) c = 0.0f;
  for (int32_t j = i; j < context.noteTrackCount; ++j) {
    NoteTrack& track = context.noteTracks[j];
    if (belongs(track)) track.inharmonicity = c;
  }
}

// --- Level peaks ------------------------------------------------------------------------------

float LevelDecibels(const NoteTrackPoint& point) { return AmplitudeToDecibels(PointLevel(point, 0)); }

void MarkTrackLevelPeaks(NoteTrack& track) {
  NoteTrackPoint* points = track.points;
  const int32_t count = track.pointCount;
  for (int32_t j = 0; j < count; ++j) points[j].flags &= ~kPointLevelPeak;
  const int32_t look = FramesForSeconds(0.05);
  const int32_t skip = FramesForSeconds(0.2);
  points[0].flags |= kPointLevelPeak;
  int32_t k = skip + 1;
  while (k < count) {
    float lowest = PointLevel(points[k], 0);
    for (int32_t j = std::max(0, k - look); j < k; ++j) lowest = std::min(lowest, PointLevel(points[j], 0));
    if (LevelDecibels(points[k]) - AmplitudeToDecibels(lowest) > kLevelPeakRise) {
      while (k + 1 < count && PointLevel(points[k + 1], 0) > PointLevel(points[k], 0)) ++k;
      points[k].flags |= kPointLevelPeak;
      k += skip + 1;
    } else {
      ++k;
    }
  }
}

// --- Seeds -----------------------------------------------------------------------------------

// NaN sorts as the weakest.
float SortableStrength(float strength) { return std::isnan(strength) ? -INFINITY : strength; }

// The strength of a seed-list entry for placing a next layer: a built
// point's level of that layer (0 past its own layers), else the seed
// strength of the layer below, 10 dB down.
float EntryStrength(const AnalysisContext& context, uint32_t packed) {
  const Entry entry = UnpackEntry(packed);
  const NoteTrackPoint& point = EntryPoint(context, entry);
  if (IsBuilt(point)) return entry.layer < point.layerCount ? PointLevel(point, entry.layer) : 0.0f;
  const int32_t n = EntryTrack(context, entry).harmonicNumber;
  if (entry.layer == 0) return SeedStrength(n, PointLevel(point, 0));
  return SeedStrength(n, MinusTenDb(PointLevel(point, entry.layer - 1)));
}

// --- The seed list's blocks ---------------------------------------------------------------

constexpr int32_t kSeedBlock = 32;

int32_t SeedBlocksFor(int32_t entries) { return (entries + kSeedBlock - 1) / kSeedBlock; }

// Where in the seed arrays the entry at a list position lies.
size_t SeedPlace(const TrackBuildingState& state, int32_t position) {
  const int32_t block = position / kSeedBlock;
  return static_cast<size_t>(block * kSeedBlock + ((state.seedHeads[block] + position) & (kSeedBlock - 1)));
}

// The list position of the entry at a place of the seed arrays.
int32_t SeedPosition(const TrackBuildingState& state, size_t place) {
  const auto block = static_cast<int32_t>(place / kSeedBlock);
  const auto offset = static_cast<int32_t>(place % kSeedBlock);
  return block * kSeedBlock + ((offset - state.seedHeads[block]) & (kSeedBlock - 1));
}

void LowerSeedBound(TrackBuildingState& state, size_t place, float strength) {
  float& bound = state.seedBounds[place / kSeedBlock];
  bound = std::min(bound, strength);
}

void PutSeed(TrackBuildingState& state, size_t place, uint32_t packed, float strength) {
  state.seeds[place] = packed;
  state.seedStrengths[place] = strength;
  state.seedPlaces[packed & 0xffffffu] = static_cast<uint32_t>(place);
  LowerSeedBound(state, place, strength);
}

void SetSeedStrength(TrackBuildingState& state, int32_t position, float strength) {
  const size_t place = SeedPlace(state, position);
  state.seedStrengths[place] = strength;
  LowerSeedBound(state, place, strength);
}

// The weakest strength among the block's entries, +infinity for none.
float WeakestSeedOfBlock(const TrackBuildingState& state, int32_t block) {
  float weakest = INFINITY;
  const int32_t end = std::min(state.seedCount, (block + 1) * kSeedBlock);
  for (int32_t i = block * kSeedBlock; i < end; ++i) {
    weakest = std::min(weakest, state.seedStrengths[SeedPlace(state, i)]);
  }
  return weakest;
}

// Notes the strengths of the seed entries from `first` on.
void NoteSeedStrengths(AnalysisContext& context, int32_t first) {
  TrackBuildingState& state = context.trackBuilding;
  for (int32_t i = first; i < state.seedCount; ++i) {
    state.seedStrengths[SeedPlace(state, i)] = EntryStrength(context, SeedAt(state, i));
  }
  for (int32_t block = first / kSeedBlock; block < SeedBlocksFor(state.seedCount); ++block) {
    state.seedBounds[block] = WeakestSeedOfBlock(state, block);
  }
}

// The list position of the entry `packed` when it lies at `from` or
// later; seedCount when not.
int32_t FindSeed(const TrackBuildingState& state, int32_t from, uint32_t packed) {
  const size_t place = state.seedPlaces[packed & 0xffffffu];
  if (place >= state.seeds.size() || state.seeds[place] != packed) return state.seedCount;
  const int32_t position = SeedPosition(state, place);
  return position >= from && position < state.seedCount ? position : state.seedCount;
}

// Per list position in the block, whether its strength is below
// `strength` (bit i for the block's entry i).
uint32_t WeakerSeedsOfBlock(const TrackBuildingState& state, int32_t block, float strength) {
  const __m128 bound = _mm_set1_ps(strength);
  const float* strengths = state.seedStrengths.get() + static_cast<size_t>(block) * kSeedBlock;
  uint32_t weaker = 0;
  for (int32_t i = 0; i < kSeedBlock; i += 4) {
    weaker |= static_cast<uint32_t>(_mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(strengths + i), bound))) << i;
  }
  return std::rotr(weaker, state.seedHeads[block]);
}

// The first list position from `from` on whose strength is below
// `strength`; seedCount when none (a NaN is below nothing).
int32_t FirstWeakerSeed(const TrackBuildingState& state, int32_t from, float strength) {
  for (int32_t block = from / kSeedBlock; block < SeedBlocksFor(state.seedCount); ++block) {
    if (!(state.seedBounds[block] < strength)) continue;
    const int32_t base = block * kSeedBlock;
    uint32_t weaker = WeakerSeedsOfBlock(state, block, strength) & (~0u << std::max(0, from - base));
    const int32_t end = state.seedCount - base;
    if (end < kSeedBlock) weaker &= (1u << end) - 1u;
    if (weaker != 0) return base + std::countr_zero(weaker);
  }
  return state.seedCount;
}

// Moves the entries at list positions first + 1 .. last, all in one
// block, one place towards the front, over the one at `first`, and puts
// the entry given at `last`.
void ShiftWithinSeedBlock(TrackBuildingState& state, int32_t first, int32_t last, uint32_t packed, float strength) {
  for (int32_t i = first; i < last; ++i) {
    const size_t next = SeedPlace(state, i + 1);
    PutSeed(state, SeedPlace(state, i), state.seeds[next], state.seedStrengths[next]);
  }
  PutSeed(state, SeedPlace(state, last), packed, strength);
}

// Turns the blocks first .. end - 1 one step each: a block's front entry
// has gone to the back of the block before, and the next block's front
// takes its place, which becomes the block's back.
void TurnSeedBlocks(TrackBuildingState& state, int32_t first, int32_t end) {
  // Held apart from the state: the stores to the heads could otherwise
  // stand for any of its members.
  uint32_t* const seeds = state.seeds.get();
  float* const strengths = state.seedStrengths.get();
  uint8_t* const heads = state.seedHeads.get();
  uint32_t* const places = state.seedPlaces.get();
  float* const bounds = state.seedBounds.get();
  for (int32_t block = first; block < end; ++block) {
    const auto place = static_cast<uint32_t>(block * kSeedBlock + heads[block]);
    const auto front = static_cast<uint32_t>((block + 1) * kSeedBlock + heads[block + 1]);
    heads[block] = static_cast<uint8_t>((heads[block] + 1) & (kSeedBlock - 1));
    seeds[place] = seeds[front];
    strengths[place] = strengths[front];
    places[seeds[front] & 0xffffffu] = place;
    bounds[block] = std::min(bounds[block], strengths[front]);
  }
}

// Drops the entry at list position `from` and puts the new one at `to`
// (from <= to): the entries between move one place towards the front,
// each block between by a turn.
void MoveSeedBack(TrackBuildingState& state, int32_t from, int32_t to, uint32_t packed, float strength) {
  const int32_t firstBlock = from / kSeedBlock;
  const int32_t lastBlock = to / kSeedBlock;
  if (firstBlock == lastBlock) {
    ShiftWithinSeedBlock(state, from, to, packed, strength);
    return;
  }
  const int32_t secondFront = (firstBlock + 1) * kSeedBlock;
  const size_t front = SeedPlace(state, secondFront);
  ShiftWithinSeedBlock(state, from, secondFront - 1, state.seeds[front], state.seedStrengths[front]);
  TurnSeedBlocks(state, firstBlock + 1, lastBlock);
  ShiftWithinSeedBlock(state, lastBlock * kSeedBlock, to, packed, strength);
}

bool QualifiesAsSeed(const NoteTrackPoint& point) {
  return !IsClosed(point) && !(IsBuilt(point) && point.layerCount == 0);
}

// From the seed's point j0 back towards lo, the first place where the
// measuring of layer m starts again: lo, a level-peak mark, or a point
// whose predecessor has layer m measured; then the first point from there
// that still wants a layer (j0 itself always does).
int32_t SeedPointOf(const NoteTrack& track, int32_t j0, int32_t lo, int32_t m) {
  const NoteTrackPoint* points = track.points;
  const auto startsHere = [&](int32_t j) {
    if (j == lo || (points[j].flags & kPointLevelPeak) != 0) return true;
    return j > 0 && m < points[j - 1].layerCount && IsLayerMeasured(points[j - 1], m);
  };
  int32_t j = j0;
  while (!startsHere(j)) --j;
  for (; j < j0; ++j) {
    if (QualifiesAsSeed(points[j])) return j;
  }
  return j0;
}

// The layer a point measures next: the count of its leading measured
// layers, at most its layer count and at most m + 1.
int32_t NextLayerOf(const NoteTrackPoint& point, int32_t m) {
  int32_t leading = 0;
  while (leading < kMaxPointLayers && IsLayerMeasured(point, leading)) ++leading;
  return std::min({leading, static_cast<int32_t>(point.layerCount), m + 1});
}

// The first point after k, within the reach of k's measurement window,
// that still lacks a layer below `layer`, with that layer; -1 when none.
// Measuring layer `layer` at k subtracts the layers below it there, and
// that subtraction fades out over the next frame: a later point measured
// after it would see its partial half removed.
std::pair<int32_t, int32_t> LaterPointBelow(const NoteTrack& track, int32_t k, int32_t layer) {
  const NoteTrackPoint* points = track.points;
  const FrameSpan reach = AnalysisFrameRange(track.firstFrame + k, true, points[k].layers[layer].frequency);
  const int32_t end = std::min<int32_t>(track.pointCount, reach.end + 1 - track.firstFrame);
  for (int32_t i = k + 1; i < end; ++i) {
    if (!QualifiesAsSeed(points[i])) continue;
    const int32_t below = NextLayerOf(points[i], layer - 1);
    if (below < layer && !IsLayerMeasured(points[i], below)) return {i, below};
  }
  return {-1, 0};
}

// Whether a measured layer lies within the seed's frame window and about an
// octave of its frequency c, and is not the seed track's own layer at or
// above the seed's.
bool IsNeighbourOf(const AnalysisContext& context, const Entry& entry, const TrackSeed& seed, FrameSpan window,
                   float c) {
  if (entry.frame + 1 < window.first || entry.frame > window.end) return false;
  if (&EntryTrack(context, entry) == seed.track && entry.layer >= seed.layer) return false;
  const float neighbour = EntryPoint(context, entry).layers[entry.layer].frequency;
  return 0.5f * c + 3.0f < neighbour && neighbour < 2.0f * c - 3.0f;
}

constexpr size_t kPendingPerFrame = static_cast<size_t>(kFrameSlots) * kMaxPointLayers;

uint32_t* PendingAt(const TrackBuildingState& state, int32_t frame) {
  return state.pendingByFrame.get() + static_cast<size_t>(frame) * kPendingPerFrame;
}

bool AppendMeasured(TrackBuildingState& state, int32_t frame, int32_t slot, int32_t layer) {
  if (static_cast<size_t>(state.measuredEnd) >= state.measured.size()) return false;
  int32_t& pending = state.pendingCounts[static_cast<size_t>(frame)];
  if (static_cast<size_t>(pending) >= kPendingPerFrame) return false;
  PendingAt(state, frame)[pending++] = static_cast<uint32_t>(state.measuredEnd);
  state.measured[static_cast<size_t>(state.measuredEnd++)] = PackEntry(frame, slot, layer);
  ++state.measuredCount;
  return true;
}

// Empties the measured list.
void ForgetMeasured(AnalysisContext& context) {
  TrackBuildingState& state = context.trackBuilding;
  std::fill_n(state.pendingCounts.get(), context.frameSlots->frames, 0);
  state.measuredEnd = 0;
  state.measuredCount = 0;
}

// Whether the point's fundamental stays within 15 Hz over +-0.05 s.
bool HasSteadyFundamental(const NoteTrack& track, int32_t k) {
  const int32_t reach = FramesForSeconds(0.05);
  const float here = track.points[k].fundamental;
  float spread = 0.0f;
  for (int32_t j = std::max(0, k - reach); j <= std::min(track.pointCount - 1, k + reach); ++j) {
    spread = std::max(spread, std::abs(track.points[j].fundamental - here));
  }
  return spread < kSteadyFundamentalSpread;
}

// The layers the point may have: a built point its own; otherwise the
// engine's layer count, or 2 for a steady fundamental once layer 1 is
// reached.
int32_t PointLayerLimit(const NoteTrack& track, int32_t k, int32_t m) {
  const NoteTrackPoint& point = track.points[k];
  if (IsBuilt(point)) return point.layerCount;
  const int32_t limit = LayerLimit();
  if (m > 0 && m < limit - 1 && HasSteadyFundamental(track, k)) return std::min(limit, 2);
  return limit;
}

// The frequency track a measurement reads: layer m at the frames before
// the seed's, layer 0 (its best estimate) from there on, ending before a
// later level-peak mark; 0 outside the track.
int32_t FillFrequencyTrack(const NoteTrack& track, int32_t frame, int32_t m, int32_t first, int32_t last,
                           float* values) {
  const int32_t end = std::min({last + 2, track.firstFrame + track.pointCount, 3 * FramesPerBlock,
                                first + kTrackBufferFrames});
  std::fill_n(values, kTrackBufferFrames, 0.0f);
  for (int32_t j = std::max(first, static_cast<int32_t>(track.firstFrame)); j < end; ++j) {
    const NoteTrackPoint& point = track.points[j - track.firstFrame];
    if (j > frame && (point.flags & kPointLevelPeak) != 0) break;
    values[j - first] = point.layers[j < frame ? m : 0].frequency;
  }
  return std::max(0, end - first);
}

// The highest layer-0 level among the frame's measured slots.
float LoudestMeasuredLevel(const AnalysisContext& context, int32_t frame) {
  const FrameSlotTable& table = *context.frameSlots;
  NoteTrackPoint* const* points = table.PointsAt(frame);
  float loudest = 0.0f;
  for (int32_t slot = 0; slot < table.counts[frame]; ++slot) {
    if ((points[slot]->flags & kPointMeasured) != 0) loudest = std::max(loudest, PointLevel(*points[slot], 0));
  }
  return loudest;
}

// A measured layer 0 of a point its frame lists raises the frame's loudest
// measured level.
void RaiseLoudestMeasured(AnalysisContext& context, int32_t frame, const NoteTrackPoint& point, int32_t layer) {
  if (layer != 0) return;
  float& loudest = context.trackBuilding.loudestMeasured[static_cast<size_t>(frame)];
  loudest = std::max(loudest, PointLevel(point, 0));
}

// A layer outside the band is not measured: it is marked measured with
// nothing in it (a built point keeps its values, which then count for its
// frame's loudest level) and the point is closed.
void RefuseLayer(AnalysisContext& context, int32_t frame, NoteTrackPoint& point, int32_t layer) {
  if (!IsBuilt(point)) ClearLayer(point.layers[layer]);
  MarkLayerMeasured(point, layer);
  Close(point);
  if (IsBuilt(point) && layer == 0 && SlotOf(context, frame, point) >= 0) {
    RaiseLoudestMeasured(context, frame, point, layer);
  }
}

// --- Spikes ---------------------------------------------------------------------------------

float MeanTrackFrequency(const NoteTrack& track, PointRange range) {
  double sum = 0.0;
  double weight = 0.0;
  for (int32_t j = range.first; j < range.end; ++j) {
    const NoteTrackPoint& point = track.points[j];
    if (point.layerCount == 0) continue;
    const double level = PointLevel(point, 0);
    sum += level * point.layers[0].frequency;
    weight += level;
  }
  return static_cast<float>(WeightedMeanOrSum(sum, weight));
}

double SpikeSeconds(float frequency) {
  if (frequency < 100.0f) return 0.15;
  return frequency < 300.0f ? 0.05 : 0.025;
}

// Caps spikes of layer g on side h into the work value of the points in
// range; the amplitudes themselves are read unchanged.
void CapSideSpikes(AnalysisContext& context, NoteTrack& track, PointRange range, int32_t g, int32_t h,
                   int32_t after, int32_t before) {
  NoteTrackPoint* points = track.points;
  const int32_t count = track.pointCount;
  const auto has = [&](int32_t j) { return points[j].layerCount > g; };
  const auto amplitude = [&](int32_t j) { return points[j].layers[g].amplitude[h]; };
  const int32_t channel = ChannelBufferCount >= 3 ? h + 1 : 0;
  const double dropFactor = DbStepFactor(-1);
  for (int32_t l = range.first; l < range.end; ++l) {
    const float spike = has(l) ? amplitude(l) : 0.0f;
    if (spike == 0.0f) continue;
    if (NormalisedLevelAt(context, track.firstFrame + l, channel, kShortWindowLevelMode,
                          points[l].layers[g].frequency) < kWeakestCappedLevel) {
      continue;
    }
    double following = 0.0;
    for (int32_t j = l + after; j < std::min(count, l + after + 3); ++j) {
      if (has(j)) following += amplitude(j);
    }
    const float settled = static_cast<float>(following / 3.0);
    const double drop = spike - settled;
    if (!(dropFactor * drop > kSmallestSpikeDrop)) continue;
    const double riseStart = spike - dropFactor * drop;
    int32_t q = -1;
    bool found = false;
    for (int32_t j = l - 1; j >= std::max(l - before, 0); --j) {
      if (has(j) && amplitude(j) < riseStart) {
        q = j;
        found = true;
        break;
      }
    }
    if (!found && l - before >= 0) continue;
    for (int32_t j = std::max({q, 0, range.first}); j < std::min({count, l + after, range.end}); ++j) {
      points[j].work[h] = std::min(points[j].work[h], settled);
    }
  }
}

}  // namespace

// --- Small functions -------------------------------------------------------------------------

float SeedStrength(int32_t harmonic, float level) { return std::max(level, 0.5f / static_cast<float>(harmonic)); }

float MinusTenDb(float level) { return level * 0.31622776601683794f; }

double DbStepFactor(int32_t db) {
  if (db == 0) return 1.0;
  if (db == -1) return 0.8912509381;
  return std::pow(10.0, db / 20.0);
}

bool IsLayerMeasured(const NoteTrackPoint& point, int32_t layer) {
  const uint8_t flags = layer == 0 ? point.flags : point.layerFlags[layer - 1];
  return (flags & 0x01) != 0;
}

void MarkLayerMeasured(NoteTrackPoint& point, int32_t layer) {
  uint8_t& flags = layer == 0 ? point.flags : point.layerFlags[layer - 1];
  flags |= 0x01;
}

uint32_t SeedAt(const TrackBuildingState& state, int32_t position) { return state.seeds[SeedPlace(state, position)]; }

bool NewTrackBuildingState(TrackBuildingState& state) {
  const auto slots = static_cast<size_t>(BlockTrackFrames()) * kFrameSlots;
  const auto seedBlocks = static_cast<size_t>(SeedBlocksFor(static_cast<int32_t>(slots)));
  state.seeds = ZeroedPages<uint32_t>(seedBlocks * kSeedBlock);
  state.seedHeads.reset(new (std::nothrow) uint8_t[seedBlocks]());
  state.seedStrengths = ZeroedPages<float>(seedBlocks * kSeedBlock);
  state.seedBounds.reset(new (std::nothrow) float[seedBlocks]());
  state.seedPlaces = ZeroedPages<uint32_t>(slots);
  state.measured = ZeroedPages<uint32_t>(slots * kMaxPointLayers);
  state.pendingByFrame = ZeroedPages<uint32_t>(slots * kMaxPointLayers);
  state.pendingCounts.reset(new (std::nothrow) int32_t[static_cast<size_t>(BlockTrackFrames())]());
  state.neighbours = ZeroedPages<uint32_t>(slots * kMaxPointLayers);
  state.loudestMeasured.reset(new (std::nothrow) float[static_cast<size_t>(BlockTrackFrames())]());
  state.smoothedFundamentals.reset(new (std::nothrow) float[static_cast<size_t>(BlockTrackFrames())]);
  state.meanLevels.reset(new (std::nothrow) float[static_cast<size_t>(BlockTrackFrames())]);
  return state.seeds && state.seedHeads && state.seedStrengths && state.seedBounds && state.seedPlaces &&
         state.measured && state.pendingByFrame && state.pendingCounts && state.neighbours && state.loudestMeasured &&
         state.smoothedFundamentals && state.meanLevels;
}

// --- The steps -------------------------------------------------------------------------------

void SmoothTrackPoints(AnalysisContext& context) {
  TrackBuildingState& state = context.trackBuilding;
  const int32_t limit = LayerLimit();
  ForEachPitchedTrack(context, [&](NoteTrack& track) {
    if (track.pointCount > BlockTrackFrames()) return;
    for (int32_t k = 0; k < track.pointCount; ++k) state.smoothedFundamentals[k] = SmoothedFundamental(track, k);
    MeanLevels(track, state.meanLevels.get());
    for (int32_t k = 0; k < track.pointCount; ++k) {
      NoteTrackPoint& point = track.points[k];
      if (IsBuilt(point)) continue;
      point.fundamental = state.smoothedFundamentals[k];
      point.layers[0].amplitude[0] = point.layers[0].amplitude[1] = state.meanLevels[k];
      for (int32_t layer = 0; layer < limit; ++layer) point.layers[layer].phase[0] = point.layers[layer].phase[1] = 0.0f;
      for (int32_t layer = 1; layer < limit; ++layer) {
        point.layers[layer].amplitude[0] = point.layers[layer].amplitude[1] = 0.0f;
      }
    }
  });
}

void SetInharmonicity(AnalysisContext& context) {
  const int32_t firstOwn = context.job.firstFrame;
  std::vector<uint8_t> settled(static_cast<size_t>(context.noteTrackCount), 0);
  for (int32_t i = 0; i < context.noteTrackCount; ++i) {
    if (IsPitchedTrack(context.noteTracks[i]) && settled[static_cast<size_t>(i)] == 0) {
      SettleSetInharmonicity(context, i, firstOwn - FramesPerBlock / 2, settled);
    }
  }
  ForEachPitchedTrack(context, [&](NoteTrack& track) {
    const float c = track.inharmonicity;
    const PointRange range = PointsWithin(track, firstOwn, track.firstFrame + track.pointCount);
    for (int32_t j = range.first; j < range.end; ++j) {
      NoteTrackPoint& point = track.points[j];
      if (IsBuilt(point)) continue;
      point.layers[0].frequency =
          PartialFrequency(kPitchedMode, static_cast<float>(track.harmonicNumber), c, point.fundamental);
    }
  });
}

void InitialiseTrackPoints(AnalysisContext& context) {
  const int32_t limit = LayerLimit();
  ForEachPitchedTrack(context, [&](NoteTrack& track) {
    for (int32_t j = 0; j < track.pointCount; ++j) {
      NoteTrackPoint& point = track.points[j];
      point.work[0] = SeedStrength(track.harmonicNumber, PointLevel(point, 0));
      point.flags &= ~kPointMeasured;
      for (int32_t layer = 1; layer < limit; ++layer) {
        point.layerFlags[layer - 1] &= ~0x01;
        if (IsBuilt(point)) continue;
        NoteTrackLayer& upper = point.layers[layer];
        upper.frequency = point.layers[0].frequency;
        ClearLayer(upper);
      }
      point.flags &= ~kPointClosed;
      if (!IsBuilt(point)) point.layerCount = 0;
    }
  });
}

void MarkLevelPeaks(AnalysisContext& context) {
  ForEachPitchedTrack(context, [](NoteTrack& track) {
    if (track.pointCount > 0) MarkTrackLevelPeaks(track);
  });
}

void ListSeeds(AnalysisContext& context) {
  TrackBuildingState& state = context.trackBuilding;
  const FrameSlotTable& table = *context.frameSlots;
  state.seedCount = 0;
  for (int32_t frame = std::max(0, context.job.firstFrame); frame < PassesEnd(context); ++frame) {
    NoteTrackPoint* const* points = table.PointsAt(frame);
    for (int32_t slot = 0; slot < table.counts[frame]; ++slot) {
      NoteTrackPoint& point = *points[slot];
      if (IsBuilt(point) && point.layerCount == 0) {
        ClearLayer(point.layers[0]);
        continue;
      }
      state.seeds[static_cast<size_t>(state.seedCount++)] = PackEntry(frame, slot, 0);
    }
  }
  // Listed in place order: every ring starts at its first place.
  std::fill_n(state.seedHeads.get(), SeedBlocksFor(state.seedCount), uint8_t{0});
}

void SortSeedsByStrength(AnalysisContext& context) {
  TrackBuildingState& state = context.trackBuilding;
  // Every entry is still at layer 0 and the list is in frame and slot
  // order, so the packed value orders equal strengths by list position.
  std::sort(state.seeds.get(), state.seeds.get() + state.seedCount, [&](uint32_t a, uint32_t b) {
    const float strengthA = SortableStrength(EntryPoint(context, UnpackEntry(a)).work[0]);
    const float strengthB = SortableStrength(EntryPoint(context, UnpackEntry(b)).work[0]);
    if (strengthA != strengthB) return strengthA > strengthB;
    return a < b;
  });
  for (int32_t i = 0; i < state.seedCount; ++i) {
    state.seedPlaces[state.seeds[static_cast<size_t>(i)] & 0xffffffu] = static_cast<uint32_t>(i);
  }
  NoteSeedStrengths(context, 0);
}

bool NextSeed(AnalysisContext& context, int32_t& position, TrackSeed& seed) {
  TrackBuildingState& state = context.trackBuilding;
  while (position < state.seedCount) {
    const Entry entry = UnpackEntry(SeedAt(state, position));
    NoteTrack& track = EntryTrack(context, entry);
    NoteTrackPoint& point = EntryPoint(context, entry);
    const int32_t m = entry.layer;
    if (IsClosed(point) || IsLayerMeasured(point, m)) {
      ++position;
      continue;
    }
    if (IsOutOfBand(point.layers[m].frequency)) {
      RefuseLayer(context, entry.frame, point, m);
      ++position;
      continue;
    }
    const int32_t j0 = entry.frame - track.firstFrame;
    const int32_t lo = std::max(0, context.job.firstFrame - track.firstFrame);
    if (j0 < lo) {
      ++position;
      continue;
    }
    int32_t k = SeedPointOf(track, j0, lo, m);
    int32_t layer = NextLayerOf(track.points[k], m);
    for (auto later = std::pair{k, layer}; layer > 0 && (later = LaterPointBelow(track, k, layer)).first >= 0;) {
      std::tie(k, layer) = later;
    }
    NoteTrackPoint& chosen = track.points[k];
    // A point whose next layer is taken already, or lies outside the band,
    // wants nothing more; the walk then finds the next one.
    if (IsLayerMeasured(chosen, layer)) {
      Close(chosen);
      continue;
    }
    if (IsOutOfBand(chosen.layers[layer].frequency)) {
      RefuseLayer(context, track.firstFrame + k, chosen, layer);
      // Its levels may have changed under an entry still to come.
      NoteSeedStrengths(context, position);
      continue;
    }
    seed = {&track, k, layer};
    return true;
  }
  return false;
}

void ClearOctaveNeighbours(AnalysisContext& context, const TrackSeed& seed) {
  TrackBuildingState& state = context.trackBuilding;
  const int32_t frame = seed.track->firstFrame + seed.point;
  const float c = seed.track->points[seed.point].layers[seed.layer].frequency;
  const FrameSpan window = AnalysisFrameRange(frame, false, c);
  uint32_t* const found = state.neighbours.get();
  int32_t count = 0;
  const int32_t last = std::min(window.end, context.frameSlots->frames - 1);
  for (int32_t frame = std::max(0, window.first - 1); frame <= last; ++frame) {
    uint32_t* const pending = PendingAt(state, frame);
    int32_t& pendingCount = state.pendingCounts[static_cast<size_t>(frame)];
    int32_t kept = 0;
    for (int32_t i = 0; i < pendingCount; ++i) {
      const uint32_t position = pending[i];
      if (IsNeighbourOf(context, UnpackEntry(state.measured[position]), seed, window, c)) {
        found[count++] = position;
      } else {
        pending[kept++] = position;
      }
    }
    pendingCount = kept;
  }
  // The subtractions of neighbouring frames overlap: they run in the order
  // the layers were measured.
  std::sort(found, found + count);
  for (int32_t i = 0; i < count; ++i) {
    const Entry entry = UnpackEntry(state.measured[found[i]]);
    SubtractPartialFromStages(context.sources, EntryTrack(context, entry), entry.frame, entry.layer, true, true,
                              false, false);
  }
  state.measuredCount -= count;
}

SeedMeasurement MeasureSeedLayer(AnalysisContext& context, const TrackSeed& seed) {
  const NoteTrack& track = *seed.track;
  const int32_t m = seed.layer;
  const int32_t frame = track.firstFrame + seed.point;
  NoteTrackPoint& point = track.points[seed.point];
  SeedMeasurement result;
  result.slot = SlotOf(context, frame, point);
  if (result.slot < 0 || IsBuilt(point)) {
    // A point beyond its frame's slots cannot be measured (nor found
    // again): it is closed, so the growth loop moves on.
    MarkLayerMeasured(point, m);
    if (result.slot < 0) {
      Close(point);
    } else {
      RaiseLoudestMeasured(context, frame, point, m);
    }
    return result;
  }
  NoteTrackLayer& layer = point.layers[m];
  const int32_t n = track.harmonicNumber;
  const float c = layer.frequency;
  const bool ownLevelFloor = n > 32 || (n >= 17 && c >= 3000.0f);
  const float loudest = context.trackBuilding.loudestMeasured[static_cast<size_t>(frame)];
  result.floor = std::max(16.0f, loudest * (ownLevelFloor ? 1.0f : 0.01f));
  const bool searchFirst = m > 0 && LayerLimit() >= 2 && PointLevel(point, m - 1) > 1.0f;
  const float fundamental = point.fundamental;
  const float vibratoWidth = fundamental / 84.0f <= 1.5f ? fundamental / 12.0f : 0.0f;

  const SampleSpan measured = AnalysisFrameSpan(context, frame, 0, true, c);
  const AnalysisWindow searched = AnalysisSpanAndFrames(context, frame, 0, false, c);
  float values[kTrackBufferFrames];
  const int32_t length = FillFrequencyTrack(track, frame, m, searched.frames.first, searched.frames.end, values);
  PartialEstimate results[kMaxChannelBuffers]{};
  layer.frequency = WVRemeasurePartial(context.sources.data(), frame, {values, searched.frames.first, length},
                                       searched.samples.start, searched.samples.end, vibratoWidth, measured.start,
                                       measured.end, results, searchFirst, false);
  const bool stereo = ChannelBufferCount >= 3;
  for (int32_t side = 0; side < 2; ++side) {
    const PartialEstimate& estimate = results[stereo ? side + 1 : 0];
    layer.phase[side] = estimate.phase;
    layer.amplitude[side] = static_cast<float>(estimate.amplitude);
  }
  if (PointLevel(point, m) >= 1.0f) point.layerCount = static_cast<uint8_t>(m + 1);
  MarkLayerMeasured(point, m);
  RaiseLoudestMeasured(context, frame, point, m);
  return result;
}

void QueueEarlierPoints(AnalysisContext& context, const TrackSeed& seed, int32_t slot) {
  TrackBuildingState& state = context.trackBuilding;
  const NoteTrack& track = *seed.track;
  const int32_t m = seed.layer;
  const int32_t frame = track.firstFrame + seed.point;
  const int32_t firstOwn = context.job.firstFrame;
  if (seed.point > 0 && frame == firstOwn) {
    const float frequency = std::max(0.5f * track.points[seed.point].layers[m].frequency, LowerBandLimit);
    const FrameSpan window = AnalysisFrameRange(frame, false, frequency);
    for (int32_t i = std::max<int32_t>(window.first - 1, track.firstFrame); i < firstOwn; ++i) {
      const NoteTrackPoint& earlier = track.points[i - track.firstFrame];
      if (earlier.layerCount <= m) continue;
      const int32_t earlierSlot = SlotOf(context, i, earlier);
      if (earlierSlot >= 0) AppendMeasured(state, i, earlierSlot, m);
    }
  }
  AppendMeasured(state, frame, slot, m);
}

void QueueNextLayer(AnalysisContext& context, int32_t position, const TrackSeed& seed, int32_t slot, float floor) {
  TrackBuildingState& state = context.trackBuilding;
  const NoteTrack& track = *seed.track;
  NoteTrackPoint& point = track.points[seed.point];
  const int32_t m = seed.layer;
  const bool built = IsBuilt(point);
  const uint32_t measuredEntry = PackEntry(track.firstFrame + seed.point, slot, m);
  const int32_t found = FindSeed(state, position, measuredEntry);
  if (m + 1 >= PointLayerLimit(track, seed.point, m) || (!built && PointLevel(point, m) < floor)) {
    Close(point);
    // The entry stays, with the level just measured.
    if (found != state.seedCount) SetSeedStrength(state, found, EntryStrength(context, measuredEntry));
    return;
  }
  if (found == state.seedCount) return;
  const float strength = built ? PointLevel(point, m + 1)
                               : SeedStrength(track.harmonicNumber, MinusTenDb(PointLevel(point, m)));
  // The next layer takes the place before the first weaker entry.
  const int32_t place = FirstWeakerSeed(state, found + 1, strength);
  const uint32_t next = PackEntry(track.firstFrame + seed.point, slot, m + 1);
  MoveSeedBack(state, found, place - 1, next, EntryStrength(context, next));
}

void NoteLoudestMeasuredLevels(AnalysisContext& context) {
  for (int32_t frame = 0; frame < context.frameSlots->frames; ++frame) {
    context.trackBuilding.loudestMeasured[static_cast<size_t>(frame)] = LoudestMeasuredLevel(context, frame);
  }
}

int64_t GrowTracks(AnalysisContext& context) {
  ForgetMeasured(context);
  NoteLoudestMeasuredLevels(context);
  int32_t position = 0;
  int64_t steps = 0;
  TrackSeed seed;
  while (NextSeed(context, position, seed)) {
    ++steps;
    ClearOctaveNeighbours(context, seed);
    const SeedMeasurement measured = MeasureSeedLayer(context, seed);
    if (measured.slot < 0) continue;
    QueueEarlierPoints(context, seed, measured.slot);
    QueueNextLayer(context, position, seed, measured.slot, measured.floor);
  }
  return steps;
}

void ClipTracksToBlock(AnalysisContext& context) {
  const int32_t clipAt = context.job.endFrame + ClipMargin;
  const int32_t firstOwn = context.job.firstFrame;
  ForEachPitchedTrack(context, [&](NoteTrack& track) {
    if (track.firstFrame + track.pointCount > clipAt) {
      track.pointCount = static_cast<uint16_t>(std::max(0, clipAt - track.firstFrame));
    }
    const PointRange range = PointsWithin(track, firstOwn, track.firstFrame + track.pointCount);
    for (int32_t j = range.first; j < range.end; ++j) {
      track.points[j].pan = 0;
      track.points[j].flags |= kPointBuilt;
    }
  });
}

void CapLayerSpikes(AnalysisContext& context) {
  const int32_t limit = LayerLimit();
  const int32_t before = FramesForSeconds(0.035);
  ForEachPitchedTrack(context, [&](NoteTrack& track) {
    const PointRange range = PointsWithin(track, context.job.firstFrame, PassesEnd(context));
    const float mean = MeanTrackFrequency(track, range);
    if (mean == 0.0f || mean > kHighestCappedTrack) return;
    const int32_t after = FramesForSeconds(SpikeSeconds(mean)) + 1;
    for (int32_t g = 0; g < limit; ++g) {
      for (int32_t h = 0; h < 2; ++h) {
        for (int32_t j = range.first; j < range.end; ++j) {
          NoteTrackPoint& point = track.points[j];
          point.work[h] = point.layerCount > g ? point.layers[g].amplitude[h] : 0.0f;
        }
        CapSideSpikes(context, track, range, g, h, after, before);
        for (int32_t j = range.first; j < range.end; ++j) {
          NoteTrackPoint& point = track.points[j];
          if (point.layerCount > g) point.layers[g].amplitude[h] = point.work[h];
        }
      }
    }
  });
}

void BuildNoteTracks(AnalysisContext& context) {
  SmoothTrackPoints(context);
  SetInharmonicity(context);
  ListFrameSlots(context, false);
  AssignSetPans(context, context.job.firstFrame, context.job.endFrame + MainPassLookahead);
  InitialiseTrackPoints(context);
  MarkLevelPeaks(context);
  ListSeeds(context);
  SortSeedsByStrength(context);
  GrowTracks(context);
  ClipTracksToBlock(context);
  CapLayerSpikes(context);
}
