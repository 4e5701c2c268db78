#pragma once
// The files of undo steps. In the folder "SBUndo" of the shared working
// folder, each Rip and RipCut has a folder "SBUndo_" followed by its key in
// decimal; in it, for step slot s written as "%04x" (0000 to 0021):
//
//   "Undo" s      the snapshot: the track as SaveRipFile writes it in
//                 snapshot mode (magic "Backup", notes slot-only)
//   "Undo" s "D"  note data: per stored note {uint8 1, int32 Rip key, int32
//                 the note's position in the snapshot, uint8 analysis count,
//                 that many harmonic blocks with note id}, then uint8 0
//   "Undo" s "ID" note ids: int32 the highest note id of the track's notes
//                 when the step was stored, the id of every harmonic block of
//                 the note data in order, then int32 0
//   "Redo" s ...  the same three for a redo step
//
// A step is written under staging names (".tmp" appended to each) and put
// in place by renames (platform/file_replacement.h) only when all three
// files were written whole and synced, so a step that fails leaves the files
// of its slot as they were. A staging file left by a killed writer is
// overwritten by the next step of its slot.
//
// Concurrency: step files are touched only under the DocumentLock.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "document/harmonic_record.h"
#include "document/undo_ring_ptr.h"
#include "document/track_store.h"
#include "platform/buffered_file.h"
#include "platform/text16.h"

// A path, returned by value so that any thread may build one.
struct UndoPath {
  Text16 text[kPathCapacity] = {};
};

// The three files of one step.
struct UndoStepFiles {
  UndoPath snapshot;
  UndoPath notes;  // "D"
  UndoPath ids;    // "ID"
};

// The folder "SBUndo" of the shared working folder, and the step folder of
// a key in it; neither is created.
UndoPath UndoRootPath();
UndoPath UndoFolderPath(uint32_t key);

// The snapshot path of the undo (or redo) step at a slot of the key's
// folder; "SBUndo" and the step folder are created when missing.
UndoPath UndoFilePath(uint32_t key, int32_t slot, bool undo);

// The three files of the step at a slot (folders created as above), and
// their staging names.
UndoStepFiles UndoStepFilesAt(uint32_t key, int32_t slot, bool undo);
UndoStepFiles StagedUndoStepFiles(const UndoStepFiles& files);

// --- The RipList record that holds a history -------------------------------

// The undo fields of the Rip or RipCut record with a key.
struct UndoOwner {
  UndoRingPtr* ring = nullptr;
  int32_t* fileSlot = nullptr;  // slot of the step whose note files are open; -1 none
  FileStream** noteFile = nullptr;
  FileStream** idFile = nullptr;

  bool FilesOpen() const { return *noteFile != nullptr; }
};

// None for a key that no Rip or RipCut of the RipList has.
std::optional<UndoOwner> FindUndoOwner(uint32_t key);

// --- Writing -----------------------------------------------------------------

// The change state of a note (NoteRecord::flags bits 4-5) while a script
// edit keeps a step's files open: kNoteChanged when the step began, with
// this bit added once the note's record is in the step.
inline constexpr uint32_t kNoteStoredForUndo = 0x10;

// The note files of a step being written.
struct UndoNoteFiles {
  FileStream* notes = nullptr;
  FileStream* ids = nullptr;
};

// The highest note id among the track's notes (first note array); 0 when
// none has a harmonic record.
uint32_t HighestNoteId(int32_t track);

// Each note's position among the notes that a snapshot of the array stores
// (notes without their analysis row are left out); -1 for such a note.
std::vector<int32_t> SnapshotPositions(const NoteArray& array);

// Opens the (staged) note id file without a buffer and writes the highest
// id, then the note data file through a 16 MiB buffer; failures to open are
// reported by the file layer. False, with nothing left open, when either
// cannot be opened.
bool OpenUndoFiles(UndoNoteFiles& files, const UndoStepFiles& staged, uint32_t highestNoteId);

// Appends a note: its record to the note data and its note id to the id
// file. A note that a script's step is waiting for is then marked stored.
void UndoAppendNote(UndoNoteFiles& files, uint32_t key, NoteRecord& note, int32_t position);

// Ends both files (uint8 0, int32 0) and closes them; true when every byte
// reached the disk.
bool FinishUndoFiles(UndoNoteFiles& files);

// Renames the staged files of a step into place; false when a rename
// failed, in which case the slot's files are removed so that no step is
// read from a mix of old and new files.
bool CommitUndoStep(const UndoStepFiles& files);

// Deletes the staged files of a step that failed.
void DiscardUndoStep(const UndoStepFiles& files);

// --- Reading -----------------------------------------------------------------

// One note of a step's note data.
struct UndoNoteData {
  uint32_t key = 0;
  int32_t position = 0;                    // the note's position in the snapshot
  std::unique_ptr<HarmonicRecord> record;  // null: the note had no record
};

// The whole note data file; none when it cannot be opened or does not hold
// complete records up to its end mark.
std::optional<std::vector<UndoNoteData>> ReadUndoNotes(const Text16* path);

// The note id file.
struct UndoNoteIds {
  uint32_t highest = 0;
  std::vector<uint32_t> ids;
};
// None when it cannot be opened or ends before its end mark.
std::optional<UndoNoteIds> ReadUndoIdFile(const Text16* path);
