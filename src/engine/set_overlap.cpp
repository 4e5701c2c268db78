#include "engine/set_overlap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/pitch_conversions.h"
#include "engine/analysis_context.h"
#include "engine/engine_params.h"
#include "engine/harmonic_fit.h"
#include "engine/harmonic_search.h"
#include "engine/kernels.h"
#include "engine/line_fit.h"
#include "engine/note_tracks.h"

namespace {

// The phase of a layer that has not received anything yet.
constexpr float kFreshPhase = -999999.0f;
// Points whose frequencies lie within f / this of each other share a
// partial (a little under a semitone).
constexpr double kSamePartialDivisor = 17.3171539;
// A set this many times higher than the partial's own ends the search.
constexpr double kHighestOverlapRatio = 48.5;

float& Work(NoteTrackPoint& point, int32_t base, int32_t side) { return point.work[base + side]; }

float SideFrequency(const NoteTrackLayer& layer, int32_t side) {
  return side == 0 ? layer.frequency : layer.sideFrequency;
}

void SetSideFrequency(NoteTrackLayer& layer, int32_t side, float frequency) {
  (side == 0 ? layer.frequency : layer.sideFrequency) = frequency;
}

// SideLevelSums of one side alone, summed in the same order.
double SideLevelSum(const NoteTrackPoint& point, int32_t side) {
  double sum = 0.0;
  for (int32_t l = 0; l < std::min<int32_t>(point.layerCount, kMaxPointLayers); ++l)
    sum += point.layers[l].amplitude[side];
  return sum;
}

int32_t HarmonicIndex(const NoteTrack& track) {
  return std::clamp<int32_t>(track.harmonicNumber, 1, kSetHarmonics) - 1;
}

double Semitones(double hertz) { return FrequencyToNoteNumber(hertz, 440.0); }

// The track's point at the frame; null when it has none there.
NoteTrackPoint* PointAtFrame(const NoteTrack& track, int32_t frame) {
  const int32_t index = frame - track.firstFrame;
  if (track.points == nullptr || index < 0 || index >= track.pointCount) return nullptr;
  return &track.points[index];
}

// The track's slot at the frame, -1 when the frame does not list it. A
// frame lists a track once at most, so the scan may start at a guess (from)
// and widen to both sides: frames sort their tracks by fundamental, so a
// track stands near its slot at a neighbouring frame.
int32_t SlotOfTrack(const FrameSlotTable& table, int32_t frame, const NoteTrack& track, int32_t from = 0) {
  if (frame < 0 || frame >= table.frames) return -1;
  const FrameSlots slots = SlotsAt(table, frame);
  const int32_t start = std::clamp(from, 0, std::max(0, slots.count - 1));
  for (int32_t above = start, below = start - 1; above < slots.count || below >= 0; ++above, --below) {
    if (above < slots.count && slots.tracks[above] == &track) return above;
    if (below >= 0 && slots.tracks[below] == &track) return below;
  }
  return -1;
}

// The points of the track within w of the frame, as point indices.
struct PointWindow {
  int32_t first = 0;
  int32_t last = -1;
};

PointWindow WindowAround(const NoteTrack& track, int32_t frame, int32_t w) {
  const int32_t i = frame - track.firstFrame;
  return {std::max(0, i - w), std::min<int32_t>(track.pointCount - 1, i + w)};
}

// The indices of the track's points at frames lo .. hi (first > last when
// it has none there).
PointWindow PointsBetween(const NoteTrack& track, int32_t lo, int32_t hi) {
  if (track.points == nullptr) return {0, -1};
  return {std::max(0, lo - track.firstFrame), std::min<int32_t>(track.pointCount - 1, hi - track.firstFrame)};
}

// Sums the side's layer amplitudes of the set's points at the frame by
// harmonic number; answers the highest harmonic number present.
int32_t SumSetLevels(const FrameSlots& slots, SlotRange set, int32_t frame, int32_t side,
                     std::array<double, kSetHarmonics>& sums) {
  sums.fill(0.0);
  int32_t highest = 1;
  for (int32_t k = set.first; k <= set.last; ++k) {
    const NoteTrack& track = *slots.tracks[k];
    const NoteTrackPoint* point = PointAtFrame(track, frame);
    if (point == nullptr) continue;
    sums[HarmonicIndex(track)] += SideLevelSum(*point, side);
    highest = std::max(highest, HarmonicIndex(track) + 1);
  }
  return highest;
}

// The overlap level of a point: what the partials of overlapping sets at
// the frame could contribute, share-weighted. slot: the track's at the
// frame, -1 when the frame does not list it; from: the last slot of its set,
// or -1 to search the whole frame.
double PointOverlapLevel(const FrameSlotTable& table, int32_t frame, const NoteTrack& track, int32_t slot,
                         int32_t from, int32_t side, int32_t half) {
  const FrameSlots slots = SlotsAt(table, frame);
  double overlap = 0.0;
  const auto add = [&](int32_t found, double share) {
    overlap += OverlapLevel(table, frame, found, side, half) * share;
  };
  if (slot >= 0) {
    ForEachOverlappingSet(slots, frame, slot, from, add);
  } else {
    SearchOverlappingSets(slots, frame, track, PartialPitchRange(frame, track), from, add);
  }
  return overlap;
}

// The frame's slots whose side overlap level is computed; null where no
// OverlapListing covers the frame.
std::vector<int16_t>* ComputedOverlaps(const FrameSlotTable& table, int32_t frame, int32_t side) {
  if (frame < 0 || static_cast<size_t>(frame) >= table.overlapsListed.size() || table.overlapsListed[frame] == 0) {
    return nullptr;
  }
  return &table.computedOverlaps[static_cast<size_t>(frame) * 2 + static_cast<size_t>(side)];
}

void ListComputedOverlap(const FrameSlotTable& table, int32_t frame, int32_t slot, int32_t side) {
  std::vector<int16_t>* listed = ComputedOverlaps(table, frame, side);
  if (listed != nullptr) listed->push_back(static_cast<int16_t>(slot));
}

// Whether the point still needs its model level or own share on the side.
bool LacksOwnShare(NoteTrackPoint& point, int32_t side) {
  return Work(point, kWorkModelLevel, side) < 0.0f || Work(point, kWorkOwnShare, side) < 0.0f;
}

bool KeepsComputedFrames(const FrameSlotTable& table) {
  return table.computedStamp != 0 && table.listedTracks != nullptr;
}

// The table's records of one side, read once for a walk over a set's tracks.
class SideRecords {
 public:
  SideRecords(const FrameSlotTable& table, int32_t side)
      : records_(table.computedFrames.data()), tracks_(table.listedTracks), stamp_(table.computedStamp), side_(side) {}

  // The track's record, emptied when it is of an earlier stamp.
  ComputedFrames& Of(const NoteTrack& track) const {
    ComputedFrames& frames = records_[static_cast<size_t>(&track - tracks_) * 2 + static_cast<size_t>(side_)];
    if (frames.stamp != stamp_) frames = {stamp_, 0, 0};
    return frames;
  }

 private:
  ComputedFrames* records_;
  const NoteTrack* tracks_;
  uint32_t stamp_;
  int32_t side_;
};

// Keeps the frames before the one no longer computed.
void ForgetComputedFrame(ComputedFrames& frames, int32_t frame) {
  if (frame >= frames.first && frame < frames.end) frames.end = frame;
}

// The first frame from `from` on that the record leaves out; the record
// then takes frames from .. to - 1, widened when they meet it, else instead.
int32_t TakeFrames(ComputedFrames& computed, int32_t from, int32_t to) {
  const int32_t lacking = computed.first <= from && from < computed.end ? computed.end : from;
  if (computed.first < computed.end && computed.first <= to && from <= computed.end) {
    computed.first = std::min(computed.first, from);
    computed.end = std::max(computed.end, to);
  } else {
    computed.first = from;
    computed.end = to;
  }
  return lacking;
}

int64_t SetRecordKey(int32_t setId, int32_t side) { return static_cast<int64_t>(setId) * 2 + side; }

// The set record of the set id and side; null when there is none.
SetComputedFrames* FindSetRecord(const FrameSlotTable& table, int32_t setId, int32_t side) {
  const auto found = table.setComputedFrames.find(SetRecordKey(setId, side));
  return found != table.setComputedFrames.end() ? &found->second : nullptr;
}

// A move into the set at the frame: its set records keep the frames before.
void ForgetSetFrame(const FrameSlotTable& table, int32_t setId, int32_t side, int32_t frame) {
  if (SetComputedFrames* record = FindSetRecord(table, setId, side)) ForgetComputedFrame(record->frames, frame);
}

void ForgetSetRecord(const FrameSlotTable& table, int32_t setId, int32_t side) {
  if (SetComputedFrames* record = FindSetRecord(table, setId, side)) record->frames.end = record->frames.first;
}

bool HoldsMembers(const SetComputedFrames& record, const FrameSlots& setSlots, SlotRange set) {
  return std::equal(setSlots.tracks + set.first, setSlots.tracks + set.last + 1, record.members.begin(),
                    record.members.end());
}

// The first frame from lo on at which a point of the set may lack its model
// level or own share (end when none): one its record leaves out. The
// records take frames lo .. end - 1 at once, for the caller computes those
// from there on next (and forgets the set's records should a point stay
// lacking). The set's own record answers while it holds the same tracks;
// else each track's record does, and the set's starts again from them.
int32_t TakeUnrecordedFrames(const FrameSlotTable& table, const FrameSlots& setSlots, SlotRange set, int32_t lo,
                             int32_t end, int32_t side) {
  if (!KeepsComputedFrames(table)) return lo;
  if (lo >= end) return end;
  SetComputedFrames& kept = table.setComputedFrames[SetRecordKey(setSlots.tracks[set.first]->setId, side)];
  if (kept.frames.stamp == table.computedStamp && HoldsMembers(kept, setSlots, set)) {
    return std::min(TakeFrames(kept.frames, lo, end), end);
  }
  const SideRecords records(table, side);
  int32_t first = end;
  for (int32_t k = set.first; k <= set.last; ++k) {
    const NoteTrack& track = *setSlots.tracks[k];
    const int32_t from = std::max<int32_t>(lo, track.firstFrame);
    const int32_t to = std::min(end, track.firstFrame + track.pointCount);
    if (track.points == nullptr || from >= to) continue;
    const int32_t lacking = TakeFrames(records.Of(track), from, to);
    if (lacking < to) first = std::min(first, lacking);
  }
  kept.frames = {table.computedStamp, lo, end};
  kept.members.assign(setSlots.tracks + set.first, setSlots.tracks + set.last + 1);
  return first;
}

void ForgetSetFrames(const FrameSlotTable& table, const FrameSlots& setSlots, SlotRange set, int32_t side) {
  const SideRecords records(table, side);
  for (int32_t k = set.first; k <= set.last; ++k) {
    ComputedFrames& computed = records.Of(*setSlots.tracks[k]);
    computed.end = computed.first;
  }
  ForgetSetRecord(table, setSlots.tracks[set.first]->setId, side);
}

// Model levels, overlap levels and own shares of the set's points at one
// window frame, where some point lacks them. cursor is where the search for
// overlapping sets starts at that frame; summed holds SumSetLevels of the
// frame when the caller has them, else null. Answers whether every point
// there holds them now.
bool ComputeWindowFrame(const FrameSlotTable& table, const FrameSlots& setSlots, SlotRange set, int32_t frame,
                        int32_t side, int32_t harmonics, int32_t cursor, int32_t half,
                        const std::array<double, kSetHarmonics>* summed) {
  bool lacking = false;
  for (int32_t k = set.first; k <= set.last; ++k) {
    NoteTrackPoint* point = PointAtFrame(*setSlots.tracks[k], frame);
    if (point != nullptr && LacksOwnShare(*point, side)) {
      lacking = true;
      break;
    }
  }
  if (!lacking) return true;
  bool complete = true;
  std::array<double, kSetHarmonics> sums{};
  std::array<double, kSetHarmonics> limited{};
  if (summed != nullptr) {
    sums = *summed;
  } else {
    SumSetLevels(setSlots, set, frame, side, sums);
  }
  LimitHarmonicLevels(sums.data(), limited.data(), sums.data(), harmonics, nullptr);
  // The set's tracks stand next to each other in the frame's list too, near
  // where they stand at the set's own frame, so each lookup starts after the
  // slot found last.
  int32_t nextSlot = set.first;
  for (int32_t k = set.first; k <= set.last; ++k) {
    const NoteTrack& track = *setSlots.tracks[k];
    NoteTrackPoint* point = PointAtFrame(track, frame);
    if (point == nullptr) continue;
    const int32_t h = HarmonicIndex(track);
    Work(*point, kWorkModelLevel, side) = static_cast<float>(limited[h]);
    const double surplus = sums[h] - limited[h];
    if (surplus == 0.0) {
      Work(*point, kWorkOwnShare, side) = 1.0f;
      complete = complete && !LacksOwnShare(*point, side);
      continue;
    }
    if (Work(*point, kWorkOverlapLevel, side) < 0.0f) {
      const int32_t slot = setSlots.frame == frame ? k : SlotOfTrack(table, frame, track, nextSlot);
      if (slot >= 0) nextSlot = slot + 1;
      Work(*point, kWorkOverlapLevel, side) =
          static_cast<float>(PointOverlapLevel(table, frame, track, slot, cursor, side, half));
      if (slot >= 0) ListComputedOverlap(table, frame, slot, side);
    }
    Work(*point, kWorkOwnShare, side) =
        static_cast<float>(1.0 - std::min(1.0, Work(*point, kWorkOverlapLevel, side) / surplus));
    complete = complete && !LacksOwnShare(*point, side);
  }
  return complete;
}

// The track's surplus over the window lo .. hi on the side: the level above
// its own-share-weighted mean model level (short window), or the
// own-share-weighted mean level (long window).
double WindowSurplus(const NoteTrack& track, int32_t side, int32_t lo, int32_t hi, double level, bool longWindow) {
  if (lo > hi) return longWindow ? 0.0 : level;
  double sum = 0.0;
  double weight = 0.0;
  const PointWindow points = PointsBetween(track, lo, hi);
  for (int32_t j = points.first; j <= points.last; ++j) {
    NoteTrackPoint& point = track.points[j];
    const double share = Work(point, kWorkOwnShare, side);
    if (share < 0.0) continue;
    const double value = longWindow ? SideLevelSum(point, side) : Work(point, kWorkModelLevel, side);
    if (value < 0.0) continue;
    sum += value * share;
    weight += share;
  }
  const double mean = WeightedMeanOrSum(sum, weight);
  return longWindow ? std::max(0.0, mean) : std::max(0.0, level - mean);
}

// The layers a receiving point may hold: 6 in the short-window pass, 9
// otherwise (with the engine's usual three measured layers).
int32_t LayerRoom(bool shortWindow) {
  const int32_t room = EngineLayerCounts[0] + (shortWindow ? 3 : 6);
  return std::clamp(room, 1, kMaxPointLayers);
}

// What a new layer asks of an amount beyond the minimum as room runs out.
double NewLayerMinimum(double minimum, int32_t roomLeft) {
  switch (roomLeft) {
    case 3: return minimum + 8.0;
    case 2: return minimum + 128.0;
    case 1: return minimum + 256.0;
    default: return minimum;
  }
}

// The first layer of the receiver that is weak or can continue the giver's
// phase; -1 when none.
int32_t ContinuingLayer(const NoteTrackPoint& receiver, int32_t side, const NoteTrackLayer& given, double amount) {
  for (int32_t l = 0; l < receiver.layerCount; ++l) {
    const NoteTrackLayer& layer = receiver.layers[l];
    if (layer.amplitude[side] < 1.0f) return l;
    if (WVPhaseContinues(SideFrequency(layer, side), SideFrequency(given, side), layer.phase[side], given.phase[side],
                         layer.amplitude[side], amount, 0.0f)) {
      return l;
    }
  }
  return -1;
}

bool IsInserted(const NoteTrackPoint& point) { return (point.flags & kPointInserted) != 0; }

// The new first point of a prepended track: inserted, nothing computed, no
// layer; the receiving track's takes the moved layer and the giver's pan.
void MakeInsertedPoint(NoteTrackPoint& point, const NoteTrackPoint* giver, int32_t layer, int32_t side, float amount) {
  for (NoteTrackLayer& cleared : point.layers) cleared = NoteTrackLayer{};
  std::fill(std::begin(point.layerFlags), std::end(point.layerFlags), uint8_t{0});
  std::fill(std::begin(point.work), std::end(point.work), kNotComputed);
  point.flags = kPointInserted;
  point.layerCount = 0;
  if (giver == nullptr) return;
  NoteTrackLayer& taken = point.layers[0];
  taken = giver->layers[layer];
  taken.amplitude[side] = amount;
  const int32_t other = 1 - side;
  if (SideCount() == 2) {
    taken.amplitude[other] = 0.0f;
    taken.phase[other] = 0.0f;
  } else {
    taken.amplitude[other] = amount;
    taken.phase[other] = taken.phase[side];
  }
  point.layerCount = 1;
  point.pan = giver->pan;
}

// Whether every track to prepend can take one more point: a full short
// buffer needs a long one.
bool CanPrependTracks(const AnalysisContext& context, NoteTrack* const* tracks, int32_t count) {
  int32_t longNeeded = 0;
  for (int32_t t = 0; t < count; ++t) {
    const NoteTrack& track = *tracks[t];
    if (track.pointCount + 1 > BlockTrackFrames()) return false;
    if (track.pointCount > kShortBufferPoints - 1 && !IsLongPointBuffer(context, track.points)) ++longNeeded;
  }
  return longNeeded == 0 || context.longPoints.freeCount >= longNeeded;
}

// A stamp no kept range holds: the pages start again from zero when the
// stamps run out.
uint32_t NextPitchStamp(FrameSlotTable& table) {
  if (table.lastPitchStamp == std::numeric_limits<uint32_t>::max()) {
    table.pitchRanges = ZeroedPages<KeptPitchRange>(table.pitchRanges.size());
    table.referenceStamps = ZeroedPages<uint32_t>(table.referenceStamps.size());
    table.lastPitchStamp = 0;
  }
  table.overlaps.clear();
  return ++table.lastPitchStamp;
}

// A stamp no record of computed frames holds.
uint32_t NextComputedStamp(FrameSlotTable& table) {
  if (table.lastComputedStamp == std::numeric_limits<uint32_t>::max()) {
    std::fill(table.computedFrames.begin(), table.computedFrames.end(), ComputedFrames{});
    table.lastComputedStamp = 0;
  }
  return ++table.lastComputedStamp;
}

// Moves the track's points one place up and re-aims the slot table at them
// from the frame on.
void PrependPoint(AnalysisContext& context, NoteTrack& track, int32_t frame) {
  if (track.pointCount > kShortBufferPoints - 1) MoveToLongBuffer(context, track);
  std::copy_backward(track.points, track.points + track.pointCount, track.points + track.pointCount + 1);
  --track.firstFrame;
  ++track.pointCount;
  FrameSlotTable& table = *context.frameSlots;
  // The set records may hold the new point's frame for tracks that had none.
  for (int32_t side = 0; side < 2; ++side) ForgetSetRecord(table, track.setId, side);
  // The new point enters the track's pitch ranges near it.
  if (table.pitchStamp != 0) table.pitchStamp = NextPitchStamp(table);
  const int32_t end = std::min(table.frames, track.firstFrame + track.pointCount);
  for (int32_t f = std::max(0, frame); f < end; ++f) {
    NoteTrack** tracks = table.TracksAt(f);
    NoteTrackPoint** points = table.PointsAt(f);
    for (int32_t q = 0; q < table.counts[f]; ++q) {
      if (tracks[q] == &track) points[q] = &track.points[f - track.firstFrame];
    }
  }
}

template <typename Visit>
void ForEachPointInFrames(AnalysisContext& context, int32_t first, int32_t end, Visit visit) {
  for (int32_t t = 0; t < context.noteTrackCount; ++t) {
    NoteTrack& track = context.noteTracks[t];
    if ((track.flags & kTrackDone) != 0 || track.points == nullptr || track.mode != kPitchedMode) continue;
    const int32_t from = std::max(0, first - track.firstFrame);
    const int32_t to = std::min<int32_t>(track.pointCount, end - track.firstFrame);
    for (int32_t j = from; j < to; ++j) visit(track.points[j]);
  }
}

// The frame's kept pitch ranges; null while the table keeps nothing.
KeptPitchRange* FramePitchRanges(const FrameSlots& slots, int32_t frame) {
  const FrameSlotTable* table = slots.table;
  if (table == nullptr || table->pitchStamp == 0 || !table->pitchRanges || frame != slots.frame) return nullptr;
  return &table->pitchRanges[static_cast<size_t>(frame) * kFrameSlots];
}

// The slot's value the table keeps (the member `value`, valid while its
// `stamp` is the table's), worked out by work() when stale, and not kept
// while the table keeps nothing.
template <typename Value, typename Work>
Value KeptForSlot(const FrameSlots& slots, int32_t frame, int32_t slot, Value KeptPitchRange::*value,
                  uint32_t KeptPitchRange::*stamp, Work work) {
  KeptPitchRange* ranges = FramePitchRanges(slots, frame);
  if (ranges == nullptr) return work();
  KeptPitchRange& kept = ranges[slot];
  if (kept.*stamp != slots.table->pitchStamp) {
    kept.*value = work();
    kept.*stamp = slots.table->pitchStamp;
  }
  return kept.*value;
}

// The frame's kept reference pitches (see FrameSlotTable), worked out when
// stale; null while the table keeps nothing.
const KeptReference* FrameReferences(const FrameSlots& slots, int32_t frame) {
  const FrameSlotTable* table = slots.table;
  if (table == nullptr || table->pitchStamp == 0 || !table->references || frame != slots.frame) return nullptr;
  KeptReference* references = &table->references[static_cast<size_t>(frame) * kFrameSlots];
  uint32_t& stamp = table->referenceStamps[static_cast<size_t>(frame)];
  if (stamp != table->pitchStamp) {
    // std::max keeps the highest so far against a NaN, which no pitch lies
    // below either.
    float highest = -std::numeric_limits<float>::infinity();
    for (int32_t q = 0; q < slots.count; ++q) {
      const float pitch = TrackReferenceFrequency(*slots.tracks[q], frame);
      highest = std::max(highest, pitch);
      references[q] = {pitch, highest};
    }
    stamp = table->pitchStamp;
  }
  return references;
}

// Where the search for sets above the track's reference pitch may start
// instead of `from`: every slot before the first whose reference pitch lies
// above it is passed over (or belongs to the track's own set, which the
// search skips), so the search finds the same sets from just before it.
int32_t OverlapSearchStart(const FrameSlots& slots, int32_t frame, const NoteTrack& track, int32_t from) {
  const KeptReference* references = FrameReferences(slots, frame);
  if (references == nullptr) return from;
  const float pitch = TrackReferenceFrequency(track, frame);
  const KeptReference* above = std::partition_point(references, references + slots.count,
                                                    [&](const KeptReference& r) { return !(r.highest > pitch); });
  return std::max(from, static_cast<int32_t>(above - references) - 1);
}

}  // namespace

FrameSlots SlotsAt(const FrameSlotTable& table, int32_t frame) {
  return {table.TracksAt(frame), table.PointsAt(frame), table.counts[frame], &table, frame};
}

int32_t SideCount() { return ChannelBufferCount >= 3 ? 2 : 1; }

SlotRange SetSlotRange(const FrameSlots& slots, int32_t slot) {
  const KeptSetSlots set =
      KeptForSlot(slots, slots.frame, slot, &KeptPitchRange::set, &KeptPitchRange::setStamp, [&] {
        const int32_t setId = slots.tracks[slot]->setId;
        KeptSetSlots found{slot, slot};
        while (found.first > 0 && slots.tracks[found.first - 1]->setId == setId) --found.first;
        while (found.last + 1 < slots.count && slots.tracks[found.last + 1]->setId == setId) ++found.last;
        return found;
      });
  return {set.first, set.last};
}

void SkipSet(int32_t& cursor, const FrameSlots& slots) {
  if (cursor < 0 || cursor >= slots.count) return;
  // The kept set of the slot ends where the walk would.
  if (FramePitchRanges(slots, slots.frame) != nullptr) {
    cursor = SetSlotRange(slots, cursor).last;
    return;
  }
  const int32_t setId = slots.tracks[cursor]->setId;
  while (cursor + 1 < slots.count && slots.tracks[cursor + 1]->setId == setId) ++cursor;
}

float TrackPartialFrequency(const NoteTrack& track, float fundamental) {
  return PartialFrequency(track.mode, static_cast<float>(track.harmonicNumber), track.inharmonicity, fundamental);
}

PitchRange PartialPitchRange(int32_t frame, const NoteTrack& track) {
  const PointWindow window = WindowAround(track, frame, FramesForSeconds(0.15));
  float low = std::numeric_limits<float>::max();
  float high = 0.0f;
  for (int32_t j = window.first; j <= window.last; ++j) {
    const float partial = TrackPartialFrequency(track, track.points[j].fundamental);
    if (!(partial > 0.0f)) continue;
    low = std::min(low, partial);
    high = std::max(high, partial);
  }
  if (!(high > 0.0f)) return {};
  // The float note numbers round what Semitones gives, as FrequencyToMidi's do.
  return {FrequencyToMidi(low, 440.0f), low, FrequencyToMidi(high, 440.0f), high};
}

PitchRangeKeeping::PitchRangeKeeping(FrameSlotTable& table) : table_(table) {
  if (!table.pitchRanges) {
    table.pitchRanges = ZeroedPages<KeptPitchRange>(static_cast<size_t>(table.frames) * kFrameSlots);
  }
  if (!table.references) {
    table.references = ZeroedPages<KeptReference>(static_cast<size_t>(table.frames) * kFrameSlots);
    table.referenceStamps = ZeroedPages<uint32_t>(static_cast<size_t>(table.frames));
  }
  table.pitchStamp = table.pitchRanges ? NextPitchStamp(table) : 0;
}

PitchRangeKeeping::~PitchRangeKeeping() { table_.pitchStamp = 0; }

PitchRange SlotPitchRange(const FrameSlots& slots, int32_t frame, int32_t slot) {
  const NoteTrack& track = *slots.tracks[slot];
  return KeptForSlot(slots, frame, slot, &KeptPitchRange::range, &KeptPitchRange::stamp,
                     [&] { return PartialPitchRange(frame, track); });
}

double SlotPitchSpread(const FrameSlots& slots, int32_t frame, int32_t slot) {
  const NoteTrack& track = *slots.tracks[slot];
  return KeptForSlot(slots, frame, slot, &KeptPitchRange::spread, &KeptPitchRange::spreadStamp,
                     [&] { return PitchSpread(frame, track); });
}

double PitchSpread(int32_t frame, const NoteTrack& track) {
  const NoteTrackPoint* own = PointAtFrame(track, frame);
  if (own == nullptr || !(own->fundamental > 0.0f)) return 0.0;
  const PointWindow window = WindowAround(track, frame, FramesForSeconds(0.15));
  float low = own->fundamental;
  float high = own->fundamental;
  for (int32_t j = window.first; j <= window.last; ++j) {
    const float fundamental = track.points[j].fundamental;
    if (!(fundamental > 0.0f)) continue;
    low = std::min(low, fundamental);
    high = std::max(high, fundamental);
  }
  // The own point lies within the window, so it is often the lowest or the
  // highest, and its pitch serves for that end too.
  const double s = Semitones(own->fundamental);
  const double highest = high == own->fundamental ? s : Semitones(high);
  const double lowest = low == own->fundamental ? s : Semitones(low);
  const double width = 2.0 + std::max(0.0, (45.0 - s) / 1.1);
  return std::min(1.0, (highest - lowest) / width);
}

OverlapHit FindOverlappingSet(const FrameSlots& slots, int32_t frame, const NoteTrack& track, int32_t& cursor,
                              double low, double high) {
  const double d = std::max(0.0, (45.0 - (low + high) / 2.0) / 1.1) * 0.75 + 1.5;
  const double above = high + d;
  const double below = low - d;
  const float pitch = TrackReferenceFrequency(track, frame);
  // What the table keeps of the frame is read in place.
  const KeptReference* references = FrameReferences(slots, frame);
  const KeptPitchRange* ranges = FramePitchRanges(slots, frame);
  while (++cursor < slots.count) {
    const NoteTrack& other = *slots.tracks[cursor];
    if (other.setId == track.setId) {
      SkipSet(cursor, slots);
      continue;
    }
    // Most slots of a low partial's frame are higher harmonics: the record
    // tells that without a look at the track's points.
    if (other.harmonicNumber > track.harmonicNumber) continue;
    const float otherPitch =
        references != nullptr ? references[cursor].pitch : TrackReferenceFrequency(other, frame);
    if (!(otherPitch > pitch)) continue;
    if (otherPitch >= kHighestOverlapRatio * pitch) {
      cursor = slots.count;
      return {};
    }
    const PitchRange range = ranges != nullptr && ranges[cursor].stamp == slots.table->pitchStamp
                                 ? ranges[cursor].range
                                 : SlotPitchRange(slots, frame, cursor);
    if (!(range.highHertz > 0.0f)) continue;
    if (range.lowSemitones > above) {
      SkipSet(cursor, slots);
      continue;
    }
    if (below > range.highSemitones) continue;
    if (range.lowSemitones <= high && range.highSemitones >= low) return {true, 1.0};
    const double share = range.lowSemitones > high
                             ? PitchCloseness(static_cast<float>(high), range.lowSemitones, static_cast<float>(d))
                             : PitchCloseness(static_cast<float>(low), range.highSemitones, static_cast<float>(d));
    if (share > 0.0) return {true, share};
  }
  return {};
}

KeptOverlapSpan KeptOverlaps(const FrameSlots& slots, int32_t frame, int32_t slot, int32_t from,
                             const PitchRange& range) {
  KeptPitchRange* ranges = FramePitchRanges(slots, frame);
  if (ranges == nullptr) return {};
  const FrameSlotTable* table = slots.table;
  KeptPitchRange& kept = ranges[slot];
  const size_t start = from < 0 ? 1 : 0;
  if (kept.overlapStamp[start] != table->pitchStamp) {
    const NoteTrack& track = *slots.tracks[slot];
    const int32_t searchFrom = OverlapSearchStart(slots, frame, track, from);
    // The search from the other start finds the same sets where it begins
    // at the same slot (no slot up to the set's last lies above the track).
    const size_t other = 1 - start;
    const int32_t otherFrom = from < 0 ? SetSlotRange(slots, slot).last : -1;
    if (kept.overlapStamp[other] == table->pitchStamp &&
        OverlapSearchStart(slots, frame, track, otherFrom) == searchFrom) {
      kept.firstOverlap[start] = kept.firstOverlap[other];
      kept.overlapCount[start] = kept.overlapCount[other];
    } else {
      std::vector<KeptOverlap>& overlaps = table->overlaps;
      kept.firstOverlap[start] = static_cast<int32_t>(overlaps.size());
      SearchOverlappingSets(slots, frame, track, range, searchFrom,
                            [&](int32_t found, double share) { overlaps.push_back({found, share}); });
      kept.overlapCount[start] = static_cast<int32_t>(overlaps.size()) - kept.firstOverlap[start];
    }
    kept.overlapStamp[start] = table->pitchStamp;
  }
  return {kept.firstOverlap[start], kept.overlapCount[start], table->pitchStamp};
}

std::array<double, kSetHarmonics> SetSideLevels(const FrameSlots& slots, SlotRange set, int32_t side) {
  std::array<double, kSetHarmonics> sums{};
  for (int32_t k = set.first; k <= set.last; ++k) {
    sums[HarmonicIndex(*slots.tracks[k])] += SideLevelSum(*slots.points[k], side);
  }
  return sums;
}

void FitSetModel(const std::array<double, kSetHarmonics>& levels, float fundamental, double* model,
                 double* reference) {
  HarmonicFitRequest request;
  request.levels = levels.data();
  request.count = kSetHarmonics;
  request.fundamental = fundamental;
  FitHarmonicLevelsWithoutSum(request, model, reference);
}

std::array<double, 2> SideLevelSums(const NoteTrackPoint& point) {
  std::array<double, 2> sums{};
  for (int32_t l = 0; l < std::min<int32_t>(point.layerCount, kMaxPointLayers); ++l) {
    sums[0] += point.layers[l].amplitude[0];
    sums[1] += point.layers[l].amplitude[1];
  }
  return sums;
}

int32_t PickLayer(const NoteTrackPoint& point, int32_t side, uint16_t& used, double amount) {
  int32_t atLeast = -1;
  int32_t below = -1;
  for (int32_t l = 0; l < std::min<int32_t>(point.layerCount, kMaxPointLayers); ++l) {
    if ((used & (1u << l)) != 0) continue;
    const float a = point.layers[l].amplitude[side];
    if (a >= amount) {
      if (atLeast < 0 || a < point.layers[atLeast].amplitude[side]) atLeast = l;
    } else if (below < 0 || a > point.layers[below].amplitude[side]) {
      below = l;
    }
  }
  const int32_t picked = atLeast >= 0 ? atLeast : below;
  if (picked >= 0) used = static_cast<uint16_t>(used | (1u << picked));
  return picked;
}

void SetModelLevels(const FrameSlots& slots, int32_t slot, int32_t side) {
  const SlotRange set = SetSlotRange(slots, slot);
  const std::array<double, kSetHarmonics> sums = SetSideLevels(slots, set, side);
  // The fit and the limit write every harmonic's level; the model's levels
  // go unread.
  std::array<double, kSetHarmonics> model;
  std::array<double, kSetHarmonics> reference;
  FitSetModel(sums, slots.points[slot]->fundamental, model.data(), reference.data());
  std::array<double, kSetHarmonics> limited;
  LimitHarmonicLevels(sums.data(), limited.data(), sums.data(), kSetHarmonics, nullptr);
  for (int32_t k = set.first; k <= set.last; ++k) {
    const int32_t h = HarmonicIndex(*slots.tracks[k]);
    Work(*slots.points[k], kWorkModelExcess, side) = static_cast<float>(std::max(0.0, reference[h] - sums[h]));
    Work(*slots.points[k], kWorkModelLevel, side) = static_cast<float>(limited[h]);
  }
}

double OverlapLevel(const FrameSlotTable& table, int32_t frame, int32_t slot, int32_t side, int32_t half) {
  const NoteTrack& track = *SlotsAt(table, frame).tracks[slot];
  const PointWindow window = WindowAround(track, frame, half);
  double sum = 0.0;
  double weight = 0.0;
  for (int32_t j = window.first; j <= window.last; ++j) {
    NoteTrackPoint& point = track.points[j];
    if (Work(point, kWorkModelExcess, side) < 0.0f) {
      // A point of another frame is computed at its own frame, so that no
      // mark of "not computed" enters the mean as a level.
      const int32_t pointFrame = track.firstFrame + j;
      const int32_t pointSlot = SlotOfTrack(table, pointFrame, track, slot);
      if (pointSlot >= 0) SetModelLevels(SlotsAt(table, pointFrame), pointSlot, side);
      if (Work(point, kWorkModelExcess, side) < 0.0f) continue;
    }
    const double level = SideLevelSum(point, side);
    sum += Work(point, kWorkModelExcess, side) * level;
    weight += level;
  }
  return WeightedMeanOrSum(sum, weight);
}

ShareTerms PointShareTerms(const FrameSlotTable& table, int32_t frame, int32_t slot, int32_t side, int32_t half,
                           double x) {
  const FrameSlots slots = SlotsAt(table, frame);
  NoteTrackPoint& point = *slots.points[slot];
  const double overlap = OverlapLevel(table, frame, slot, side, half);
  if (Work(point, kWorkModelLevel, side) < 0.0f) SetModelLevels(slots, slot, side);
  const double model = Work(point, kWorkModelLevel, side);
  const double level = SideLevelSum(point, side);
  const double fundamental = point.fundamental;
  const double scaledModel = fundamental < 125.0 ? model * fundamental / 125.0 : model;
  ShareTerms terms;
  terms.floor = x >= 0.0 ? std::max(level - x, scaledModel) : model;
  terms.total = overlap + level;
  terms.share = terms.total > terms.floor ? std::max(0.0, level - terms.floor) / (terms.total - terms.floor) : 0.0;
  return terms;
}

int32_t SetHarmonicExcess(const AnalysisContext& context, int32_t frame, int32_t slot, SetHarmonicArrays& levels,
                          SetHarmonicArrays& surplus, int32_t halfWindow, bool longWindow) {
  const FrameSlotTable& table = *context.frameSlots;
  const FrameSlots slots = SlotsAt(table, frame);
  const SlotRange set = SetSlotRange(slots, slot);
  const NoteTrack& own = *slots.tracks[slot];
  const int32_t lo = std::max<int32_t>(frame - halfWindow, own.firstFrame);
  const int32_t hi = std::min({own.firstFrame + own.pointCount, frame + 1 + halfWindow, PassesEnd(context)}) - 1;
  for (int32_t side = 0; side < SideCount(); ++side) {
    const int32_t harmonics = SumSetLevels(slots, set, frame, side, levels[static_cast<size_t>(side)]);
    // Filling in work values moves no level, so the own frame's sums hold.
    bool complete = true;
    for (int32_t i = TakeUnrecordedFrames(table, slots, set, lo, hi + 1, side); i <= hi; ++i) {
      const bool own = i == frame;
      complete = ComputeWindowFrame(table, slots, set, i, side, harmonics, own ? set.last : -1, halfWindow,
                                    own ? &levels[static_cast<size_t>(side)] : nullptr) &&
                 complete;
    }
    if (!complete && KeepsComputedFrames(table)) ForgetSetFrames(table, slots, set, side);
    surplus[static_cast<size_t>(side)].fill(0.0);
    for (int32_t k = set.first; k <= set.last; ++k) {
      const NoteTrack& track = *slots.tracks[k];
      const int32_t h = HarmonicIndex(track);
      surplus[static_cast<size_t>(side)][static_cast<size_t>(h)] =
          WindowSurplus(track, side, lo, hi, levels[static_cast<size_t>(side)][static_cast<size_t>(h)], longWindow);
    }
  }
  if (SideCount() == 1) {
    levels[1] = levels[0];
    surplus[1] = surplus[0];
  }
  return set.last;
}

LayerMove MoveLayerShare(NoteTrackPoint& receiver, int32_t side, const NoteTrackPoint& giver, int32_t layer,
                         const FrameSlots& slots, int32_t receivingSlot, double amount, double minimum,
                         SlotRange set, bool shortWindow) {
  // Nothing to move: taking it would only blur the receiver's phase.
  if (!(amount > 0.0)) return {};
  const NoteTrackLayer& given = giver.layers[layer];
  int32_t target = ContinuingLayer(receiver, side, given, amount);
  if (target < 0) {
    const int32_t room = LayerRoom(shortWindow);
    if (receiver.layerCount >= room) return {};
    if (amount < NewLayerMinimum(minimum, room - receiver.layerCount)) return {};
    target = receiver.layerCount;
    receiver.layers[target] = {{kFreshPhase, kFreshPhase}, {0.0f, 0.0f}, 0.0f, 0.0f};
    if (receiver.layerCount == 0) receiver.pan = giver.pan;
    ++receiver.layerCount;
  }
  NoteTrackLayer& merged = receiver.layers[target];
  const double a = merged.amplitude[side];
  if (merged.phase[side] != kFreshPhase) {
    const double m = a / (a + amount);
    merged.phase[side] = InterpolatePhase(merged.phase[side], given.phase[side], static_cast<float>(m));
    SetSideFrequency(merged, side,
                     static_cast<float>((1.0 - m) * SideFrequency(given, side) + m * SideFrequency(merged, side)));
  } else {
    merged.phase[side] = given.phase[side];
    SetSideFrequency(merged, side, SideFrequency(given, side));
  }
  merged.amplitude[side] = static_cast<float>(a + amount);
  for (int32_t q = set.first; q <= set.last; ++q) {
    NoteTrackPoint& point = *slots.points[q];
    Work(point, kWorkModelExcess, side) = kNotComputed;
    if (std::abs(q - receivingSlot) <= 2) {
      Work(point, kWorkModelLevel, side) = kNotComputed;
      Work(point, kWorkOwnShare, side) = kNotComputed;
      if (slots.table != nullptr && KeepsComputedFrames(*slots.table)) {
        ForgetComputedFrame(SideRecords(*slots.table, side).Of(*slots.tracks[q]), slots.frame);
      }
    }
  }
  if (slots.table != nullptr && KeepsComputedFrames(*slots.table)) {
    ForgetSetFrame(*slots.table, slots.tracks[receivingSlot]->setId, side, slots.frame);
  }
  return {target, merged.amplitude[side]};
}

void ExtendSetBackward(AnalysisContext& context, int32_t frame, int32_t givingSlot, int32_t receivingSlot,
                       int32_t side, int32_t layer, double amount, double minimum) {
  const FrameSlots slots = SlotsAt(*context.frameSlots, frame);
  NoteTrack& giving = *slots.tracks[givingSlot];
  NoteTrack& receiving = *slots.tracks[receivingSlot];
  if (amount < minimum || giving.firstFrame >= frame || receiving.points == nullptr) return;
  const bool startsHere = receiving.firstFrame == frame && !IsInserted(receiving.points[0]);
  const bool prepended = receiving.firstFrame == frame - 1 && IsInserted(receiving.points[0]);
  if (!startsHere && !prepended) return;

  NoteTrackPoint* before = PointAtFrame(giving, frame - 1);
  const NoteTrackPoint* at = PointAtFrame(giving, frame);
  if (before == nullptr || at == nullptr || before->layerCount <= layer || at->layerCount <= layer) return;
  double held = at->layers[layer].amplitude[side];
  const NoteTrackPoint* earlier = PointAtFrame(giving, frame - 2);
  if (earlier != nullptr && earlier->layerCount > layer) {
    held = std::max<double>(held, earlier->layers[layer].amplitude[side]);
  }
  const double onset = std::max(0.0, before->layers[layer].amplitude[side] - held);
  if (onset < minimum) return;

  const SlotRange set = SetSlotRange(slots, receivingSlot);
  if (prepended) {
    NoteTrackPoint& first = receiving.points[0];
    const LayerMove move =
        MoveLayerShare(first, side, *before, layer, slots, receivingSlot, onset, minimum, set, true);
    if (move.layer == kMoveRefused) return;
    before->layers[layer].amplitude[side] -= static_cast<float>(onset);
    ClearOverlapsNear(slots, slots.count, side, SideFrequency(first.layers[0], side));
    return;
  }

  // The set's tracks that start at the frame get a point before it; the
  // amount leaves the giver only once they all can.
  NoteTrack* grown[kFrameSlots];
  int32_t count = 0;
  for (int32_t k = set.first; k <= set.last; ++k) {
    if (slots.tracks[k]->firstFrame == frame && slots.tracks[k]->points != nullptr) grown[count++] = slots.tracks[k];
  }
  if (!CanPrependTracks(context, grown, count)) return;
  before->layers[layer].amplitude[side] -= static_cast<float>(onset);
  for (int32_t t = 0; t < count; ++t) {
    NoteTrack& track = *grown[t];
    PrependPoint(context, track, frame);
    const bool isReceiver = &track == &receiving;
    MakeInsertedPoint(track.points[0], isReceiver ? before : nullptr, layer, side, static_cast<float>(onset));
  }
}

void ClearOverlapsNear(const FrameSlots& slots, int32_t end, int32_t side, float frequency) {
  const double reach = frequency / kSamePartialDivisor;
  const auto near = [&](const NoteTrackPoint& point) {
    return std::fabs(SideFrequency(point.layers[0], side) - frequency) <= reach;
  };
  std::vector<int16_t>* listed = slots.table != nullptr ? ComputedOverlaps(*slots.table, slots.frame, side) : nullptr;
  if (listed == nullptr) {
    for (int32_t q = 0; q < end; ++q) {
      NoteTrackPoint& point = *slots.points[q];
      if (near(point)) Work(point, kWorkOverlapLevel, side) = kNotComputed;
    }
    return;
  }
  // A slot cleared leaves the list; computed again, it joins it again.
  for (size_t i = 0; i < listed->size();) {
    const int32_t q = (*listed)[i];
    NoteTrackPoint& point = *slots.points[q];
    if (q < end && near(point)) {
      Work(point, kWorkOverlapLevel, side) = kNotComputed;
      (*listed)[i] = listed->back();
      listed->pop_back();
    } else {
      ++i;
    }
  }
}

OverlapListing::OverlapListing(FrameSlotTable& table, int32_t first, int32_t end)
    : table_(table), first_(std::max(0, first)), end_(std::min(end, table.frames)) {
  const auto frames = static_cast<size_t>(std::max(table.frames, 0));
  if (table.overlapsListed.size() < frames) {
    table.overlapsListed.resize(frames, 0);
    table.computedOverlaps.resize(frames * 2);
  }
  for (int32_t frame = first_; frame < end_; ++frame) {
    table.computedOverlaps[static_cast<size_t>(frame) * 2].clear();
    table.computedOverlaps[static_cast<size_t>(frame) * 2 + 1].clear();
    table.overlapsListed[static_cast<size_t>(frame)] = 1;
  }
  table.computedFrames.resize(static_cast<size_t>(kMaxNoteTracks) * 2);
  table.setComputedFrames.clear();
  table.computedStamp = NextComputedStamp(table);
}

OverlapListing::~OverlapListing() {
  for (int32_t frame = first_; frame < end_; ++frame) table_.overlapsListed[static_cast<size_t>(frame)] = 0;
  table_.computedStamp = 0;
}

void CopySideFrequencies(AnalysisContext& context, int32_t first, int32_t end) {
  if (SideCount() < 2) return;
  ForEachPointInFrames(context, first, end, [](NoteTrackPoint& point) {
    for (int32_t l = 0; l < point.layerCount; ++l) point.layers[l].sideFrequency = point.layers[l].frequency;
  });
}

void MergeSides(AnalysisContext& context, int32_t first, int32_t end) {
  const bool stereo = SideCount() == 2;
  ForEachPointInFrames(context, first, end, [stereo](NoteTrackPoint& point) {
    for (int32_t l = 0; l < point.layerCount; ++l) {
      NoteTrackLayer& layer = point.layers[l];
      if (!stereo) {
        layer.phase[1] = layer.phase[0];
        layer.amplitude[1] = layer.amplitude[0];
        continue;
      }
      const double total = static_cast<double>(layer.amplitude[0]) + layer.amplitude[1];
      if (total > 0.0) {
        const double weighted = static_cast<double>(layer.amplitude[1]) * layer.sideFrequency +
                                static_cast<double>(layer.amplitude[0]) * layer.frequency;
        layer.frequency = static_cast<float>(weighted / total);
      }
    }
  });
}

void ClearWorkValues(AnalysisContext& context, int32_t first, int32_t end) {
  ForEachPointInFrames(context, first, end, [](NoteTrackPoint& point) {
    std::fill(std::begin(point.work), std::end(point.work), kNotComputed);
  });
}
