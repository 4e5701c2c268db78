#pragma once
// The passes a worker runs over each block, in this order, and the output
// it writes in block order afterwards (AnalysisWorkerMain calls them from
// one place). Each entry is the engine's own pass; a pass that is not built
// yet does nothing. Tests put recording passes in their place and restore
// the table with `analysisPasses() = {}`.
//
// All entries run on a worker task with the worker's own context; the
// output entries run one block at a time per section, GroupFrameNotes under
// NoteBuildLock.

#include <cstdint>

#include "engine/frame_output.h"
#include "engine/band_sets.h"
#include "engine/hand_over.h"
#include "engine/harmonic_refinement.h"
#include "engine/main_pass.h"
#include "engine/note_track_building.h"
#include "engine/spectral_front_end.h"

struct AnalysisContext;

struct AnalysisPassTable {
  // The spectral front end: each frame's measured peaks. Skipped when
  // MaxNotesRipOption is 0.
  bool (*SpectralFrontEnd)(AnalysisContext& context) = ::WVSpectralFrontEnd;
  // The main pass: harmonic sets followed from frame to frame.
  void (*MainAnalysisPass)(AnalysisContext& context) = ::WVMainAnalysisPass;
  // Every partial of every set measured on the signal.
  void (*BuildNoteTracks)(AnalysisContext& context) = ::BuildNoteTracks;
  // Amplitude moved between overlapping sets over the own frames.
  void (*RefineHarmonicTables)(AnalysisContext& context, int32_t firstFrame, int32_t endFrame) =
      ::RefineHarmonicTables;
  // The second pass over the residue (when SecondPassEnabled); value is 0.
  void (*SecondAnalysisPass)(AnalysisContext& context, int32_t value) = ::SecondAnalysisPass;
  // Hands the block's open tracks to its successor.
  void (*PostOpenTracks)(AnalysisContext& context) = ::PostOpenTracks;

  // Output of the buffer frames first .. end - 1, in block order.
  void (*CollectFrameHarmonics)(AnalysisContext& context, int32_t first, int32_t end) = ::CollectFrameHarmonics;
  // Writes the frames and builds notes; the caller holds NoteBuildLock.
  void (*GroupFrameNotes)(AnalysisContext& context, int32_t first, int32_t end) = ::GroupFrameNotes;
  // Frees what the block before this one handed over.
  void (*DeletePredecessorNode)(AnalysisContext& context) = ::DeletePredecessorNode;
};

AnalysisPassTable& analysisPasses();
