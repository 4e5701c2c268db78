#include "engine/set_splitting.h"

#include <algorithm>
#include <array>

#include "document/level_helpers.h"
#include "engine/analysis_context.h"
#include "engine/engine_params.h"
#include "engine/engine_records.h"
#include "engine/main_pass.h"
#include "engine/note_tracks.h"

namespace {

// A split needs a buffer and a record for each harmonic number a set can
// have.
constexpr int32_t kSplitRecords = kSetHarmonics;

bool IsDeleted(const NoteTrack& track) { return (track.flags & kTrackDone) != 0; }

// Whether the set's sum at the frame marks an onset against the sum g at
// the frame before: a rise of more than 7.5 dB to above 384, or a fall of
// more than 5 dB from above 256.
bool IsOnset(double sum, double previous) {
  return sum > std::max(2.3713737 * previous, 384.0) || (previous > 256.0 && sum < DbToFactor(-5) * previous);
}

// Sums the layer-0 levels of the set of slot c at the frame into the first
// work value of each of its points, marking them summed.
double SumSetAtFrame(const FrameSlotTable& table, int32_t frame, int32_t c) {
  NoteTrack* const* tracks = table.TracksAt(frame);
  NoteTrackPoint* const* points = table.PointsAt(frame);
  const int32_t count = table.counts[frame];
  const int32_t setId = tracks[c]->setId;
  double sum = 0.0;
  for (int32_t s = 0; s < count; ++s) {
    if (tracks[s]->setId == setId) sum += PointLevel(*points[s], 0);
  }
  for (int32_t s = 0; s < count; ++s) {
    if (tracks[s]->setId != setId) continue;
    points[s]->work[0] = static_cast<float>(sum);
    points[s]->flags |= kPointMeasured;
  }
  return sum;
}

// Points every slot from the frame to the end of the new track that holds
// a live track of the old set and harmonic number at the new track.
void ReaimSlots(FrameSlotTable& table, int32_t oldSetId, const NoteTrack& moved, NoteTrack& split) {
  const int32_t end = std::min<int32_t>(table.frames, split.firstFrame + split.pointCount);
  for (int32_t frame = split.firstFrame; frame < end; ++frame) {
    NoteTrack** tracks = table.TracksAt(frame);
    NoteTrackPoint** points = table.PointsAt(frame);
    for (int32_t s = 0; s < table.counts[frame]; ++s) {
      const NoteTrack& held = *tracks[s];
      if (IsDeleted(held) || held.setId != oldSetId || held.harmonicNumber != moved.harmonicNumber) continue;
      tracks[s] = &split;
      points[s] = &split.points[frame - split.firstFrame];
    }
  }
}

// Makes the record a track of the table, marking the records between the
// old count and it as free.
void ClaimRecord(AnalysisContext& context, int32_t record) {
  for (int32_t r = context.noteTrackCount; r < record; ++r) {
    context.noteTracks[r] = NoteTrack{};
    context.noteTracks[r].flags = kTrackDone;
  }
  context.noteTrackCount = std::max(context.noteTrackCount, record + 1);
}

// Moves the points from the frame on of every track of slot c's set, from
// slot c on, to new tracks of a new set.
void SplitSetAt(AnalysisContext& context, int32_t frame, int32_t c) {
  // ReserveTrackEntries also asks for a free long buffer per record.
  int32_t records[kSplitRecords];
  if (!ReserveTrackEntries(context, kSplitRecords, records)) return;
  FrameSlotTable& table = *context.frameSlots;
  NoteTrack** tracks = table.TracksAt(frame);
  const int32_t oldSetId = tracks[c]->setId;
  const int32_t newSetId = TakeSetId();
  std::array<bool, kSplitRecords> used{};
  for (int32_t s = c; s < table.counts[frame]; ++s) {
    NoteTrack& moved = *tracks[s];
    const int32_t n = moved.harmonicNumber;
    // Only one record serves each harmonic number; a track numbered
    // outside 1 .. 48 has none and stays where it is.
    if (IsDeleted(moved) || moved.setId != oldSetId || n < 1 || n > kSplitRecords || used[n - 1]) continue;
    NoteTrackPoint* buffer = TakePointBuffer(context, 0);
    if (buffer == nullptr) continue;
    const int32_t j = frame - moved.firstFrame;
    used[n - 1] = true;
    NoteTrack& split = context.noteTracks[records[n - 1]];
    ClaimRecord(context, records[n - 1]);
    split = moved;
    split.points = buffer;
    std::copy(moved.points + j, moved.points + moved.pointCount, buffer);
    split.firstFrame = static_cast<int16_t>(frame);
    split.pointCount = static_cast<uint16_t>(moved.pointCount - j);
    split.trackId = TakeTrackId();
    split.setId = newSetId;
    moved.pointCount = static_cast<uint16_t>(j);
    ReaimSlots(table, oldSetId, moved, split);
  }
}

}  // namespace

void SplitSetsAtOnsets(AnalysisContext& context, int32_t first, int32_t end) {
  for (int32_t i = 0; i < context.noteTrackCount; ++i) {
    NoteTrack& track = context.noteTracks[i];
    if (IsDeleted(track) || track.points == nullptr || track.mode == kPitchedMode) continue;
    for (int32_t j = 0; j < track.pointCount; ++j) track.points[j].flags &= static_cast<uint8_t>(~kPointMeasured);
  }
  FrameSlotTable& table = *context.frameSlots;
  const int32_t youngest = FramesForSeconds(0.05);
  for (int32_t frame = std::max(0, first); frame < std::min(end, table.frames); ++frame) {
    for (int32_t c = 0; c < table.counts[frame]; ++c) {
      if ((table.PointsAt(frame)[c]->flags & kPointMeasured) != 0) continue;
      const double sum = SumSetAtFrame(table, frame, c);
      const NoteTrack& track = *table.TracksAt(frame)[c];
      const int32_t j = frame - track.firstFrame;
      if (j <= youngest) continue;
      if (IsOnset(sum, track.points[j - 1].work[0])) SplitSetAt(context, frame, c);
    }
  }
}
