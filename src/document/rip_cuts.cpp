/*
 * Creates, names, reorders and tags the RipCuts of a RipList entry. A RipCut exists twice: as a
 * record in the entry's list and as a track linked to the Rip's track through ripTrack, so code
 * that adds one must keep both in step. Making one from a selection first copies the notes to the
 * clipboard, then adds track and record, and finally pastes into the new track. Functions that
 * take an entry index resolve it first, and the tag functions act on the current entry's current
 * RipCut.
 */
#include "document/rip_cuts.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <vector>

#include "document/bar_lines.h"
#include "document/editing_hooks.h"
#include "document/interaction_hooks.h"
#include "document/note_harmonics.h"
#include "document/note_list.h"
#include "document/panes_hooks.h"
#include "document/rip_entry_loading.h"
#include "document/rip_list.h"
#include "document/scripting_hooks.h"
#include "document/track_store.h"
#include "platform/alerts.h"
#include "platform/text_compare.h"
#include "platform/text_format.h"

namespace {

// The highest number a RipCut name is tried with.
constexpr int32_t kLastRipCutNameNumber = 255;

// Case is ignored, so "chorus" is taken once a RipCut is called "Chorus".
bool RipCutNameTaken(const RipListEntry& entry, const Text16* candidate)
{
  return std::any_of(entry.ripCuts.begin(), entry.ripCuts.end(),
                     [&](const RipCutEntry& record) { return CompareTextNoCase(record.name, candidate) == 0; });
}

// The current entry's current RipCut, or null.
RipCutEntry* CurrentRipCut()
{
  RipListEntry* entry = RipListEntryAt(-1);
  return entry != nullptr ? CurrentRipCutOf(*entry) : nullptr;
}

// The bars of a RipCut made from notes: where they lie in the Rip and where
// the notes start.
struct SelectionBars {
  float barStart = -1.0f;  // start of the first bar touched
  int32_t firstBar = 0;
  int32_t barCount = 0;
  float notesStart = 0.0f;
};

// Copies the notes of the list's bars into the note clipboard. False when
// they touch no whole bar.
bool CopySelectionBars(const NoteList& list, SelectionBars& bars)
{
  float start = -1.0f;
  float end = -1.0f;
  document::interactionHooks().GetSelectionSpan(start, end, &list);
  float barEnd = -1.0f;
  document::editingHooks().BarSpanOfNotes(bars.barStart, barEnd, bars.firstBar, bars.barCount, 0.0f, &list);
  // Bars before the Rip's first are cut off: firstBar -2 with 5 bars becomes firstBar 0 with 3
  // bars.
  if (bars.firstBar < 0) {
    bars.barCount += bars.firstBar;
    bars.firstBar = 0;
  }
  // Keeps firstBar + i below kMaxBars when FillRipCutFromBars reads the Rip's bar ends.
  bars.barCount = std::min(bars.barCount, kMaxBars - bars.firstBar);
  if (bars.barCount < 1) return false;
  bars.notesStart = start;
  document::editingHooks().CopyNotesInRange(&list, start, end - start);
  return true;
}

// Gives the new RipCut the Rip's bars and pastes the clipboard's notes.
void FillRipCutFromBars(int32_t ripTrack, int32_t cutTrack, const SelectionBars& bars)
{
  const TrackRecord& rip = *TrackAt(ripTrack);
  TrackRecord& cut = *TrackAt(cutTrack);
  cut.gridOrigin = 0.0f;
  // Bar ends are moved so that the first copied bar starts at 0: with barStart 8, ends of 10 and
  // 12 become 2 and 4.
  for (int32_t i = 0; i < bars.barCount; ++i) cut.barEnds[i] = rip.barEnds[bars.firstBar + i] - bars.barStart;
  cut.barCount = bars.barCount;
  document::scriptingHooks().ShiftBarObjects(TrackRipKey(cutTrack), 0, bars.barCount);
  // Keeps the notes' distance from the bar line: notes from 8.5 in a bar from 8 are pasted at 0.5.
  // The call names no track, so the RipCut's track has to be the current one by now.
  document::editingHooks().InsertNotesFromArray(true, bars.notesStart - bars.barStart);
}

}  // namespace

// Copying ripTrack is what ties the new track to its Rip; RipCutTracksOf finds RipCuts by that
// field alone. Name, bars and notes are not copied here.
void CopyRipTrackSettings(const TrackRecord& rip, TrackRecord& cut)
{
  cut.timeSignatureNumerator = rip.timeSignatureNumerator;
  cut.timeSignatureDenominator = rip.timeSignatureDenominator;
  cut.timeSignatureType = rip.timeSignatureType;
  cut.ripTrack = rip.ripTrack;
  cut.frameTableBase = rip.frameTableBase;
  cut.frameTableOffset = rip.frameTableOffset;
  cut.secondsPerFrame = rip.secondsPerFrame;
  cut.frameLength = rip.frameLength;
  cut.frameCount = rip.frameCount;
  cut.frequencyOffset = rip.frequencyOffset;
  cut.frequencyStep = rip.frequencyStep;
  cut.lowerBandLimit = rip.lowerBandLimit;
  cut.upperBandLimit = rip.upperBandLimit;
  cut.frameLengthCopy = rip.frameLengthCopy;
  cut.waveFormat = rip.waveFormat;
}

// The result is in rising slot order, which SyncRipCutsWithTracks relies on to pair tracks with
// records. The Rip's own track is left out even when its ripTrack names itself.
std::vector<int32_t> RipCutTracksOf(int32_t ripTrack)
{
  std::vector<int32_t> tracks;
  const TrackStore& store = trackStore();
  for (int32_t t = 0; t < store.count; ++t) {
    const TrackRecord& record = store.records[t];
    if (t != ripTrack && (record.flags & kTrackInUse) != 0 && record.ripTrack == ripTrack) tracks.push_back(t);
  }
  return tracks;
}

void InitRipCutEntry(RipCutEntry& record)
{
  record = RipCutEntry{};
  record.key = NextRipKey();
}

// Records added by growing are only default-made; the caller has to run InitRipCutEntry on them to
// give them a key. Shrinking drops records from the end and does not touch their tracks.
bool ResizeRipCutArray(RipListEntry& entry, int32_t count)
{
  if (count < 0 || count > kMaxRipCuts) return false;
  try {
    std::vector<RipCutEntry> resized;
    // Room is reserved before anything is moved, so when this allocation fails the entry still has
    // its old records.
    resized.reserve(static_cast<size_t>(count));
    const int32_t kept = std::min(count, entry.RipCutCount());
    std::move(entry.ripCuts.begin(), entry.ripCuts.begin() + kept, std::back_inserter(resized));
    resized.resize(static_cast<size_t>(count));
    entry.ripCuts = std::move(resized);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// A given name is tried bare first and then numbered from 2: with "Chorus" taken the result is
// "Chorus 2". Without a name the numbers start at 1. If every number is taken, out keeps the last
// name tried.
void ChooseRipCutName(const RipListEntry& entry, const Text16* name, Text16* out)
{
  const bool named = name != nullptr && name[0] != 0;
  for (int32_t n = 1; n <= kLastRipCutNameNumber; ++n) {
    if (!named) {
      fb_swprintf(out, kRipNameCapacity, u"RipCut %d", n);
    } else if (n == 1) {
      Text16Copy(out, kRipNameCapacity, name);
    } else {
      fb_swprintf(out, kRipNameCapacity, u"%s %d", name, n);
    }
    if (!RipCutNameTaken(entry, out)) return;
  }
}

// Returns the new track's index, or a negative value when the entry is missing or not loaded, the
// limit is reached, or track or memory cannot be had. The list lock is held throughout.
int32_t NewRipCut(int32_t entryIndex, const Text16* name, bool select)
{
  RipListLockHold hold;
  const int32_t index = ResolveRipListIndex(entryIndex);
  RipListEntry* entry = index < 0 ? nullptr : &ripList().entries[index];
  if (entry == nullptr || !entry->IsLoaded() || TrackAt(entry->track) == nullptr) return -1;
  if (entry->RipCutCount() >= kMaxRipCuts) {
    ShowMessage(nullptr, kRipCutLimitText, 0);
    return -1;
  }

  const int32_t slot = FirstFreeTrackSlot();
  // Noted before the track is added, because WVRemoveTrack needs it if the addition has to be
  // undone.
  const bool appended = slot == trackStore().count;
  const int32_t track = WVAddTrack(static_cast<uint32_t>(slot), 1, 0, 0, 0, 0);
  if (track < 0) return track;
  CopyRipTrackSettings(*TrackAt(entry->track), *TrackAt(track));

  const int32_t count = entry->RipCutCount() + 1;
  if (!ResizeRipCutArray(*entry, count)) {
    // The track would otherwise stay in the store, linked to the Rip, and be
    // saved with it as a RipCut that no list shows.
    WVRemoveTrack(static_cast<uint32_t>(track), appended ? 1 : 0);
    ShowMessage(nullptr, kRipCutMemoryText, 0);
    return -1;
  }
  RipCutEntry& record = entry->ripCuts[count - 1];
  InitRipCutEntry(record);
  Text16 chosen[kRipNameCapacity];
  ChooseRipCutName(*entry, name, chosen);
  Text16Copy(record.name, kRipNameCapacity, chosen);
  // SyncRipCutsWithTracks takes the names from the tracks when it rebuilds the list, so the track
  // needs the chosen name too.
  Text16Copy(TrackAt(track)->name, kTrackNameCapacity, chosen);
  record.track = track;

  // The pane counts RipCuts from 1, with 0 for the Rip, so the new one is number count; the
  // scripts are given the 0-based count - 1.
  if (select) MarkRipCutsShown(index, count);
  document::scriptingHooks().NotifyScriptsRipInserted(index, count - 1);
  return track;
}

// With notes selected the RipCut gets their bars; with no notes at all it gets a single bar. Notes
// that touch no usable bar stop the command before any track is made.
void CreateRipCutFromSelection()
{
  const int32_t source = trackStore().current;
  const NoteList& selection = NoteSelection();
  const NoteList* list = &selection;
  int32_t temporaryKey = -1;
  // A time range without selected notes still counts as a selection: its notes are gathered in a
  // temporary list.
  if (selection.count == 0 && selection.start < selection.end) {
    temporaryKey = NoteListFromTimeRange(source, false, selection.start, selection.end);
    list = FindNoteList(temporaryKey);
  }
  SelectionBars bars;
  const bool withNotes = list != nullptr && list->count > 0 && TrackAt(source) != nullptr;
  const bool copied = withNotes && CopySelectionBars(*list, bars);
  // The notes are in the clipboard and the positions in bars by now, so the list can go before
  // either exit below.
  if (temporaryKey >= 0) DeleteNoteList(temporaryKey);
  if (withNotes && !copied) return;

  // Selecting the new RipCut makes its track current, which the paste in FillRipCutFromBars
  // depends on.
  const int32_t track = NewRipCut(-1, nullptr, true);
  if (track < 0) return;
  if (withNotes) {
    FillRipCutFromBars(source, track, bars);
  } else {
    SetBarCount(track, 1, 0.0f);
  }
  ExtendTrackBarLines(track);
  WVClearInstrumentMarks(track);
  SetRipListEntryModified(-1, 1);
}

void SyncRipCutsWithTracks(int32_t entryIndex)
{
  const int32_t index = ResolveRipListIndex(entryIndex);
  if (index < 0) return;
  RipListEntry& entry = ripList().entries[index];
  if (!entry.IsLoaded()) return;
  const std::vector<int32_t> tracks = RipCutTracksOf(entry.track);
  const int32_t count = static_cast<int32_t>(tracks.size());

  // With equal counts only the track indices are refreshed, by position, so the records keep their
  // keys, names and tags. With any other count every record is made anew, with a new key.
  if (count == entry.RipCutCount()) {
    for (int32_t k = 0; k < count; ++k) entry.ripCuts[k].track = tracks[k];
    return;
  }
  if (!ResizeRipCutArray(entry, count)) {
    ShowMessage(nullptr, kRipCutMemoryText, 0);
    // An empty list is better than records whose track indices no longer match the store.
    ResizeRipCutArray(entry, 0);
    return;
  }
  for (int32_t k = 0; k < count; ++k) {
    RipCutEntry& record = entry.ripCuts[k];
    InitRipCutEntry(record);
    record.track = tracks[k];
    Text16Copy(record.name, kRipNameCapacity, TrackAt(tracks[k])->name);
  }
  OpenEntryRipFile(index);
}

// Positions are 0-based here, and from -1 stands for the current RipCut. If the Rip itself is
// current, that gives -1 again and nothing moves. A target outside the list is clamped to its
// ends.
void MoveRipCut(int32_t entryIndex, int32_t to, int32_t from, bool scroll)
{
  RipListLockHold hold;
  const int32_t index = ResolveRipListIndex(entryIndex);
  if (index < 0) return;
  RipListEntry& entry = ripList().entries[index];
  const int32_t count = entry.RipCutCount();
  if (from == -1) from = entry.currentRipCut - 1;
  if (from < 0 || from >= count) return;
  to = std::clamp(to, 0, count - 1);
  if (to == from) return;

  MoveListElement(entry.ripCuts, from, to);
  // currentRipCut is 1-based with 0 for the Rip, hence the -1 and +1: moving the first of three to
  // the end while it is current changes 1 to 3.
  if (entry.currentRipCut > 0) {
    entry.currentRipCut = static_cast<uint8_t>(PositionAfterMove(entry.currentRipCut - 1, from, to) + 1);
  }
  document::PanesHooks& panes = document::panesHooks();
  const int32_t remembered = panes.RememberedRipCutIndex();
  if (remembered >= 0 && remembered < count) panes.SetRememberedRipCutIndex(PositionAfterMove(remembered, from, to));
  if (scroll) panes.ScrollMixesPaneToEntry(index, to + 1);
}

// A negative ripCut opens the list without changing the selection.
void MarkRipCutsShown(int32_t entryIndex, int32_t ripCut)
{
  const int32_t index = ResolveRipListIndex(entryIndex);
  if (index < 0) return;
  ripList().entries[index].flags |= kRipEntryRipCutsShown;
  if (ripCut >= 0) document::panesHooks().SelectMixesPaneItem(index, ripCut);
}

void MarkRipCutsHidden(int32_t entryIndex)
{
  RipListEntry* entry = RipListEntryAt(entryIndex);
  if (entry != nullptr) entry->flags &= static_cast<uint16_t>(~kRipEntryRipCutsShown);
}

void ToggleCurrentRipCutFlags(uint32_t bits)
{
  RipCutEntry* ripCut = CurrentRipCut();
  if (ripCut == nullptr) return;
  ripCut->tagMask ^= bits;
  SetRipListEntryModified(-1, 1);
}

uint32_t CurrentRipCutFlags()
{
  const RipCutEntry* ripCut = CurrentRipCut();
  return ripCut != nullptr ? ripCut->tagMask : 0;
}

// With clearFirst the bits replace the whole mask, so 0 removes every tag; otherwise they are
// added to those already set.
void SetCurrentRipCutFlags(uint32_t bits, bool clearFirst)
{
  RipCutEntry* ripCut = CurrentRipCut();
  if (ripCut != nullptr) ripCut->tagMask = clearFirst ? bits : (ripCut->tagMask | bits);
}

int32_t CurrentRipCutTrack()
{
  const RipCutEntry* ripCut = CurrentRipCut();
  return ripCut != nullptr ? ripCut->track : -1;
}
