#pragma once
// The time-domain measurement of one sinusoidal partial: its phase by
// quadrature correlation with a sine of the given frequency, its amplitude
// by a least-squares fit of a sine of that phase, and its strength as the
// energy of the signal that the fitted sine explains. A refinement search
// moves the frequency within a window to where the most energy is
// explained. Measurements run on the signal the partial lies in (the raw
// samples, a band stage or the full-rate copy) over whole stretches of
// samples, with the engine's sine table and peak Hann window.
//
// Everything here runs on the workers over their own signals and estimates
// (the percussion buffer calls it on the main thread with its own); it
// reads only process-wide tables that are built before the workers start.

#include <array>
#include <cstdint>

#include "engine/band_cascade.h"
#include "engine/engine_records.h"

struct AnalysisContext;

// Frames of an estimate's track.
inline constexpr int32_t kEstimateTrackFrames = 64;

// One measurement. Callers zero it before filling the inputs.
struct PartialEstimate {
  // Hz. Input: the start value, at the start of the span's first frame.
  // Output of a refinement: the best frequency; of a measurement: the
  // frequency at the start of the measured span.
  float frequency;
  // Radians 0 .. 2 pi: the partial's phase at the start of the measured frame.
  float phase;
  // The energy the fitted sine explains; 0 when nothing was found.
  double strength;
  // The fitted amplitude in sample units, 0 .. 32767.
  double amplitude;
  // Per frame from the span's first frame: the frequency track in Hz (0 = no
  // value) for RefinePartialFrequency; the per-frame change of the angular
  // step in radians per sample per sample for MeasurePartial (0 = constant).
  double track[kEstimateTrackFrames];
  // The sample span of the measurement (full-rate samples of the buffer).
  int32_t spanStart;
  int32_t spanEnd;
  // The span actually measured; both 0 means the span itself.
  int32_t workingStart;
  int32_t workingEnd;
  // -1 the raw samples, 0 .. count - 1 a band stage, count the full-rate copy.
  int32_t stage;
};

// Whether every measurement walks its samples with the plain build of the
// walks, whatever wider registers the processor has (off at the start):
// the wide builds must give its results to the last bit.
void UsePlainWalks(bool plain);

// The per-frame change of the angular step (radians per sample per sample)
// between two frequencies (Hz) a frame apart; 0 unless both are given.
double FrameChirp(double from, double to);

// y = a x^2 + b x + c.
struct Parabola {
  double a = 0.0;
  double b = 0.0;
  double c = 0.0;
};

// The x of the parabola's minimum, -b / (2a), clamped to 0 .. 32767, with
// the parabola's value at the unclamped x. A parabola that does not open
// upwards (a <= 0: nothing to fit, or a fit curving the wrong way) has no
// minimum: x and value are 0.
double ParabolaVertex(const Parabola& parabola, double& value);

// The four sums over the view of the span, with weights g and the walked
// phase p: g (x - 16 sin p)^2, g (x - 16 cos p)^2, g (x + 16 sin p)^2 and
// g (x + 16 cos p)^2. increments holds up to 64 per-frame changes of the
// angular step from the span's first frame (null: constant frequency).
std::array<double, 4> CorrelationSums(const ChannelSource& signals, int32_t start, int32_t end,
                                      const double* increments, int32_t frame, float frequency,
                                      double startPhase, int32_t stage, bool weighted);

// The phase q of A sin(p + q) in the span, from the correlation sums.
float PhaseFromCorrelation(const ChannelSource& signals, int32_t frame, int32_t start, int32_t end,
                           const double* increments, int32_t stage, float frequency, bool weighted);

struct AmplitudeFitResult {
  // The residual energy as a function of the fitted sine's amplitude.
  Parabola fit;
  // The span's weighted energy times the view's factor, and unweighted.
  double energy = 0.0;
  double unweightedEnergy = 0.0;
};

// The residual energy of a sine of the given start phase as a function of
// its amplitude; every sum times the view's factor, so that measurements on
// decimated stages compare with full-rate ones.
AmplitudeFitResult AmplitudeFit(const ChannelSource& signals, int32_t start, int32_t end, const double* increments,
                                int32_t frame, float frequency, double phase, int32_t stage, bool weighted);

struct PartialMeasurement {
  int32_t framesAdvanced = 0;  // frames the phase was carried to the measured frame
  bool found = false;          // strength above 0
};

// Measures phase, amplitude and strength of the estimate's partial at the
// frame over its working span (the span when both are 0), from one walk:
// the frequency is carried to the working start, the phase from there to
// the start of the measured frame. With fullRate a band stage is replaced by
// the full-rate copy; without keepSpan a working span that reaches outside
// the span reads the track from the working start's frame on.
PartialMeasurement MeasurePartial(const ChannelSource& signals, int32_t frame, PartialEstimate& estimate,
                                  bool weighted, bool fullRate, bool keepSpan);

// Two weighted measurements at one frame, each exactly as MeasurePartial
// (weighted, without fullRate or keepSpan) gives it alone; one walk serves
// both when they read the same samples with the same weights, as the
// trials of a refinement do.
void MeasurePartialPair(const ChannelSource& signals, int32_t frame, PartialEstimate& first, PartialEstimate& second);

// Weighted measurements of one estimate on two channels, each exactly as
// MeasurePartial (weighted) gives it on its channel alone; one walk serves
// both when the two estimates hold the same inputs and the channels' views
// differ only in their samples, as the sides of a stereo buffer set do.
void MeasurePartialOnTwoChannels(const ChannelSource& first, const ChannelSource& second, int32_t frame,
                                 PartialEstimate& firstEstimate, PartialEstimate& secondEstimate, bool fullRate,
                                 bool keepSpan);

// RefinePartialFrequency's answers: the best lies inside the window (both
// edges moved, also when the first trials stay below the floor), at its
// high end (only the low edge moved), or otherwise.
inline constexpr int32_t kPeakInside = 0;
inline constexpr int32_t kPeakAtHighEnd = 1;
inline constexpr int32_t kPeakNotInside = -1;

// Searches low .. high for the frequency whose trial explains the most
// energy, blending the estimate's frequency track towards each trial; the
// estimate becomes the best trial (with the trial frequency). steps above 1
// lets the first iteration walk the window up to steps - 1 times towards
// the stronger side; the search narrows while its quarter step is above
// 0.9 x tolerance (Hz). Trials are clamped to the band limits.
int32_t RefinePartialFrequency(const ChannelSource& signals, int32_t frame, PartialEstimate& estimate,
                               int32_t steps, float low, float high, float tolerance, float amplitudeFloor);

// A fixed-frequency measurement over two frames centred on frame - offset,
// on every analysed channel (0 for one channel buffer, 1 and 2 for three),
// on the raw samples or on the stage that holds the frequency. estimates
// has room for three; the answer is the last channel's found flag.
bool MeasureAtFrequency(const ChannelSource* channels, int32_t frame, int32_t offset, PartialEstimate* estimates,
                        bool raw, float frequency);

// Rows of a context's band entries: the own frames with one frame before
// and one after them.
int32_t BandEntryRows();
// The band entries and their counts, sized for the bound track; false when
// memory runs out.
bool NewBandEntryTables(AnalysisContext& context);
void ClearBandEntryCounts(AnalysisContext& context);
// The entries of a frame of the block buffer (t - 1 .. w).
BandEntry* BandEntriesAt(AnalysisContext& context, int32_t frame);

// Measures every bin of every band of the band table at every own frame t
// .. w - 1 of the context's block on the raw samples (at most
// kMaxBandEntries per frame) and records the largest bin count of any
// band. The rows of frames t - 1 and w keep the counts that the block's
// start cleared.
void MeasureBandBins(AnalysisContext& context);

// The amplitude that a band entry at the frequency would read at the frame:
// the raw measurement on the measured channels, averaged as an entry is.
double BandAmplitudeAt(const ChannelSource* sources, int32_t frame, float frequency);

// The constant level of the samples that every band bin's measurement at
// the frame reads, as the amplitude of the partial at 0 Hz that it measures
// like (a real constant d reads as a sinusoid of amplitude 2 |d| there),
// averaged over the measured channels as a band entry averages both sides.
double BandSpanConstantAmplitude(const ChannelSource* sources, int32_t frame);
