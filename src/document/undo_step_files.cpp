/*
 * Names, writes and reads the three files of an undo step: a snapshot, the data of the stored
 * notes and a list of note ids. Writing goes to staged names: OpenUndoFiles, then UndoAppendNote
 * for each note, FinishUndoFiles for the end marks, and CommitUndoStep to rename the files into
 * place. The readers return a result only when they reach the end mark, so a file cut short counts
 * as unreadable. A Rip's key picks the folder, and the slot number with the undo or redo prefix
 * picks the file.
 */
#include "document/undo_step_files.h"

#include <algorithm>

#include "document/harmonic_block.h"
#include "document/rip_format.h"
#include "document/rip_input.h"
#include "document/rip_list.h"
#include "platform/file_ops.h"
#include "platform/file_replacement.h"
#include "platform/folders.h"
#include "platform/text_format.h"
#include "platform/typed_io.h"

namespace {

constexpr uint8_t kNoteRecordMark = 1;
constexpr uint8_t kNoteDataEnd = 0;
constexpr uint32_t kNoteIdsEnd = 0;

UndoPath WithSuffix(const UndoPath& path, const Text16* suffix)
{
  UndoPath result;
  fb_swprintf(result.text, kPathCapacity, u"%s%s", path.text, suffix);
  return result;
}

template <typename Record>
UndoOwner OwnerOf(Record& record)
{
  return {&record.undoRing, &record.undoFileSlot, &record.undoNoteFile, &record.undoIdFile};
}

struct StreamCloser {
  void operator()(FileStream* stream) const { CloseFile(stream); }
};
using InputStream = std::unique_ptr<FileStream, StreamCloser>;

// Opens a step file for reading through a buffer of its size (at most
// 16 MiB); null when it cannot be opened or sized.
InputStream OpenStepFile(const Text16* path, int64_t& size)
{
  // Opened once just to learn the size, because the buffer size has to be given when the file is
  // opened.
  InputStream probe(OpenFileByMode(path, kFileModeRead, false, 0));
  if (!probe) return nullptr;
  size = FileSize(probe.get());
  probe.reset();
  if (size < 0) return nullptr;
  // One byte more than the file, so that an empty file asks for a buffer of 1 and not 0.
  const uint32_t buffer = static_cast<uint32_t>(std::min<int64_t>(size + 1, kFileBuffer16MiB));
  return InputStream(OpenFileByMode(path, kFileModeRead, false, buffer));
}

// One record of the note data after its mark; false when it is damaged.
bool ReadNoteData(RipInput& in, UndoNoteData& data)
{
  data.key = static_cast<uint32_t>(in.Int32());
  data.position = in.Int32();
  const uint8_t analyses = in.Byte();
  if (!in.Require(analyses <= 1)) return false;
  if (analyses == 0) return in.Good();
  auto record = std::make_unique<HarmonicRecord>();
  if (!ReadHarmonicRecord(in, *record, kRipFileVersion, kNoteCodingFlagsWritten, true)) return false;
  // The record is read in full even when it is then dropped, so that the next mark is read from
  // the right place. A first frame of -1 leaves the note without a record.
  if (record->firstFrame != -1) data.record = std::move(record);
  return in.Good();
}

}  // namespace

UndoPath UndoRootPath()
{
  UndoPath path;
  SharedFolderPath(path.text, u"SBUndo");
  return path;
}

UndoPath UndoFolderPath(uint32_t key)
{
  Text16 relative[kPathCapacity];
  fb_swprintf(relative, kPathCapacity, u"%s%s%u", u"SBUndo", u"/SBUndo_", key);
  UndoPath path;
  SharedFolderPath(path.text, relative);
  return path;
}

UndoPath UndoFilePath(uint32_t key, int32_t slot, bool undo)
{
  // The shared folder is made before the key's folder inside it. Since this runs for each path
  // asked for, reading a step creates the folders too.
  MakeFolder(UndoRootPath().text);
  const UndoPath folder = UndoFolderPath(key);
  MakeFolder(folder.text);
  Text16 slotText[8];
  Str_FormatHex4(slotText, static_cast<unsigned>(slot));
  UndoPath path;
  fb_swprintf(path.text, kPathCapacity, undo ? u"%s/Undo%s" : u"%s/Redo%s", folder.text, slotText);
  return path;
}

UndoStepFiles UndoStepFilesAt(uint32_t key, int32_t slot, bool undo)
{
  UndoStepFiles files;
  // The snapshot's path is also the stem of the other two: Undo plus the slot, the same with D,
  // and the same with ID.
  files.snapshot = UndoFilePath(key, slot, undo);
  files.notes = WithSuffix(files.snapshot, u"D");
  files.ids = WithSuffix(files.snapshot, u"ID");
  return files;
}

UndoStepFiles StagedUndoStepFiles(const UndoStepFiles& files)
{
  return {WithSuffix(files.snapshot, u".tmp"), WithSuffix(files.notes, u".tmp"), WithSuffix(files.ids, u".tmp")};
}

std::optional<UndoOwner> FindUndoOwner(uint32_t key)
{
  int32_t index = -1;
  int32_t ripCut = -1;
  if (FindRipByKey(key, &index, &ripCut) < 0) return std::nullopt;
  RipListEntry& entry = ripList().entries[index];
  // A negative ripCut means that the key belongs to the Rip itself and not to one of its RipCuts.
  return ripCut < 0 ? OwnerOf(entry) : OwnerOf(entry.ripCuts[ripCut]);
}

// --- Writing -----------------------------------------------------------------

uint32_t HighestNoteId(int32_t track)
{
  const TrackRecord* record = TrackAt(track);
  // For a track without records the answer is 0, and any nonzero id made later counts as newer in
  // ReadUndoNoteIds.
  uint32_t highest = 0;
  if (record == nullptr) return highest;
  const NoteArray& array = record->noteArrays[0];
  for (int32_t i = 0; i < array.count; ++i) {
    if (array.notes[i].analysis) highest = std::max(highest, array.notes[i].analysis->noteId);
  }
  return highest;
}

std::vector<int32_t> SnapshotPositions(const NoteArray& array)
{
  std::vector<int32_t> positions(static_cast<size_t>(array.count), -1);
  int32_t stored = 0;
  for (int32_t i = 0; i < array.count; ++i) {
    // Notes without an analysis take no position: analysis counts of 1, 0, 2 give the positions 0,
    // -1, 1.
    if (array.notes[i].analysisCount != 0) positions[static_cast<size_t>(i)] = stored++;
  }
  return positions;
}

bool OpenUndoFiles(UndoNoteFiles& files, const UndoStepFiles& staged, uint32_t highestNoteId)
{
  files.ids = OpenFileByMode(staged.ids.text, kFileModeWrite, true, 0);
  if (files.ids == nullptr) return false;
  // The highest id leads the file, ahead of the list; ReadUndoIdFile relies on this order.
  FileWriteInt32(files.ids, static_cast<int32_t>(highestNoteId));
  files.notes = OpenFileByMode(staged.notes.text, kFileModeWrite, true, kFileBuffer16MiB);
  if (files.notes != nullptr) return true;
  // The caller gets both files open or neither, so the first one is closed when the second fails.
  CloseFile(files.ids);
  files.ids = nullptr;
  return false;
}

void UndoAppendNote(UndoNoteFiles& files, uint32_t key, NoteRecord& note, int32_t position)
{
  FileWriteByte(files.notes, kNoteRecordMark);
  FileWriteInt32(files.notes, static_cast<int32_t>(key));
  FileWriteInt32(files.notes, position);
  const uint8_t analyses = note.analysisCount != 0 ? 1 : 0;
  FileWriteByte(files.notes, analyses);
  if (analyses != 0) {
    WriteHarmonicRecord(files.notes, note.analysis.get(), kNoteCodingFlagsWritten, true);
    // The id goes into the other file, and only for a note that has a record; the note data keeps
    // the position instead.
    if (note.analysis) FileWriteInt32(files.ids, static_cast<int32_t>(note.analysis->noteId));
  }
  if ((note.flags & kNoteChangeStateMask) == kNoteChanged) note.flags |= kNoteStoredForUndo;
}

bool FinishUndoFiles(UndoNoteFiles& files)
{
  FileWriteByte(files.notes, kNoteDataEnd);
  FileWriteInt32(files.ids, static_cast<int32_t>(kNoteIdsEnd));
  const bool notesWritten = CloseFile(files.notes) == nullptr;
  // Kept apart from the line above so that the second file is closed even when the first one
  // fails.
  const bool idsWritten = CloseFile(files.ids) == nullptr;
  files = {};
  return notesWritten && idsWritten;
}

bool CommitUndoStep(const UndoStepFiles& files)
{
  const UndoStepFiles staged = StagedUndoStepFiles(files);
  // The renames stop at the first failure, with the snapshot last.
  const bool renamed = MoveTemporaryIntoPlace(staged.notes.text, files.notes.text) == nullptr &&
                       MoveTemporaryIntoPlace(staged.ids.text, files.ids.text) == nullptr &&
                       MoveTemporaryIntoPlace(staged.snapshot.text, files.snapshot.text) == nullptr;
  if (renamed) return true;
  DiscardUndoStep(files);
  // Some files may already have replaced those of an older step, so the slot is emptied
  // altogether; a mix of two steps would read as whole and restore the wrong records.
  for (const UndoPath* path : {&files.snapshot, &files.notes, &files.ids}) DeleteFile(path->text);
  return false;
}

void DiscardUndoStep(const UndoStepFiles& files)
{
  const UndoStepFiles staged = StagedUndoStepFiles(files);
  for (const UndoPath* path : {&staged.snapshot, &staged.notes, &staged.ids}) {
    if (FileExists(path->text)) DeleteFile(path->text);
  }
}

// --- Reading -----------------------------------------------------------------

std::optional<std::vector<UndoNoteData>> ReadUndoNotes(const Text16* path)
{
  int64_t size = 0;
  InputStream file = OpenStepFile(path, size);
  if (!file) return std::nullopt;
  RipInput in(file.get(), size);
  std::vector<UndoNoteData> notes;
  // A file that ends after its last record but before the end mark leaves the loop through Good
  // and gives no result, even though each record in it was whole.
  for (uint8_t mark = in.Byte(); in.Good(); mark = in.Byte()) {
    if (mark == kNoteDataEnd) return notes;
    UndoNoteData data;
    if (!in.Require(mark == kNoteRecordMark) || !ReadNoteData(in, data)) break;
    notes.push_back(std::move(data));
  }
  return std::nullopt;
}

std::optional<UndoNoteIds> ReadUndoIdFile(const Text16* path)
{
  int64_t size = 0;
  InputStream file = OpenStepFile(path, size);
  if (!file) return std::nullopt;
  RipInput in(file.get(), size);
  UndoNoteIds ids;
  ids.highest = static_cast<uint32_t>(in.Int32());
  // The value 0 closes the list, so it can never be read back as a note id. After a highest id of
  // 40, the numbers 12, 30, 0 give the ids 12 and 30.
  for (uint32_t id = static_cast<uint32_t>(in.Int32()); in.Good(); id = static_cast<uint32_t>(in.Int32())) {
    if (id == kNoteIdsEnd) return ids;
    ids.ids.push_back(id);
  }
  return std::nullopt;
}
