/*
 * Answers questions about the note selection from three shared sources: the selection list, the
 * time-range flag in selectionModes and the bar lines of a track. Listed note indices are checked
 * against the track's array before use, and a range bound below 0 counts as unset.
 * FitSelectionTimeRange writes the range and sets the flag; EditStartTime and EditEndTime read
 * that flag first and turn to the selected notes only when it is clear. The bar functions walk the
 * lines in ascending order and rely on the grid being sorted.
 */
#include "editing/selection_queries.h"

#include <algorithm>
#include <vector>

#include "document/bar_lines.h"
#include "document/interaction_hooks.h"
#include "document/note_list.h"
#include "document/note_selection.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "editing/view_hooks.h"

namespace {

// The listed notes that exist in the list's track, in list order.
std::vector<const NoteRecord*> ListedNotes(const NoteList& list)
{
  // The pointers lead into the track's own note array, so they are for use at once, before notes
  // are added or removed.
  std::vector<const NoteRecord*> notes;
  const TrackRecord* record = NoteListTrackRecord(list);
  if (record == nullptr) return notes;
  const NoteArray& array = record->noteArrays[0];
  for (int32_t k = 0; k < list.count; ++k) {
    const uint32_t index = list.items[k];
    if (index < static_cast<uint32_t>(array.count)) notes.push_back(&array.notes[index]);
  }
  return notes;
}

// The selected note with the lowest (or highest) index; null without one.
const NoteRecord* SelectedNoteAtEdge(bool highest)
{
  const NoteList& selection = NoteSelection();
  const TrackRecord* record = NoteListTrackRecord(selection);
  // An empty selection has to leave here: the searches below would return the end position, which
  // must not be read.
  if (record == nullptr || selection.count == 0) return nullptr;
  const auto first = selection.items.begin();
  const auto last = first + selection.count;
  const uint32_t index = highest ? *std::max_element(first, last) : *std::min_element(first, last);
  const NoteArray& array = record->noteArrays[0];
  // An edge index outside the array gives null; the next valid index is not tried.
  return index < static_cast<uint32_t>(array.count) ? &array.notes[index] : nullptr;
}

float CurrentRipDuration()
{
  return static_cast<float>(RipDurationSeconds(-1));
}

// The beats of a bar; an unset signature (0) counts as 4 beats, as bar
// finding reads it.
float BeatsPerBar(const TrackRecord& record)
{
  return record.timeSignatureNumerator == 0 ? 4.0f : static_cast<float>(record.timeSignatureNumerator);
}

}  // namespace

bool HasSelection(bool timeRangeAllowed)
{
  const NoteList& selection = NoteSelection();
  if (selection.count > 0) return true;
  return timeRangeAllowed && selection.start >= 0.0f && selection.end - selection.start > 0.0f;
}

void FitSelectionTimeRange(bool reset)
{
  NoteList& selection = NoteSelection();
  if (reset) {
    selection.start = -1.0f;
    selection.end = -1.0f;
    selectionModes().timeRange = 0;
  }
  const std::vector<const NoteRecord*> notes = ListedNotes(selection);
  if (!notes.empty()) {
    // Without this start value an unset bound of -1 would win every minimum. A range already set
    // only grows: 2 to 4 s with a note from 3 to 5 s becomes 2 to 5 s.
    if (selection.start < 0.0f || selection.end < 0.0f) {
      selection.start = notes.front()->start;
      selection.end = notes.front()->end;
    }
    for (const NoteRecord* note : notes) {
      selection.start = std::min(selection.start, note->start);
      selection.end = std::max(selection.end, note->end);
    }
  }
  // After a reset without notes the bounds stay at -1 with the flag on, and the edit times then
  // use their fallbacks.
  selectionModes().timeRange = 1;
}

float EditStartTime(bool toEndWhenNone)
{
  const float fallback = toEndWhenNone ? CurrentRipDuration() : 0.0f;
  const NoteList& selection = NoteSelection();
  if (selectionModes().timeRange != 0) return selection.start >= 0.0f ? selection.start : fallback;
  const NoteRecord* note = SelectedNoteAtEdge(false);
  return note != nullptr ? note->start : fallback;
}

float EditEndTime()
{
  const NoteList& selection = NoteSelection();
  if (selectionModes().timeRange != 0) return selection.end >= 0.0f ? selection.end : CurrentRipDuration();
  const NoteRecord* note = SelectedNoteAtEdge(true);
  return note != nullptr ? note->end : CurrentRipDuration();
}

void SelectedBarBounds(int32_t& lowest, int32_t& highest)
{
  std::vector<int32_t> bars(kMaxBars);
  // The clamp keeps the search below inside the buffer whatever count the hook answers.
  const int32_t count = std::clamp(document::interactionHooks().SelectedBars(bars.data(), kMaxBars), 0, kMaxBars);
  lowest = 0;
  highest = 0;
  if (count == 0) return;
  const auto [low, high] = std::minmax_element(bars.begin(), bars.begin() + count);
  lowest = *low;
  highest = *high;
}

void BarSpanOfNotes(float& start, float& end, int32_t& firstBar, int32_t& barCount, float tolerance,
                    const NoteList* list)
{
  const std::vector<const NoteRecord*> notes = ListedNotes(list != nullptr ? *list : NoteSelection());
  if (notes.empty()) {
    start = -1.0f;
    end = -1.0f;
    return;
  }
  // Both values are note starts, so a last note that rings on into further bars does not widen the
  // span.
  float a = notes.front()->start;
  float z = a;
  for (const NoteRecord* note : notes) {
    a = std::min(a, note->start);
    z = std::max(z, note->start);
  }

  const float duration = CurrentRipDuration();
  start = 0.0f;
  end = duration;
  // These values stand when the first start lies before the origin by more than the tolerance;
  // firstBar -1 then means the stretch before bar 0.
  firstBar = -1;
  barCount = 1;
  const TrackRecord* record = TrackAt(trackStore().current);
  if (record == nullptr) return;

  const float* bars = record->barEnds.get();
  const int32_t n = bars != nullptr ? std::clamp(record->barCount, 0, kMaxBars) : 0;
  const float origin = record->gridOrigin;
  const float beats = BeatsPerBar(*record);
  const bool withTolerance = tolerance != 0.0f;
  // One beat of the bar that ends at line i (bar 0 ends at the first line).
  const auto beatBefore = [&](int32_t i) {
    if (!withTolerance || n == 0) return 0.0f;
    return (bars[i] - (i == 0 ? origin : bars[i - 1])) / beats;
  };
  const auto lineAfter = [&](int32_t i) { return i + 1 < n ? bars[i + 1] : duration; };

  const float t0 = beatBefore(0);
  if (a >= origin - t0 - 0.001f) {
    start = origin;
    firstBar = 0;
    end = n > 0 ? bars[0] : duration;
    barCount = 1;
  }
  if (n == 0) return;
  if (z >= origin + t0) end = bars[0];
  for (int32_t i = 0; i < n; ++i) {
    const float t = beatBefore(i);
    if (a >= bars[i] - t - 0.001f) {
      start = bars[i];
      firstBar = i + 1;
      end = lineAfter(i);
      barCount = 1;
    }
    // The last start is measured by a beat of the bar after the line; the last line has no such
    // bar and uses the beat before it. This test follows the one above because it needs the
    // updated firstBar.
    const float reach = i + 1 < n ? beatBefore(i + 1) : t;
    if (z >= bars[i] + reach - 0.001f) {
      end = lineAfter(i);
      barCount = i - firstBar + 2;
    }
  }
}

float BarPositionAtTime(bool useLongest, float time)
{
  const TrackRecord* current = TrackAt(trackStore().current);
  const int32_t track = useLongest ? LongestTrack() : trackStore().current;
  const TrackRecord* record = TrackAt(track);
  if (record == nullptr || record->barEnds == nullptr) return 0.0f;
  const float secondsPerFrame = current != nullptr ? static_cast<float>(current->secondsPerFrame) : 0.0f;
  // A line within one frame plus 0.001 s after the time counts as already reached, so the search
  // goes on to the next one. The frame length is the current track's even when the longest track's
  // bars are used.
  const float after = time + secondsPerFrame + 0.001f;
  const auto shown = [&](float barTime) { return editing::viewHooks().DisplayedBarTime(track, barTime); };

  const int32_t n = std::clamp(record->barCount, 0, kMaxBars);
  for (int32_t i = 0; i < n; ++i) {
    const float line = shown(record->barEnds[i]);
    if (!(line > after)) continue;
    const float previous = shown(i == 0 ? record->gridOrigin : record->barEnds[i - 1]);
    // Two lines at one shown time enclose no span to divide by.
    if (line == -1.0f || previous == -1.0f || !(line > previous)) return 0.0f;
    // With shown lines at 2 and 4 s, a time of 3 s gives 0.5.
    return (time - previous) / (line - previous);
  }
  return 0.0f;
}
