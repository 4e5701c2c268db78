#pragma once
// The main pass of a block: follows the harmonic sets that the set search
// finds in each frame from frame to frame. A frame's set either continues an
// open set of note tracks that it matches in frequency, pan and spectral
// shape (gaps of a few frames are bridged with interpolated points) or opens
// a new set with one track per harmonic; sets that stay weak and short are
// pruned. The set search of every frame runs first, from the predecessor's
// frame history, and the history is handed on before the block waits for
// the open tracks its predecessor hands over (they are final only after the
// predecessor's later passes); the sets are then followed from those tracks.
//
// Also here: the second pass, which removes what the pitched sets explain
// from the samples and follows the band sets of what remains, and the set
// and track ids both passes take.
//
// Everything runs on a worker over its own context. The id counters are
// process-wide: each increment is made under MainPassLock, held alone.

#include <array>
#include <cstdint>

#include "engine/engine_records.h"
#include "engine/harmonic_search.h"

struct AnalysisContext;
struct NoteTrack;

// Score of a point that bridges a gap: never preferred to a measured one.
inline constexpr float kGapPointScore = 1e8f;
// Partials above this frequency get no track when a set is opened.
inline constexpr float kHighestTrackedPartial = 16000.0f;

// --- Frame sets --------------------------------------------------------------------

// Rows of a context's frame sets: the own frames and the main pass's
// look-ahead, frames job.firstFrame .. job.endFrame + MainPassLookahead - 1.
int32_t FrameSetRows();
// The per-frame set arrays (kMaxFrameSets each) and their counts; false
// when memory runs out.
bool NewFrameSetTables(AnalysisContext& context);
void ClearFrameSetCounts(AnalysisContext& context);
// A frame's sets and its count; the frame must lie within the rows.
FrameHarmonicSet* FrameSetsAt(AnalysisContext& context, int32_t frame);
int32_t& FrameSetCount(AnalysisContext& context, int32_t frame);

// --- Ids -----------------------------------------------------------------------------

// The next set id and track id; both counters are shared by every worker
// and never reset, so ids differ from run to run.
int32_t TakeSetId();
uint32_t TakeTrackId();

// --- Small operations ----------------------------------------------------------------

// The frequency window of a tolerance of s semitones around f: the grid
// interval nearest to s (ties to the smaller) gives below = max(floor, f x
// (1 - 2^(-s/12))) and above = max(floor, f x (2^(s/12) - 1)).
struct FrequencyBounds {
  float below = 0.0f;
  float above = 0.0f;
};
FrequencyBounds FrequencyWindow(float frequency, float semitones, float floor);

// True when b lies within the window of a (a negative floor means 6 Hz).
bool WithinTolerance(float a, float b, float semitones, float floor);

// The level of a set at a frame: the layer-0 level sum of its unfinished
// tracks that have a point there (gap points left out when asked); the sum
// per harmonic number goes into levels[0 .. 47] when given.
float SetLevelAtFrame(const NoteTrack* tracks, int32_t count, int32_t setId, int32_t frame, float* levels,
                      bool skipGaps);

// The harmonics a set of the mode has: 48 for a pitched set, the band's bin
// count for a band set (0 for an unknown band).
uint32_t HarmonicCountForMode(uint8_t mode);

// --- The passes ------------------------------------------------------------------------

// How the main pass gets a frame's sets: the set search with its history,
// replaced in tests by hand-built sets; restore with `mainPassSteps() = {}`.
struct MainPassSteps {
  void (*RecordFrameSets)(AnalysisContext& context, FrameSearch& search) = ::RecordFrameHarmonicSets;
};
MainPassSteps& mainPassSteps();

// The main pass over the frames job.firstFrame .. job.endFrame +
// MainPassLookahead - 1.
void WVMainAnalysisPass(AnalysisContext& context);

// --- Building blocks the band-set pass shares ------------------------------------------

// The harmonic (1 .. n) of a set with a frequency and the largest level,
// the first of equals; 0 when no harmonic has a frequency.
int32_t StrongestHarmonic(const FrameHarmonicSet& set, int32_t n);

// Finds n table entries for new tracks, finished ones first, then ones
// appended after the count, within kMaxNoteTracks; false when there are
// not n of them or not n free long point buffers.
bool ReserveTrackEntries(const AnalysisContext& context, int32_t n, int32_t* entries);

// Makes entry `entry` a new track of a set starting at the frame, with a
// short point buffer (a long one when no short one is free), a new track id
// and no points; raises the table count past it.
NoteTrack& StartSetTrack(AnalysisContext& context, int32_t entry, int32_t frame, const FrameHarmonicSet& set,
                         int32_t setId, uint8_t harmonic);

// Per harmonic number 1 .. 48 (index n - 1), the table index of the set's
// unfinished track with that number, -1 for none.
std::array<int32_t, kSetHarmonics> SetTracksByHarmonic(const AnalysisContext& context, int32_t setId);

// Makes room for the track's point at the frame (a short buffer that is too
// small moves to a long one); false when the frame lies outside what its
// buffer can hold.
bool HasRoomForPoint(AnalysisContext& context, NoteTrack& track, int32_t frame);

