#include "document/track_store.h"

#include <algorithm>
#include <new>

#include "document/audio_hooks.h"
#include "document/document_lock_hold.h"
#include "document/editing_hooks.h"
#include "document/interaction_hooks.h"
#include "document/rip_list.h"
#include "document/track_files.h"
#include "platform/alerts.h"
#include "platform/engine_locks.h"

bool DocumentSavedFlag = false;

namespace {

constexpr int32_t kNoteArrayShrinkFloor = 160;  // arrays smaller than this never shrink
constexpr int32_t kNoteArrayShrinkMargin = 32;  // notes a halved array keeps free
constexpr int32_t kSetNumNotesSlack = 32;       // spare slots of an array sized by WVSetNumNotes

// A full array doubles (up to the limit of notes), so that appending a note
// costs amortised constant time however many notes an array holds.
int32_t GrownCapacity(int32_t capacity)
{
  if (capacity == 0) return kNoteArrayStep;
  return std::min(kMaxNotesPerArray, std::max(capacity * 2, capacity + kNoteArrayStep));
}

// An array is halved once no more than half of it, less a margin, is in use:
// removing notes one by one then also costs amortised constant time, and an
// array just halved must take the margin of notes before it grows again.
bool ShouldShrink(int32_t capacity, int32_t count)
{
  return capacity >= kNoteArrayShrinkFloor && count <= capacity / 2 - kNoteArrayShrinkMargin;
}

// The large tables of a track, allocated before the store changes so that a
// failed allocation changes nothing.
struct TrackTables {
  std::unique_ptr<float[]> barEnds;
  std::unique_ptr<double[]> barValues;
  std::unique_ptr<TrackInstrumentEntry[]> instruments;
  std::unique_ptr<LoopMarker[]> loopMarkers;
  std::unique_ptr<Text16[]> loopReferencePaths[2];
};

template <typename T>
void AllocateWhenMissing(std::unique_ptr<T[]>& table, bool missing, int32_t size)
{
  if (missing) table = std::make_unique<T[]>(static_cast<size_t>(size));
}

// The tables that the record lacks (all of them for a record that will be
// replaced by a moved one). Throws std::bad_alloc.
TrackTables MissingTables(const TrackRecord& record, bool replaced)
{
  TrackTables tables;
  AllocateWhenMissing(tables.barEnds, replaced || !record.barEnds, kMaxBars);
  AllocateWhenMissing(tables.barValues, replaced || !record.barValues, kMaxBars);
  AllocateWhenMissing(tables.instruments, replaced || !record.instruments, kMaxTrackInstruments);
  AllocateWhenMissing(tables.loopMarkers, replaced || !record.loopMarkers, kMaxLoopMarkers);
  for (int32_t i = 0; i < 2; ++i) {
    AllocateWhenMissing(tables.loopReferencePaths[i], replaced || !record.loopReferencePaths[i],
                        kLoopReferencePathCapacity);
  }
  return tables;
}

// Frees the tables of a slot that no longer holds a track.
void ReleaseTables(TrackRecord& record)
{
  record.barEnds.reset();
  record.barValues.reset();
  record.instruments.reset();
  record.loopMarkers.reset();
  for (auto& path : record.loopReferencePaths) path.reset();
  record.barCount = 0;
  record.instrumentCount = 0;
  record.markerCount = 0;
}

void InstallTables(TrackRecord& record, TrackTables&& tables)
{
  const auto install = [](auto& field, auto& table) {
    if (table) field = std::move(table);
  };
  install(record.barEnds, tables.barEnds);
  install(record.barValues, tables.barValues);
  install(record.instruments, tables.instruments);
  install(record.loopMarkers, tables.loopMarkers);
  for (int32_t i = 0; i < 2; ++i) install(record.loopReferencePaths[i], tables.loopReferencePaths[i]);
}

void ShiftRipTrackLinksUp(TrackStore& store, int32_t insertedAt)
{
  for (int32_t i = 0; i < store.count; ++i) {
    int32_t& link = store.records[i].ripTrack;
    if (i != insertedAt && link != kNoRipTrack && link >= insertedAt) ++link;
  }
}

void ShiftRipTrackLinksDown(TrackStore& store, int32_t removed)
{
  for (int32_t i = 0; i < store.count; ++i) {
    int32_t& link = store.records[i].ripTrack;
    if (link == removed) {
      link = kNoRipTrack;
    } else if (link != kNoRipTrack && link > removed) {
      --link;
    }
  }
}

// Everything a new track starts with. A slot (also one that a removed track
// freed, or the moved-from slot of an insert) keeps none of its earlier
// track's frames: a read into the new track starts at its frame 0.
void InitialiseNewTrack(TrackStore& store, int32_t position, uint8_t noteArrayCount)
{
  TrackRecord& record = store.records[position];
  store.marks[position] = 0;
  record.frameCount = 0;
  record.frameTableBase = 0;
  record.frameTableOffset = 0;
  record.noteArrayCount = noteArrayCount;
  for (NoteArray& array : record.noteArrays) array = NoteArray{};
  record.barCount = 0;
  record.gridOrigin = 0.0f;
  record.barEndFrame = 0;
  record.flags = 0;
  record.savedSelectionKey = 0;
  WVFreeNoteGroups(record);
  WVMarkNewTrack(position);
  Text16Copy(record.name, kTrackNameCapacity, store.defaultTrackName);
  record.key = 0;
  std::fill_n(record.instruments.get(), kMaxTrackInstruments, TrackInstrumentEntry{});
  record.instrumentCount = 0;
}

NoteArray* NoteArrayOf(uint32_t track, uint32_t noteArray)
{
  TrackRecord* record = TrackAt(static_cast<int32_t>(track));
  if (record == nullptr || noteArray >= kMaxNoteArrays) return nullptr;
  return &record->noteArrays[noteArray];
}

// Replaces the array's storage by one of newCapacity empty slots holding its
// first `keep` notes; the notes beyond are freed with the old storage.
// Throws std::bad_alloc, leaving the array unchanged.
void ReallocateNotes(NoteArray& array, int32_t newCapacity, int32_t keep)
{
  auto notes = std::make_unique<NoteRecord[]>(static_cast<size_t>(newCapacity));
  std::move(array.notes.get(), array.notes.get() + keep, notes.get());
  array.notes = std::move(notes);
  array.capacity = newCapacity;
}

void FreeNoteStorage(NoteArray& array)
{
  array.notes.reset();
  array.count = 0;
  array.capacity = 0;
}

// The store's diagnostics; shown on the main task only.
void ShowStoreMessage(const Text16* text) { ShowMessage(nullptr, text, 0); }

}  // namespace

TrackStore& trackStore()
{
  static TrackStore* store = new TrackStore;
  return *store;
}

int32_t ResolveTrack(int32_t track)
{
  const TrackStore& store = trackStore();
  const int32_t index = track < 0 ? store.current : track;
  return index >= 0 && index < store.count ? index : -1;
}

TrackRecord* TrackAt(int32_t track)
{
  const int32_t index = ResolveTrack(track);
  return index < 0 ? nullptr : &trackStore().records[index];
}

int32_t WVAddTrack(uint32_t position, uint8_t noteArrayCount, uint8_t resetAudio, uint8_t keepWorkingFiles,
                   uint8_t shift, uint8_t isRipCut)
{
  TrackStore& store = trackStore();
  const int32_t count = store.count;
  if (position > static_cast<uint32_t>(count)) {
    ShowStoreMessage(u"WVAddTrack() - Track position past end");
    return -1;
  }
  if (count >= kMaxTracks) {
    ShowStoreMessage(u"WVAddTrack() - Too many tracks");
    return -1;
  }
  const int32_t p = static_cast<int32_t>(position);
  const bool inserting = shift != 0 && p < count;
  TrackTables tables;
  try {
    tables = MissingTables(store.records[p], inserting);
  } catch (const std::bad_alloc&) {
    ShowStoreMessage(u"WVAddTrack() - Out of memory");
    return -1;
  }

  TrackRecord& record = store.records[p];
  {
    // Playback renders notes without the DocumentLock: every change of note
    // storage in this file holds the PlaybackRenderLock (after the
    // DocumentLock the caller holds), so that a render never reads freed or
    // moving notes. No hook runs while it is held.
    MutexHold renderHold(&PlaybackRenderLock);
    if (inserting) {
      for (int32_t j = count; j > p; --j) {
        store.records[j] = std::move(store.records[j - 1]);
        store.marks[j] = store.marks[j - 1];
        WVRenameTrackTempFiles(static_cast<uint32_t>(j - 1), static_cast<uint32_t>(j));
      }
    }
    if (inserting || p == count) store.count = count + 1;
    InstallTables(record, std::move(tables));
    InitialiseNewTrack(store, p, noteArrayCount);
  }
  if (isRipCut == 0) record.ripTrack = p;
  if (inserting) ShiftRipTrackLinksUp(store, p);
  if (keepWorkingFiles == 0) WVDeleteTrackTempFiles(static_cast<uint32_t>(p));
  if (resetAudio != 0) document::editingHooks().ResetTrackAudio(p);
  record.flags |= kTrackInUse;
  record.markerCount = 0;
  for (auto& path : record.loopReferencePaths) path[0] = 0;
  return p;
}

void WVRemoveTrack(uint32_t track, uint8_t compact)
{
  TrackStore& store = trackStore();
  if (track >= static_cast<uint32_t>(store.count)) {
    ShowStoreMessage(u"WVRemoveTrack() - Track does not exist");
    return;
  }
  const int32_t t = static_cast<int32_t>(track);
  DocumentLockHold hold;
  MutexHold renderHold(&PlaybackRenderLock);
  TrackRecord& record = store.records[t];
  WVReleaseTrackContents(record);
  if (t == store.current) {
    record.frameTableBase = 0;
    record.frameTableOffset = 0;
  }
  WVDeleteTrackTempFiles(track);
  if (compact == 0) {
    record.flags &= static_cast<uint8_t>(~kTrackInUse);
    record.ripTrack = kNoRipTrack;
    return;
  }
  --store.count;
  for (int32_t i = t; i < store.count; ++i) {
    store.records[i] = std::move(store.records[i + 1]);
    store.marks[i] = store.marks[i + 1];
    WVRenameTrackTempFiles(static_cast<uint32_t>(i + 1), static_cast<uint32_t>(i));
  }
  store.marks[store.count] = 0;
  ShiftRipTrackLinksDown(store, t);
}

void WVRemoveAllTracks(uint8_t keepWorkingFiles, uint8_t keepHarmonics)
{
  TrackStore& store = trackStore();
  DocumentLockHold hold;
  MutexHold renderHold(&PlaybackRenderLock);
  for (int32_t t = 0; t < store.count; ++t) {
    TrackRecord& record = store.records[t];
    WVFreeTrackNotes(record, keepHarmonics);
    WVClearTrackInstruments(record);
    store.marks[t] = 0;
    if (t == store.current) {
      record.frameTableBase = 0;
      record.frameTableOffset = 0;
    }
    if (keepWorkingFiles == 0 && keepHarmonics == 0) WVDeleteTrackTempFiles(static_cast<uint32_t>(t));
    ReleaseTables(record);
  }
  store.count = 0;
  std::fill(std::begin(store.marks), std::end(store.marks), uint8_t{0});
}

void WVReleaseTrackContents(TrackRecord& track)
{
  WVFreeTrackNotes(track, 0);
  WVClearTrackInstruments(track);
}

void WVFreeTrackNotes(TrackRecord& track, uint8_t keepHarmonics)
{
  DocumentLockHold hold;
  MutexHold renderHold(&PlaybackRenderLock);
  WVFreeNoteGroups(track);
  for (NoteArray& array : track.noteArrays) {
    if (keepHarmonics != 0) {
      // The note builder's working table owns these records from here on.
      for (int32_t i = 0; i < array.count; ++i) static_cast<void>(array.notes[i].analysis.release());
    }
    array = NoteArray{};
  }
}

void WVFreeNoteGroups(TrackRecord& track) { track.noteGroups.reset(); }

void WVClearTrackInstruments(TrackRecord& track) { track.instrumentCount = 0; }

void WVMarkNewTrack(int32_t track)
{
  TrackStore& store = trackStore();
  if (track >= 0 && track < store.count) store.records[track].flags = kTrackInUse | kTrackNew;
}

int32_t FirstFreeTrackSlot()
{
  const TrackStore& store = trackStore();
  for (int32_t i = 0; i < store.count; ++i) {
    if ((store.records[i].flags & kTrackInUse) == 0) return i;
  }
  return store.count;
}

bool WVAddNote(uint32_t track, uint32_t noteArray)
{
  NoteArray* array = NoteArrayOf(track, noteArray);
  if (array == nullptr || array->count >= kMaxNotesPerArray) return false;
  MutexHold renderHold(&PlaybackRenderLock);
  if (array->count == array->capacity) {
    try {
      ReallocateNotes(*array, GrownCapacity(array->capacity), array->count);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  NoteRecord& note = array->notes[array->count];
  note = NoteRecord{};
  note.staff = static_cast<uint8_t>(noteArray);
  ++array->count;
  return true;
}

bool WVRemoveNote(uint32_t track, uint32_t noteArray)
{
  if (TrackAt(static_cast<int32_t>(track)) == nullptr) {
    ShowStoreMessage(u"WVRemoveNote() - Track does not exist");
    return false;
  }
  NoteArray* array = NoteArrayOf(track, noteArray);
  if (array == nullptr || array->count == 0) {
    ShowStoreMessage(u"WVRemoveNote() - Note does not exist");
    return false;
  }
  MutexHold renderHold(&PlaybackRenderLock);
  const int32_t count = array->count - 1;
  if (count == 0) {
    FreeNoteStorage(*array);
    return true;
  }
  if (ShouldShrink(array->capacity, count)) {
    try {
      ReallocateNotes(*array, array->capacity / 2, count);
    } catch (const std::bad_alloc&) {
      return false;
    }
  } else {
    array->notes[count] = NoteRecord{};
  }
  array->count = count;
  return true;
}

bool WVSetNumNotes(uint32_t track, uint32_t noteArray, uint32_t count)
{
  if (TrackAt(static_cast<int32_t>(track)) == nullptr) {
    ShowStoreMessage(u"WVSetNumNotes() - Track does not exist");
    return false;
  }
  NoteArray* array = NoteArrayOf(track, noteArray);
  if (array == nullptr) return false;
  if (count > static_cast<uint32_t>(kMaxNotesPerArray)) {
    ShowStoreMessage(u"WVSetNumNotes() - Too many notes");
    return false;
  }
  const int32_t notes = static_cast<int32_t>(count);
  if (notes == array->count) return true;
  MutexHold renderHold(&PlaybackRenderLock);
  if (notes == 0) {
    FreeNoteStorage(*array);
    return true;
  }
  try {
    ReallocateNotes(*array, notes + kSetNumNotesSlack, std::min(notes, array->count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  array->count = notes;
  return true;
}

void WVSetTrackSaved(uint8_t saved, int32_t track)
{
  if (document::audioHooks().IsRecordingActive()) return;
  const TrackStore& store = trackStore();
  const int32_t index = track < 0 ? store.current : track;
  // The RipList row's mark first: the title shows it.
  SetTrackModified(index, saved != 0 ? 0 : 1);
  if (index == store.current) {
    DocumentSavedFlag = saved != 0;
    document::interactionHooks().UpdateWindowTitle();
  }
}
