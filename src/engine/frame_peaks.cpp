/*
 * Keeps the peaks of all frames in one block of equal rows, each reached through a pointer and a
 * count. The table is allocated once, then cleared per job, which sets the base frame that turns a
 * buffer frame into a row.
 */
#include "engine/frame_peaks.h"

#include <algorithm>
#include <new>

#include "engine/analysis_context.h"
#include "engine/engine_params.h"

int32_t FramePeakRows() { return 1 + FramesPerBlock + SpectralLookAhead; }

bool FramePeakTable::Holds(int32_t frame) const {
  return lists != nullptr && frame >= firstFrame && frame - firstFrame < FramePeakRows();
}

std::span<SpectralPeak> FramePeakTable::At(int32_t frame) const {
  if (!Holds(frame)) return {};
  const auto row = static_cast<size_t>(frame - firstFrame);
  return {lists[row], counts[row]};
}

// Unlike At, this checks no range: a frame that fails Holds would index outside the counts.
uint16_t& FramePeakTable::Count(int32_t frame) const { return counts[static_cast<size_t>(frame - firstFrame)]; }

FramePeakLists FramePeakTable::Lists() const { return {lists.get(), counts.get(), firstFrame, FramePeakRows()}; }

bool NewFramePeakTable(AnalysisContext& context) {
  const auto rows = static_cast<size_t>(FramePeakRows());
  FramePeakTable& table = context.framePeaks;
  table.peaks = ZeroedPages<SpectralPeak>(rows * kMaxFramePeaks);
  table.lists.reset(new (std::nothrow) SpectralPeak*[rows]);
  table.counts.reset(new (std::nothrow) uint16_t[rows]());
  if (!table.peaks || !table.lists || !table.counts) return false;
  for (size_t row = 0; row < rows; ++row) table.lists[row] = table.peaks.get() + row * kMaxFramePeaks;
  return true;
}

void ClearFramePeaks(AnalysisContext& context) {
  FramePeakTable& table = context.framePeaks;
  // Old peaks stay in memory; a count of 0 hides them from At.
  std::fill_n(table.counts.get(), FramePeakRows(), uint16_t{0});
  // A job starting at frame 10 gives row 0 to frame 9 and row 1 to frame 10.
  table.firstFrame = context.job.firstFrame - 1;
}
