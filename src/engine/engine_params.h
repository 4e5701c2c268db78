#pragma once
// The analysis engine's parameters and settings.
//
// Parameters are derived from one track, the bound track, by
// DeriveEngineParameters (called by StartAnalysisWorkers) and read by every
// worker. They are plain globals written only while no worker runs, and they
// stay set after a pool ends until the next start replaces them.
//
// Settings are set by the main application (the Rip options), the Ripper
// (its queue entry) and the start-up sequences, also only while no worker
// runs.

#include <cstdint>
#include <vector>

// --- Settings ------------------------------------------------------------------

// The maximum-notes rip option: 0 skips the spectral front end; 1 selects
// the single-voice constants; a frame holds at most min(option, 96) sets.
extern uint16_t MaxNotesRipOption;  // 1 at start
// Layer counts of note tracks: the first is the layers measured per point,
// their sum the values per harmonic of the frame output.
extern uint8_t EngineLayerCounts[2];  // 3 and 6 (1 and 1 in the Ripper's sibling mode)
// Whether the workers run the second pass of a block.
extern bool SecondPassEnabled;  // on
// The physical memory in MB, stored by the start-up sequences from
// PhysicalMemoryMB() before the memory check runs.
extern uint32_t EnginePhysicalMemoryMB;

// --- Parameters of the bound track -------------------------------------------------

// The track the pool analyses: the current track when StartAnalysisWorkers
// ran. Every pass, the frame output and the section join use it, never the
// track that is current now. -1 before the first start.
extern int32_t BoundTrack;

extern uint32_t SampleRate;       // R, Hz
extern int32_t FrameLength;       // L, samples per frame and hop between frames
extern double SecondsPerFrame;    // P = L / R
extern int32_t FramesPerBlock;    // F: the block's own frames, also the margin before and after them
extern int32_t ChannelBufferSamples;  // (2 x F + F) x L: samples of one channel buffer of a block
extern float LowerBandLimit;      // the track's band floor, Hz (20.6)
extern float NyquistLimit;        // min(R / 2, 24000), Hz
// Channel buffers of the read: 1 (mono) or 3 (mix, left, right).
extern int32_t ChannelBufferCount;
// The most a read has: 0 the mix (or the only channel), 1 left, 2 right.
inline constexpr int32_t kMaxChannelBuffers = 3;
// Bits of the channel buffers' samples (8 or 16) when a pool started.
extern int32_t ChannelSampleBits;

extern int32_t FftBaseSize;        // N0 = FftSizeForRate(R)
extern double ReferenceBinWidth;   // (R / 2) / N0, Hz
extern float LowerAnalysisLimit;   // max(31, LowerBandLimit / 2), Hz
extern float UpperAnalysisLimit;   // 4300 Hz
// True when the user gave the upper analysis limit; nothing sets it, so the
// limit is always 4300 Hz.
extern bool UpperLimitFromUser;
extern int32_t PeakBinCount;    // min(N0, trunc(upper analysis limit / bin width + 1.5))
extern int32_t UsableBinCount;  // min(N0, trunc(Nyquist limit / bin width + 1.5))
// The estimator's Hann window: 2 x max(1, trunc(0.065 / P + 0.5)) x L values.
extern std::vector<double> HannWindowTable;

// Frames after the own frames that a window of 0.035 s covers.
extern int32_t LookAheadFrames;
// Frames after the own frames at which note tracks are clipped: 0.09 s of
// frames plus the reach of the band floor's window back from its centre.
extern int32_t ClipMargin;
// Frames past the own frames that the main pass and the track passes visit
// (the successor block analyses them again): LookAheadFrames + ClipMargin.
extern int32_t MainPassLookahead;

// Frames the spectral passes compute before the own frames and after the
// look-ahead: max(1, trunc(0.075 / P + 0.5)).
extern int32_t SpectrumMargin;
// max(1, trunc(0.0125 / P + 0.5)) frames.
extern int32_t ShortMargin;
// Frames after the own frames that the spectra and the front end cover:
// min(ClipMargin + min(64, ceil(W / L)), F), W the band floor's normal
// window.
extern int32_t SpectralLookAhead;

// --- Functions ----------------------------------------------------------------------

// The base FFT size of a rate: for x = R / 15 + 0.5001, 2 when x < 4, else
// the largest power of two not above x, at most 32768.
int32_t FftSizeForRate(uint32_t rate);

// The logical processor count (LogicalProcessorCount, filled by
// ReadCpuInfo), 1 to 128.
int32_t EngineProcessorCount();

// A duration in whole frames of the bound track (FramesForSeconds of
// document/track_timing.h with its P).
int32_t FramesForSeconds(double seconds);

// 1.0: a factor that note masking multiplies by.
double ConstantOne();

// Binds the track (-1: the current one) and derives every parameter above
// from its timing, then builds the band table. False, with nothing changed,
// when the track does not exist, its rate lies outside the analysed range
// (IsAnalysableSampleRate: the values above were checked over it) or its
// timing is not set.
bool DeriveEngineParameters(int32_t track);
