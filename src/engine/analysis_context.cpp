/*
 * Builds the working memory of one analysis worker and prepares it again for each block. A context
 * is returned only when its allocations succeeded, otherwise null. LoadAnalysisJob copies the
 * samples before StartBlock, because the band cascade runs over them; StartBlock then clears what
 * the previous block left in the tables.
 */
#include "engine/analysis_context.h"

#include <algorithm>
#include <new>

#include "engine/engine_params.h"
#include "engine/hand_over.h"
#include "engine/main_pass.h"
#include "engine/note_tracks.h"
#include "engine/partial_estimator.h"

std::unique_ptr<AnalysisContext> NewAnalysisContext() {
  std::unique_ptr<AnalysisContext> context(new (std::nothrow) AnalysisContext);
  if (!context) return nullptr;
  for (int32_t channel = 0; channel < ChannelBufferCount; ++channel) {
    // The floats start uninitialised; CopyJobSamples fills the whole buffer for each job.
    context->samples[channel].reset(new (std::nothrow) float[static_cast<size_t>(ChannelBufferSamples)]);
    if (!context->samples[channel]) return nullptr;
  }
  context->noteTracks.reset(new (std::nothrow) NoteTrack[kMaxNoteTracks]());
  context->frameSlots = NewFrameSlotTable();
  context->binOrder.reset(new (std::nothrow) uint16_t[static_cast<size_t>(FftBaseSize)]);
  // Evaluation stops at the first allocation that failed, and the unique_ptr frees whatever was
  // already built.
  if (!context->noteTracks || !context->frameSlots || !NewPointPools(*context) ||
      !NewFrameEntryTables(*context) || !NewSpectralBuffers(*context) || !NewCascadeBuffers(*context) ||
      !NewSpectrumCache(*context) || !NewCascadeScratch(*context) || !NewBandEntryTables(*context) ||
      !NewHarmonicSearchState(context->search) || !NewCandidateScoringState(context->scoring) ||
      !NewFramePeakTable(*context) || !context->binOrder || !NewTrackBuildingState(context->trackBuilding)) {
    return nullptr;
  }
  if (!NewFrameSetTables(*context)) return nullptr;
  return context;
}

void LoadAnalysisJob(AnalysisContext& context, const AnalysisJob& job) {
  CopyJobSamples(context, job);
  StartBlock(context, job.position);
}

void CopyJobSamples(AnalysisContext& context, const AnalysisJob& job) {
  for (int32_t channel = 0; channel < ChannelBufferCount; ++channel) {
    float* destination = context.samples[channel].get();
    const float* source = job.samples[channel].get();
    // A channel without a buffer in the job becomes silence, so no samples of the previous block
    // remain.
    if (source != nullptr) {
      std::copy_n(source, ChannelBufferSamples, destination);
    } else {
      std::fill_n(destination, ChannelBufferSamples, 0.0f);
    }
  }
}

void StartBlock(AnalysisContext& context, const BlockPosition& position) {
  context.job = position;
  RunBandCascade(context);
  ClearSpectrumCache(context);
  // A hand-over lost in the previous block must not make the worker abandon this one.
  context.handOverLost = false;
  context.noteTrackCount = 0;
  FreeAllPointBuffers(context);
  ClearFrameEntryCounts(context);
  // No pass of this block may read the last block's band entries before
  // MeasureBandBins fills them.
  ClearBandEntryCounts(context);
  ClearFramePeaks(context);
  ClearFrameSetCounts(context);
  CreateHandOverNode(context);
}

int32_t PassesEnd(const AnalysisContext& context) {
  // If the block and lookahead ended at 150 but the slot table had 140 frames, the result would be
  // 140.
  return std::min(context.job.endFrame + MainPassLookahead, context.frameSlots->frames);
}
