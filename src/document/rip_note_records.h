#pragma once
// One NoteRecord as the note arrays of a Rip file or undo snapshot store
// it: its times, its analysis, the values Rip files keep, group id, both
// sets of notation segments, level, flags, staff and voice.
//
// Full mode carries the note's HarmonicRecord as a harmonic block (Rip
// files). Slot-only mode carries only the record's note id (undo
// snapshots, whose harmonic data lives in the undo note files); on reading,
// the id goes into the note's analysisLinkId for the undo store to re-link.

#include <cstdint>

#include "document/note_record.h"
#include "document/rip_format.h"
#include "document/rip_input.h"
#include "platform/buffered_file.h"

// The fewest bytes a stored note takes (no analysis, no segments), and the
// same for a file version.
inline constexpr int64_t kMinRipNoteBytes = 83;
int64_t MinRipNoteBytes(int32_t version);

// The note id a record stands for in a file: the record's, else (slot-only
// notes read back) the link id; -1 for none.
int32_t StoredNoteId(const NoteRecord& note, bool slotOnly);

void WriteRipNote(FileStream* file, const NoteRecord& note, bool slotOnly, NoteCodingFlags flags);

// Reads one note of the given file version into an empty note slot. In
// full mode the note's record takes the file's note id when keepIds is set
// and the file has one, else the next note id. False when the record is
// damaged or cannot be allocated (the input tells which: it is marked
// damaged unless memory ran out).
bool ReadRipNote(RipInput& in, NoteRecord& note, int32_t version, bool slotOnly, NoteCodingFlags flags,
                 bool keepIds);

// One attachment record of a notation segment: seven int32.
void WriteSegmentRecord(FileStream* file, const NotationSegmentRecord& record);
void ReadSegmentRecord(RipInput& in, NotationSegmentRecord& record);
// The records of files before version 51: four int16 (before 43) or four
// int32, completed as fifth value -1, sixth the first, seventh 0.
void ReadSegmentRecordV1(RipInput& in, NotationSegmentRecord& record);
void ReadSegmentRecordV2(RipInput& in, NotationSegmentRecord& record);
