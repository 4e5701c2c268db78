#pragma once
// A note's analysed content (its HarmonicRecord) as one block of a Rip
// file, an undo snapshot or an undo note file. The block begins with the
// int32 720 (0 for a note without a record, then nothing follows; a reader
// takes any other word for 720) and holds the frames, layer counts and flag
// word, the per-frame fundamental, original fundamental and pan, the eight
// instrument candidates, the source tag, optionally the note id, every
// harmonic with its amplitude, phase and frequency layers, the
// inharmonicity and the adjustment list. The note coding word
// (rip_format.h) chooses the optional parts and the codings; the writer
// honours every bit that concerns the block.

#include <cstdint>

#include "document/harmonic_record.h"
#include "document/rip_format.h"
#include "document/rip_input.h"
#include "platform/buffered_file.h"

inline constexpr int32_t kHarmonicRecordPresent = 720;

// Writes the block of a record, or the int32 0 for none. withNoteId stores
// the record's note id (undo note files).
void WriteHarmonicRecord(FileStream* file, const HarmonicRecord* record, NoteCodingFlags flags, bool withNoteId);

// Reads one block of the given file version into a record the caller made.
// An absent block sets the record's first frame to -1 (the caller discards
// the record). Without withNoteId the record keeps the id it has. The block
// is walked once without storing anything before its arrays are allocated,
// so a count that the bytes after it cannot back costs no memory. False
// when the block is damaged (the input is then marked), when the version
// has no layout here, or when the arrays cannot be allocated.
bool ReadHarmonicRecord(RipInput& in, HarmonicRecord& record, int32_t version, NoteCodingFlags flags,
                        bool withNoteId);
