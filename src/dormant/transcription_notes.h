#pragma once
// The note fields the transcription reads and writes, in one place: the
// current Rip's first note list, rounded pitches, chord heads, tuplet bits,
// the notation bar index, half an analysis frame, the staff count and the
// chord-fixing switch of a note list.
//
// Threads: none of its own; the caller holds the DocumentLock for a whole
// run, since the transcription rewrites note records in place.

#include <cstdint>

struct NoteArray;
struct NoteRecord;
struct TrackRecord;

namespace dormant {

// Tuplet bits of a note (in maskingBytes[3], whose bit 0 belongs to the note
// masking and is never touched here).
inline constexpr uint8_t kTripletMember = 0x08;  // the note takes part in a triplet
inline constexpr uint8_t kTripletPlaced = 0x10;  // the triplet fixed the note's position
inline constexpr uint8_t kTupletExtra = 0x20;    // cleared with the other two before quantising
inline constexpr uint8_t kTupletBits = kTripletMember | kTripletPlaced | kTupletExtra;

// The current track, or null when there is none.
TrackRecord* TranscriptionTrack();
// The current Rip's first note list, or null without a current track or
// without an allocated list.
NoteArray* TranscriptionNotes();
// Note `index` of the current Rip's first note list (which must exist).
NoteRecord& TranscriptionNote(uint32_t index);

// A pitch rounded to a note number: pitch + 0.5 truncated and clamped into
// 0..255, so that a non-finite or out-of-range pitch from a file compares
// soundly (NaN reads 0).
uint8_t RoundedNotePitch(float pitch);
uint8_t RoundedNotePitch(const NoteRecord& note);

// The chord head kept in the note's level: a note index, -1 for none (also
// for a value that is not finite or not a note index).
int32_t ChordHead(const NoteRecord& note);
void SetChordHead(NoteRecord& note, int32_t head);

uint8_t TupletFlags(const NoteRecord& note);
void SetTupletFlags(NoteRecord& note, uint8_t flags);  // only the tuplet bits change

// The bar index of the note's first notation segment (0 while it has none).
int32_t NotationBarIndex(const NoteRecord& note);
// Sets it, allocating the note's segments when missing.
void SetNotationBarIndex(NoteRecord& note, int32_t bar);

// Half an analysis frame of the track, in seconds (0 for a frame time that is
// not a finite positive number).
float HalfFrame(const TrackRecord& track);

// The track's staff count, 1 or 2.
int32_t StaffCount(const TrackRecord& track);
// Sets the staff count, which is also the number of note lists that Rip files
// store: it never goes below 2 while the second list holds notes, so that no
// save drops them.
void SetTrackStaffCount(TrackRecord& track, int32_t count);

// The chord-fixing switch of the note list of `staff` (non-zero: chord links
// stay as they are); 0 for a staff without a list.
int32_t ChordFixingValue(const TrackRecord& track, uint8_t staff);

}  // namespace dormant
