/*
 * Builds the per-frame index of the tracks alive at each frame, gives sets their pans from it, and
 * manages the two pools that the tracks' points live in. ListFrameSlots fills the slot table with
 * pointers to tracks and points; AssignSetPans then reads that table, while SmoothPanRange walks
 * the tracks themselves and starts from the pans already stored. Those table pointers lead
 * straight into pool buffers, so moving or releasing a track's buffer leaves its entries stale
 * until the next listing. The pools hand out fixed-size buffers and track their use with one byte
 * per buffer and a running free count.
 */
#include "engine/note_tracks.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>

#include "document/level_helpers.h"
#include "engine/analysis_context.h"
#include "engine/band_table.h"
#include "engine/engine_params.h"
#include "engine/kernels.h"

namespace {

bool IsStereo() { return ChannelBufferCount >= 3; }

// The inequality acts as an exclusive or: with otherModes false it passes pitched tracks, with
// true the rest.
bool IsListed(const NoteTrack& track, bool otherModes) {
  if ((track.flags & kTrackDone) != 0 || track.points == nullptr) return false;
  return (track.mode == kPitchedMode) != otherModes;
}

// Slots of one frame, ordered by the point's fundamental, then the set id,
// then the harmonic number; equal keys keep their order.
void SortFrameSlots(NoteTrack** tracks, NoteTrackPoint** points, int32_t count) {
  struct Slot {
    NoteTrack* track;
    NoteTrackPoint* point;
  };
  // The fixed array limits count to kFrameSlots. Track and point travel as one slot, so the two
  // parallel arrays stay matched after sorting.
  Slot slots[kFrameSlots];
  for (int32_t i = 0; i < count; ++i) slots[i] = {tracks[i], points[i]};
  std::stable_sort(slots, slots + count, [](const Slot& a, const Slot& b) {
    if (a.point->fundamental != b.point->fundamental) return a.point->fundamental < b.point->fundamental;
    if (a.track->setId != b.track->setId) return a.track->setId < b.track->setId;
    return a.track->harmonicNumber < b.track->harmonicNumber;
  });
  for (int32_t i = 0; i < count; ++i) {
    tracks[i] = slots[i].track;
    points[i] = slots[i].point;
  }
}

// Per side, the magnitude of the sum of the first `layers` layers' phasors.
double PhasorSumMagnitude(const NoteTrackPoint& point, int32_t layers, int32_t side) {
  // Uses the expansion of a squared phasor sum: each amplitude squared, plus 2ab cos(phase
  // difference) for each pair. Amplitudes 3 and 4 a quarter turn apart give 9 + 16 + 0 = 25, so 5;
  // in opposite phase they give 25 - 24 = 1, so 1.
  double sum = 0.0;
  for (int32_t i = 0; i < layers; ++i) {
    const double a = point.layers[i].amplitude[side];
    sum += a * a;
    for (int32_t j = i + 1; j < layers; ++j) {
      const double b = point.layers[j].amplitude[side];
      sum += 2.0 * a * b * std::cos(point.layers[i].phase[side] - point.layers[j].phase[side]);
    }
  }
  // When layers cancel, rounding can leave a tiny negative sum, whose square root would be NaN.
  return std::sqrt(std::max(0.0, sum));
}

bool MakePool(PointPool& pool, int32_t buffers, int32_t capacity) {
  pool.storage = ZeroedPages<NoteTrackPoint>(static_cast<size_t>(buffers) * static_cast<size_t>(capacity));
  // The trailing parentheses zero the bytes, which marks each buffer free and agrees with
  // freeCount starting at the buffer count. TakeFrom, ReleaseTo and FreeAllPointBuffers keep the
  // two in step.
  pool.inUse.reset(new (std::nothrow) uint8_t[static_cast<size_t>(buffers)]());
  pool.buffers = buffers;
  pool.capacity = capacity;
  pool.freeCount = buffers;
  return pool.storage && pool.inUse;
}

// The buffer of the pool that holds the points, -1 for none.
int32_t BufferIndex(const PointPool& pool, const NoteTrackPoint* points) {
  const NoteTrackPoint* begin = pool.storage.get();
  if (points == nullptr || begin == nullptr) return -1;
  // std::less orders pointers even when they come from unrelated allocations, which the built-in <
  // does not guarantee.
  const std::less<const NoteTrackPoint*> before;
  if (before(points, begin) || !before(points, begin + pool.storage.size())) return -1;
  // Integer division maps a pointer to any point of a buffer to that buffer: with capacity 32,
  // point 70 lies in buffer 2.
  return static_cast<int32_t>((points - begin) / pool.capacity);
}

// Takes the free buffer with the lowest index. Its points are not cleared, so they hold whatever
// was last written there. The count test spares a full pool the scan.
NoteTrackPoint* TakeFrom(PointPool& pool) {
  if (pool.freeCount == 0) return nullptr;
  uint8_t* end = pool.inUse.get() + pool.buffers;
  uint8_t* free = std::find(pool.inUse.get(), end, 0);
  if (free == end) return nullptr;
  *free = 1;
  --pool.freeCount;
  return pool.storage.get() + (free - pool.inUse.get()) * pool.capacity;
}

bool ReleaseTo(PointPool& pool, const NoteTrackPoint* points) {
  const int32_t index = BufferIndex(pool, points);
  if (index < 0) return false;
  // The count rises only if the buffer was in use, so a repeated release does not count it twice.
  // The result tells whether the pool owns the memory, not whether its state changed.
  if (pool.inUse[index] != 0) ++pool.freeCount;
  pool.inUse[index] = 0;
  return true;
}

}  // namespace

int32_t BlockTrackFrames() { return 2 * FramesPerBlock + MainPassLookahead; }

std::unique_ptr<FrameSlotTable> NewFrameSlotTable() {
  std::unique_ptr<FrameSlotTable> table(new (std::nothrow) FrameSlotTable);
  if (!table) return nullptr;
  const int32_t frames = BlockTrackFrames();
  const size_t slots = static_cast<size_t>(frames) * kFrameSlots;
  table->frames = frames;
  table->tracks = ZeroedPages<NoteTrack*>(slots);
  table->points = ZeroedPages<NoteTrackPoint*>(slots);
  table->counts.reset(new (std::nothrow) int32_t[static_cast<size_t>(frames)]());
  if (!table->tracks || !table->points || !table->counts) return nullptr;
  return table;
}

bool NewPointPools(AnalysisContext& context) {
  return MakePool(context.longPoints, kLongPointBuffers, BlockTrackFrames()) &&
         MakePool(context.shortPoints, kShortPointBuffers, kShortBufferPoints);
}

// Tracks keep their pointers here, so a pointer held across this call may refer to a buffer that
// is later handed to another track.
void FreeAllPointBuffers(AnalysisContext& context) {
  for (PointPool* pool : {&context.longPoints, &context.shortPoints}) {
    if (!pool->inUse) continue;
    std::fill_n(pool->inUse.get(), pool->buffers, uint8_t{0});
    pool->freeCount = pool->buffers;
  }
}

void ListFrameSlots(AnalysisContext& context, bool otherModes) {
  FrameSlotTable& table = *context.frameSlots;
  table.listedTracks = context.noteTracks.get();
  // Rows from this limit up to the table's end keep the counts of an earlier listing.
  const int32_t frames = std::min(table.frames, context.job.endFrame + MainPassLookahead);
  for (int32_t frame = 0; frame < frames; ++frame) {
    NoteTrack** tracks = table.TracksAt(frame);
    NoteTrackPoint** points = table.PointsAt(frame);
    int32_t count = 0;
    for (int32_t i = 0; i < context.noteTrackCount && count < kFrameSlots; ++i) {
      NoteTrack& track = context.noteTracks[i];
      if (!IsListed(track, otherModes)) continue;
      // Index into the track's points; firstFrame may be negative. A track with firstFrame -3 and
      // 10 points has point 3 at frame 0, and none from frame 7 on.
      const int32_t point = frame - track.firstFrame;
      if (point < 0 || point >= track.pointCount) continue;
      tracks[count] = &track;
      points[count] = &track.points[point];
      ++count;
    }
    if (!otherModes && count > 1) SortFrameSlots(tracks, points, count);
    table.counts[frame] = count;
  }
}

float PointLevel(const NoteTrackPoint& point, int32_t layer) {
  const float* amplitude = point.layers[layer].amplitude;
  return IsStereo() ? (amplitude[0] + amplitude[1]) * 0.5f : amplitude[0];
}

std::array<float, 4> PointFundamentalPair(const NoteTrack& track, int32_t point) {
  return {track.points[point].fundamental, 0.0f, 0.0f, 0.0f};
}

int16_t PointPan(const NoteTrackPoint& point, int32_t layer) {
  const float* amplitude = point.layers[layer].amplitude;
  return StereoPanningFromLevels({amplitude[0], amplitude[1]});
}

int16_t LayerSetMagnitude(const NoteTrackPoint& point) {
  if (!IsStereo()) return 0;
  // Works on a copy, so the point's own layers keep their measured amplitudes. A single layer
  // passes through unchanged.
  NoteTrackPoint summed = point;
  NoteTrackLayer& layer = summed.layers[0];
  const int32_t layers = std::min<int32_t>(point.layerCount, 4);
  for (int32_t side = 0; side < 2; ++side) {
    // Two layers are summed on a side only where the second one sounds.
    if (layers == 2 && !(point.layers[1].amplitude[side] > 0.0f)) continue;
    if (layers >= 2) layer.amplitude[side] = static_cast<float>(PhasorSumMagnitude(point, layers, side));
  }
  return PointPan(summed, 0);
}

void AssignSetPans(AnalysisContext& context, int32_t first, int32_t end) {
  for (int32_t i = 0; i < context.noteTrackCount; ++i) {
    NoteTrack& track = context.noteTracks[i];
    if ((track.flags & kTrackDone) != 0 || track.points == nullptr) continue;
    // This bit also records that layer 0 was measured, and that meaning is lost here for each
    // unfinished track, even at frames outside first .. end - 1.
    for (int32_t j = 0; j < track.pointCount; ++j) track.points[j].flags &= ~kPointMeasured;
  }
  const FrameSlotTable& table = *context.frameSlots;
  for (int32_t frame = std::max(0, first); frame < std::min(end, table.frames); ++frame) {
    NoteTrack* const* tracks = table.TracksAt(frame);
    NoteTrackPoint* const* points = table.PointsAt(frame);
    const int32_t count = table.counts[frame];
    for (int32_t j = 0; j < count; ++j) {
      // A marked point got its pan when an earlier slot of its set was handled. That is also why
      // the inner loops can start at j: no slot of this set lies before it.
      if ((points[j]->flags & kPointMeasured) != 0) continue;
      const int32_t setId = tracks[j]->setId;
      double sum = 0.0;
      double weight = 0.0;
      for (int32_t k = j; k < count; ++k) {
        if (tracks[k]->setId != setId) continue;
        const double level = PointLevel(*points[k], 0);
        // Louder partials pull the pan harder: pans 100 and 500 at levels 3 and 1 give (300 + 500)
        // / 4 = 200.
        sum += LayerSetMagnitude(*points[k]) * level;
        weight += level;
      }
      const int16_t pan = RoundPan(WeightedMeanOrSum(sum, weight));
      for (int32_t k = j; k < count; ++k) {
        if (tracks[k]->setId != setId) continue;
        points[k]->pan = pan;
        points[k]->flags |= kPointMeasured;
      }
    }
  }
}

void SmoothPanRange(AnalysisContext& context, int32_t first, int32_t end, bool otherModes) {
  const int32_t reach = FramesForSeconds(0.05);
  for (int32_t i = 0; i < context.noteTrackCount; ++i) {
    NoteTrack& track = context.noteTracks[i];
    if (!IsListed(track, otherModes)) continue;
    NoteTrackPoint* points = track.points;
    // Keeps the unsmoothed pans in work[0], overwriting what was there. Without the copy, later
    // windows would average pans already smoothed. It covers the whole track because windows reach
    // beyond first .. end - 1.
    for (int32_t j = 0; j < track.pointCount; ++j) points[j].work[0] = points[j].pan;
    for (int32_t j = 0; j < track.pointCount; ++j) {
      const int32_t frame = track.firstFrame + j;
      if (frame < first || frame >= end) continue;
      double sum = 0.0;
      double weight = 0.0;
      // The window is cut at the track's ends: with a reach of 2, point 0 averages points 0 to 2.
      for (int32_t k = std::max(0, j - reach); k <= std::min(track.pointCount - 1, j + reach); ++k) {
        const double level = PointLevel(points[k], 0);
        sum += points[k].work[0] * level;
        weight += level;
      }
      points[j].pan = RoundPan(WeightedMeanOrSum(sum, weight));
    }
  }
}

// Counting stops once n is reached; an n of 0 or less is met even by an empty track.
bool TrackHasCleanPoints(const NoteTrack& track, int32_t n) {
  int32_t clean = 0;
  for (int32_t j = 0; j < track.pointCount && clean < n; ++j) {
    if ((track.points[j].flags & kPointNotClean) == 0) ++clean;
  }
  return clean >= n;
}

float TrackReferenceFrequency(const NoteTrack& track, int32_t frame) {
  // Without points the upper bound below would be -1, under the lower one, which std::clamp does
  // not allow.
  if (track.pointCount == 0) return 0.0f;
  const int32_t point = std::clamp(frame - FramesPerBlock / 2 - track.firstFrame, 0, track.pointCount - 1);
  return track.points[point].fundamental;
}

int32_t TrackJudgingFrames(const NoteTrack& track) {
  // Asks at the frame just past the last point, so the pitch comes from half a block before the
  // end, or from point 0 in a track shorter than that.
  return WVSmoothingFrames(track.mode, TrackReferenceFrequency(track, track.firstFrame + track.pointCount));
}

NoteTrackPoint* TakePointBuffer(AnalysisContext& context, int32_t points) {
  const bool isShort = points >= 1 && points <= kShortBufferPoints;
  // An exhausted short pool does not fall back to the long one; the caller gets null.
  return TakeFrom(isShort ? context.shortPoints : context.longPoints);
}

bool HasFreePointBuffers(const AnalysisContext& context, int32_t n) {
  // The first test matters for n of 0 or less: one long buffer must still be free.
  return context.longPoints.freeCount > 0 && context.longPoints.freeCount >= n;
}

bool IsLongPointBuffer(const AnalysisContext& context, const NoteTrackPoint* points) {
  return BufferIndex(context.longPoints, points) >= 0;
}

bool IsShortPointBuffer(const AnalysisContext& context, const NoteTrackPoint* points) {
  return BufferIndex(context.shortPoints, points) >= 0;
}

int32_t PointBufferCapacity(const AnalysisContext& context, const NoteTrackPoint* points) {
  // Null and memory outside the short pool also get the long capacity.
  return IsShortPointBuffer(context, points) ? kShortBufferPoints : BlockTrackFrames();
}

void ReleasePointBuffer(AnalysisContext& context, const NoteTrackPoint* points) {
  // The caller's pointer is left as it was and must not be used as owned afterwards.
  if (!ReleaseTo(context.longPoints, points)) ReleaseTo(context.shortPoints, points);
}

bool MoveToLongBuffer(AnalysisContext& context, NoteTrack& track) {
  if (IsLongPointBuffer(context, track.points)) return true;
  NoteTrackPoint* buffer = TakeFrom(context.longPoints);
  if (buffer == nullptr) return false;
  const bool fromShort = IsShortPointBuffer(context, track.points);
  // A short buffer is copied whole, so points written past pointCount survive the move too.
  const int32_t kept = fromShort ? kShortBufferPoints : std::min<int32_t>(track.pointCount, BlockTrackFrames());
  if (track.points != nullptr) std::copy_n(track.points, kept, buffer);
  // The old buffer is given back only after the copy, and before track.points is overwritten,
  // since that pointer is what identifies it. On failure above, the track is untouched.
  ReleasePointBuffer(context, track.points);
  track.points = buffer;
  return true;
}

bool MoveToShortBuffer(AnalysisContext& context, NoteTrack& track) {
  // A track of 32 points can move, one of 33 cannot; a track already in a short buffer also
  // returns false.
  if (track.pointCount > kShortBufferPoints || !IsLongPointBuffer(context, track.points)) return false;
  NoteTrackPoint* buffer = TakeFrom(context.shortPoints);
  if (buffer == nullptr) return false;
  // Unlike the move to a long buffer, this carries over only the first pointCount points.
  std::copy_n(track.points, track.pointCount, buffer);
  ReleasePointBuffer(context, track.points);
  track.points = buffer;
  return true;
}
