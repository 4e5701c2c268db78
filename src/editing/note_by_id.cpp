/*
 * Resolves notes in the first note array of a track, by index or by record id, and leaves the
 * caller an index or a pointer into that array.
 */
#include "editing/note_by_id.h"

#include "document/track_store.h"

namespace {

bool HasRecordId(const NoteRecord& note, uint32_t noteId)
{
  return note.analysis != nullptr && note.analysis->noteId == noteId;
}

}  // namespace

NoteRecord* NoteOfTrack(int32_t track, int32_t note)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr || note < 0 || note >= record->noteArrays[0].count) return nullptr;
  return &record->noteArrays[0].notes[note];
}

int32_t FindNoteIndexById(int32_t track, uint32_t noteId, int32_t hint)
{
  TrackRecord* record = TrackAt(track);
  // TrackAt takes -1 as the current track, so a negative track must be refused here.
  if (record == nullptr || track < 0) return -1;
  const NoteArray& notes = record->noteArrays[0];
  // The id is checked at the hint too, so a stale hint costs only the full scan.
  if (hint >= 0 && hint < notes.count && HasRecordId(notes.notes[hint], noteId)) return hint;
  for (int32_t i = 0; i < notes.count; ++i) {
    if (HasRecordId(notes.notes[i], noteId)) return i;
  }
  return -1;
}
