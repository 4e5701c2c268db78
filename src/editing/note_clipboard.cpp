/*
 * Copies notes out of the current Rip into arrays that own their records, and places such arrays
 * back at a new time and stretch. Copying first collects the indices of matching notes, then
 * builds range-relative copies. Inserting runs in two stages: placed copies are prepared away from
 * the track, then slots are opened, filled and sorted. That order keeps failures while copying
 * from leaving a half-changed track. Where an array argument may be null, the process-wide
 * clipboard takes its place, and its source Rip key also guides instruments and groups during
 * placement.
 */
#include "editing/note_clipboard.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "document/bar_lines.h"
#include "document/harmonic_record.h"
#include "document/interaction_hooks.h"
#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/note_list.h"
#include "document/note_phases.h"
#include "document/note_selection.h"
#include "document/note_table.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "editing/note_list_move_copy.h"
#include "notes/note_split.h"
#include "notes/track_instruments.h"

namespace {

// A copy's times this far (beyond one frame) outside the range are clamped.
constexpr float kClampSlack = 0.001f;
constexpr float kTouchTolerance = 0.0001f;

NoteArrayCopy& Resolve(NoteArrayCopy* array)
{
  return array != nullptr ? *array : NoteClipboard().notes;
}

const NoteArrayCopy& Resolve(const NoteArrayCopy* array)
{
  return array != nullptr ? *array : NoteClipboard().notes;
}

// Works on the note's first times, and shrinks the note by the tolerance at both sides, so that a
// note merely adjoining the range is left out. For a range from 2 to 5, a note whose firstEnd is
// 2.00005 fails, because 1.99995 lies before 2.
bool TakesNote(NoteRecord& note, int32_t track, bool allNotes, bool skipPercussion, const NoteList& list,
               uint32_t index, float start, float length)
{
  if (!IsNoteInstrumentEnabled(note, track)) return false;
  if (skipPercussion && IsPercussionNote(note)) return false;
  if (note.firstEnd - kTouchTolerance < start || start + length < note.firstStart + kTouchTolerance) return false;
  return allNotes || NoteListContains(list, index, kCurrentTrackList, nullptr);
}

void ClampToRange(float& time, float start, float end, float slack)
{
  if (time < start - slack) time = start;
  if (time > end + slack) time = end;
}

// A copy of a note for an array: a clipboard working copy of its record,
// cropped to the list unless allNotes, its current and first times clamped
// to the range and made relative to its start, one row.
bool MakeArrayCopy(const NoteRecord& source, NoteRecord& copy, int32_t track, bool allNotes, const NoteList& list,
                   float start, float length)
{
  if (!CopyNoteRecord(source, copy, false)) return false;
  copy.scriptObject.Reset();
  const float secondsPerFrame = NoteSecondsPerFrame(source, track);
  if (source.analysis) {
    std::unique_ptr<HarmonicRecord> prepared;
    if (!WVPrepareNoteCopy(source.analysis.get(), prepared, kCopyForClipboard, secondsPerFrame, 0.0f, false, false,
                           -1, nullptr, 0)) {
      return false;
    }
    copy.analysis = std::move(prepared);
  }
  // Cropping compares the copy with the list in track time, so it has to come before the times are
  // made relative below.
  if (!allNotes) CropNoteToList(copy, list, track);
  const float end = start + length;
  const float slack = secondsPerFrame + kClampSlack;
  for (float* time : {&copy.start, &copy.firstStart, &copy.end, &copy.firstEnd}) {
    ClampToRange(*time, start, end, slack);
    *time -= start;
  }
  copy.analysisCount = 1;
  return true;
}

// The placed copy of a clip note, prepared before anything in the track
// changes: a new note id, no script object or clipboard link, flags 0x60
// cleared.
bool PrepareClipCopy(const NoteRecord& clip, NoteRecord& copy, float position, float stretch)
{
  // Stretch applies to the range-relative time before the position is added. A clip note from 0.5
  // to 1.5 with stretch 2 and position 10 lands at 11 to 13.
  if (!CopyNoteRecord(clip, copy, true)) return false;
  copy.start = clip.start * stretch + position;
  copy.end = clip.end * stretch + position;
  copy.firstStart = clip.firstStart * stretch + position;
  copy.firstEnd = clip.firstEnd * stretch + position;
  copy.scriptObject.Reset();
  copy.clipboardLink = nullptr;
  copy.flags &= ~kNoteCopyClearedFlags;
  return true;
}

// Moves a prepared copy into slot index of the current track and finishes
// it there. Answers its end.
float SettlePlacedNote(NoteRecord&& copy, bool quiet, uint32_t index, const GroupMap* groups, float stretch)
{
  // The slot must already exist, and the index must hold still until this returns: grouping and
  // selecting both address the note by index, so they come after the move into the slot.
  const int32_t track = ResolveTrack(-1);
  const HarmonicRecord* record = NoteAnalysis(copy);
  if (record != nullptr) {
    AddTrackInstrument(record->candidates[0].instrument, false, track,
                       TrackOfRipKey(NoteClipboard().sourceRipKey));
  }
  NoteRecord& placed = TrackAt(track)->noteArrays[0].notes[index];
  placed = std::move(copy);
  if (groups != nullptr) PlaceNoteInGroupCopy(index, *groups, track);
  if (NoteClipboard().kind == kClipboardNotes && !quiet) SelectNote(index, true, nullptr, nullptr);
  // A stretch changes the note's duration, so the phases copied from the clip no longer fit; at
  // exactly 1 they are kept as they are.
  if (stretch != 1.0f) RebuildNotePhases(placed, track, false);
  return placed.end;
}

// Opens count empty slots at index of the current track's first array,
// renumbering the references. False when the slots cannot be had.
bool OpenSlots(uint32_t index, int32_t count)
{
  const int32_t track = ResolveTrack(-1);
  NoteArray& notes = TrackAt(track)->noteArrays[0];
  const auto oldCount = static_cast<uint32_t>(notes.count);
  if (!WVSetNumNotes(static_cast<uint32_t>(track), 0, oldCount + static_cast<uint32_t>(count))) return false;
  // Source and target overlap when more notes follow than slots are opened, so the move runs from
  // the back. With 5 notes, index 2 and count 2, notes 2 to 4 go to 4 to 6. The pointers are
  // fetched after the resize, so they belong to the storage now in use.
  std::move_backward(notes.notes.get() + index, notes.notes.get() + oldCount,
                     notes.notes.get() + oldCount + count);
  // The opened slots still hold moved-from notes or what the resize left there; they are reset so
  // that callers start from blank notes.
  for (uint32_t n = index; n < index + static_cast<uint32_t>(count); ++n) notes.notes[n] = NoteRecord{};
  ShiftNoteReferences(track, index, count);
  return true;
}

// Notes starting exactly at the position stay in front. Starts of 1, 2, 2 and 3 with position 2
// give index 3; when no note starts later, the result is the note count, which means appending.
uint32_t FirstNoteStartingAfter(float position)
{
  const NoteArray& notes = TrackAt(-1)->noteArrays[0];
  for (int32_t n = 0; n < notes.count; ++n) {
    if (notes.notes[n].start > position) return static_cast<uint32_t>(n);
  }
  return static_cast<uint32_t>(notes.count);
}

// Zero and negative values pass through unchanged; clamping them would turn an unset frequency
// into the lowest note.
float ClampedFrequency(float frequency, float factor)
{
  if (frequency <= 0.0f) return frequency;
  return std::clamp(frequency * factor, AnalysisTiming.lowestNoteFrequency, AnalysisTiming.highestNoteFrequency);
}

}  // namespace

NoteClipboardRecord& NoteClipboard()
{
  static NoteClipboardRecord clipboard;
  return clipboard;
}

void ResetNoteClipboardKind()
{
  NoteClipboard().kind = kClipboardEmpty;
}

bool CopyNotesInRange(bool allNotes, NoteArrayCopy* array, bool skipPercussion, std::vector<uint32_t>* indices,
                      const NoteList* list, float start, float length)
{
  NoteArrayCopy& destination = Resolve(array);
  // The destination is emptied before anything can fail, and swapping with a temporary also gives
  // up its storage. Without a current track the call still succeeds, with an empty array.
  NoteArrayCopy().swap(destination);
  if (indices != nullptr) indices->clear();
  const int32_t track = ResolveTrack(-1);
  if (track < 0) return true;
  const NoteList& source = list != nullptr ? *list : NoteSelection();
  NoteArray& notes = TrackAt(track)->noteArrays[0];
  std::vector<uint32_t> taken;
  for (int32_t n = 0; n < notes.count; ++n) {
    const auto index = static_cast<uint32_t>(n);
    if (TakesNote(notes.notes[n], track, allNotes, skipPercussion, source, index, start, length)) {
      taken.push_back(index);
    }
  }
  // Copies are built in a local array, so a failure partway leaves both the destination and the
  // indices empty, never partly filled.
  NoteArrayCopy copies(taken.size());
  for (size_t i = 0; i < taken.size(); ++i) {
    if (!MakeArrayCopy(notes.notes[taken[i]], copies[i], track, allNotes, source, start, length)) return false;
  }
  destination = std::move(copies);
  if (indices != nullptr) *indices = std::move(taken);
  return true;
}

float PlaceClipNote(const NoteRecord& clip, bool quiet, int32_t index, bool roomMade, const GroupMap* groups,
                    float position, float stretch)
{
  if (ResolveTrack(-1) < 0) return -1.0f;
  NoteRecord copy;
  // The copy is completed before a slot is opened, so a failure here leaves the track as it was.
  if (!PrepareClipCopy(clip, copy, position, stretch)) return -1.0f;
  const int32_t count = CurrentRipNoteCount();
  // With 5 notes, an index of -1 or 9 becomes 5, the place after the last. That is valid only when
  // a slot is still to be opened; with roomMade the slot must be among the existing notes, so 5 is
  // refused below.
  const auto at = static_cast<uint32_t>(index < 0 || index > count ? count : index);
  if (!roomMade) {
    if (count >= kMaxNotesPerArray || !OpenSlots(at, 1)) return -1.0f;
  } else if (at >= static_cast<uint32_t>(count)) {
    return -1.0f;
  }
  return SettlePlacedNote(std::move(copy), quiet, at, groups, stretch);
}

bool CurrentRipHasRoomFor(size_t notes)
{
  return ResolveTrack(-1) >= 0 && notes <= static_cast<size_t>(kMaxNotesPerArray - CurrentRipNoteCount());
}

bool PrepareArrayInsert(const NoteArrayCopy* array, float position, float stretch, NoteArrayCopy& copies)
{
  const NoteArrayCopy& clips = Resolve(array);
  if (!CurrentRipHasRoomFor(clips.size())) return false;
  // The caller's array is replaced only once every copy has succeeded.
  NoteArrayCopy prepared(clips.size());
  for (size_t j = 0; j < clips.size(); ++j) {
    if (!PrepareClipCopy(clips[j], prepared[j], position, stretch)) return false;
  }
  copies = std::move(prepared);
  return true;
}

bool PlacePreparedNotes(bool quiet, const NoteArrayCopy* array, NoteArrayCopy&& copies, bool clearSelection,
                        float position, float stretch)
{
  const int32_t track = ResolveTrack(-1);
  const NoteArrayCopy& clips = Resolve(array);
  // Groups are mapped from the clips while the copies are what gets placed, so entry j of both
  // must be the same note. The size check catches only a differing count.
  if (track < 0 || copies.size() != clips.size()) return false;
  if (clearSelection) ClearSelection(true);
  if (!copies.empty()) {
    const auto count = static_cast<int32_t>(copies.size());
    // All slots are opened as one block, so references are renumbered once and copy j goes to slot
    // first + j.
    const uint32_t first = FirstNoteStartingAfter(position);
    if (!OpenSlots(first, count)) return false;
    const int32_t source = TrackOfRipKey(NoteClipboard().sourceRipKey);
    // A closed source Rip has no groups to mirror: the map then only gives
    // the copies fresh groups of their own ids.
    const GroupMap groups = MapGroupsOfNotes(clips.data(), static_cast<uint32_t>(count),
                                             source >= 0 ? source : kMaxTracks, track);
    for (int32_t j = 0; j < count; ++j) {
      SettlePlacedNote(std::move(copies[static_cast<size_t>(j)]), quiet, first + static_cast<uint32_t>(j), &groups,
                       stretch);
    }
    // Sorting waits until every copy is placed, since reordering earlier would break the first + j
    // addressing of the loop.
    SortTrackNotes(track, first, count > 1024);
  }
  document::interactionHooks().SetSelectedBars(nullptr, 0);
  ExtendCurrentBarLines();
  return true;
}

bool InsertNotesFromArray(bool quiet, const NoteArrayCopy* array, bool clearSelection, float position, float stretch)
{
  NoteArrayCopy copies;
  return PrepareArrayInsert(array, position, stretch, copies) &&
         PlacePreparedNotes(quiet, array, std::move(copies), clearSelection, position, stretch);
}

bool DropTransferNote(uint32_t index, NoteArrayCopy* array)
{
  NoteArrayCopy& notes = Resolve(array);
  if (index >= notes.size()) return false;
  // Later entries move down by one, so a caller dropping several by index should work from the
  // highest down.
  notes.erase(notes.begin() + index);
  return true;
}

void TransposeClipboardNotes(int32_t noteNumber)
{
  static float storedOffset = 0.0f;
  if (noteNumber == 0) {
    storedOffset = 0.0f;
    return;
  }
  NoteArrayCopy& notes = NoteClipboard().notes;
  if (notes.empty()) return;
  // Each pitch is rounded before averaging. Pitches 60.2 and 64.4 count as 60 and 64, mean 62;
  // noteNumber 65 then gives an offset of 3, and the notes become 63.2 and 67.4, keeping their
  // fractions.
  double sum = 0.0;
  for (const NoteRecord& note : notes) sum += std::round(note.pitch);
  const float mean = static_cast<float>(sum / static_cast<double>(notes.size()));
  storedOffset = static_cast<float>(noteNumber) - mean;
  // Twelve semitones double a frequency, so an offset of 3 multiplies by 2^(3/12), about 1.189.
  const float factor = std::exp2(storedOffset / 12.0f);
  for (NoteRecord& note : notes) {
    // Each note is clamped on its own, so intervals between notes can shrink at the ends of the
    // pitch range.
    note.pitch =
        std::clamp(note.pitch + storedOffset, AnalysisTiming.lowestNotePitch, AnalysisTiming.highestNotePitch);
    note.frequency = ClampedFrequency(note.frequency, factor);
    if (!note.analysis) continue;
    for (float& fundamental : note.analysis->fundamental) fundamental = ClampedFrequency(fundamental, factor);
  }
}
