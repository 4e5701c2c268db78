#pragma once
// The transcription's note sorts: the enabled notes of the current Rip in
// notation-start order, or (for the off-beat shift) the notes that have a
// step in step order, each sorted stably among their own slots while every
// other note keeps its slot. The records move once (ApplyNoteOrder), every
// stored reference is renumbered once, and the chord heads of every note and
// the caller's end steps follow the same permutation.
//
// Threads: none of its own; the caller holds the DocumentLock for a whole
// run (the records move under the PlaybackRenderLock).

#include <cstdint>
#include <functional>
#include <vector>

namespace dormant {

// End steps: one per note of the current Rip, indexed like the notes
// (UINT32_MAX for none).
using EndSteps = std::vector<uint32_t>;
inline constexpr uint32_t kNoEndStep = 0xffffffffu;

// Sorts the enabled notes by notation start. False, with nothing changed,
// when memory runs out (or without a current note list).
bool SortNotesByStart(EndSteps* endSteps);

// Sorts the enabled notes with a step position by step.
bool SortNotesByStep(EndSteps* endSteps);

// Applies a permutation of the current Rip's first note list (new index i
// holds old note order[i]) with its references, chord heads and end steps.
// Everything is allocated before the first record moves. False, with
// nothing changed, when memory runs out.
bool ApplyTranscriptionOrder(const std::vector<uint32_t>& order, EndSteps* endSteps);

}  // namespace dormant
