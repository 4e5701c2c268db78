#pragma once
// Operations that change where notes begin and end: split a note into
// parts, merge a following note into a note, cut a note list's notes at its
// time range, split every note that spans a time, lengthen or shorten a note
// by whole frames, silence frames and trim silent ends.
//
// A note's times are kept in three pairs: the current start and end, the
// unstretched pair (moved by the same amount divided by the note's stretch
// ratio) and the first pair (moved like the current one). Every operation
// here keeps the three pairs and the note's frames in step. Frames computed
// from seconds use the note's own seconds per frame and are rounded (+0.5,
// truncated); frames given to the frame forms count from the note's first
// frame (0).
//
// A track argument below 0 means the current track. A missing track or a
// note without a HarmonicRecord makes each operation do nothing (false or
// 0). Callers hold the DocumentLock unless an operation is told to take it.

#include <cstdint>

struct NoteList;
struct NoteRecord;

// What CutNote, ExtendNote and the frame forms answer when the record
// could not be reshaped (the note is then left as it was).
inline constexpr int32_t kNoteResizeFailed = -1;

// Splits a note into parts (at most 8): at the time when it is 0 or later;
// else, for 2 parts or fewer on the view's pointer note, at the pointer time
// (the middle when the pointer lies within the shortest part of either end);
// else, for more than 1 part, into equal parts. The parts follow the note
// with new note ids, in its note group. Refused (false, nothing changed)
// when a split time lies less than the shortest part (one frame less 1 ms)
// from either end, or the track cannot take the parts. With a negative note
// it is the editor's command: refused while the engine reads or records,
// for a track without frames, or unless exactly one note is selected, which
// it splits after storing an undo step (refused, the user told, when the
// step cannot be stored); then the parts are re-drawn, the
// notes sorted and the track marked modified. takeLock takes the
// DocumentLock for the split.
bool SplitNote(int32_t parts, int32_t note, bool takeLock, int32_t track, float time);

// Removes seconds from the note's start (at the frame of offset; the times
// move only when that is frame 0) or from its end. Answers the frames
// removed: 0 for nothing, kNoteResizeFailed when the record could not be
// reshaped.
int32_t CutNote(NoteRecord& note, bool fromEnd, int32_t track, double offset, double seconds);

// Lengthens the note by seconds at its start (at most the whole frames
// between 0 s and its start: no note begins before 0 s), or by inserting
// frames at the frame of offset (an offset past the end adds the gap too)
// and moving its end. New frames are silent and hold the pitch of the last voiced frame
// before them (defaultPitch, or middle C when 0, without one) with phases
// that continue. Answers the frames added: 0 for nothing,
// kNoteResizeFailed when the record could not be reshaped.
int32_t ExtendNote(NoteRecord& note, bool atStart, int32_t track, double offset, double seconds, float defaultPitch);

// The frame forms of ExtendNote and CutNote: count frames inserted at frame
// (0 at the start, at most the frames before 0 s there) or removed from
// frame (the last count with fromEnd); the times move by whole frames. With a Rip key other than kNoRipKey the note's
// live slice objects are told first (ShiftSliceObjects).
int32_t ExtendNoteByFrames(NoteRecord& note, int32_t frame, int32_t count, bool atStart, int32_t track,
                           uint32_t ripKey, uint32_t noteIndex);
int32_t TrimNoteByFrames(NoteRecord& note, int32_t frame, int32_t count, bool fromEnd, int32_t track,
                         uint32_t ripKey, uint32_t noteIndex);

// Merges note b of the current track into note a: a is lengthened to b's
// end, the frames between them are silent at a's last pitch, b's frames are
// copied in and b is deleted. False, with both notes kept, when a has no
// record or its record cannot be reshaped.
bool MergeNotePair(uint32_t a, uint32_t b, bool takeLock);

// Cuts the list's notes (list null: the selection) at the start and/or end
// of its time range. Parts outside the range leave the list and are deleted
// from the track unless keepOutside. For the selection each note sees the
// range widened to its own frame grid, so that a note crossing it by less
// than one frame is not cut. The remembered pointer note follows a
// note's inner part, and the track's other selection list
// (TrackSelectionList) receives the parts of notes it held that stay. A list
// with keep 0 is worked on under the DocumentLock and its track sorted
// afterwards. The list must be the selection or a registered list. False
// for a list without a track, or when a note that crosses the range could
// not be split (the others are cut).
bool CropNoteListToRange(NoteList* list, bool cropStart, bool cropEnd, bool keepOutside);

// Splits every note of the track that spans the time by more than one
// frame less 1 ms at both sides; the list (none: no list) and the track's
// selection list each receive the second parts of the notes they held.
// False for a missing track or when a note could not be split.
bool SplitNotesAtTime(int32_t track, NoteList* list, float time);

// Silences count frames from frame: every layer of the harmonics whose mask
// byte is not 0 (all harmonics without a mask).
void ClearNoteFrames(NoteRecord& note, int32_t frame, int32_t count, const uint8_t* harmonicMask, int32_t track);

// The note has a record and the mask is none or selects all its harmonics.
bool MaskCoversAllHarmonics(const NoteRecord& note, const uint8_t* harmonicMask, int32_t track);

// Trims the note's frames that lie before the list's range start or after
// its end; true when anything was trimmed. False for an empty list or one
// without a range.
bool CropNoteToList(NoteRecord& note, const NoteList& list, int32_t track);

// Cuts the silent frames (no amplitude in any layer) from the note's end,
// then from its start.
void TrimSilentNoteEnds(NoteRecord& note, int32_t track);

// The selection list that an edit of the track keeps in step: the track's
// saved selection while a script holds the document, else the editor's
// selection for the current track; null otherwise.
NoteList* TrackSelectionList(int32_t track);
