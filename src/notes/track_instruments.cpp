/*
 * Edits and searches a track's instrument list and keeps the mute and lock bits in its entries.
 * Lookups share one linear search, so an invalid track and an unlisted instrument give the same
 * empty answer. Adding and removing follow one order: check, store the undo step, change the
 * array, then refresh the pane and the saved mark. Muting and locking share helpers steered by a
 * StateKind and act on the current track. Selecting and deselecting walk the notes and compare
 * first candidates without consulting the list.
 */
#include "notes/track_instruments.h"

#include <algorithm>

#include "document/document_lock_hold.h"
#include "document/harmonic_record.h"
#include "document/note_accessors.h"
#include "document/note_list.h"
#include "document/note_selection.h"
#include "document/panes_hooks.h"
#include "document/undo_store.h"
#include "notes/instrument_catalogue.h"
#include "notes/instrument_models.h"
#include "platform/key_state.h"

namespace {

constexpr uint16_t kNoSlot = 0xffff;

// The bits one of the two kinds of state works with: its own bit, the bit
// set by "All Others", and the mask that counts an instrument as having it.
struct StateKind {
  uint32_t own;
  uint32_t byOthers;
  uint32_t held;
};
constexpr StateKind kMuting{InstrumentMuted, InstrumentMutedByOthers, kInstrumentMuteBits};
// The held mask takes in the mute bits too, so an instrument that is only muted already counts as
// held when all others are to be locked.
constexpr StateKind kLocking{InstrumentLocked, InstrumentLockedByOthers, kInstrumentFlaggedBits};

// Null also stands for a track whose list is not allocated, so callers may index the list after
// this one test.
TrackRecord* TrackWithList(int32_t track)
{
  TrackRecord* record = TrackAt(track);
  return record != nullptr && record->instruments ? record : nullptr;
}

bool HasState(uint16_t instrument, int32_t track, uint32_t mask)
{
  const TrackInstrumentEntry* entry = FindTrackInstrument(instrument, track);
  return entry != nullptr && (entry->state & mask) != 0;
}

// Before a change with undo: the track's step (false, the user told, when
// it cannot be stored: the change is not made); after it: the pane and the
// saved mark.
bool StoreListUndo(int32_t track) { return StoreEditUndoStep(nullptr, track, true); }

void FinishListChange(bool withUndo, int32_t track)
{
  document::panesHooks().BuildInstrumentRowTable();
  if (withUndo) WVSetTrackSaved(0, track);
}

void SetState(uint16_t instrument, const StateKind& kind, bool byOthers)
{
  DeselectNotesOfInstrument(instrument);
  TrackInstrumentEntry* entry = FindTrackInstrument(instrument, -1);
  if (entry == nullptr) return;
  entry->state |= byOthers ? kind.byOthers : kind.own;
  WVSetTrackSaved(0, -1);
}

void ClearState(uint16_t instrument, const StateKind& kind, bool onlyByOthers)
{
  TrackInstrumentEntry* entry = FindTrackInstrument(instrument, -1);
  if (entry == nullptr) return;
  // The conditional binds more loosely than the bitwise or, so the second branch is both bits. For
  // muting, state 0xe becomes 0x6 with onlyByOthers and 0x4 without; the lock bit 0x4 stays either
  // way.
  entry->state &= ~(onlyByOthers ? kind.byOthers : kind.own | kind.byOthers);
  WVSetTrackSaved(0, -1);
}

// With 0, 3 and 7 listed and no bits set, a call for 3 sets the by-others bit on 0 and 7; a second
// call finds both held and clears it again. An instrument that was also muted or locked by itself
// keeps its own bit through both calls.
void ToggleAllOthers(uint16_t instrument, const StateKind& kind)
{
  const TrackRecord* record = TrackWithList(-1);
  if (record == nullptr || record->instrumentCount == 0) return;
  const TrackInstrumentEntry* first = record->instruments.get();
  const TrackInstrumentEntry* last = first + record->instrumentCount;
  // Decided once before the loop, because the loop changes the very bits it tests. With no other
  // instrument listed it is true and nothing changes.
  const bool everyOtherHeld = std::none_of(first, last, [&](const TrackInstrumentEntry& entry) {
    return entry.instrument != instrument && (entry.state & kind.held) == 0;
  });
  for (uint16_t i = 0; i < record->instrumentCount; ++i) {
    const uint16_t other = record->instruments[i].instrument;
    if (everyOtherHeld) {
      if (other != instrument) ClearState(other, kind, true);
    } else if (other == instrument) {
      ClearState(other, kind, true);
    } else {
      SetState(other, kind, true);
    }
  }
}

// The value a note's first candidate holds for an instrument of the pane:
// "Unset" stands for notes without an instrument.
uint16_t CandidateValue(uint16_t instrument) { return instrument == 0 ? kNoInstrument : instrument; }

template <typename Visit>
void ForEachNoteOfInstrument(uint16_t instrument, Visit visit)
{
  const TrackRecord* record = TrackAt(-1);
  if (record == nullptr) return;
  const uint16_t wanted = CandidateValue(instrument);
  const NoteArray& notes = record->noteArrays[0];
  for (int32_t n = 0; n < notes.count; ++n) {
    const HarmonicRecord* analysis = NoteAnalysis(notes.notes[n]);
    if (analysis != nullptr && analysis->candidates[0].instrument == wanted) visit(static_cast<uint32_t>(n));
  }
}

}  // namespace

// The pointer refers into the track's array, so removing an entry can leave it on a different
// instrument. kNoInstrument is not turned into 0 here; adding and removing do that before they
// search.
TrackInstrumentEntry* FindTrackInstrument(uint16_t instrument, int32_t track)
{
  TrackRecord* record = TrackWithList(track);
  if (record == nullptr) return nullptr;
  TrackInstrumentEntry* first = record->instruments.get();
  TrackInstrumentEntry* last = first + record->instrumentCount;
  TrackInstrumentEntry* found =
      std::find_if(first, last, [&](const TrackInstrumentEntry& entry) { return entry.instrument == instrument; });
  return found != last ? found : nullptr;
}

bool TrackLacksInstrument(uint16_t instrument, int32_t track) { return FindTrackInstrument(instrument, track) == nullptr; }

uint16_t FindTrackInstrumentSlot(uint16_t instrument, int32_t track)
{
  const TrackInstrumentEntry* entry = FindTrackInstrument(instrument, track);
  return entry != nullptr ? static_cast<uint16_t>(entry - TrackAt(track)->instruments.get()) : kNoSlot;
}

// Any one bit of the mask is enough: state 0x8 reads as muted here and as locked in the next
// function, while 0x4 reads as locked only.
bool IsTrackInstrumentMuted(uint16_t instrument, int32_t track)
{
  return HasState(instrument, track, kInstrumentMuteBits);
}

bool IsTrackInstrumentLocked(uint16_t instrument, int32_t track)
{
  return HasState(instrument, track, kInstrumentFlaggedBits);
}

bool AddTrackInstrument(uint16_t instrument, bool withUndo, int32_t track, int32_t copyFromTrack)
{
  if (instrument == kNoInstrument) instrument = 0;
  if (!IsCatalogueSlotInUse(instrument)) return true;  // also every number above 511
  TrackRecord* record = TrackWithList(track);
  if (record == nullptr) return false;
  if (FindTrackInstrument(instrument, track) != nullptr) return true;
  if (record->instrumentCount >= kMaxTrackInstruments) return false;
  // Stored only after every reason to refuse has been tested, so a call that adds nothing leaves
  // no undo step behind.
  if (withUndo && !StoreListUndo(track)) return false;
  const InstrumentCatalogueEntry& slot = *CatalogueSlot(instrument);
  TrackInstrumentEntry entry{instrument, 0, 0, slot.colour, slot.size, slot.flags};
  // The sign test is needed because the search would take -1 as the current track, whereas here a
  // negative number means no source. Only the look is copied, so an instrument muted in the source
  // track arrives unmuted.
  const TrackInstrumentEntry* source = copyFromTrack >= 0 ? FindTrackInstrument(instrument, copyFromTrack) : nullptr;
  if (source != nullptr) {
    entry.colour = source->colour;
    entry.size = source->size;
    entry.flags = source->flags;
  }
  record->instruments[record->instrumentCount++] = entry;
  FinishListChange(withUndo, track);
  return true;
}

void AddBuiltinInstrumentsToTrack(int32_t track)
{
  for (uint16_t instrument = 0; instrument < kBuiltInInstrumentModels; ++instrument) {
    AddTrackInstrument(instrument, false, track, -1);
  }
}

void RemoveTrackInstrument(uint16_t instrument, bool withUndo, int32_t track)
{
  if (instrument == kNoInstrument) instrument = 0;
  TrackInstrumentEntry* entry = FindTrackInstrument(instrument, track);
  if (entry == nullptr) return;
  if (withUndo && !StoreListUndo(track)) return;
  TrackRecord& record = *TrackAt(track);
  // The ranges overlap, which a forward copy allows because the destination starts first. Removing
  // 3 from 0, 3, 7, 9 gives 0, 7, 9, 9; the next line then shortens the count to 3 and blanks the
  // spare last entry.
  std::copy(entry + 1, record.instruments.get() + record.instrumentCount, entry);
  record.instruments[--record.instrumentCount] = TrackInstrumentEntry{};
  FinishListChange(withUndo, track);
}

void MuteTrackInstrument(uint16_t instrument, bool byOthers) { SetState(instrument, kMuting, byOthers); }
void LockTrackInstrument(uint16_t instrument, bool byOthers) { SetState(instrument, kLocking, byOthers); }
void UnmuteTrackInstrument(uint16_t instrument, bool onlyByOthers) { ClearState(instrument, kMuting, onlyByOthers); }
void UnlockTrackInstrument(uint16_t instrument, bool onlyByOthers) { ClearState(instrument, kLocking, onlyByOthers); }

void MuteAllOtherInstruments(uint16_t instrument) { ToggleAllOthers(instrument, kMuting); }
void LockAllOtherInstruments(uint16_t instrument) { ToggleAllOthers(instrument, kLocking); }

void SelectNotesOfInstrument(uint16_t instrument)
{
  DocumentLockHold hold;
  if (!IsKeyDown(kKeyCommand)) ClearSelection(true);
  // The visitor gets the note's index in the first note array, which is how notes are selected and
  // deselected here.
  ForEachNoteOfInstrument(instrument, [](uint32_t note) { SelectNote(note, true, nullptr, nullptr); });
}

void DeselectNotesOfInstrument(uint16_t instrument)
{
  DocumentLockHold hold;
  ForEachNoteOfInstrument(instrument, [](uint32_t note) { DeselectNote(note, true); });
}

bool HasNotesOfInstrument(uint16_t instrument)
{
  bool found = false;
  // The walk has no early exit, so it runs through all the notes even after a match.
  ForEachNoteOfInstrument(instrument, [&](uint32_t) { found = true; });
  return found;
}

// Afterwards these notes match instrument 0 when selecting, since their first candidate holds
// kNoInstrument. The track's list keeps its entries.
void ClearTrackInstrumentCandidates()
{
  DocumentLockHold hold;
  TrackRecord* record = TrackAt(-1);
  if (record == nullptr) return;
  NoteArray& notes = record->noteArrays[0];
  for (int32_t n = 0; n < notes.count; ++n) {
    HarmonicRecord* analysis = NoteAnalysis(notes.notes[n]);
    if (analysis == nullptr) continue;
    for (InstrumentCandidate& candidate : analysis->candidates) candidate = {kNoInstrument, 0, 0.0f};
  }
}
