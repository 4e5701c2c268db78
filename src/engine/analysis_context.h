#pragma once
// The per-worker analysis context and the job a worker is handed.
//
// A worker creates its context when it starts (NewAnalysisContext), keeps it
// for its whole life and loads each job into it (LoadAnalysisJob). The
// passes of the block read and write only the context, so workers share
// nothing but the engine parameters and the hand-over between blocks. Every
// pass adds the buffers it needs to the context, sized from the engine
// parameters; large tables are allocated so that pages never touched cost
// nothing.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/band_cascade.h"
#include "engine/candidate_scoring.h"
#include "engine/engine_params.h"
#include "engine/engine_records.h"
#include "engine/frame_output.h"
#include "engine/frame_peaks.h"
#include "engine/harmonic_search.h"
#include "engine/note_track_building.h"
#include "engine/note_tracks.h"
#include "engine/refinement_reuse.h"
#include "engine/spectral_frames.h"
#include "engine/zeroed_pages.h"

struct WorkerSlot;
struct HandOverNode;

// The hand-over nodes a worker is done with (hand_over.h), kept with their
// rooms for its next blocks: a node made afresh costs a page fault for every
// page its stages write.
struct SpareHandOverNodes {
  SpareHandOverNodes() = default;
  ~SpareHandOverNodes();
  SpareHandOverNodes(const SpareHandOverNodes&) = delete;
  SpareHandOverNodes& operator=(const SpareHandOverNodes&) = delete;

  std::vector<HandOverNode*> nodes;
};

// The channel buffers of a block (kMaxChannelBuffers, engine_params.h); only
// the buffers in use (ChannelBufferCount) are set.
using ChannelBlockSamples = std::array<std::unique_ptr<float[]>, kMaxChannelBuffers>;

// Where a block lies and what is known of it when it is posted.
struct BlockPosition {
  int32_t firstFrame = 0;  // the block's first own frame in its buffer (FramesPerBlock)
  int32_t endFrame = 0;    // one past its last own frame (2 x FramesPerBlock)
  int32_t startFrame = 0;  // absolute frame of the first own frame: blockIndex x FramesPerBlock
  int32_t blockIndex = 0;  // absolute block number (in a sequential read, the running count)
  int32_t sectionStartBlock = 0;  // first block of the block's section (0 in a sequential read)
  int32_t sectionIndex = -1;      // -1 in a sequential read
  bool last = false;  // the last block of its section, or posted after the stop request
};

// A block handed to a worker: its position and its samples as floats, each
// buffer ChannelBufferSamples long. The job owns the samples; they move from
// the poster to the worker slot to the worker, never copied on the way.
struct AnalysisJob {
  BlockPosition position;
  ChannelBlockSamples samples;
};

struct AnalysisContext {
  // The job being analysed.
  BlockPosition job;
  // The block's samples, one buffer of ChannelBufferSamples floats per
  // channel buffer in use.
  ChannelBlockSamples samples;
  // Per channel buffer: the signal slots of the band cascade (slot 0 the
  // samples above), the spectral tables and the spectrum cache.
  ChannelSources sources;
  CascadeScratch cascade;
  ChannelSpectraSet spectra;
  SpectrumCache spectrumCache;
  // The spectral rows kept for the successor and taken from the
  // predecessor (hand_over.h).
  SharedSpectra outgoingSpectra;
  SharedSpectra takenSpectra;
  // The worker slot that runs the context; null outside a pool.
  WorkerSlot* slot = nullptr;
  // The block could not take or give its hand-over (a wait that gave up,
  // memory that ran out): its results are incomplete, so the worker
  // abandons it and writes no output for it.
  bool handOverLost = false;
  SpareHandOverNodes spareNodes;

  // The block's note tracks (kMaxNoteTracks), the frame index of them and
  // the pools their points live in.
  std::unique_ptr<NoteTrack[]> noteTracks;
  int32_t noteTrackCount = 0;
  std::unique_ptr<FrameSlotTable> frameSlots;
  PointPool longPoints;
  PointPool shortPoints;
  // Track building's seed and measured lists.
  TrackBuildingState trackBuilding;
  // The sounding points of the sets the main pass dropped after following
  // them for their judging length (for the second pass).
  std::vector<DroppedPartialPoint> droppedPartials;

  // The frame output's entry tables: FrameEntryRows() rows of
  // kMaxFrameEntries entries, and a count per row.
  ZeroedPages<FrameHarmonicEntry> frameEntries;
  std::unique_ptr<int32_t[]> frameEntryCounts;

  // The noise-like energy of every band bin at the frames t - 1 .. w
  // (MeasureBandBins): BandEntryRows() rows of kMaxBandEntries entries with
  // a count per row, and the largest bin count of any band.
  ZeroedPages<BandEntry> bandEntries;
  std::unique_ptr<uint16_t[]> bandEntryCounts;
  int32_t largestBandBinCount = 0;

  // The harmonic-set search's tables for the frame being searched, and the
  // tables its candidate scoring rebuilds in every iteration.
  HarmonicSearchState search;
  CandidateScoringState scoring;

  // Each frame's measured peaks (the spectral front end's output), and the
  // bin order of the frame the front end is measuring (PeakBinCount bin
  // indices of the peak table, loudest first).
  FramePeakTable framePeaks;
  std::unique_ptr<uint16_t[]> binOrder;
  // The front end's refinements kept for the successor and taken from the
  // predecessor.
  RefinementReuse refinementReuse;

  // Each frame's harmonic sets (FrameSetRows() rows of kMaxFrameSets from
  // the first own frame): the pitched sets of the main pass, then the band
  // sets of the second pass.
  ZeroedPages<FrameHarmonicSet> frameSets;
  std::unique_ptr<int32_t[]> frameSetCounts;
};

// A new context (no job yet) sized for the engine parameters of the bound
// track; null when memory runs out.
std::unique_ptr<AnalysisContext> NewAnalysisContext();

// Takes a job into the context: copies its samples (the job keeps its
// buffers, for the pool to use again), then starts its block (StartBlock).
void LoadAnalysisJob(AnalysisContext& context, const AnalysisJob& job);
// Copies the job's samples into the context; the job keeps them.
void CopyJobSamples(AnalysisContext& context, const AnalysisJob& job);
// Starts the block at the position over the samples loaded: runs the band
// cascade, empties the block's tables and spectrum cache and creates the
// block's hand-over node.
void StartBlock(AnalysisContext& context, const BlockPosition& position);

// One past the last frame the passes over the block visit: the block and the
// main pass's lookahead, within the slot table.
int32_t PassesEnd(const AnalysisContext& context);
