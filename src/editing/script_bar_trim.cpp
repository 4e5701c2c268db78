#include "editing/script_bar_trim.h"

#include <algorithm>
#include <vector>

#include "document/bar_grid.h"
#include "document/rip_list.h"
#include "document/scripting_hooks.h"
#include "document/track_store.h"
#include "editing/pending_note_changes.h"

namespace {

// The latest end of the track's notes plus 0.001 s (0.001 without notes).
float LastNoteEnd(const TrackRecord& track)
{
  float end = 0.0f;
  const NoteArray& notes = track.noteArrays[0];
  for (int32_t i = 0; i < notes.count; ++i) end = std::max(end, notes.notes[i].end);
  return end + 0.001f;
}

struct TrimmedItem {
  int32_t track;
  int32_t rememberedBarCount;
};

template <typename Item>
void AddTrimmedItem(std::vector<TrimmedItem>& items, const Item& item, uint32_t ripKey)
{
  if (item.rememberedBarCount < 0 || (ripKey != kEveryRipKey && item.key != ripKey) || item.track < 0) return;
  items.push_back({item.track, item.rememberedBarCount});
}

}  // namespace

void TrimTrackBarLines(int32_t track, int32_t remembered)
{
  TrackRecord* record = track < 0 ? nullptr : TrackAt(track);
  if (record == nullptr || remembered < 0) return;
  const float end = LastNoteEnd(*record);
  const int32_t count = record->barCount;
  const int32_t first = std::max(count - 2, 0);
  // Bar remembered - 1 is the last the trim may keep without a note in it.
  const int32_t lowest = std::max(remembered - 1, 0);
  if (first < lowest) return;
  int32_t trimmed = std::min(count, lowest + 1);
  for (int32_t i = first; i >= lowest; --i) {
    if (BarEndOf(*record, i) <= end) {
      trimmed = std::min(count, i + 2);
      break;
    }
  }
  if (trimmed == count) return;
  document::scriptingHooks().ShiftBarObjects(TrackRipKey(track), trimmed, trimmed - count);
  record->barCount = trimmed;
}

void TrimBarLinesAfterEdits(uint32_t ripKey)
{
  // The items are gathered under RipListLock, as other threads add entries
  // under it alone, and trimmed after it is let go: trimming calls up into
  // the scripts' bar objects.
  std::vector<TrimmedItem> items;
  {
    RipListLockHold hold;
    for (const RipListEntry& entry : ripList().entries) {
      AddTrimmedItem(items, entry, ripKey);
      for (const RipCutEntry& ripCut : entry.ripCuts) AddTrimmedItem(items, ripCut, ripKey);
    }
  }
  for (const TrimmedItem& item : items) TrimTrackBarLines(item.track, item.rememberedBarCount);
}
