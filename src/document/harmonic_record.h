#pragma once
// The analysed content of one note: its frames ("slices" to scripts), the
// fundamental and stereo position of every frame and up to 48 harmonics,
// each made of one or more layers that carry a 16-bit amplitude, a packed
// pair of phase angles and a frequency for every frame.
//
// Layout. A record of N = endFrame - firstFrame frames keeps its values in
// three contiguous blocks (amplitudes, phase pairs, frequencies) and one
// block of per-harmonic HarmonicLayers that point into them. Harmonic h
// (index h, harmonic number h + 1) begins after the layers of the harmonics
// before it; its layer l at absolute frame f lives at l * N + (f - firstFrame)
// of its arrays. Percussion records (kHarmonicPercussion) keep one value for
// all frames in the two fundamental arrays and in every layer's frequencies
// (position l), while amplitudes, phases and pan stay per frame; their
// fundamental arrays have 1 entry when N > 0 and none when N = 0.
//
// Ownership. A record owns its arrays; it is neither copied nor moved (the
// harmonic table points into its own blocks): it lives behind a
// std::unique_ptr and is deep-copied with DuplicateNote. Shapes change by
// building new blocks and copying. When an allocation fails the reshaping
// operations answer false (AddHarmonicLayer 255) and the record whose arrays
// were being replaced has them released with FreeHarmonicArrays.
//
// Concurrency. The record has no lock of its own: records of the track store
// are read and changed under the DocumentLock (and the NoteImageLock in
// whole-Rip passes); note building changes them under its output locks.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

inline constexpr int32_t kMaxHarmonics = 48;
inline constexpr int32_t kMaxLayers = 254;
inline constexpr int32_t kInstrumentCandidateCount = 8;
inline constexpr int32_t kMaxNoteAdjustments = 8;
inline constexpr uint16_t kNoInstrument = 0xffff;

// Flag word bits.
inline constexpr uint16_t kHarmonicPercussion = 0x8000;
inline constexpr uint16_t kHarmonicPhasesStale = 0x4000;  // set by edits, cleared by a phase rebuild
inline constexpr uint16_t kHarmonicNoReshape = 0x2000;    // skipped with percussion by dragging, re-phasing, note images
inline constexpr uint16_t NoteBuildFlagAnalysed = 0x0010;  // built from partials
inline constexpr uint16_t NoteBuildFlagOpenEnd = 0x0004;   // reached the last held frame when built
inline constexpr uint16_t kHarmonyBits = 0x0301;           // harmony creation and interval setting
// The 3-bit reverb level 0..7 lives in three scattered flag bits: level bit 0
// in 0x0080, bit 1 in 0x0002, bit 2 in 0x0008.
inline constexpr uint16_t kReverbLevelBit0 = 0x0080;
inline constexpr uint16_t kReverbLevelBit1 = 0x0002;
inline constexpr uint16_t kReverbLevelBit2 = 0x0008;
inline constexpr int32_t kMaxReverbLevel = 7;

// One entry of a note's instrument ranking, best first. In Rip files the
// 16-bit level is stored as two bytes, low byte first.
struct InstrumentCandidate {
  uint16_t instrument = 0;  // catalogue index, kNoInstrument none
  uint16_t level = 0;       // count or class of the match
  float score = 0.0f;
};

// One entry of a note's adjustment list (effects rendered onto copies of the
// record only; the types and their rendering belong to the editing code).
struct NoteAdjustment {
  int32_t type = 0;
  float amount = 0.0f;
  float parameter = 0.0f;
  int32_t mode = 0;
};

// One harmonic's view into the record's blocks.
struct HarmonicLayers {
  uint16_t* amplitudes = nullptr;  // layer-major, N per layer
  uint32_t* phases = nullptr;      // packed phase pairs, same order
  float* frequencies = nullptr;    // Hz, same order (1 per layer for percussion)
  uint8_t multiple = 0;            // harmonic number relative to the fundamental; 0 in percussion
};

struct HarmonicRecord {
  int32_t firstFrame = 0;  // records in a track count from 0; records under construction carry absolute frames
  int32_t endFrame = 0;    // one past the last frame
  std::vector<float> fundamental;           // current fundamental per frame, Hz (pitch edits change it)
  std::vector<float> referenceFundamental;  // the fundamental kept as a reference track; may be empty
  std::vector<int16_t> pan;                 // -32767 (left) .. 32767 (right) per frame; may be empty
  InstrumentCandidate candidates[kInstrumentCandidateCount];  // candidates[0].instrument is the note's instrument
  uint8_t harmonicCount = 0;                 // 0..48
  uint8_t layerCounts[kMaxHarmonics] = {};   // per harmonic index, kept for all 48
  HarmonicLayers* harmonics[kMaxHarmonics] = {};  // per harmonic index (harmonic number - 1)
  float inharmonicity = 0.0f;  // c of the partial rule f n ((n^2 - 1) c + 1)
  uint16_t flags = 0;
  int32_t analysisSetId = 0;  // engine set the note was built from, -1 none; notes join only when equal
  uint32_t noteId = 0;        // unique; undo and scripts re-link by it
  std::vector<HarmonicLayers> harmonicBlock;
  std::vector<float> frequencyBlock;
  std::vector<uint16_t> amplitudeBlock;
  std::vector<uint32_t> phaseBlock;
  NoteAdjustment adjustments[kMaxNoteAdjustments];
  uint8_t adjustmentCount = 0;

  HarmonicRecord() = default;
  HarmonicRecord(const HarmonicRecord&) = delete;
  HarmonicRecord& operator=(const HarmonicRecord&) = delete;
};

// The next note id; starts at 1. Note building (on the analysis workers,
// under its own locks), DuplicateNote with a new id, row creation and the
// Rip reader (under the DocumentLock) take its value and advance it, so it
// is atomic: no two takers ever get the same id.
extern std::atomic<uint32_t> NoteIdCounter;

// The counter's value, which is then advanced, in one atomic step.
uint32_t TakeNoteId();

// Frames of the record (end - first, never negative).
int32_t HarmonicFrameCount(const HarmonicRecord& record);

bool IsPercussionRecord(const HarmonicRecord& record);

// The reverb level 0..7 read from the flag word's three reverb bits.
int32_t NoteReverbLevel(uint16_t flags);
// Writes a level (its low three bits) into the reverb bits, keeping every
// other flag bit.
uint16_t WithNoteReverbLevel(uint16_t flags, int32_t level);

// True when the harmonic mode byte is above 3 (a band mode): the harmonic
// keeps its own frequency instead of a multiple of the fundamental.
bool HarmonicModeHasOwnFrequency(uint8_t mode);

// --- Life cycle and shape -------------------------------------------------

// Allocates the record's arrays for `frames` frames (-1: end - first) and
// `harmonics` harmonics (0: 48) with the 48 layer counts of layerTemplate
// (null: every layer count 1), writes the 48 layer counts and points each
// harmonic at its slices. Leaves the harmonic count, the frames and the
// multiples to the caller.
bool AllocateNoteArrays(HarmonicRecord& record, int32_t frames, int32_t harmonics,
                        const uint8_t* layerTemplate);

// Reshapes the record to `frames` frames (-1 keeps), `harmonics` harmonics
// (255 keeps) and the layer counts of layerTemplate (null keeps), copying what
// exists in both shapes (frame i to frame i) and zeroing the rest; every
// multiple becomes its harmonic number. With secondsPerFrame not 0, the frame
// count unchanged and harmonics left, every new layer (in a percussion record
// only of harmonics that had layers) gets frequencies (the harmonic's layer-0
// frequency, else the partial rule) and phases advancing from 0. Writes the
// harmonic and layer counts; first and end frame are the caller's.
bool ResizeNote(HarmonicRecord& record, int32_t frames, int32_t harmonics, const uint8_t* layerTemplate,
                double secondsPerFrame);

// Re-lays every harmonic's layers in place for a smaller frame count: layer
// l's first `frames` values move to l * frames. Per-frame arrays, first and
// end frame are the caller's.
void TruncateNoteFrames(HarmonicRecord& record, int32_t frames);

// Removes `count` frames (clipped to the end) from absolute frame startFrame
// on; at the first frame the first frame moves forward, elsewhere the end
// frame moves back. Nothing for a start outside the record.
void CutNoteFrames(HarmonicRecord& record, int32_t startFrame, int32_t count);

// Merges two records of one note into the one that starts first (the first
// argument on a tie); the other's arrays are released, its object is the
// caller's to delete. Half an analysis block (the engine's block factor)
// before the target's old end is written again from the source. False when
// reshaping the target fails.
bool MergeNotes(HarmonicRecord& a, HarmonicRecord& b);

// A deep copy of the source; with widenTo48 a non-percussion copy gets 48
// harmonics whose layer counts take the largest of the source's neighbours
// two either side; with newId it takes the next note id. Null for no source
// or when memory runs out.
std::unique_ptr<HarmonicRecord> DuplicateNote(const HarmonicRecord* source, bool widenTo48, bool newId);

// Adds one layer to harmonic harmonicIndex + 1 (below the count); the new
// layer's index, or 255 when it has 254 layers already or memory runs out.
uint8_t AddHarmonicLayer(HarmonicRecord& record, int32_t harmonicIndex, double secondsPerFrame);

// Makes harmonicIndex exist: false at 48 or more, true when it already does,
// otherwise ResizeNote to harmonicIndex + 1 harmonics.
bool EnsureHarmonicCount(HarmonicRecord& record, int32_t harmonicIndex, double secondsPerFrame);

// Drops every layer that is silent in all frames, then the trailing
// harmonics left without layers, and reshapes when anything changed.
bool RemoveSilentLayers(HarmonicRecord& record);

// Exchanges the frames, the shape (harmonic and layer counts, harmonic
// table) and every array of two records; their other fields stay. The
// blocks keep their addresses, so each record's table still points into its
// own blocks. Lets an operation build a record's new arrays on a copy and
// keep the record whole when that fails.
void SwapHarmonicArrays(HarmonicRecord& a, HarmonicRecord& b);

// --- Release ---------------------------------------------------------------

// Frees the harmonic block and its three value blocks and clears the
// harmonic pointers (they pointed into them).
void ReleaseHarmonicBlock(HarmonicRecord& record);

// Frees the three per-frame arrays, then ReleaseHarmonicBlock.
void FreeHarmonicArrays(HarmonicRecord& record);

// Removes one harmonic from the table (later pointers move down, the count
// drops); frees nothing and leaves the layer counts where they are.
void RemoveHarmonicSlot(HarmonicRecord& record, int32_t harmonicIndex);

// Removes every harmonic, then FreeHarmonicArrays.
void ClearHarmonicRecord(HarmonicRecord& record);

// --- Values ------------------------------------------------------------------

// Stores a packed pair at an absolute frame; nothing outside the record's
// frames, harmonics or layers, or without phases.
void SetHarmonicPhasePair(HarmonicRecord& record, int32_t harmonicIndex, int32_t frame, uint32_t packedPair,
                          int32_t layer);

// The packed pair of a layer at an absolute frame; 0 for no record, outside
// the record or without phases.
uint32_t GetHarmonicPhasePair(const HarmonicRecord* record, int32_t harmonicIndex, int32_t frame, int32_t layer);

// The sum of the 16-bit amplitudes at one frame (clamped into the record)
// over harmonic indices first <= i < end (end 0 or beyond the count: the
// count) and all layers (layer -1) or one layer; each harmonic's part is added
// to perHarmonic[i] when given. 0 for no record or an empty range. This is the
// "level" of a frame.
float SumNoteAmplitudes(const HarmonicRecord* record, int32_t frame, int32_t layer, int32_t firstHarmonicIndex,
                        int32_t endHarmonicIndex, float* perHarmonic);

// The pan at a frame clamped into the record; 0 for no record, no pan array
// or no frames.
int16_t GetNotePanAtFrame(const HarmonicRecord* record, int32_t frame);

// The reference fundamental at a frame clamped into the record (the single
// value of a percussion record); 0 for no record or no frames.
float OriginalPitchAtFrame(const HarmonicRecord* record, int32_t frame);

// Stores the reference fundamental at first <= frame < end only.
void SetOriginalPitchAtFrame(HarmonicRecord* record, int32_t frame, float value);

// --- Phase pairs ---------------------------------------------------------------

// Wraps both angles into 0 .. 2 pi and stores b (high half) and a (low half)
// in units of 1/10000 radian, rounded with +0.5001. Returns the high half's
// value before truncation.
double PackPhasePair(uint32_t& out, double a, double b);

// The two halves divided by 10000, in radians.
void UnpackPhasePair(uint32_t packed, double& outA, double& outB);

// Both angles of a pair one frame on (AdvancePhase), packed again.
uint32_t AdvancePhasePair(uint32_t pair, double frequency, double secondsPerFrame);

// The phase word of a frame that has no phase.
inline constexpr uint32_t kNoPhasePair = 0xffff;
