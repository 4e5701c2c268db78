#include "document/note_table.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "document/audio_hooks.h"
#include "document/document_state.h"
#include "document/note_groups.h"
#include "document/note_list.h"
#include "document/rip_list.h"
#include "document/scripting_hooks.h"
#include "document/track_files.h"
#include "document/track_store.h"
#include "document/undo_store.h"
#include "platform/engine_locks.h"

namespace {

constexpr uint32_t kFastSortMinimum = 1024;

// The remembered view notes, when the track is the current one.
template <typename Change>
void ChangeRememberedNotes(int32_t track, Change change)
{
  if (track != trackStore().current) return;
  DocumentViewState& view = documentState().view;
  for (int32_t* note : {&view.pointerNote, &view.anchorNote}) {
    if (*note >= 0) change(*note);
  }
}

// Whether the track's script objects may be told (not while a wave is read
// into it).
bool ScriptObjectsFollow() { return !document::audioHooks().IsWaveLoadActive(); }

void SortSelectionOf(int32_t track)
{
  NoteList& selection = NoteSelection();
  if (NoteListTrack(selection) == track) std::sort(selection.items.begin(), selection.items.begin() + selection.count);
}

// Time order: start, then end; a time that is not a number sorts last.
bool TimeBefore(float a, float b) { return std::isnan(b) ? !std::isnan(a) : a < b; }

bool NoteBefore(const NoteRecord& a, const NoteRecord& b)
{
  if (TimeBefore(a.start, b.start)) return true;
  if (TimeBefore(b.start, a.start)) return false;
  return TimeBefore(a.end, b.end);
}

bool NotesInOrderFrom(const NoteRecord* notes, uint32_t first, uint32_t count)
{
  for (uint32_t i = first; i + 1 < count; ++i) {
    if (NoteBefore(notes[i + 1], notes[i])) return false;
  }
  return true;
}

// order[i] = the old index of the note that belongs at i: the notes from
// first on in time order, ties in index order. Throws std::bad_alloc.
std::vector<uint32_t> TimeOrder(const NoteRecord* notes, uint32_t first, uint32_t count)
{
  std::vector<uint32_t> order(count);
  for (uint32_t i = 0; i < count; ++i) order[i] = i;
  std::sort(order.begin() + std::min(first, count), order.end(), [notes](uint32_t a, uint32_t b) {
    if (NoteBefore(notes[a], notes[b])) return true;
    if (NoteBefore(notes[b], notes[a])) return false;
    return a < b;
  });
  return order;
}

bool IsIdentity(const std::vector<uint32_t>& order)
{
  for (uint32_t i = 0; i < order.size(); ++i) {
    if (order[i] != i) return false;
  }
  return true;
}

// What moving the records and renumbering the references need, allocated
// before anything moves.
struct OrderBuffers {
  std::vector<bool> placed;        // records already at their place
  std::vector<uint32_t> newIndex;  // the inverse permutation; empty without references
};

// The inverse of order (kRemovedNote where no new index names the note).
// Throws std::bad_alloc.
std::vector<uint32_t> InverseOrder(const uint32_t* order, uint32_t count)
{
  std::vector<uint32_t> newIndex(count, kRemovedNote);
  for (uint32_t i = 0; i < count; ++i) {
    if (order[i] < count) newIndex[order[i]] = i;
  }
  return newIndex;
}

// Throws std::bad_alloc.
OrderBuffers PrepareOrder(const uint32_t* order, uint32_t count, bool withReferences)
{
  OrderBuffers buffers;
  buffers.placed.assign(count, false);
  if (withReferences) buffers.newIndex = InverseOrder(order, count);
  return buffers;
}

// Moves every record to its place in the order, each record once, following
// the cycles of the permutation.
void ApplyOrder(NoteRecord* notes, const uint32_t* order, uint32_t count, std::vector<bool>& placed)
{
  for (uint32_t start = 0; start < count; ++start) {
    if (placed[start] || order[start] == start) continue;
    NoteRecord held = std::move(notes[start]);
    uint32_t hole = start;
    while (order[hole] != start) {
      notes[hole] = std::move(notes[order[hole]]);
      placed[hole] = true;
      hole = order[hole];
    }
    notes[hole] = std::move(held);
    placed[hole] = true;
  }
}

// Renumbers every reference of track t through the inverse permutation, each
// once.
void ApplyReferenceOrder(int32_t t, const uint32_t* order, const std::vector<uint32_t>& newIndex, uint32_t count)
{
  ChangeRememberedNotes(t, [&](int32_t& note) {
    if (static_cast<uint32_t>(note) < count && newIndex[static_cast<size_t>(note)] != kRemovedNote) {
      note = static_cast<int32_t>(newIndex[static_cast<size_t>(note)]);
    }
  });
  RemapGroupNotes(t, newIndex.data(), count);
  if (ScriptObjectsFollow()) document::scriptingHooks().ReorderNoteObjects(TrackRipKey(t), order, count);
  ForEachNoteListOfTrack(t, true, [&](NoteList& list) { RemapNoteListItems(list, newIndex.data(), count); });
  SortSelectionOf(t);
}

// Sorts the notes from first on; false when memory ran out (nothing moved).
bool SortNotesFrom(NoteRecord* notes, uint32_t first, uint32_t count, int32_t track)
{
  std::vector<uint32_t> order;
  OrderBuffers buffers;
  try {
    order = TimeOrder(notes, first, count);
    if (IsIdentity(order)) return true;
    buffers = PrepareOrder(order.data(), count, track >= 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  ApplyOrder(notes, order.data(), count, buffers.placed);
  if (track >= 0) ApplyReferenceOrder(track, order.data(), buffers.newIndex, count);
  return true;
}

// The index a record at `index` takes when the record at from moves to to.
int32_t MovedTrackIndex(int32_t index, int32_t from, int32_t to)
{
  if (index == from) return to;
  if (from < to && index > from && index <= to) return index - 1;
  if (from > to && index >= to && index < from) return index + 1;
  return index;
}

// Renames the working files as the move needs: the moved track's to the
// parking id, each track between one place towards from, the parked ones to
// to. On a failure every rename done is taken back (false).
bool MoveWorkingFiles(int32_t from, int32_t to)
{
  std::vector<std::pair<uint32_t, uint32_t>> renames{{static_cast<uint32_t>(from), kParkingTrackId}};
  const int32_t step = from < to ? 1 : -1;
  for (int32_t t = from + step; t != to + step; t += step) {
    renames.emplace_back(static_cast<uint32_t>(t), static_cast<uint32_t>(t - step));
  }
  renames.emplace_back(kParkingTrackId, static_cast<uint32_t>(to));
  for (size_t done = 0; done < renames.size(); ++done) {
    if (WVRenameTrackTempFiles(renames[done].first, renames[done].second)) continue;
    while (done-- > 0) WVRenameTrackTempFiles(renames[done].second, renames[done].first);
    return false;
  }
  return true;
}

void MoveTrackRecords(int32_t from, int32_t to)
{
  TrackStore& store = trackStore();
  MutexHold renderHold(&PlaybackRenderLock);  // playback renders without the DocumentLock
  TrackRecord kept = std::move(store.records[from]);
  const uint8_t keptMark = store.marks[from];
  const int32_t step = from < to ? 1 : -1;
  for (int32_t t = from; t != to; t += step) {
    store.records[t] = std::move(store.records[t + step]);
    store.marks[t] = store.marks[t + step];
  }
  store.records[to] = std::move(kept);
  store.marks[to] = keptMark;
  for (int32_t t = 0; t < store.count; ++t) {
    int32_t& link = store.records[t].ripTrack;
    if (link != kNoRipTrack) link = MovedTrackIndex(link, from, to);
  }
  if (store.current >= 0) store.current = MovedTrackIndex(store.current, from, to);
}

// The old-to-new map of a removal: kRemovedNote for the taken notes, the
// kept ones numbered in order.
std::vector<uint32_t> RemovalMap(uint32_t count, std::span<const uint32_t> taken)
{
  std::vector<uint32_t> map(count);
  uint32_t next = 0;
  size_t t = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (t < taken.size() && taken[t] == i) {
      map[i] = kRemovedNote;
      ++t;
    } else {
      map[i] = next++;
    }
  }
  return map;
}

void RenumberAfterRemoval(int32_t track, const std::vector<uint32_t>& map, std::span<const uint32_t> taken)
{
  const auto count = static_cast<uint32_t>(map.size());
  const auto kept = static_cast<int64_t>(count - taken.size());
  ChangeRememberedNotes(track, [&](int32_t& note) {
    const auto index = static_cast<uint32_t>(note);
    if (index >= count) return;
    // A taken note's place goes to the next note kept, as a single deletion
    // leaves it.
    const auto before = std::lower_bound(taken.begin(), taken.end(), index) - taken.begin();
    const int64_t next = map[index] != kRemovedNote ? int64_t{map[index]} : int64_t{index} - before;
    note = next < kept ? static_cast<int32_t>(next) : -1;
  });
  RemapGroupNotes(track, map.data(), count);
  if (ScriptObjectsFollow()) document::scriptingHooks().RemapNoteObjects(TrackRipKey(track), map.data(), count);
  ForEachNoteListOfTrack(track, true, [&](NoteList& list) { RenumberNoteListItems(list, map.data(), count); });
}

// Moves the kept notes down over the taken ones and drops the freed slots.
void CompactNotes(int32_t track, NoteArray& array, const std::vector<uint32_t>& map, int32_t kept)
{
  NoteRecord* notes = array.notes.get();
  for (uint32_t i = 0; i < map.size(); ++i) {
    if (map[i] != kRemovedNote && map[i] != i) notes[map[i]] = std::move(notes[i]);
  }
  if (WVSetNumNotes(static_cast<uint32_t>(track), 0, static_cast<uint32_t>(kept))) return;
  // Without memory for a smaller block the slots stay allocated, empty.
  for (int32_t i = kept; i < array.count; ++i) notes[i] = NoteRecord{};
  array.count = kept;
}

}  // namespace

int32_t DeleteNotes(int32_t track, std::span<const uint32_t> notes, uint32_t undoKey, int32_t blockSize,
                    const std::function<bool(int32_t)>& afterBlock)
{
  const int32_t t = ResolveTrack(track);
  if (t < 0 || notes.empty()) return 0;
  NoteArray& array = trackStore().records[t].noteArrays[0];
  const uint32_t key = undoKey == kNoRipKey ? TrackRipKey(t) : undoKey;
  const auto block = static_cast<size_t>(std::max(blockSize, 1));
  size_t taken = 0;
  while (taken < notes.size()) {
    const uint32_t note = notes[taken++];
    UndoRecordNote(key, t, static_cast<int32_t>(note));
    WVReleaseNoteAttachments(array.notes[note]);
    if (taken % block == block - 1 && afterBlock && !afterBlock(static_cast<int32_t>(taken))) break;
  }
  const std::span<const uint32_t> removed = notes.first(taken);
  const std::vector<uint32_t> map = RemovalMap(static_cast<uint32_t>(array.count), removed);
  RenumberAfterRemoval(t, map, removed);
  // Playback renders without the DocumentLock: the freeing and the moves
  // hold the PlaybackRenderLock.
  MutexHold renderHold(&PlaybackRenderLock);
  for (const uint32_t note : removed) WVFreeNoteHarmonics(array.notes[note], -1);
  CompactNotes(t, array, map, array.count - static_cast<int32_t>(taken));
  return static_cast<int32_t>(taken);
}

bool DeleteNote(uint32_t note, int32_t track, uint32_t undoKey, bool referencesHandled)
{
  const int32_t t = ResolveTrack(track);
  if (t < 0) return false;
  NoteArray& array = trackStore().records[t].noteArrays[0];
  if (note >= static_cast<uint32_t>(array.count)) return false;
  if (!referencesHandled) {
    UndoRecordNote(undoKey == kNoRipKey ? TrackRipKey(t) : undoKey, t, static_cast<int32_t>(note));
    WVReleaseNoteAttachments(array.notes[note]);
    ShiftNoteReferences(t, note + 1, -1);
  }
  // Playback renders without the DocumentLock: the freeing and the move hold
  // the PlaybackRenderLock.
  MutexHold renderHold(&PlaybackRenderLock);
  if (!referencesHandled) WVFreeNoteHarmonics(array.notes[note], -1);
  NoteRecord* notes = array.notes.get();
  std::move(notes + note + 1, notes + array.count, notes + note);
  return WVRemoveNote(static_cast<uint32_t>(t), 0);
}

void ShiftNoteReferences(int32_t track, uint32_t index, int32_t count)
{
  const int32_t t = ResolveTrack(track);
  if (t < 0 || count == 0) return;
  const int64_t newCount = int64_t{trackStore().records[t].noteArrays[0].count} + count;
  ChangeRememberedNotes(t, [&](int32_t& note) {
    if (static_cast<uint32_t>(note) >= index) note += count;
    if (count < 0 && note >= newCount) note = -1;
  });
  RenumberGroupNotes(t, index, count);
  if (ScriptObjectsFollow()) {
    const int64_t at = count < 0 ? int64_t{index} + count : int64_t{index};
    document::scriptingHooks().ShiftNoteObjects(TrackRipKey(t), static_cast<int32_t>(std::max<int64_t>(at, 0)), count);
  }
  ForEachNoteListOfTrack(t, true, [&](NoteList& list) { ShiftNoteListItems(list, index, count); });
}

void SwapNoteReferences(int32_t track, uint32_t a, uint32_t b)
{
  const int32_t t = ResolveTrack(track);
  if (t < 0 || a == b) return;
  ChangeRememberedNotes(t, [&](int32_t& note) {
    if (static_cast<uint32_t>(note) == a) {
      note = static_cast<int32_t>(b);
    } else if (static_cast<uint32_t>(note) == b) {
      note = static_cast<int32_t>(a);
    }
  });
  SwapNoteInGroups(t, static_cast<int32_t>(a), static_cast<int32_t>(b));
  if (ScriptObjectsFollow()) document::scriptingHooks().SwapNoteObjects(TrackRipKey(t), a, b);
  ForEachNoteListOfTrack(t, true, [&](NoteList& list) { SwapNoteListItems(list, a, b); });
  SortSelectionOf(t);
}

void ReorderNoteReferences(int32_t track, const uint32_t* order, uint32_t count)
{
  const int32_t t = ResolveTrack(track);
  if (t < 0) return;
  ApplyReferenceOrder(t, order, InverseOrder(order, count), count);
}

bool ApplyNoteOrder(int32_t track, const uint32_t* order, uint32_t count)
{
  const int32_t t = ResolveTrack(track);
  if (t < 0) return false;
  NoteArray& array = trackStore().records[t].noteArrays[0];
  if (count != static_cast<uint32_t>(std::max(array.count, 0))) return false;
  OrderBuffers buffers;
  try {
    buffers = PrepareOrder(order, count, true);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (order[i] >= count || buffers.newIndex[order[i]] != i) return false;  // not a permutation
  }
  MutexHold renderHold(&PlaybackRenderLock);  // playback renders without the DocumentLock
  ApplyOrder(array.notes.get(), order, count, buffers.placed);
  ApplyReferenceOrder(t, order, buffers.newIndex, count);
  return true;
}

void SortTrackNotes(int32_t track, uint32_t first, bool allowFastSort)
{
  const int32_t t = ResolveTrack(track);
  if (t < 0) return;
  NoteArray& array = trackStore().records[t].noteArrays[0];
  const uint32_t count = static_cast<uint32_t>(array.count);
  if (count == 0) return;
  MutexHold renderHold(&PlaybackRenderLock);  // playback renders without the DocumentLock
  if (allowFastSort && count >= kFastSortMinimum) {
    if (NotesInOrderFrom(array.notes.get(), first, count)) return;
    SortNotesFast(array.notes.get(), count, t);
  } else {
    SortNotesFrom(array.notes.get(), first, count, t);
  }
  for (uint32_t i = first; i < count; ++i) {
    array.notes[i].firstStart = array.notes[i].start;
    array.notes[i].firstEnd = array.notes[i].end;
  }
}

bool SortNotesFast(NoteRecord* notes, uint32_t count, int32_t track)
{
  return SortNotesFrom(notes, 0, count, track);
}

void InitNote(NoteRecord& note, int32_t rows)
{
  note = NoteRecord{};
  note.level = 100.0f;
  note.analysisCount = rows > 0 ? 1 : 0;
}

bool MoveTrackSlot(int32_t from, int32_t to)
{
  const int32_t count = trackStore().count;
  if (from < 0 || to < 0 || from >= count || to >= count) return false;
  if (from == to) return true;
  if (!MoveWorkingFiles(from, to)) return false;
  MoveTrackRecords(from, to);
  return true;
}
