#pragma once
// Spectral frames: for each frame and analysed channel of a block, two
// Hann-windowed magnitude spectra (resolutions 1 and 2 of three fixed
// resolutions) stored as per-bin tables, and the local spectral maxima
// picked into a per-bin peak table with a centroid frequency. The spectral
// front end turns these tables into peaks, peak tracks and stereo
// information.
//
// The per-resolution Hann windows are process-wide: built by the call
// without a context, which StartAnalysisWorkers makes before any worker
// exists, and only read afterwards. The tables and the spectrum cache are
// the worker's own, in its context; no lock.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/engine_params.h"
#include "engine/engine_records.h"
#include "engine/fft.h"
#include "engine/zeroed_pages.h"

struct AnalysisContext;

// Resolutions 0 (N0 / 2 bins), 1 (N0 bins, the reference bin width) and 2
// (2 x N0 bins); only 1 and 2 are computed.
inline constexpr int32_t kSpectralResolutions = 3;
// The spectral tables of a channel: resolution 1 and resolution 2.
inline constexpr int32_t kSpectralTables = 2;
// Points of the largest transform (4 x N0) and so of each channel's
// transform scratch.
inline int32_t FftScratchPoints() { return 4 * FftBaseSize; }
// Entries of a row of the spectral and peak tables: the bins below the
// upper analysis limit, the only ones the analysis reads.
inline int32_t SpectralRowBins() { return PeakBinCount; }

// The parameters of resolution r: n = window length bins (N0 / 2, N0,
// 2 x N0), the FFT size twice that (the window is zero-padded), hop
// max(L, N0 / 4) and bin width R / FFT size. For r outside 0 .. 2 only hop
// and bin width are recomputed, from the FFT size passed in.
void ResolutionParameters(int32_t r, int32_t& n, int32_t& windowLength, int32_t& fftSize, int32_t& hop,
                          double& binWidth);

// Rows of a channel's tables: 2 x SpectrumMargin + F + SpectralLookAhead.
// Row k holds buffer frame t - SpectrumMargin + k (t the first own frame).
int32_t SpectralTableRows();

// The magnitudes of resolution r a frame keeps (in its cache entry or the
// channel's work array): the bins that fold onto a row's entries and the
// next two, which a maximum is judged against; at most n.
int32_t KeptSpectrumBins(int32_t r);

// A channel buffer's spectra of one block: the peak table, its rows as
// they were before the transient marks cleared them, and the two spectral
// tables (rows x SpectralRowBins() entries each; entry j of a row stands
// for bin j + 1 of its resolution), the magnitudes of a frame that has no
// cache entry (KeptSpectrumBins(2) values) and the channel's transform
// scratch.
struct ChannelSpectra {
  ZeroedPages<BinPeak> peaks;
  ZeroedPages<BinPeak> unclearedPeaks;
  std::array<ZeroedPages<SpectralBin>, kSpectralTables> tables;
  std::unique_ptr<double[]> spectrumWork;
  std::unique_ptr<FftScratch> fft;
  // The scratch's input is 0 from this index to its end (none of it known
  // to be at first): the transform leaves its input as it is, so the zeros
  // past a frame's samples stay for the next frame.
  int32_t fftZeroFrom = INT32_MAX;

  BinPeak* PeakRow(int32_t row) const { return peaks.get() + static_cast<size_t>(row) * SpectralRowBins(); }
  BinPeak* UnclearedPeakRow(int32_t row) const {
    return unclearedPeaks.get() + static_cast<size_t>(row) * SpectralRowBins();
  }
  // table 0: resolution 1; table 1: resolution 2.
  SpectralBin* TableRow(int32_t table, int32_t row) const {
    return tables[static_cast<size_t>(table)].get() + static_cast<size_t>(row) * SpectralRowBins();
  }
};
using ChannelSpectraSet = std::array<ChannelSpectra, kMaxChannelBuffers>;

// States of a spectrum cache entry.
inline constexpr int32_t kSpectrumEmpty = 0;
inline constexpr int32_t kSpectrumComputing = 1;
inline constexpr int32_t kSpectrumInvalidated = 2;  // invalidated while being computed
inline constexpr int32_t kSpectrumValid = 3;

struct SpectrumCacheEntry {
  double* spectrum;  // the KeptSpectrumBins(r) magnitudes of the resolution
  int32_t state;
};

// The cache of one channel buffer and resolution: SpectrumCacheCount
// entries, entry e standing for the frames whose clamped index q has
// q / SpectrumCacheStep = e - 1 (entry 0 is never used).
struct SpectrumCacheTable {
  ZeroedPages<double> spectra;
  ZeroedPages<SpectrumCacheEntry> entries;
};
using SpectrumCache = std::array<std::array<SpectrumCacheTable, kSpectralResolutions>, kMaxChannelBuffers>;

// The cache's step h = hop / L frames and its count 2F / h, set by
// SpectrumCacheGeometry from the bound track.
extern int32_t SpectrumCacheStep;
extern int32_t SpectrumCacheCount;
void SpectrumCacheGeometry();

// The context's spectral tables, work arrays and transform scratch for
// every channel buffer in use; false when memory runs out.
bool NewSpectralBuffers(AnalysisContext& context);
// The context's spectrum cache, every entry empty; false when memory runs
// out.
bool NewSpectrumCache(AnalysisContext& context);
// Empties every entry (called when a job is loaded).
void ClearSpectrumCache(AnalysisContext& context);

// Computes the spectra of the frame at buffer sample position p (a frame
// start, f x L) of a channel buffer into its tables' row f - t +
// SpectrumMargin: clears the row, writes the scaled magnitudes |X| x 2 x N0 /
// n of both resolutions up to the Nyquist limit and the row's end, and
// picks the maxima of at least 11.31 x n into the peak table (resolution 2
// only below 220 Hz, folded onto entry N0 x k / n, the louder kept; an
// entry beyond the row is dropped). Frames beyond the block's 2F frames
// from row 0 reuse the last of them. A row outside the tables writes
// nothing. Without a context (null) only the global Hann windows are
// rebuilt where the FFT size changed.
void ComputeSpectralFrame(AnalysisContext* context, int32_t channel, int32_t samplePosition);

// Spectral rows of a run of frames as ComputeSpectralFrame leaves them, with
// the samples their transforms read. A block computes again the frames
// around its predecessor's last own frames and spectral look-ahead; where it
// reads the same samples there, it takes the predecessor's rows instead:
// they are what the transforms would give, to the last bit.
struct SharedSpectra {
  int32_t firstFrame = 0;    // absolute frame of the first row
  int32_t frames = 0;        // 0: nothing kept
  int64_t bufferStart = 0;   // absolute sample of the keeper's buffer sample 0
  int64_t firstSample = 0;   // absolute sample of each samples' first entry
  // Per channel buffer in use, row after row: both tables' magnitudes,
  // SpectralRowBins() each, then the peak-table row.
  std::array<std::vector<float>, kMaxChannelBuffers> magnitudes;
  std::array<std::vector<BinPeak>, kMaxChannelBuffers> peaks;
  // The samples every kept row's transforms read (0 outside the buffer).
  std::array<std::vector<float>, kMaxChannelBuffers> samples;
};

// Keeps the rows of buffer frames [first, end) of the analysed channel
// buffers (each a frame ComputeSpectralFrame computed from its own
// position) with their samples; fewer when rows lie outside the tables.
void KeepSpectralRows(const AnalysisContext& context, int32_t first, int32_t end, SharedSpectra& kept);
// How many buffer frames from `first` on (before `end`) the kept rows hold
// as this context would compute them: the same absolute frames, their
// windows placed alike on samples of the same bits. All the kept frames
// from `first` on or none.
int32_t FramesServedByKeptRows(const AnalysisContext& context, const SharedSpectra& kept, int32_t first, int32_t end);
// Writes the kept row of a served frame into the channel's tables, as
// ComputeSpectralFrame would.
void RestoreSpectralRow(AnalysisContext& context, const SharedSpectra& kept, int32_t channel, int32_t frame);
