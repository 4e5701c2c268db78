#pragma once
// Refinements a block's front end runs at its spectral look-ahead frames,
// kept for its successor. The successor's first own frames are those very
// frames, and its front end asks the estimator many of the same
// refinements again. Where every input is the same and the samples the
// refinement reads provably hold the same values in both buffers, the
// successor takes the kept answer instead of measuring: it is the answer
// the measurement would give, to the last bit.
//
// Why the samples are the same. A refinement reads one signal of a channel
// buffer over its span, and every step of it depends on sample positions
// only relative to the span and the measured frame. The successor's buffer
// starts FramesPerBlock frames later, so the same span lies that many
// frames earlier in it. Three things could make the values differ there:
//   - the constant offset removed at conversion, which follows the means
//     of the buffer's own blocks and their neighbours' fill, so that the
//     two buffers may subtract different values from a sample they share.
//     The block hands its successor its samples from the successor's
//     buffer start on, as converted, and the successor compares them with
//     its own bit for bit;
//   - the band filters' padding: a stage signal near the buffer's end (and
//     at the cascade's start) lacks the filter blocks beyond it, the last
//     one zero-padded where the successor holds real samples. Every block
//     with the usual own frames runs its cascade from the same buffer
//     sample, so with FramesPerBlock x FrameLength a multiple of the filter
//     block the two cascades cut the signal into the same blocks; a sample
//     inside the settled span (SettledCascadeSpan) of both buffers is then
//     the sum of the same two filtered blocks in the same order in both,
//     each made from its 256 input samples alone (StageInputSpan).
//     A refinement is kept only when its whole read lies settled in the
//     block's buffer and, moved, in the successor's, and taken only when
//     every input sample its stage samples are made from is the same bits
//     in both buffers;
//   - subtractions of found partials, which only passes after the front
//     end make: the kept answers are used within the front end alone.
// A warm-up block, whose own frames differ, keeps nothing, and a section's
// first block takes nothing: reuse runs between consecutive blocks of one
// section.
//
// Each context keeps its own; the hand-over passes them on with the peak
// list (hand_over.h). The kept lists and the sample buffers are swapped
// into the node's and out again by the successor (only the late
// refinements are copied, appended to the taken ones), and emptied by
// clearing, so that their storage goes round from block to block (the
// hand-over's nodes are reused too).

#include <array>
#include <cstdint>
#include <vector>

#include "engine/analysis_windows.h"
#include "engine/engine_params.h"
#include "engine/partial_estimator.h"

struct AnalysisContext;

// The most track frames a kept estimate holds: a front-end track's values
// lie within its span's frames and two beyond, far fewer than a track has.
// Only the longest spans of the lowest partials spread wider; those few
// are measured again rather than every kept estimate carrying their room.
inline constexpr int32_t kKeptTrackFrames = 12;

// An estimate as kept: every field, the track cut to the frames from its
// first value to its last (a value: any bits but those of +0).
struct KeptEstimate {
  float frequency = 0.0f;
  float phase = 0.0f;
  double strength = 0.0;
  double amplitude = 0.0;
  int32_t spanStart = 0;
  int32_t spanEnd = 0;
  int32_t workingStart = 0;
  int32_t workingEnd = 0;
  int32_t stage = 0;
  int32_t trackFirst = 0;
  int32_t trackCount = 0;
  std::array<double, kKeptTrackFrames> track{};
};

// The estimate a kept one stands for.
PartialEstimate RestoredEstimate(const KeptEstimate& kept);

// The inputs of one RefinePartialFrequency call on a channel buffer and
// what it gave.
struct KeptRefinement {
  int32_t channel = 0;
  int32_t frame = 0;
  int32_t steps = 0;
  float low = 0.0f;
  float high = 0.0f;
  float tolerance = 0.0f;
  KeptEstimate asked;
  KeptEstimate answered;
  int32_t answer = 0;
};

// The channel buffer whose refinements are kept: the front end refines on
// buffer 0 alone, so only that buffer's samples are handed over and
// compared.
inline constexpr int32_t kReusedChannel = 0;

// A block's samples from its successor's buffer start on, per channel
// buffer (only kReusedChannel's are filled).
using SharedSamples = std::array<std::vector<float>, kMaxChannelBuffers>;

struct RefinementReuse {
  // The block keeps refinements for its successor / takes its
  // predecessor's; neither for a block that cannot.
  bool keeping = false;
  bool taking = false;
  // The block's settled span (SettledCascadeSpan) and the start of its
  // cascade's filter blocks (CascadeStart).
  SampleSpan settled;
  int32_t cascadeStart = 0;
  // This block's, in the successor's frames and samples.
  std::vector<KeptRefinement> kept;
  // This block's samples that its successor's buffer holds too, while they
  // wait to be posted (SamplesForSuccessor).
  SharedSamples outgoing;
  // The predecessor's, and their order by channel, frame and frequency.
  std::vector<KeptRefinement> taken;
  std::vector<uint32_t> takenOrder;
  // The predecessor's samples of this block's buffer until they are
  // compared, then per channel buffer the runs of buffer samples, in
  // order, that hold the same bits in both buffers.
  SharedSamples predecessorSamples;
  std::array<std::vector<SampleSpan>, kMaxChannelBuffers> sameRuns;
};

// Starts the block's keeping: empties what the last block kept and took,
// and decides whether this one keeps and takes.
void StartRefinementReuse(AnalysisContext& context);
// Fills reuse.outgoing with what the block hands its successor beside its
// refinements: its samples of kReusedChannel that the successor's buffer
// holds too; nothing when it does not keep.
void SamplesForSuccessor(AnalysisContext& context);
// Once the hand-over moved the predecessor's refinements in (and its
// samples, at the first take): drops those whose stage samples are made
// from input samples that differ between the two buffers, and orders the
// rest.
void AcceptTakenRefinements(AnalysisContext& context);

// RefinePartialFrequency on the context's channel buffer at the frame,
// answered from the predecessor's kept refinements when one has the same
// inputs, and kept for the successor when the frame is a look-ahead frame
// of kReusedChannel and the successor can take it.
int32_t RefineOrReuse(AnalysisContext& context, int32_t channel, int32_t frame, PartialEstimate& estimate,
                      int32_t steps, float low, float high, float tolerance);
