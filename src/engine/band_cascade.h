#pragma once
// The band-split decimation cascade: every channel buffer of a block is
// split into four overlapping frequency bands, each kept at the full rate
// divided by a power of two (the top band at rate / f, the lowest at
// rate / 8f). A partial is measured on the band signal that holds its
// frequency, which is shorter and cheaper to analyse than the full-rate
// signal, and found partials are subtracted from the band signals so that
// later passes see what is left.
//
// The stage design is process-wide: DesignBandStages builds it in
// StartAnalysisWorkers before any worker exists, the workers only read it,
// and ReleaseBandStages frees it after every worker has been joined. The
// band signals are per worker (the context's ChannelSource of each channel
// buffer) and are recomputed for every block; no lock.

#include <array>
#include <cstdint>
#include <memory>

#include "engine/analysis_windows.h"
#include "engine/engine_params.h"
#include "engine/fft.h"
#include "engine/zeroed_pages.h"

struct AnalysisContext;
struct BlockPosition;
struct NoteTrack;

inline constexpr int32_t kMaxBandStages = 4;
// Taps of a stage's filter; its spectrum has kBlockFftPoints bins.
inline constexpr int32_t kBandFilterTaps = 257;

// The rate and lengths of a stage signal, or of the full-rate signal it was
// decimated from.
struct StageGeometry {
  float rate = 0.0f;          // Hz
  int32_t factor = 1;         // decimation factor F (1 at the full rate)
  int32_t frameLength = 0;    // samples per analysis frame
  int32_t blockStep = 0;      // samples of one 256-sample filter block
  int32_t bufferLength = 0;   // samples of a block's channel buffer
};

struct BandStage {
  float passLowEdge = 0.0f;    // flat pass band, Hz (refined from the design)
  float passHighEdge = 0.0f;
  float designLowCut = 0.0f;   // cut-offs given to the filter designer (low 0: none)
  float designHighCut = 0.0f;
  StageGeometry stage;         // the stage signal's rate and lengths
  StageGeometry full;          // the same at the full rate (factor 1)
  // The full 512-bin spectrum of the stage's 257-tap filter.
  std::unique_ptr<ComplexValue[]> response;
};

extern std::array<BandStage, kMaxBandStages> BandStages;
extern int32_t BandStageCount;

// Signal slots of a channel buffer: slot 0 the block's samples, slot s + 1
// stage s's signal, slot BandStageCount + 1 a full-rate copy of the samples
// that subtraction may change while slot 0 stays as read.
inline constexpr int32_t kChannelSourceSlots = 9;

// A subtraction from a stage signal not made yet: the arguments of its
// AddSineSegment call.
struct DeferredSine {
  float* buffer = nullptr;
  double amplitude = 0.0;
  double phase = 0.0;
  double rate = 0.0;
  float frequency = 0.0f;
  int32_t start = 0;
  int32_t total = 0;
  int32_t length = 0;
};

// The most subtractions a channel's stage signals hold back at once.
inline constexpr int32_t kMaxDeferredSines = 2048;

// Where a stage signal's deferred subtractions may write: bit k for the
// k-th of kReachStretches equal stretches of the signal.
inline constexpr int32_t kReachStretches = 256;
using DeferredReach = std::array<uint64_t, kReachStretches / 64>;

struct ChannelSource {
  std::array<float*, kChannelSourceSlots> slots{};
  // What the slots after slot 0 point into (slot 0 is the context's samples):
  // every block writes them whole, so they are mapped when made.
  std::array<ZeroedPages<float>, kChannelSourceSlots> storage;
  // Full-rate samples of slot 0 when it is not a block buffer (the
  // percussion buffer's longer or shorter arrays); 0: ChannelBufferSamples.
  int32_t sampleCount = 0;
  // The subtractions from the stage signals (slots 1 .. BandStageCount)
  // not made yet, in the order they were asked for: most of what track
  // building removes there is never read before the next block's cascade
  // rewrites the signals. StageSignalView makes those that reach into a
  // view's span before it opens the view, with every earlier one that
  // reaches where they do, so every read inside the span sees the samples
  // that making them at once would have left; the cascade drops them. Kept
  // for the context's sources only (kMaxDeferredSines places, all made
  // when they are full); without places a subtraction is made at once.
  std::unique_ptr<DeferredSine[]> deferred;
  mutable int32_t deferredCount = 0;
  // Per stage: a view that meets none of it opens at once.
  mutable std::array<DeferredReach, kMaxBandStages> deferredReach{};
};
using ChannelSources = std::array<ChannelSource, kMaxChannelBuffers>;

// Per-worker working memory of the cascade.
struct CascadeScratch {
  std::unique_ptr<ComplexValue[]> blockSpectrum;    // kBlockFftPoints
  std::unique_ptr<double[]> filtered;               // kBlockFftPoints
  std::unique_ptr<ComplexValue[]> product;          // kBlockFftPoints
  std::unique_ptr<float[]> lastBlock;               // kBlockSamples: a block cut off by the buffer's end
  std::unique_ptr<FftScratch> fft;
};

// Stage index arguments of StageSignalView.
inline constexpr int32_t kStageByFrequency = -999999;  // the stage that holds the frequency
inline constexpr int32_t kRawSamplesStage = -1;        // slot 0 at the full rate

// A view of one signal of a channel at one stage; start and end are sample
// positions at the view's rate.
struct StageSignal {
  float* samples = nullptr;
  float rate = 0.0f;
  int32_t factor = 1;
  int32_t start = 0;
  int32_t end = 0;
  int32_t frameLength = 0;
};

// Builds the stage table for the bound track's rate, frame length and
// frames per block (engine_params.h), unless it was built for the same
// three already. Always true: the design cannot fail.
bool DesignBandStages();
// Frees every stage's response, sets the count to 0 and forgets the key.
void ReleaseBandStages();

// The context's slots of every channel buffer in use (slot 0 pointing at
// its samples) and the cascade scratch; false when memory runs out.
bool NewCascadeBuffers(AnalysisContext& context);
bool NewCascadeScratch(AnalysisContext& context);

// Computes every stage signal and the full-rate copy of every channel
// buffer of the context's block (the mix of a stereo read too), over the frames the block's analysis
// windows can reach. The samples must be loaded.
void RunBandCascade(AnalysisContext& context);

// The full-rate samples at which every stage signal of the block holds the
// whole filter's output over the buffer's own samples: the cascade's
// 256-sample blocks cover the 257 taps around each of them, none of them
// cut short by the buffer's end. At such a sample the stage signals depend
// only on the samples of the 256-sample blocks around it, not on where the
// buffer begins or ends. The whole buffer without a band split.
SampleSpan SettledCascadeSpan(const BlockPosition& job);

// The buffer sample at which the block's cascade cuts its first 256-sample
// filter block (0 without a band split).
int32_t CascadeStart(const BlockPosition& job);

// The input samples that a stage's signal over the full-rate span is made
// from, bit for bit, in a block whose cascade starts at `cascadeStart`: at
// a filtered stage every sample of the cascade's 256-sample blocks whose
// filtered output adds into the span (each output sample sums two such
// blocks, and each block's output is computed from its own samples alone);
// at a copied stage, the full-rate copy and the samples, the span itself.
SampleSpan StageInputSpan(int32_t cascadeStart, int32_t stage, SampleSpan span);

// The stage whose band holds the frequency: the lowest band whose pass high
// edge lies more than max(40 Hz, half the band bin width R / 2L) above it,
// else 0 (the top band). Without stages: BandStageCount (the full-rate copy).
int32_t StageForFrequency(bool useStages, float frequency);

// Fills the view of a channel's signal: kStageByFrequency chooses the stage
// by the frequency; kRawSamplesStage gives slot 0 at the full rate; a stage
// index below BandStageCount its stage signal with start and end divided
// by its factor, once the source's deferred subtractions that reach into
// that span are made; BandStageCount the full-rate copy. False, with an
// empty view, for any other index. Stage signals are read through a view
// only, and only inside its span.
bool StageSignalView(StageSignal& view, const ChannelSource& source, int32_t start, int32_t end, int32_t stage,
                     float frequency);

// Removes layer `layer` of the track's point at block frame `frame` from the
// signals later passes read, on every analysed channel, as one frame-long
// sinusoid faded over half a frame at each end (AddSineSegment with the
// amplitude negated).
//   copy:     first the full-rate copy (without band test or response
//             scaling); the stages after stage 0 then end their work, so
//             stage 0 alone goes on to its stage signal, and only on the
//             first analysed channel (nothing reads the other's again)
//   stage:    each stage signal whose band holds the frequency at this and
//             the previous point, the amplitude scaled by the stage
//             filter's gain; deferred until a view of the signal opens
//   rawOnly:  instead of both, slot 0, once for each flag above that is set
//   round:    the amplitude rounded to a whole number first
// Amplitudes below 1, a frequency of 0 and a frame outside the track do
// nothing.
void SubtractPartialFromStages(ChannelSources& sources, const NoteTrack& track, int32_t frame, int32_t layer,
                               bool stage, bool copy, bool rawOnly, bool round);
