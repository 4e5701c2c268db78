#pragma once
// The time and bar-grid helpers of the time-range operations: opening and
// closing gaps in a track's timeline, the times of bars and bar ranges, the
// bar lines inside a range, and the note list (with its track) that an
// operation works on.
//
// Bar-line indices: -1 is the grid origin and i >= 0 the end of bar i.
// Every comparison of times allows kRangeTolerance. A track argument below 0
// means the current track. Callers hold the DocumentLock.
#include <cstdint>

#include "document/note_list.h"

struct NoteRecord;
struct TrackRecord;

inline constexpr float kRangeTolerance = 0.001f;
inline constexpr int32_t kOriginLine = -1;

// The list of a key with its track and the Rip key under which its notes
// are recorded for undo.
struct RangeListContext {
  NoteList* list = nullptr;
  int32_t track = -1;
  TrackRecord* record = nullptr;
  uint32_t ripKey = 0;
};

// Finds the list and its track; false when the key finds no list or its
// track is outside the store.
bool ResolveRangeList(int32_t key, RangeListContext& context);

// A list made over a time range of a track (NoteListFromTimeRange), deleted
// when it goes out of scope.
class TemporaryRangeList {
 public:
  TemporaryRangeList(int32_t track, float start, float end);
  ~TemporaryRangeList();
  TemporaryRangeList(const TemporaryRangeList&) = delete;
  TemporaryRangeList& operator=(const TemporaryRangeList&) = delete;
  bool Valid() const { return key_ >= 0; }
  int32_t Key() const { return key_; }

 private:
  int32_t key_ = -1;
};

// The time of bar line `line` (-1: the origin).
float GridLineTime(const TrackRecord& record, int32_t line);

// Moves a note's three time pairs by delta.
void MoveNoteTimes(NoteRecord& note, float delta);

// Appends a note index to a list, growing it by a step when full; false
// when storage cannot be had.
bool AppendListItem(NoteList& list, uint32_t note);

// Deletes every note of the context's list from its track in one pass
// (each recorded for undo first); the list ends empty. False, with nothing
// deleted, when the list names a note that does not exist.
bool DeleteNotesOfList(const RangeListContext& context);

// Opens (delta > 0) or closes (delta < 0) a gap at time: the origin (when
// at or after time - 0.001, with strict time + 0.001), every bar end and
// every note starting at or after time - 0.001 move by delta (the notes
// recorded for undo first), and so do the ranges of the track's note
// lists; when closing, a list bound inside the closed gap lands at its
// start.
void ShiftTimesAfter(int32_t track, bool strict, float time, float delta);

// The start and end of bar `bar`, extending the grid to bar + 1 bars first
// (SetBarCount with barLength) when it is shorter; false when that fails.
bool BarBounds(int32_t track, int32_t bar, float& start, float& end, float barLength);

// start = bar line `first`, end = the end of bar `last` (start when that bar
// does not exist), extending the grid to last + 1 bars (onlyToFirst: to
// first bars) when it is shorter; false when that fails.
bool BarRangeBounds(int32_t track, int32_t first, int32_t last, float& start, float& end, bool onlyToFirst,
                    float barLength);

// -1 when t lies before the origin, else the first bar that ends after t,
// else the bar count; -1 for a missing track.
int32_t BarIndexAfterTime(int32_t track, float t);

// The bars a time selection covers: first is the first bar ending after S
// (0 when S lies before the origin), last is one past the last bar ending
// before E, at most the last bar.
void SelectedBarRange(int32_t track, int32_t& first, int32_t& last, float start, float end);

// The first and last bar line strictly inside (start - 0.001, end - 0.001);
// first = the bar count and last = -2 when there is none.
void BarsInRange(int32_t track, int32_t& first, int32_t& last, float start, float end);

// Sorts the bar-line times between two line indices (-1: the origin; a
// negative `to`: the last bar), each bar keeping its value.
void SortBarTimes(int32_t track, int32_t from, int32_t to);

// Removes the bar lines first .. last (origin excluded; later ends move
// down) and reports the removal to the Rip's bar objects. Answers the
// number removed.
int32_t RemoveBarLines(int32_t track, int32_t first, int32_t last);

// Adds a bar line at a time, keeping the grid sorted (a time before the
// origin becomes the origin), and reports it; false at kMaxBars bars.
bool InsertBarLine(int32_t track, float time);

// When the grid has room and time lies more than 0.001 s after the last bar
// line, appends one bar ending at time and reports it.
void CloseGridAt(int32_t track, float time);

// By-range operations: run an operation (taking a list key) on a temporary
// list over a time range, over a list's range, or over the times of a bar
// range (the grid extended as needed); `failure` when the list or the bars
// cannot be had.
template <typename Result, typename Operation>
Result OverTimeRange(int32_t track, float start, float end, Result failure, Operation operation)
{
  TemporaryRangeList range(track, start, end);
  return range.Valid() ? operation(range.Key()) : failure;
}

template <typename Result, typename Operation>
Result OverListRange(int32_t key, Result failure, Operation operation)
{
  RangeListContext context;
  if (!ResolveRangeList(key, context)) return failure;
  return OverTimeRange(context.track, context.list->start, context.list->end, failure, operation);
}

template <typename Result, typename Operation>
Result OverBars(int32_t track, int32_t first, int32_t last, Result failure, Operation operation)
{
  float start = 0.0f;
  float end = 0.0f;
  if (!BarRangeBounds(track, first, last, start, end, false, 0.0f)) return failure;
  return OverTimeRange(track, start, end, failure, operation);
}
