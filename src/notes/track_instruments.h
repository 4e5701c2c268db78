#pragma once
// Each track's instrument list (TrackRecord::instruments, document/
// track_store.h): the instruments its Rip uses, in order of addition, each
// with the colour, width and flags the Rip shows it with and the state bits
// that mute or lock it.
//
// An instrument is muted when it has InstrumentMuted or
// InstrumentMutedByOthers (kInstrumentMuteBits), and locked for editing
// when it has any of the four state bits (kInstrumentFlaggedBits): a muted
// instrument counts as locked. A note's instrument is its first candidate;
// kNoInstrument stands for 0 ("Unset") in the list.
//
// Track arguments are track indices, -1 the current track (a source track
// below 0 is none). An invalid track
// makes a query answer as if the instrument were absent and a change do
// nothing.
//
// Concurrency: main task (or a script's task), under the DocumentLock held
// by the caller; the functions that walk the notes take it themselves.

#include <cstdint>

#include "document/track_store.h"

// TrackInstrumentEntry::state bits.
enum InstrumentStateBits : uint32_t {
  InstrumentMuted = 0x2,            // muted itself
  InstrumentLocked = 0x4,           // locked itself
  InstrumentMutedByOthers = 0x8,    // by "Mute All Others" of another instrument
  InstrumentLockedByOthers = 0x10,  // by "Lock All Others" of another instrument
};

// The track's entry of the instrument, or null.
TrackInstrumentEntry* FindTrackInstrument(uint16_t instrument, int32_t track);
// The track does not list the instrument.
bool TrackLacksInstrument(uint16_t instrument, int32_t track);
// The entry's position in the list, or 0xffff.
uint16_t FindTrackInstrumentSlot(uint16_t instrument, int32_t track);
// The track lists the instrument and it is muted, respectively locked.
bool IsTrackInstrumentMuted(uint16_t instrument, int32_t track);
bool IsTrackInstrumentLocked(uint16_t instrument, int32_t track);

// Appends the instrument (kNoInstrument: 0) with mark 0, state 0 and the
// catalogue's colour, size and flags, or those of copyFromTrack's entry of
// the same instrument when that track lists it. True without a change for a
// number above 511, a free catalogue slot or an instrument already listed;
// false for an invalid track or a full list. withUndo stores an undo step
// first (false, nothing changed, when it cannot be) and marks the track
// modified; the instrument pane's rows are rebuilt.
bool AddTrackInstrument(uint16_t instrument, bool withUndo, int32_t track, int32_t copyFromTrack);

// Instruments 0 to 29, without undo.
void AddBuiltinInstrumentsToTrack(int32_t track);

// Removes the instrument's entry (later entries move down); notes keep their
// instrument numbers. withUndo stores an undo step first (nothing is
// removed when it cannot be) and marks the track modified; the instrument
// pane's rows are rebuilt.
void RemoveTrackInstrument(uint16_t instrument, bool withUndo, int32_t track);

// On the current track: deselect the instrument's notes, then set
// InstrumentMutedByOthers (byOthers) or InstrumentMuted, respectively the
// two lock bits, and mark the track modified. Nothing for an instrument the
// track does not list (its notes are still deselected).
void MuteTrackInstrument(uint16_t instrument, bool byOthers);
void LockTrackInstrument(uint16_t instrument, bool byOthers);
// Clear the by-others bit only (onlyByOthers) or both bits, and mark the
// current track modified.
void UnmuteTrackInstrument(uint16_t instrument, bool onlyByOthers);
void UnlockTrackInstrument(uint16_t instrument, bool onlyByOthers);

// "Mute All Others" and "Lock All Others" of the current track: when every
// other instrument is already muted (locked), their by-others bits are
// cleared; otherwise the instrument's own by-others bit is cleared and every
// other instrument is muted (locked) by others.
void MuteAllOtherInstruments(uint16_t instrument);
void LockAllOtherInstruments(uint16_t instrument);

// Selects every note of the current Rip that has harmonic data and whose
// instrument is the argument (0 standing for notes without an instrument),
// after emptying the selection unless the Command key is held.
void SelectNotesOfInstrument(uint16_t instrument);
// Deselects those notes.
void DeselectNotesOfInstrument(uint16_t instrument);
// Whether the current Rip has such a note.
bool HasNotesOfInstrument(uint16_t instrument);

// Sets every candidate of every note of the current Rip that has harmonic
// data to no instrument, level 0, score 0.
void ClearTrackInstrumentCandidates();
