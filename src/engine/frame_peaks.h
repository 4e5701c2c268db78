#pragma once
// The measured peaks of a block's frames: what the spectral front end
// leaves for the harmonic-set search. One list of up to kMaxFramePeaks
// peaks per buffer frame t - 1 .. w + SpectralLookAhead - 1 (t, w the
// block's own frames): frame t - 1 holds the predecessor block's last own
// frame as handed over (empty at a section's start), the others this
// block's own measurements.
//
// The table is the worker's own, in its context; its lists are emptied
// whenever a job is loaded, so a block analysed without the front end
// (MaxNotesRipOption 0) has no peaks.

#include <cstdint>
#include <memory>
#include <span>

#include "engine/engine_records.h"
#include "engine/peak_tracks.h"
#include "engine/zeroed_pages.h"

struct AnalysisContext;

// Frames a table holds: the predecessor's frame, the own frames and the
// spectral look-ahead.
int32_t FramePeakRows();

struct FramePeakTable {
  ZeroedPages<SpectralPeak> peaks;  // FramePeakRows() x kMaxFramePeaks
  std::unique_ptr<SpectralPeak*[]> lists;  // per row, its first peak
  std::unique_ptr<uint16_t[]> counts;      // per row
  int32_t firstFrame = 0;                  // the buffer frame of row 0: t - 1

  // The peaks of a buffer frame; empty outside the table.
  std::span<SpectralPeak> At(int32_t frame) const;
  // The frame's count, which the front end raises and lowers.
  uint16_t& Count(int32_t frame) const;
  bool Holds(int32_t frame) const;
  // The lists as the peak tracks read them.
  FramePeakLists Lists() const;
};

// Allocates the context's table; false when memory runs out.
bool NewFramePeakTable(AnalysisContext& context);
// Empties every list and places row 0 at the loaded job's frame t - 1.
void ClearFramePeaks(AnalysisContext& context);
