#pragma once
// The streaming voice assignment, a way of voicing chord sets without the
// tuple tables: the chord sets are walked once in order, and each either
// continues the voice whose last chord set lies nearest in pitch or, when it
// sounds together with chord sets already placed, is spread over the free
// voices note by note. Beside it the merging pass, which folds chord sets
// spread over the voices of a homophonic staff back into chords.
//
// Threads: none of its own; the caller holds the DocumentLock for a whole
// run, since chord sets rewrite note records in place.

#include <array>
#include <cstdint>
#include <set>

#include "document/time_signature_value.h"
#include "dormant/chord_set.h"

namespace dormant {

// What the streaming walk knows of the eight voices. Slots and free voices
// refer to chord sets owned by the collection (or, while a chord is spread,
// by the caller's stand-ins); none outlives its chord set.
struct StreamingVoices {
  std::array<ChordSet*, 8> slots{};    // the chord set each voice sounded last
  std::set<uint8_t> freeVoices;        // the voices that may take the chord set in hand
  std::array<int32_t, 8> truncation{1, 1, 1, 1, 1, 1, 1, 1};  // non-zero: a new chord set cuts the voice's last
  uint32_t highestVoice = 0;
  bool anyPlaced = false;
};

// How the chord set in hand is placed.
enum class Placement : int32_t {
  kNoteByNote = 0,    // spread, the last note of a one-voice chord moved on
  kSpreadPair = 1,    // spread over two stand-in voices
  kWholeChord = 2,    // the whole chord set in the voice of nearest pitch
};

// The step length of a bar of length L: L * d / (32 * n), the metre read
// with 0 as 4.
float StreamingStepLength(float barLength, const TimeSignatureValue& timeSignature);

// Whether chord set `later` (starting at or after `earlier`) sounds with it.
bool SoundsWith(const ChordSet& earlier, const ChordSet& later, float barLength,
                const TimeSignatureValue& timeSignature);
// Whether X and Y sound together and a note of Y lies strictly between two
// notes of X in rounded pitch.
bool InterleavesWith(const ChordSet& x, const ChordSet& y, float barLength, const TimeSignatureValue& timeSignature);
// Whether the chord set at the position should be spread over several
// voices, given the flag of the register rule.
bool ShouldSplitChordSet(const ChordSetCollection& collection, ChordSetCollection::iterator position, bool flag,
                         float barLength, const TimeSignatureValue& timeSignature,
                         const TranscriptionSettings& settings);

// Places the chord set at the position in one of state.freeVoices, or
// spreads its notes (which replaces it in the collection by one chord set per
// voice). The position is invalid afterwards when the chord set was spread.
void PlaceChordSetInVoice(ChordSetCollection::iterator position, StreamingVoices& state,
                          ChordSetCollection& collection, Placement placement, const TranscriptionSettings& settings,
                          bool split);

// Voices the notes of [first, last) of the set through a collection of its
// own; answers the number of voices used (0 for an empty set).
int32_t AssignVoicesStreaming(const StartOrder& startOrderedNotes, StartOrder::iterator first,
                              StartOrder::iterator last, const TranscriptionSettings& settings,
                              const TimeSignatureValue& timeSignature);

// Within each bar window, a staff whose chord sets only ever coincide
// exactly (and do coincide) gets each group of coinciding chord sets as one
// chord in voice 0.
void MergeSplitVoices(ChordSetCollection& collection);

}  // namespace dormant
