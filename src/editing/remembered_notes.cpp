/*
 * Holds copies of note records in one process-wide list until they are used to rebuild phases.
 * RememberOriginalNote has to run before a note's record is changed, since SettleRememberedNote
 * takes the stored copy as the unchanged state. ReleaseRememberedNotes picks entries by key and
 * note id, settles each against the live note and then frees it.
 */
#include "editing/remembered_notes.h"

#include <algorithm>
#include <list>
#include <memory>

#include "document/harmonic_record.h"
#include "document/note_accessors.h"
#include "document/pitch_conversions.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "editing/note_by_id.h"
#include "editing/pending_note_changes.h"
#include "editing/phase_continuity.h"
#include "notes/note_rows.h"

namespace {

struct RememberedNote {
  std::unique_ptr<HarmonicRecord> copy;  // the record before the first pitch change (same id)
  uint32_t ripKey = 0;
  uint8_t autoPhaseOff = 0;  // kNoteAutoPhaseOff of the note when copied
};

std::list<RememberedNote>& rememberedNotes()
{
  static std::list<RememberedNote> notes;
  return notes;
}

// The note a remembered copy belongs to: the given one, else the note with
// the copy's id on the key's track.
NoteRecord* NoteOfCopy(const RememberedNote& remembered, NoteRecord* given, int32_t track)
{
  if (given != nullptr) return given;
  return NoteOfTrack(track, FindNoteIndexById(track, remembered.copy->noteId));
}

void SettleRememberedNote(const RememberedNote& remembered, NoteRecord* given)
{
  const int32_t track = TrackOfRipKey(remembered.ripKey);
  NoteRecord* note = NoteOfCopy(remembered, given, track);
  // The track or the note may be gone by now; the entry is then dropped without effect, as the
  // caller erases it in any case.
  if (note == nullptr || note->analysis == nullptr || track < 0) return;
  HarmonicRecord& record = *note->analysis;
  // Either bit blocks the rebuild, so a note whose phasing was off when copied keeps its phases
  // even if the bit has been cleared since.
  const bool autoPhase = (note->flags & kNoteAutoPhaseOff) == 0 && remembered.autoPhaseOff == 0;
  if (autoPhase && HarmonicFrameCount(record) == HarmonicFrameCount(*remembered.copy)) {
    RecomputeNotePhases(record, true, remembered.copy.get(), nullptr, track, NoteSecondsPerFrame(*note, track), 0.0f,
                        0.0f);
  }
  // The note number is derived from the frequency, so the frequency is measured first.
  note->frequency = NotePitch(*note, -1, -1);
  note->pitch = FrequencyToMidi(note->frequency, kReferencePitch);
}

}  // namespace

void RememberOriginalNote(uint32_t ripKey, const NoteRecord& note)
{
  if (note.analysis == nullptr) return;
  std::list<RememberedNote>& notes = rememberedNotes();
  const uint32_t id = note.analysis->noteId;
  // The first copy wins: a later call would otherwise store a record that has already been
  // changed.
  if (std::any_of(notes.begin(), notes.end(), [&](const RememberedNote& r) { return r.copy->noteId == id; })) return;
  std::unique_ptr<HarmonicRecord> copy = DuplicateNote(note.analysis.get(), false, false);
  // Entries are stored only with a copy, which lets the id comparisons read it without a null
  // check.
  if (!copy) return;
  notes.push_back({std::move(copy), ripKey, static_cast<uint8_t>((note.flags & kNoteAutoPhaseOff) != 0 ? 1 : 0)});
}

bool IsNoteRemembered(uint32_t ripKey, const NoteRecord& note)
{
  if (note.analysis == nullptr) return false;
  const std::list<RememberedNote>& notes = rememberedNotes();
  return std::any_of(notes.begin(), notes.end(), [&](const RememberedNote& r) {
    return r.ripKey == ripKey && r.copy->noteId == note.analysis->noteId;
  });
}

void ReleaseRememberedNotes(uint32_t ripKey, NoteRecord* note)
{
  std::list<RememberedNote>& notes = rememberedNotes();
  for (auto remembered = notes.begin(); remembered != notes.end();) {
    // A given note without a record matches no entry.
    const bool taken = (ripKey == kEveryRipKey || remembered->ripKey == ripKey) &&
                       (note == nullptr || (note->analysis != nullptr && note->analysis->noteId == remembered->copy->noteId));
    if (!taken) {
      ++remembered;
      continue;
    }
    // Settling reads the copy that the entry owns, so it comes before the erase.
    SettleRememberedNote(*remembered, note);
    remembered = notes.erase(remembered);
  }
}

int32_t RememberedNoteCount() { return static_cast<int32_t>(rememberedNotes().size()); }
