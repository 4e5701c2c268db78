#pragma once
// The partners of a harmonic transfer: notes of the current Rip whose pitch
// is a note's pitch times the transfer factor. Finds the notes that overlap
// a note in time, a note's partner at one frame, the notes that are
// partners over their whole overlap, and whether a note has a partner in
// every frame; and lengthens existing partners so that together they cover
// the note.
//
// Only notes with a harmonic record, of an instrument that is not muted and
// that are not percussion take part. The searches rely on the notes being
// sorted by start time. A note's start frame is SecondsToFrame of its start,
// its span its record's frame count times its stretch ratio (rounded), and
// Rip frame i maps to record frame trunc((i - start frame) / ratio + 0.5);
// frames before a note's start frame lie outside it.
//
// Concurrency: main task, under the DocumentLock that the caller holds.

#include <cstdint>
#include <vector>

struct HarmonicRecord;
struct NoteRecord;

// The most partners CollectTargetPitchNotes lists.
inline constexpr int32_t kMaxTargetPitchNotes = 600;

// Where a note lies on the Rip's frames.
struct NoteFrameSpan {
  int32_t start = 0;   // SecondsToFrame of the note's start
  int32_t span = 0;    // its record's frames times the stretch ratio, rounded
  double ratio = 1.0;  // the stretch ratio; 1 when it is not positive

  // The record frame of a Rip frame; -1 outside the record.
  int32_t RecordFrame(const HarmonicRecord& record, int32_t ripFrame) const;
};

NoteFrameSpan FrameSpanOf(const NoteRecord& note);

// The note has a record, is not percussion and its instrument is not muted.
bool TakesPartInTransfer(NoteRecord& note);

// The index range [first, last] of the notes that overlap the note in time,
// looking back at most 30 s by start time; it may hold notes in between that
// do not overlap. first = last = note when none does.
void FindOverlappingNotes(int32_t note, int32_t& first, int32_t& last);

// d >= 0 and d below max(f / 17.317154, 6 Hz): a little under a semitone.
bool IsWithinTransferTolerance(float difference, float frequency);

// The partner of the note at Rip frame ripFrame (its record frame
// recordFrame): of the taking-part notes first..last other than it, the one
// whose fundamental there lies closest to the note's times the transfer
// factor. startFrame and endFrame are the note's span. Null when that best
// candidate lies outside the tolerance (partner and partnerFrame still name
// it; partner -1 when there was none).
HarmonicRecord* FindTargetPitchPartner(int32_t note, int32_t ripFrame, int32_t recordFrame, int32_t startFrame,
                                       int32_t endFrame, int32_t first, int32_t last, int32_t& partner,
                                       int32_t& partnerFrame);

// The notes (at most kMaxTargetPitchNotes, in index order) whose fundamental
// matches the note's times the transfer factor in every frame where both
// exist.
std::vector<uint32_t> CollectTargetPitchNotes(int32_t note);

// Whether every frame of the note has a partner.
bool HasTargetPitchPartnerThroughout(uint32_t note);

// Lengthens the partner by seconds at its start or its end; the new frames
// take the note's pitch times the transfer factor and its pan. False when
// the partner has no record or could not be reshaped.
bool ExtendNoteForTransfer(uint32_t partner, uint32_t note, bool atEnd, float seconds);

// Lengthens the notes that CollectTargetPitchNotes finds so that together
// they cover the note from its start to its end, leaving no gap longer than
// the Rip's seconds per frame less 1 ms. False when it finds none.
bool ExtendTargetPitchNotes(int32_t note);
