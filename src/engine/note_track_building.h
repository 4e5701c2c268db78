#pragma once
// Note-track building: after the main pass each pitched track holds only
// rough per-frame estimates. BuildNoteTracks smooths every track's
// fundamental and level, settles each set's inharmonicity, and then,
// strongest partial first, measures every partial again on the channel
// signals, layer by layer (up to three close sinusoids per point). Before it
// measures a partial it subtracts the sinusoids already measured within
// about an octave of it, so that a neighbour's energy is not counted twice.
// Finally it clips the tracks to the block (the points the successor
// analyses again are handed on built) and flattens short attack spikes of
// low tracks.
//
// Work lists: a seed list of the points still to be measured, strongest
// first, and the measured layers not yet subtracted, listed per frame. An entry
// packs a frame slot and a layer: bits 0-23 frame x kFrameSlots + slot of
// the context's FrameSlotTable, bits 24-31 the layer.
//
// Runs on the worker that owns the context; no lock. The bound track's
// timing and the band limits are read without a lock: they do not change
// while a pool runs.

#include <cstdint>
#include <memory>

#include "engine/zeroed_pages.h"

struct AnalysisContext;
struct NoteTrack;
struct NoteTrackPoint;

// The context's work lists, made once with the context so that the growth
// loop allocates nothing.
struct TrackBuildingState {
  // The seed list (every slot of a block's frames) in blocks of 32 entries.
  // Each block is a ring that starts at its head: an entry that moves back
  // in the list passes a whole block by turning it one step, so placing a
  // next layer moves few entries however far it goes (SeedAt reads the
  // list in order).
  ZeroedPages<uint32_t> seeds;
  int32_t seedCount = 0;
  std::unique_ptr<uint8_t[]> seedHeads;
  // Each seed entry's strength for placing a next layer, kept beside it:
  // an entry's strength changes only with its own point's levels, which
  // the growth loop changes where it queues or refuses that point.
  ZeroedPages<float> seedStrengths;
  // Per block, at most its weakest strength (a NaN never counts): a block
  // whose bound is not below a strength holds no weaker entry. Every
  // strength the block takes lowers it.
  std::unique_ptr<float[]> seedBounds;
  // Per frame slot (frame x kFrameSlots + slot), where in `seeds` its
  // entry lies: a slot has one entry at most.
  ZeroedPages<uint32_t> seedPlaces;
  // The measured layers in the order measured (each slot and layer of a
  // block's frames once at most), and how many of them are not yet
  // subtracted.
  ZeroedPages<uint32_t> measured;
  int32_t measuredEnd = 0;
  int32_t measuredCount = 0;
  // Per frame of the slot table, the positions in `measured` of its layers
  // not yet subtracted, in order (kFrameSlots x kMaxPointLayers places per
  // frame): a seed looks only at the frames of its window.
  ZeroedPages<uint32_t> pendingByFrame;
  std::unique_ptr<int32_t[]> pendingCounts;
  // The positions a seed subtracts, gathered before they are put in order.
  ZeroedPages<uint32_t> neighbours;
  // Per frame of the slot table, the highest layer-0 level among its
  // measured slots: a measured layer 0 keeps its level through the growth
  // loop, so each mark only raises it.
  std::unique_ptr<float[]> loudestMeasured;
  // SmoothTrackPoints' per-point results, one track at a time.
  std::unique_ptr<float[]> smoothedFundamentals;
  std::unique_ptr<float[]> meanLevels;
};

// False when memory runs out.
bool NewTrackBuildingState(TrackBuildingState& state);

// The whole pass over the context's pitched tracks.
void BuildNoteTracks(AnalysisContext& context);

// --- The steps, in the order BuildNoteTracks runs them --------------------------

// Smooths the fundamental (triangular weights over 0.025 s from 100 Hz up,
// 0.035 s below) and the level (the plain mean over about 0.35 s) of every
// pitched track; built points are inputs but keep their values. Unbuilt
// points get the smoothed values, layer 0 alone, and zero phases.
void SmoothTrackPoints(AnalysisContext& context);

// Gives each set one inharmonicity, the level-weighted mean of the values
// the main pass measured at its points from half a block before the own
// frames on (0 below the fitting's floor; a set without such points keeps
// its own), and places the unbuilt points' layer 0 at the set's partial
// frequency. A value settled once where a set began would reach back
// further than a later section's warm-up rebuilds, and the notes would
// depend on where sections start; half a block back still holds the strong
// first frames of a tone that began in the block before.
void SetInharmonicity(AnalysisContext& context);

// Seeds every point: strength SeedStrength of its level, no layer measured,
// not closed; an unbuilt point starts without layers, its upper layers at
// layer 0's frequency with nothing in them.
void InitialiseTrackPoints(AnalysisContext& context);

// Marks the point where a track's level rises more than 7 dB over the
// lowest of the last 0.05 s (at the top of the climb), then skips 0.2 s;
// point 0 is always marked.
void MarkLevelPeaks(AnalysisContext& context);

// The seed list: every listed point of the frames F0 .. F1 + lookahead - 1
// in slot order at layer 0, except built points without layers (cleared).
void ListSeeds(AnalysisContext& context);

// Orders the seed list by strength, strongest first; equal strengths keep
// their list order, so runs repeat exactly. Notes each entry's strength for
// placing a next layer.
void SortSeedsByStrength(AnalysisContext& context);

// Notes, for every frame of the slot table, the highest layer-0 level among
// the slots whose layer 0 is measured; the growth loop raises it with every
// layer 0 it marks.
void NoteLoudestMeasuredLevels(AnalysisContext& context);

// Measures the seeds one layer at a time until none is left; answers the
// number of layers taken (measured, marked or refused).
int64_t GrowTracks(AnalysisContext& context);

// Cuts every track at F1 + ClipMargin and hands its points from F0 on as
// built, with pan 0.
void ClipTracksToBlock(AnalysisContext& context);

// Flattens short attack spikes of tracks up to 500 Hz: an amplitude more
// than 64 (after the 1 dB factor) above what follows it is capped to that
// level back to where the rise began.
void CapLayerSpikes(AnalysisContext& context);

// --- The growth loop's steps -----------------------------------------------------------

// A point and layer to measure.
struct TrackSeed {
  NoteTrack* track = nullptr;
  int32_t point = 0;
  int32_t layer = 0;
};

// The seed at or after position `position` (which moves over the entries
// it skips): the first unmeasured point of the entry's track from where
// the measuring of that layer last stopped (a level-peak mark or a
// measured layer before it). False when no entry is left.
bool NextSeed(AnalysisContext& context, int32_t& position, TrackSeed& seed);

// Subtracts from the signals every measured layer within the seed's frame
// window and about an octave of its frequency, and drops it from the
// measured list.
void ClearOctaveNeighbours(AnalysisContext& context, const TrackSeed& seed);

// The slot of the point in its frame (-1 when the frame does not list it)
// and the level below which no further layer is wanted.
struct SeedMeasurement {
  int32_t slot = -1;
  float floor = 16.0f;
};

// Measures the layer on the signals (a built point's layer is only marked
// measured). A point its frame does not list is closed instead. The floor
// reads the frame's level as NoteLoudestMeasuredLevels last noted it.
SeedMeasurement MeasureSeedLayer(AnalysisContext& context, const TrackSeed& seed);

// Adds the measured layer to the measured list; at the block's first own
// frame also the track's earlier points' same layer within its window.
void QueueEarlierPoints(AnalysisContext& context, const TrackSeed& seed, int32_t slot);

// Closes the point when no further layer is wanted; otherwise replaces the
// point's entry by its next layer, placed by strength with one forward walk
// over the strengths the list notes.
void QueueNextLayer(AnalysisContext& context, int32_t position, const TrackSeed& seed, int32_t slot, float floor);

// --- Small functions -----------------------------------------------------------------

// max(level, 0.5 / n): the sort key of harmonic n.
float SeedStrength(int32_t harmonic, float level);
// The level 10 dB down.
float MinusTenDb(float level);
// The amplitude factor of a whole number of dB: exactly 1 for 0 and
// 0.8912509381 for -1.
double DbStepFactor(int32_t db);

// The entry at a position of the seed list.
uint32_t SeedAt(const TrackBuildingState& state, int32_t position);

bool IsLayerMeasured(const NoteTrackPoint& point, int32_t layer);
void MarkLayerMeasured(NoteTrackPoint& point, int32_t layer);
