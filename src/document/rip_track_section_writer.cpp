// Writing track sections: notes, markers and paths, bars, the track's
// fields, instruments and note groups, straight from the track store.
#include <algorithm>

#include "document/note_groups.h"
#include "document/notes_hooks.h"
#include "document/rip_note_records.h"
#include "document/rip_track_section.h"
#include "document/wave_format_record.h"
#include "platform/typed_io.h"

namespace {

// Streams one track from the store in the newest layout that ReadRipTrackSection accepts, so a
// change to the order or width of a field here has to be matched there. WriteRipTrackSection fixes
// the order of the parts. Notes that IsNoteStored refuses are left out, which shifts the later
// ones; WriteNoteArray therefore answers a map from old to stored positions, and WriteNoteGroups
// uses the first array's map to renumber group items. Counts are cut to the limits the reader
// enforces.
constexpr int32_t kCatalogueSlots = 512;

void WriteZeroInts(FileStream* file, int32_t count)
{
  for (int32_t i = 0; i < count; ++i) FileWriteInt32(file, 0);
}

// Writes the stored notes of one array and answers each note's stored
// position (-1 for a note left out).
std::vector<int32_t> WriteNoteArray(FileStream* file, const NoteArray& array, bool slotOnly, NoteCodingFlags flags,
                                    const std::function<void(int32_t, int32_t)>& progress)
{
  // Positions are worked out in a pass of their own because the count precedes the notes in the
  // file. With the middle one of three notes left out they are 0, -1, 1 and the count is 2.
  std::vector<int32_t> positions(static_cast<size_t>(array.count), -1);
  int32_t stored = 0;
  for (int32_t i = 0; i < array.count; ++i) {
    if (IsNoteStored(array.notes[i], slotOnly)) positions[static_cast<size_t>(i)] = stored++;
  }
  FileWriteInt32(file, stored);
  int32_t written = 0;
  for (int32_t i = 0; i < array.count; ++i) {
    if (positions[static_cast<size_t>(i)] < 0) continue;
    // Progress counts stored notes only, so it is measured against what is really written.
    if (written % 16 == 0) progress(written, stored);
    WriteRipNote(file, array.notes[i], slotOnly, flags);
    ++written;
  }
  FileWriteInt32(file, array.ripFileValue);
  return positions;
}

void WriteMarkersAndPaths(FileStream* file, const TrackRecord& track)
{
  // A track without a marker buffer is written as having none, whatever its count says.
  const int32_t markers = track.loopMarkers ? std::min<int32_t>(track.markerCount, kMaxLoopMarkers) : 0;
  FileWriteUInt16(file, markers);
  for (int32_t i = 0; i < markers; ++i) {
    const LoopMarker& marker = track.loopMarkers[i];
    FileWriteInt32(file, marker.tagBits);
    FileWriteFloat(file, marker.barPosition);
    FileWriteByte(file, marker.reference);
    FileWriteByte(file, marker.row);
  }
  // The reader refuses any other number here, so loopReferencePaths must have exactly this many
  // elements.
  FileWriteByte(file, kReferencePathCount);
  for (const auto& path : track.loopReferencePaths) FileWriteWideLine(file, path ? path.get() : u"");
}

void WriteBars(FileStream* file, const TrackRecord& track)
{
  // Each bar needs both its end and its value, so if either buffer is missing no bars are written.
  const int32_t bars = track.barEnds && track.barValues ? std::clamp(track.barCount, 0, kMaxBars) : 0;
  FileWriteInt32(file, bars);
  for (int32_t i = 0; i < bars; ++i) {
    FileWriteFloat(file, track.barEnds[i]);
    FileWriteDouble(file, track.barValues[i]);
  }
  FileWriteFloat(file, track.gridOrigin);
}

void WriteTrackFields(FileStream* file, const TrackRecord& track)
{
  // Writes the full capacity, including the units after the terminator, as the reader expects a
  // fixed width.
  for (int32_t i = 0; i < kTrackNameCapacity; ++i) FileWriteUInt16(file, track.name[i]);
  FileWriteByte(file, track.key);
  FileWriteUInt16(file, track.timeSignatureNumerator);
  FileWriteUInt16(file, track.timeSignatureDenominator);
  FileWriteByte(file, track.timeSignatureType);
  FileWriteUInt16(file, track.ripFileValue);
  // These integers and the four bytes after them are the 24 bytes ReadTrackFields skips.
  WriteZeroInts(file, 5);
  for (int32_t i = 0; i < 4; ++i) FileWriteByte(file, 0);
  FileWriteDouble(file, track.secondsPerFrame);
  FileWriteInt32(file, track.frameLength);
  FileWriteFloat(file, 0.0f);
  FileWriteInt32(file, track.frameCount);
  FileWriteFloat(file, track.frequencyOffset);
  FileWriteFloat(file, track.frequencyStep);
  FileWriteFloat(file, track.lowerBandLimit);
  FileWriteFloat(file, track.upperBandLimit);
  FileWriteInt32(file, track.frameLengthCopy);
  FileWriteInt32(file, 0);
  WriteWaveFormatRecord(file, track.waveFormat);
  FileWriteByte(file, 0);
  FileWriteByte(file, 0);
  FileWriteByte(file, track.flags);
  // No audio is embedded: with these two marks the reader expects no blocks and goes straight to
  // the closing zero below.
  FileWriteByte(file, kOwnerNone);
  FileWriteByte(file, kNoEmbeddedBlocks);
  FileWriteInt32(file, 0);
}

void WriteInstruments(FileStream* file, const TrackRecord& track, int32_t trackIndex)
{
  const document::NotesHooks& notes = document::notesHooks();
  const int32_t count = track.instruments ? std::min<int32_t>(track.instrumentCount, kMaxTrackInstruments) : 0;
  FileWriteUInt16(file, count);
  for (int32_t k = 0; k < count; ++k) {
    const TrackInstrumentEntry& entry = track.instruments[k];
    FileWriteUInt16(file, entry.mark);
    FileWriteInt32(file, static_cast<int32_t>(entry.state));
    FileWriteColor(file, entry.colour);
    Text16 name[kInstrumentNameCapacity] = {};
    // The name comes from the hook, not from the entry. It matters on reading, where instruments
    // are matched by name and nameless ones dropped.
    notes.GetTrackInstrumentName(k, trackIndex, name, kInstrumentNameCapacity);
    FileWriteWideLine(file, name);
    // The catalogue index at the time of writing; the reader uses it to renumber notes if the name
    // is found at another index.
    FileWriteUInt16(file, entry.instrument);
    // The bound is tested before the slot is asked about. For an index outside the catalogue or an
    // unused slot, the default size and zero flags replace the entry's own.
    if (entry.instrument < kCatalogueSlots && notes.IsCatalogueSlotInUse(entry.instrument)) {
      FileWriteInt32(file, entry.size);
      FileWriteInt32(file, entry.flags);
    } else {
      FileWriteInt32(file, notes.DefaultInstrumentSize(entry.instrument));
      FileWriteInt32(file, 0);
    }
  }
}

}  // namespace

// Each track gets an equal share of 100, split equally among its arrays and then by notes. Track 1
// of 2, array 1 of 2, note 50 of 100 gives 50 + 25 + 12 = 87, as every division truncates. Counts
// of 0 are raised to 1 to keep the divisions valid, and note must stay below about 21 million for
// note * 100 to fit 32 bits.
int32_t NoteProgressPercent(int32_t track, int32_t tracks, int32_t array, int32_t arrays, int32_t note,
                            int32_t notes)
{
  tracks = std::max(tracks, 1);
  arrays = std::max(arrays, 1);
  return track * 100 / tracks + (array * 100 / tracks) / arrays + ((note * 100 / tracks) / std::max(notes, 1)) / arrays;
}

// A note with an analysisCount of 0 is never stored. Otherwise slotOnly stores it regardless;
// without slotOnly, a note that has an analysis record needs at least one harmonic in it.
bool IsNoteStored(const NoteRecord& note, bool slotOnly)
{
  if (note.analysisCount == 0) return false;
  return slotOnly || !note.analysis || note.analysis->harmonicCount >= 1;
}

bool WriteRipTrackSection(FileStream* file, int32_t trackIndex, bool slotOnly, NoteCodingFlags flags,
                          const NoteProgress& progress)
{
  const TrackRecord& track = trackStore().records[trackIndex];
  // At least one array is written, because the reader refuses a count of 0.
  const int32_t arrays = std::clamp<int32_t>(track.noteArrayCount, 1, kMaxNoteArrays);
  FileWriteByte(file, arrays);
  std::vector<int32_t> firstArrayPositions;
  for (int32_t a = 0; a < arrays; ++a) {
    auto positions = WriteNoteArray(file, track.noteArrays[a], slotOnly, flags,
                                    [&](int32_t note, int32_t notes) { progress(a, arrays, note, notes); });
    // Group items refer to notes of the first array, so the other maps are not needed.
    if (a == 0) firstArrayPositions = std::move(positions);
  }
  WriteMarkersAndPaths(file, track);
  // ReadBars requires this integer to be zero and discards the next one.
  FileWriteInt32(file, 0);
  FileWriteInt32(file, 0);
  WriteBars(file, track);
  WriteTrackFields(file, track);
  WriteInstruments(file, track, trackIndex);
  return WriteNoteGroups(file, track, firstArrayPositions);
}

// Writes renumbered copies, leaving the track's own groups as they are, and answers the result of
// RepairNoteGroups.
bool WriteNoteGroups(FileStream* file, const TrackRecord& track, const std::vector<int32_t>& noteMap)
{
  TrackRecord renumbered;
  std::unique_ptr<NoteGroupRecord>* tail = &renumbered.noteGroups;
  for (const NoteGroupRecord* group = track.noteGroups.get(); group != nullptr; group = group->next.get()) {
    auto copy = std::make_unique<NoteGroupRecord>();
    copy->id = group->id;
    copy->parent = group->parent;
    for (const uint32_t item : group->items) {
      // An item with this bit names a group, not a note, so the note map does not apply to it.
      if ((item & kNestedGroupItem) != 0) {
        copy->items.push_back(item);
      } else if (item < noteMap.size() && noteMap[item] >= 0) {
        copy->items.push_back(static_cast<uint32_t>(noteMap[item]));
      }
    }
    *tail = std::move(copy);
    tail = &(*tail)->next;
  }
  const int32_t storedNotes =
      static_cast<int32_t>(std::count_if(noteMap.begin(), noteMap.end(), [](int32_t p) { return p >= 0; }));
  // Dropping notes can leave groups that no longer hold together, and ReadNoteGroups rejects the
  // section if they are inconsistent, so this has to come before the writing.
  const bool repaired = RepairNoteGroups(renumbered, storedNotes);
  for (const NoteGroupRecord* group = renumbered.noteGroups.get(); group != nullptr; group = group->next.get()) {
    FileWriteInt32(file, group->id);
    FileWriteInt32(file, static_cast<int32_t>(group->items.size()));
    for (const uint32_t item : group->items) FileWriteInt32(file, static_cast<int32_t>(item));
    FileWriteInt32(file, group->parent);
  }
  // Takes the place of a group id and ends the list, so no group may have the id 0.
  FileWriteInt32(file, 0);
  return repaired;
}
