/*
 * Saves loaded entries and decides when an idle save runs. AutoSaveIfDue tests the clock and the
 * activity, then calls SaveAllRips, which passes each modified ripped entry to SaveEntryRip before
 * writing the list and the status file. LastAutoSaveTime links the timing functions and is
 * compared modulo 2^31.
 */
#include "document/rip_saving.h"

#include <algorithm>

#include "document/panes_hooks.h"
#include "document/rip_file.h"
#include "document/rip_list.h"
#include "document/rip_list_file.h"
#include "document/status_file.h"
#include "document/track_store.h"
#include "platform/clocks.h"
#include "platform/folders.h"
#include "platform/panel_cursor.h"
#include "platform/settings.h"
#include "platform/text_format.h"

int32_t LastAutoSaveTime = 0;

namespace {

constexpr int32_t kCentisecondsPerMinute = 6000;
constexpr int32_t kCentisecondsPerSecond = 100;

// The automatic-save period in clock ticks.
int32_t AutoSavePeriodTicks() { return std::max(1, AutoSavePeriod) * kCentisecondsPerMinute; }

// Ticks from the mark to now on the 31-bit clock.
int32_t TicksSince(int32_t mark, int32_t now)
{
  // Unsigned subtraction and the mask keep the distance right when the clock wraps: from mark
  // 0x7ffffff0 to now 0x10 is 0x20, or 32 ticks.
  return static_cast<int32_t>((static_cast<uint32_t>(now) - static_cast<uint32_t>(mark)) & 0x7fffffffu);
}

// The file extension of an export format as the save panel numbers them.
const Text16* ExportFormatExtension(int32_t format)
{
  switch (format) {
    case 2: return u".mp3";
    case 3: return u".flac";
    case 4: return u".ogg";
    case 5: return u".wav";
    case 6: return u".aif";
    default: return u".rip";
  }
}

}  // namespace

bool SaveEntryRip(int32_t index)
{
  RipListDocumentHold hold;
  const int32_t resolved = ResolveRipListIndex(index);
  if (resolved < 0 || !ripList().entries[resolved].IsLoaded()) return false;
  Text16 path[kRipPathCapacity];
  // The copy keeps the argument apart from the entry's own path buffer, which SetRipPathIfUnused
  // can overwrite.
  Text16Copy(path, kRipPathCapacity, ripList().entries[resolved].path);
  if (!SaveRipFile(path, false, false, false, ripList().entries[resolved].track, false)) return false;
  // Cleared only after success, so a failed entry stays modified and SaveAllRips picks it up
  // again.
  SetRipListEntryModified(resolved, 0);
  return true;
}

bool SaveAllRips()
{
  document::panesHooks().SaveEntryPosition();
  bool saved = true;
  {
    RipListDocumentHold hold;
    const RipList& list = ripList();
    for (int32_t i = 0; i < list.Count(); ++i) {
      // The call stands left of && so that one failure does not keep later entries from being
      // saved. SaveEntryRip takes the same hold again inside this one.
      if (list.entries[i].state == kRipStateRipped && IsRipListEntryModified(i)) saved = SaveEntryRip(i) && saved;
    }
  }
  saved = SaveRipList(nullptr) && saved;
  WriteSessionState();
  return saved;
}

bool SaveRipAs(const Text16* path, int32_t index, int32_t exportFormat)
{
  RipListDocumentHold hold;
  const int32_t resolved = ResolveRipListIndex(index);
  if (resolved < 0 || !ripList().entries[resolved].IsLoaded()) return false;
  const int32_t track = ripList().entries[resolved].track;
  if (exportFormat != 0) return SaveRipFile(path, false, false, false, track, true);

  Text16 name[kPathNameCapacity];
  SplitPath(path, nullptr, nullptr, name, nullptr);
  Text16Copy(ripList().entries[resolved].name, kRipNameCapacity, name);
  if (TrackRecord* record = TrackAt(track)) Text16Copy(record->name, kTrackNameCapacity, name);
  // The new names are set before this, so the list file stores them; the answer depends on the Rip
  // save alone.
  SaveRipList(nullptr);
  if (!SaveRipFile(path, false, false, false, track, false)) return false;
  SetRipListEntryModified(resolved, 0);
  return true;
}

void ShowSaveRipPanel(int32_t index, bool forRipCut)
{
  Text16 name[kPathCapacity];
  int32_t resolved = -1;
  bool ripCutMeant = false;
  {
    RipListLockHold hold;
    resolved = ResolveRipListIndex(index);
    if (resolved < 0) return;
    RipListEntry& entry = ripList().entries[resolved];
    const RipCutEntry* ripCut = forRipCut ? CurrentRipCutOf(entry) : nullptr;
    ripCutMeant = ripCut != nullptr;
    if ((ripCutMeant ? ripCut->track : entry.track) == -1) return;
    // A Rip's path is offered with its own extension. Otherwise SaveFilter picks it: RipCut "Solo"
    // of "Song" with 3 gives "Solo [Song].flac".
    if (!ripCutMeant && entry.path[0] != 0) {
      Text16Copy(name, kPathCapacity, entry.path);
    } else {
      if (ripCutMeant) {
        fb_swprintf(name, kPathCapacity, u"%s [%s]", ripCut->name, entry.name);
      } else {
        Text16Copy(name, kPathCapacity, entry.name);
      }
      Text16Append(name, kPathCapacity, ExportFormatExtension(SaveFilter));
    }
  }
  // Runs after the RipListLock is released, which is why the name was copied into a local buffer.
  RunSaveAsPanel(kSaveRipPanelKind, resolved, ripCutMeant, name);
}

bool IsAutoSaveDue(const IdleActivity& activity, int32_t nowCentiseconds)
{
  // Clock values are centiseconds but idle time is milliseconds; a period of 0 counts as one
  // minute, 6000 ticks.
  return TicksSince(LastAutoSaveTime, nowCentiseconds) >= AutoSavePeriodTicks() && !activity.playing &&
         !activity.engineBusy && !activity.dragging && activity.idleMilliseconds >= kAutoSaveIdleMilliseconds;
}

bool AutoSaveIfDue(const IdleActivity& activity)
{
  const int32_t now = ClockCentiseconds();
  if (!IsAutoSaveDue(activity, now)) return false;
  SaveAllRips();
  // The mark is the time before the save began and moves whatever SaveAllRips answers, so the next
  // try waits a full period.
  LastAutoSaveTime = now;
  return true;
}

void DeferAutoSaveAfterLoad()
{
  // Places the mark one period back less 100 ticks: with 5 minutes and now 50000 it is 20100, and
  // 30000 ticks have passed at 50100. The mask keeps it valid when the subtraction goes below
  // zero.
  const uint32_t mark = static_cast<uint32_t>(ClockCentiseconds()) + kCentisecondsPerSecond - AutoSavePeriodTicks();
  LastAutoSaveTime = static_cast<int32_t>(mark & 0x7fffffffu);
}
