/*
 * Derives a track's tempo from its bar grid and makes the grid reach a given time or bar count.
 * New bars repeat the last bar's length, or one bar at the tempo when there is no usable length.
 * ExtendBarLines and SetBarCount both change the arrays first, then report the changed bars to the
 * scripts, and finish with UpdateBarLineEnd, which refreshes the stored end frame.
 */
#include "document/bar_lines.h"

#include <algorithm>
#include <cmath>

#include "document/bar_grid.h"
#include "document/interaction_hooks.h"
#include "document/rip_list.h"
#include "document/scripting_hooks.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/view_hooks.h"

namespace {

constexpr double kDefaultTempo = 120.0;
constexpr double kReachTolerance = 0.001;      // seconds a line may fall short of a time
constexpr double kMoveLastLineFraction = 0.0625;  // overshoots below this part of a bar move the last line
constexpr double kNewBarRounding = 0.9375;

int32_t BarCountOf(const TrackRecord& track) { return track.barEnds ? std::clamp(track.barCount, 0, kMaxBars) : 0; }

// Beats per bar of the time signature, an unset value read as 4.
double BeatsPerBar(const TrackRecord& track)
{
  const double numerator = track.timeSignatureNumerator != 0 ? track.timeSignatureNumerator : 4.0;
  const double denominator = track.timeSignatureDenominator != 0 ? track.timeSignatureDenominator : 4.0;
  // The result is in quarter notes, so 6/8 gives 6 * 4 / 8 = 3.
  return numerator * 4.0 / denominator;
}

double TempoOf(const TrackRecord& track)
{
  const int32_t count = BarCountOf(track);
  if (count == 0) return kDefaultTempo;
  // The mean over all bars is used, so uneven bars still give one tempo: four 4/4 bars covering 8
  // s average 2.0 s, which is 120.
  const double meanLength = (double{BarLineOf(track, count)} - track.gridOrigin) / count;
  const double tempo = BeatsPerBar(track) * 60.0 / meanLength;
  // A mean length of 0 makes the division above infinite or not a number, and such results fall
  // back to 120.
  return meanLength > 0.0 && std::isfinite(tempo) ? tempo : kDefaultTempo;
}

double OneBarAtTempo(const TrackRecord& track) { return BeatsPerBar(track) * 60.0 / TempoOf(track); }

// The length of the last bar, or one bar at the tempo when that is not
// positive.
double LastBarLength(const TrackRecord& track)
{
  // Needs at least one bar; callers check the count first.
  const double length = BarLengthOf(track, BarCountOf(track) - 1);
  return length > 0.0 ? length : OneBarAtTempo(track);
}

float LatestNoteEnd(const TrackRecord& track)
{
  const NoteArray& notes = track.noteArrays[0];
  float latest = 0.0f;
  for (int32_t n = 0; n < notes.count; ++n) {
    if (notes.notes[n].end > latest) latest = notes.notes[n].end;
  }
  return latest;
}

// Appends bar lines from the last one (the origin for an empty grid), each
// length after the previous.
void AppendBars(TrackRecord& track, int32_t added, double length)
{
  const int32_t count = BarCountOf(track);
  // For an empty grid this is the origin. The caller must make sure that count + added stays
  // within kMaxBars.
  const double base = BarLineOf(track, count);
  for (int32_t i = 1; i <= added; ++i) {
    track.barEnds[count + i - 1] = static_cast<float>(base + i * length);
    track.barValues[count + i - 1] = 0.0;
  }
  track.barCount = count + added;
}

void ReportBars(int32_t track, int32_t index, int32_t count)
{
  document::scriptingHooks().ShiftBarObjects(TrackRipKey(track), index, count);
}

// Extends a grid that has lines towards time.
void ExtendGrid(int32_t t, TrackRecord& track, double time)
{
  const int32_t count = BarCountOf(track);
  const double last = BarLineOf(track, count);
  // The grid is not shortened here: a time at or before the last line, or within the tolerance
  // after it, changes nothing.
  if (!(time > last + kReachTolerance)) return;
  const double length = LastBarLength(track);
  const double overshoot = time - last;
  // For bars of 2.0 s, an overshoot below 0.125 s stretches the last bar instead of adding a tiny
  // one.
  if (overshoot < length * kMoveLastLineFraction) {
    track.barEnds[count - 1] = static_cast<float>(time);
    // The moved bar is reported as removed and added again, leaving the scripts' bar count
    // unchanged.
    ReportBars(t, count - 1, -1);
    ReportBars(t, count - 1, 1);
    return;
  }
  // A remainder below a sixteenth of a bar adds no bar of its own. With length 2.0, an overshoot
  // of 2.1 gives trunc(1.9875) = 1 bar and 2.2 gives trunc(2.0375) = 2.
  const double wanted = std::max(1.0, std::trunc(overshoot / length + kNewBarRounding));
  // The limit is applied while the value is still a double, so an infinite time fills the grid
  // instead of overflowing the cast.
  const int32_t added = static_cast<int32_t>(std::min(wanted, static_cast<double>(kMaxBars - count)));
  if (added == 0) return;
  AppendBars(track, added, length);
  // The last line is pushed out to the time only if all wanted bars fitted; in a full grid it
  // would otherwise become one huge bar.
  if (added == wanted) {
    float& lastLine = track.barEnds[count + added - 1];
    lastLine = std::max(lastLine, static_cast<float>(time));
  }
  ReportBars(t, count, added);
}

}  // namespace

float TrackTempo(int32_t track)
{
  const TrackRecord* record = TrackAt(track);
  return static_cast<float>(record != nullptr ? TempoOf(*record) : kDefaultTempo);
}

void ExtendBarLines(int32_t track, float time)
{
  const int32_t t = ResolveTrack(track);
  if (t < 0) return;
  TrackRecord& record = trackStore().records[t];
  if (!record.barEnds || !record.barValues) return;
  // A negative or NaN time stands for the latest note end, which ExtendTrackBarLines requests with
  // -1.
  if (time < 0.0f || std::isnan(time)) time = LatestNoteEnd(record);
  if (BarCountOf(record) == 0) {
    const double oneBar = OneBarAtTempo(record);
    // An empty grid gets a single bar however late the time is: in 4/4, time 7.0 makes one bar
    // ending at 7.0, and time 1.0 one ending at 2.0.
    record.barEnds[0] = static_cast<float>(std::isfinite(time) ? std::max<double>(time, oneBar) : oneBar);
    record.barValues[0] = 0.0;
    record.barCount = 1;
    ReportBars(t, 0, 1);
  } else {
    ExtendGrid(t, record, time);
  }
  UpdateBarLineEnd(t);
}

void ExtendTrackBarLines(int32_t track)
{
  if (TrackAt(track) != nullptr) ExtendBarLines(track, -1.0f);
}

void ExtendCurrentBarLines() { ExtendTrackBarLines(trackStore().current); }

bool SetBarCount(int32_t track, uint32_t count, float barLength)
{
  const int32_t t = ResolveTrack(track);
  if (t < 0 || count > static_cast<uint32_t>(kMaxBars)) return false;
  TrackRecord& record = trackStore().records[t];
  if (!record.barEnds || !record.barValues) return false;
  const int32_t old = BarCountOf(record);
  const int32_t wanted = static_cast<int32_t>(count);
  if (wanted > old) {
    double length = barLength;
    // The given bar length matters only for an empty grid; existing bars take precedence over it.
    if (old > 0) {
      length = LastBarLength(record);
    } else if (!(length > 0.0) || !std::isfinite(length)) {
      length = OneBarAtTempo(record);
    }
    AppendBars(record, wanted - old, length);
  }
  record.barCount = wanted;
  // The index is the first bar added or removed: going from 3 to 5 bars reports 2 at index 3, and
  // from 5 to 3 reports -2 at index 3.
  if (wanted != old) ReportBars(t, std::min(old, wanted), wanted - old);
  UpdateBarLineEnd(t);
  return true;
}

void UpdateBarLineEnd(int32_t track)
{
  const int32_t t = ResolveTrack(track);
  if (t < 0) return;
  TrackRecord& record = trackStore().records[t];
  // With no bars left, the end frame is that of the origin.
  record.barEndFrame = SecondsToFrame(t, BarLineOf(record, BarCountOf(record)));
  if (t == trackStore().current) document::viewHooks().UpdateTimeScrollBar();
}

int32_t LongestTrack()
{
  const TrackStore& store = trackStore();
  int32_t longest = 0;
  for (int32_t t = 1; t < store.count; ++t) {
    const TrackRecord& candidate = store.records[t];
    const TrackRecord& best = store.records[longest];
    const int32_t bars = BarCountOf(candidate);
    // Equal bar counts are decided by frame count, and a full tie keeps the lower index. An empty
    // store also gives 0, so the result alone does not prove that a track exists.
    if (bars > BarCountOf(best) || (bars == BarCountOf(best) && candidate.frameCount > best.frameCount)) longest = t;
  }
  return longest;
}
