#pragma once
// The engine's output: when a block's passes are done, its note tracks
// become one HarmonicFrame per frame of the block's output range (up to 24
// harmonic sets of 48 harmonics each), written into the frame table of the
// bound track, after which note building turns the frames into notes.
//
// Threads: CollectFrameHarmonics touches only the worker's context and
// takes no lock. GroupFrameNotes and WriteHarmonicFrame change the frame
// table and the bound track's frame counters: the caller holds
// NoteBuildLock, and blocks of a section reach them in block order. Note
// building reads the frame table under NoteBuildLock too.

#include <cstdint>

struct AnalysisContext;

// Entries a frame's entry table holds.
inline constexpr int32_t kMaxFrameEntries = 0x3000;
// Harmonic sets a HarmonicFrame holds.
inline constexpr int32_t kMaxFrameSlotSets = 24;
// Harmonics of a set in the output.
inline constexpr int32_t kOutputHarmonics = 48;
// Measurements kept per harmonic: at most the sum of the two layer counts.
inline constexpr int32_t kMaxHarmonicValues = 9;

// HarmonicSlot flags the engine writes.
inline constexpr uint16_t kSlotBandSet = 0x8000;  // a set whose harmonics keep their own frequency
// FrameHarmonicEntry grouping flags.
inline constexpr uint8_t kEntryGrouped = 0x02;  // placed in a set of its frame

// One measured sinusoid of a harmonic.
struct HarmonicMeasurement {
  float frequency;     // Hz
  uint32_t phasePair;  // the two sides' phases, PackPhasePair
  float level;
};

// One harmonic of one track at one frame of the block's output.
struct FrameHarmonicEntry {
  HarmonicMeasurement values[kMaxHarmonicValues];  // one per layer of the point
  int16_t pan;          // the point's pan
  uint8_t valueCount;   // the point's layer count
  uint8_t groupingFlags;
  int32_t trackId;
  int32_t setId;
  float frequency;      // the set's fundamental at the point; a band set's start frequency
  float inharmonicity;     // the track's
  uint8_t mode;            // 1 pitched, else a band id
  uint8_t harmonicNumber;  // 1..48 (a band set: the bin in its band)
};

// One harmonic of a set in the output.
struct HarmonicEntry {
  HarmonicMeasurement values[kMaxHarmonicValues];  // the first V are written
  uint8_t valueCount;      // measurements made; 1 for a harmonic the set lacks
  uint8_t harmonicNumber;  // 1..48 in a pitched set, 0 in a band set
};

// One harmonic set of a frame.
struct HarmonicSlot {
  float frequency;  // the set's fundamental, Hz (a band set: its band's start)
  uint16_t flags;   // kSlotBandSet; note building adds its own marks
  HarmonicEntry harmonics[kOutputHarmonics];
  float inharmonicity;
  int16_t pan;
  uint8_t storedHarmonics;  // entries written
  uint8_t mode;
  int32_t setId;  // follows a set from frame to frame; -1 none
};

// One frame of the output.
struct HarmonicFrame {
  HarmonicSlot slots[kMaxFrameSlotSets];
  uint8_t usedSlots;
};

// A set of a frame as the grouping opens it: the entry index of each
// harmonic (-1 none) and the set's values from its first entry.
struct GroupedSet {
  int32_t entries[kOutputHarmonics];
  float frequency;
  int16_t pan;
  uint8_t mode;
  int32_t trackId;
  int32_t setId;
  float inharmonicity;
};

// --- The frame table -----------------------------------------------------------

// The bound track's frame table: frame i of a block's output lies in slot
// i + frameTableOffset - frameTableBase of the track (both TrackRecord
// fields). Null while not allocated. Written and read under NoteBuildLock.
extern HarmonicFrame* HarmonicFrames;
extern int32_t HarmonicFrameCapacity;

// Allocates the table for block factor + step factor frames (AnalysisTiming)
// in place of any table before, every frame empty; false when memory runs
// out (then no table is held).
bool AllocateHarmonicFrames();
// Frees the table.
void FreeHarmonicFrames();

// --- The output of a block ------------------------------------------------------

// Rows of a context's entry tables: the frames of a block's margin and own
// frames, more than any output range spans.
int32_t FrameEntryRows();
// Makes the context's entry tables (pages untouched until used) and their
// counts; false when memory runs out.
bool NewFrameEntryTables(AnalysisContext& context);
// Empties every row (a new block): only the counts, since entries are always
// written before they are read.
void ClearFrameEntryCounts(AnalysisContext& context);
// The kMaxFrameEntries entries of a row.
FrameHarmonicEntry* FrameEntriesAt(AnalysisContext& context, int32_t row);

// The context's entry tables (one per frame from the buffer's first frame
// on, frame - first) are filled from its note tracks for the buffer frames
// first .. end - 1: every track that is not done, has points and holds at
// least WVSmoothingFrames clean points gives one entry per point in the
// range; a full frame drops the point. Each track used is then marked done
// and its point buffer released.
void CollectFrameHarmonics(AnalysisContext& context, int32_t first, int32_t end);

// Writes one HarmonicFrame per frame first .. end - 1 from the entry
// tables, grouping each frame's entries by set id (at most 24 sets, the
// first in entry order), then lets note building take the frames and
// advances the bound track's frame counters. The first block of a section
// other than section 0 writes nothing. The caller holds NoteBuildLock.
void GroupFrameNotes(AnalysisContext& context, int32_t first, int32_t end);

// Writes frame `index` of the block's output: its first sets (at most 24)
// with every harmonic (V measurements of 0 for a harmonic the set lacks).
// Nothing when its table slot lies outside the table.
void WriteHarmonicFrame(int32_t index, const GroupedSet* sets, int32_t setCount, const FrameHarmonicEntry* entries);
