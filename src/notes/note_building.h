#pragma once
// Note building: the frames the analysis engine writes (HarmonicFrames, the
// bound track's frame table) become the notes of the Rip while the analysis
// runs. Chains of slots with one set id in consecutive frames become notes
// of 48 harmonics in layers; a chain that continues a note of the block
// before is merged into it; notes are joined where two concurrently
// analysed sections meet; and a checkpoint tells the live display when
// enough new notes exist. This unit also owns the frame table's life and
// the block numbering of a sequential read.
//
// Threads. WVBuildNotesFromPartials runs on the analysis workers inside
// GroupFrameNotes under NoteBuildLock and then takes NoteImageLock;
// JoinNotesAtFrame runs on the wave-data task under the same two locks, in
// the same order. Both grow and move the bound track's note array without
// the DocumentLock (which is never taken under NoteBuildLock): code that
// reads the notes of a track under analysis takes NoteImageLock. The frame
// table is allocated and freed by the wave-data task while no block is
// written (FreePartialFrames takes NoteBuildLock). The loudest levels and
// the checkpoint marks are atomics that any thread may read.

#include <atomic>
#include <cstdint>

struct HarmonicRecord;
struct HarmonicSlot;

// HarmonicSlot flags note building reads and writes.
inline constexpr uint16_t kSlotTaken = 0x0001;     // the slot joined a chain (cleared before each build)
inline constexpr uint16_t kSlotChainEnd = 0x0400;  // a chain ends at this slot

// The largest frame level (the sum of every layer's amplitude) of any
// harmonic note and of any percussion note built since the frame table was
// allocated; the note-image renderer reads them.
extern std::atomic<float> LoudestNoteLevel;
extern std::atomic<float> LoudestPercussionLevel;
// The index of the first note that changed since the last checkpoint.
extern std::atomic<int32_t> ChangedNoteMark;
// The Rip's frame count at the last checkpoint.
extern std::atomic<int32_t> CheckpointFrameMark;

// --- The frame table ---------------------------------------------------------

// Frees any previous table, allocates a zeroed one of block factor + step
// factor frames, sets the current track's frame-table base and offset to 0,
// restarts the block numbering and the loudest levels, and lets a read that
// stopped at the note limit build again. True (the allocation's failure
// leaves no table, so nothing is written).
bool AllocatePartialFrames();
// Frees the table and sets the bound track's frame-table base and offset to
// 0. Takes NoteBuildLock.
void FreePartialFrames();

// --- Chains --------------------------------------------------------------------

// Clears bits in the flags of every slot of the held frames firstFrame ..
// endFrame - 1 (endFrame 0: to the last held frame).
void ClearPartialFlags(uint16_t bits, int32_t firstFrame, int32_t endFrame);

// From held frame *resumeFrame on, takes the next chain: the first slot that
// is neither taken nor unlinked (set id -1), then in each next frame the
// first untaken slot with the same band bit and set id, until none is
// found, the chain holds `capacity` slots, a slot ends the chain (flag
// kSlotChainEnd, or the last held frame) or the next frame has no slots.
// Writes the chain's slots and their count; answers the held frame where it
// starts, leaving *resumeFrame there, or -1 when no chain is left. With
// endsAtBorder the last held frame is a section border frame, where the
// next section starts its chains: none starts there, its free slots are
// marked taken.
int32_t CollectPartialChain(HarmonicSlot** chain, int32_t* count, int32_t capacity, int32_t* resumeFrame,
                            bool endsAtBorder);

// The length of the longest run of consecutive present (non-null) entries.
int32_t LongestPartialRun(HarmonicSlot* const* chain, int32_t count);

// --- Building and joining ------------------------------------------------------------

// Builds notes of the bound track from every chain that starts in the held
// frames (but at a border frame the held frames end with, endsAtBorder):
// chains shorter than 0.01 s (longest run) are dropped; a chain at held
// frame 0 continues, when allowJoin, the last note of the same set id and
// percussion kind that ends at most one frame before it within a semitone;
// every other chain is appended as a new note. Once the track holds
// kMaxNotesPerArray notes the build stops for the rest of the read and says
// so once. The caller holds NoteBuildLock. Always true.
bool WVBuildNotesFromPartials(bool allowJoin, bool endsAtBorder);

// At a section border frame of the track: every note from *noteIndex on
// that starts before the border and ends after it is merged with the
// closest later note starting at the border (same percussion kind, within
// 1/3 semitone); without one it loses its last frame, or is deleted when it
// has only one. *noteIndex returns the lowest note index that changed (the
// note count when none did). The caller holds NoteBuildLock and
// NoteImageLock, and the notes are sorted.
void JoinNotesAtFrame(int32_t track, int32_t frame, int32_t* noteIndex);

// Merges `source` (a later part of the same note) into `target` with the
// values MergeNotes gives. A held note is extended once per block, and
// MergeNotes copies the whole note to new arrays each time; here the arrays
// grow in place instead. When both have the same kind, harmonics and layer
// counts and the source starts no earlier and ends later, the target's
// arrays grow in place, with room for half as many frames again when
// `keepRoom` (more blocks will follow) and trimmed to their size otherwise;
// any other pair goes to MergeNotes. The source's arrays are released. False
// when memory runs out (growing in place, the target then keeps its frames).
bool ExtendNote(HarmonicRecord& target, HarmonicRecord& source, bool keepRoom);

// --- The read ---------------------------------------------------------------

// Numbers the blocks of a sequential read (0 for the first after
// AllocatePartialFrames) and posts the block at startFrame to the engine as
// the next block of the run, marked last when stopFlag is set. Answers the
// posting's answer.
bool CountAnalysisPass(uint8_t stopFlag, int32_t startFrame);

// The live display's gate on the current track. With reset: both marks take
// the current note and frame counts and the document's build value becomes
// 200; true. With force: both marks are set; true. Otherwise false until 2 s
// of frames arrived since the frame mark; then the note mark (and, once the
// Rip is longer than 2 s, the frame mark) move on; true.
bool CheckpointLiveNoteBuild(bool force, bool reset);

// --- Parameters without callers -------------------------------------------------

// Seven integers, all 0, and the block factor.
struct NoteBuildIntegerParameters {
  int32_t values[7] = {};
  int32_t blockFactor = 0;
};
NoteBuildIntegerParameters NoteBuildIntegers();

// The current Rip's band limits (the upper one also x 0.125), 8, the larger
// of 27 and half the engine's rate limit (the Nyquist limit), and the upper
// analysis limit.
struct NoteBuildBandParameters {
  float lowerBandLimit = 0.0f;
  float upperBandLimit = 0.0f;
  float upperBandEighth = 0.0f;
  int32_t eight = 8;
  float halfRateLimit = 0.0f;
  float upperAnalysisLimit = 0.0f;
};
NoteBuildBandParameters NoteBuildBands();
