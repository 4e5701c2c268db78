// Moving one note's pitch by semitones, the one operation that the key
// commands, harmony, the scale change and the scripts share, with the
// copy of the note's frames that pitch and volume edits keep while they
// change a note, and the note-level helpers of the drags. Callers hold the
// DocumentLock.
#pragma once

#include <cstdint>
#include <memory>

struct HarmonicRecord;
struct NoteRecord;

// The drag buffer: a copy of the frames of the note last edited, its frame
// range absolute (shifted by the note's start frame); null when none.
std::unique_ptr<HarmonicRecord>& DragLayerCopy();

// Copies the note's frames into the drag buffer (emptied for a note
// without analysis).
void CopyNoteLayersForDrag(const NoteRecord& note);

// Moves frames [startFrame, endFrame) of the note's analysis (absolute
// frames of the track; -1: the row's own bound) by semitones, kept within
// the pitch axis's note range. Nothing below 0.01 semitones, for a missing
// track or note, or for a note drags leave alone. A move of the whole row
// moves the cached note number and frequency with it; a partial move
// measures them again. The glide flags bend a moved end into the
// neighbour it joined (the filters and force pass through); rephase and
// respreadHarmonics are the optional steps after the move.
void DragNotePitch(int32_t track, uint32_t note, bool glideAtStart, bool glideAtEnd, bool skipSameNoteNumber,
                   bool selectedNeighboursOnly, float semitones, bool unselectedNeighboursOnly, bool force,
                   bool scanFromFirst, int32_t startFrame, int32_t endFrame, bool rephase, bool respreadHarmonics);

// Applies to a note of the current Rip, frame by frame, the ratio of its
// fundamental to the drag buffer's at the same absolute frame, so that a
// pitch change made since the copy is applied a second time.
void ReapplyDragPitchRatios(uint32_t note);

// Whether a note of the current Rip has an acceptable length: at most 30 s
// and, with checkMinimum, at least 1.5 frames and 0.05 s. A negative start
// or end is set to 0 first.
bool NoteLengthAcceptable(uint32_t note, bool checkMinimum);

// Gives every silent frame of the note (fundamental 0) the first
// harmonic's level of the frame before it; the first frame takes the level
// of the first voiced frame, 0 when there is none.
void FillUnvoicedFrames(NoteRecord& note);
