#pragma once
// Giving chord sets voices from the tuple tables: chord sets that sound
// together are collected into groups, and a group of n chord sets (sorted by
// pitch, highest first) receives one tuple of n voices, chosen by how well
// each chord set continues the note before it in that voice and leads into
// the note after it, under pattern, fit and pitch-span checks, with a
// fallback table when the primary one yields nothing.
//
// Threads: none of its own; the caller holds the DocumentLock for a whole
// run, since chord sets rewrite note records in place.

#include <cstdint>
#include <vector>

#include "document/time_signature_value.h"
#include "dormant/chord_set.h"
#include "dormant/voice_tuples.h"
#include "platform/tolerant_float.h"

namespace dormant {

// Chord sets sorted by pitch, highest first.
using VoiceGroup = std::vector<ChordSet*>;

inline constexpr float kCostRefused = 10000.0f;      // the voice cannot take the chord set
inline constexpr float kCostSecondChoice = 10001.0f; // the same, as a second choice
inline constexpr float kWalkLimit = 5.0f;            // seconds the cost walks look before and after

// The largest voice index within a staff (voice modulo 4) that a group of n
// chord sets may use.
int32_t GroupVoiceLimit(size_t n);

// Sorts the group by chord-set pitch, highest first (ties keep their order).
void SortGroupByPitch(VoiceGroup& group);

// The length of the bar holding the group's earliest start, searched from
// barHint; never 0 (grid_lookups).
TolerantFloat GroupBarLength(const VoiceGroup& group, int32_t barHint);

// The cost of a pitch distance of i semitones: i / 12, halved up to an
// octave.
float PitchCost(uint8_t notePitch, uint8_t chordSetPitch);

// How well the chord set continues the last note in `voice` that ended
// before it (255: 0 when a lower-staff note did, else the default).
float VoiceCostBefore(const EndOrder& endOrdered, const ChordSet& chordSet, uint8_t voice, TolerantFloat barLength,
                      const TimeSignatureValue& timeSignature, const TranscriptionSettings& settings,
                      bool smallGroup);
// How well the chord set leads into the next note in `voice` that starts
// after it.
float VoiceCostAfter(const StartOrder& startOrdered, const ChordSet& chordSet, uint8_t voice, TolerantFloat barLength,
                     const TimeSignatureValue& timeSignature, const TranscriptionSettings& settings, bool smallGroup,
                     bool closeOnly);
// The two halves together: their mean when both are usable, else the usable
// one, else the cost after.
float MemberCost(float before, float after);

// One of the group already has a lower-staff voice, or a lower-staff note
// sounds right before or after one of them.
bool TouchesLowerStaff(const VoiceGroup& group, const StartOrder& startOrdered, const EndOrder& endOrdered,
                       TolerantFloat barLength, const TimeSignatureValue& timeSignature,
                       const TranscriptionSettings& settings);

// The primary table for the group: one staff (at most 4 chord sets) or two
// (at most 8). `touchesLower` is the group's lower-staff test (the single
// pass counts every group as touching).
const VoiceTupleTable* ChooseTupleTable(const VoiceGroup& group, const TranscriptionSettings& settings,
                                        bool touchesLower);

struct PruneResult {
  bool allVoiced = false;  // every member had a voice before pruning
  int32_t left = 0;        // how many members left the group
};
// Removes the members whose voice does not suit the group.
PruneResult PruneGroup(VoiceGroup& group, const TranscriptionSettings& settings, bool touchesLower);

// Picks a tuple of the current table's row for the group (the table may be
// switched to its fallback); -1 when none fits or the group is larger than
// the table's rows.
int32_t ChooseVoiceTuple(const VoiceGroup& group, TolerantFloat barLength, const StartOrder& startOrdered,
                         const EndOrder& endOrdered, const VoiceTupleTable*& table,
                         const TranscriptionSettings& settings, int32_t extra, int32_t flag);

// The tuple's voices for the group, with the upper voices 1 and 5 moved to 0
// and 4 where the tuple leaves those free and the member is not already in
// them (with flag 1 and skipPatternChecks 0 or 2).
std::vector<int32_t> AdjustTuple(const int32_t* tuple, const VoiceGroup& group, const TranscriptionSettings& settings,
                                 int32_t flag);

// Collects the next groups from the position (which it advances) into
// `groups`, with the highest and lowest rounded pitch seen; answers the
// latest end of the chord sets taken.
float CollectSimultaneousGroups(int32_t minSize, const ChordSetCollection& collection,
                                ChordSetCollection::iterator& position, const TranscriptionSettings& settings,
                                std::vector<VoiceGroup>& groups, uint8_t& highest, uint8_t& lowest);
// The same backwards over a ChordSetEndOrder copy of a collection; answers -1.
float CollectSimultaneousGroups(int32_t minSize, const ChordSetEndSet& copy, ChordSetEndSet::iterator& position,
                                const TranscriptionSettings& settings, std::vector<VoiceGroup>& groups,
                                uint8_t& highest, uint8_t& lowest);

}  // namespace dormant
