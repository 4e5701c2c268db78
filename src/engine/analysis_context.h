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

// The three channel buffers of a block: 0 the mix (or the only channel), 1
// left, 2 right. Only the buffers in use (ChannelBufferCount) are set.
inline constexpr int32_t kMaxChannelBuffers = 3;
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
};

// A new context (no job yet) sized for the engine parameters of the bound
// track; null when memory runs out.
std::unique_ptr<AnalysisContext> NewAnalysisContext();

// Takes a job into the context: copies its position and its samples (and
// frees the job's buffers), then makes the block's tables ready for the
// passes.
void LoadAnalysisJob(AnalysisContext& context, AnalysisJob& job);
