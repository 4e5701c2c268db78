#pragma once
// The notes-to-notation transcription's preparation, chord building, entry
// and final mapping of voices to staves. Results stay in the current Rip's
// note records (staff, voice, chord heads, segment counts, notation bar
// index); sounding times, pitches and the notes themselves never change.
//
// Typical run: PrepareTranscriptionNotes, BuildChordSets over the prepared
// notes, then TranscribeNotes with the same collection.
//
// Threads: none of its own; the caller holds the DocumentLock for a whole
// run, since the transcription rewrites note records in place.

#include <cstdint>
#include <memory>

#include "dormant/chord_set.h"

namespace dormant {

// The voice-assignment drivers TranscribeNotes runs: (barHint, collection,
// startOrdered, endOrdered, settings, flag).
using VoiceAssignmentPass = void (*)(int32_t, ChordSetCollection&, StartOrder&, EndOrder&,
                                     const TranscriptionSettings&, int32_t);
struct VoiceAssignmentPasses {
  VoiceAssignmentPass multiPass = nullptr;   // passMode 2
  VoiceAssignmentPass singlePass = nullptr;  // any other passMode
};

// Marks every note of the current Rip as included (staff 0, voice 255,
// added to the set: enabled and lying wholly before the last bar line) or
// excluded (staff 0, voice 253). Nothing without a current note list.
void PrepareTranscriptionNotes(StartOrder& startOrderedNotes);

// Builds the chord sets of the notes in [first, last) of startOrderedNotes
// into the collection. The search for a head's chord members walks the
// whole set, past `last` when they lie there. Nothing without a current
// note list.
void BuildChordSets(ChordSetCollection& collection, const StartOrder& startOrderedNotes, StartOrder::iterator first,
                    StartOrder::iterator last, const TranscriptionSettings& settings);

// Inserts the chord set, or with splitIntoPairs its notes from the highest
// in new chord sets of at most 2 notes (a new one also where the next note
// lies more than an octave below the current set).
void SplitChordSet(ChordSetCollection& collection, std::unique_ptr<ChordSet> chordSet, bool splitIntoPairs);

// Settles the staff count from a count of voices; staffMode 1 (automatic)
// becomes 3 or 2 in place. Answers the staff count chosen (1 or 2).
int32_t SetStaffCount(int32_t count, TranscriptionSettings& settings);

// Sends the enabled notes of [first, last) in voices 4-7 (any voice byte
// outside -2..3 read as signed) to staff 1 with their voice less 4, the rest
// to staff 0, and sets the staff count to match.
void MapVoicesToStaves(StartOrder::iterator first, StartOrder::iterator last);

// The entry: runs the multi-pass driver (passMode 2) or the single pass with
// the collection, the notes in start order and every enabled note in end
// order, then maps voices to staves over [first, last). Nothing without a
// current note list or with an empty note set.
void TranscribeNotes(int32_t barHint, StartOrder& startOrderedNotes, StartOrder::iterator first,
                     StartOrder::iterator last, ChordSetCollection& collection, const TranscriptionSettings& settings,
                     int32_t flag, const VoiceAssignmentPasses& passes);

}  // namespace dormant
