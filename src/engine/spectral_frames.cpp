#include "engine/spectral_frames.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "engine/analysis_context.h"
#include "engine/hand_over.h"
#include "engine/kernels.h"

int32_t SpectrumCacheStep = 1;
int32_t SpectrumCacheCount = 0;

namespace {

// The windows of the resolutions and the FFT size each was built for.
std::array<std::vector<double>, kSpectralResolutions> hannWindows;
std::array<int32_t, kSpectralResolutions> hannWindowFftSizes{};

// A maximum is entered in the peak table from n x 2 x 0.7071067812 x 8: a
// sinusoid of amplitude 8 at a bin centre (its scaled magnitude is about
// 8 x N0 / 2) with room for the window's loss between bins.
float PeakThreshold(int32_t n) { return static_cast<float>(n * 2 * 0.7071067812 * 8); }
// Resolution 2's maxima are picked only below this frequency, Hz.
constexpr double kFineResolutionLimit = 220.0;

struct Resolution {
  int32_t n = 0;
  int32_t windowLength = 0;
  int32_t fftSize = 0;
  int32_t hop = 0;
  double binWidth = 0.0;
};

Resolution ResolutionOf(int32_t r) {
  Resolution resolution;
  ResolutionParameters(r, resolution.n, resolution.windowLength, resolution.fftSize, resolution.hop,
                       resolution.binWidth);
  return resolution;
}

void RebuildHannWindow(int32_t r) {
  const Resolution resolution = ResolutionOf(r);
  if (hannWindowFftSizes[static_cast<size_t>(r)] == resolution.fftSize) return;
  std::vector<double>& window = hannWindows[static_cast<size_t>(r)];
  window.assign(static_cast<size_t>(resolution.windowLength), 0.0);
  HannWindow(window.data(), resolution.windowLength);
  hannWindowFftSizes[static_cast<size_t>(r)] = resolution.fftSize;
}

// The first buffer sample of the resolution's window for the frame at pos.
// With hop = L the window is centred on pos + L, the end of the frame.
int32_t WindowStart(int32_t pos, const Resolution& resolution) {
  return pos - pos % resolution.hop + (resolution.hop - resolution.hop / 2) + FrameLength / 2 -
         resolution.windowLength / 2;
}

// The windowed samples of the frame at pos (zero where the window leaves
// the buffer), transformed into the KeptSpectrumBins(r) magnitudes written
// to `out`. The samples are windowed straight into the transform's input,
// and only the kept bins are read out of its half spectrum.
void TransformFrame(const float* samples, int32_t pos, int32_t r, const Resolution& resolution, FftScratch& fft,
                    int32_t& zeroFrom, double* out) {
  double* work = fft.real();
  const int32_t start = WindowStart(pos, resolution);
  const int32_t first = std::clamp(-start, 0, resolution.windowLength);
  const int32_t end = std::clamp(ChannelBufferSamples - start, first, resolution.windowLength);
  // Each sample is weighed as it is read. Only what no sample covers is
  // zeroed (the transform is twice the window): the window's values are
  // never negative, so weighing those zeros would leave them +0. Past the
  // samples only what an earlier frame wrote there needs zeroing.
  const double* window = hannWindows[static_cast<size_t>(r)].data();
  std::fill(work, work + first, 0.0);
  for (int32_t i = first; i < end; ++i) work[i] = samples[start + i] * window[i];
  std::fill(work + end, work + std::max(end, std::min(zeroFrom, fft.points())), 0.0);
  zeroFrom = end;
  const ComplexValue* half = RealFftOfScratch(fft, resolution.fftSize);
  const int32_t kept = KeptSpectrumBins(r);
  for (int32_t k = 0; k < kept; ++k) out[k] = ComplexMagnitude(half[k].re, half[k].im);
}

// The spectrum of resolution r at the frame, read in place from the cache
// entry when it holds it, else computed (into the entry when there is one).
const double* FrameSpectrum(AnalysisContext& context, int32_t channel, int32_t q, int32_t pos, int32_t r,
                                  const Resolution& resolution) {
  ChannelSpectra& spectra = context.spectra[channel];
  SpectrumCacheTable& cache = context.spectrumCache[channel][static_cast<size_t>(r)];
  const int32_t e = q / SpectrumCacheStep + 1;
  SpectrumCacheEntry* entry = e < SpectrumCacheCount ? &cache.entries[static_cast<size_t>(e)] : nullptr;
  if (entry != nullptr && entry->state == kSpectrumValid) return entry->spectrum;
  double* spectrum = entry != nullptr ? entry->spectrum : spectra.spectrumWork.get();
  if (entry != nullptr) entry->state = kSpectrumComputing;
  TransformFrame(context.samples[channel].get(), pos, r, resolution, *spectra.fft, spectra.fftZeroFrom, spectrum);
  if (entry != nullptr) entry->state = entry->state == kSpectrumInvalidated ? kSpectrumEmpty : kSpectrumValid;
  return spectrum;
}

// Bins k = 1 .. last - 1 of the spectrum, while k x bin width is not above
// the Nyquist limit.
int32_t BinsUpToNyquist(int32_t last, double binWidth) {
  int32_t k = 1;
  while (k < last && k * binWidth <= NyquistLimit) ++k;
  return k;
}

void WriteMagnitudes(const double* magnitudes, const Resolution& resolution, double scale, int32_t last,
                     SpectralBin* row) {
  const int32_t end = BinsUpToNyquist(std::min(last, SpectralRowBins() + 1), resolution.binWidth);
  for (int32_t k = 1; k < end; ++k) row[k - 1].magnitude = static_cast<float>(magnitudes[k] * scale);
}

// The magnitude-weighted mean frequency of bins first .. last.
float Centroid(const double* magnitudes, int32_t first, int32_t last, double binWidth) {
  double weighted = 0.0;
  double weights = 0.0;
  for (int32_t bin = first; bin <= last; ++bin) {
    weighted += bin * binWidth * magnitudes[bin];
    weights += magnitudes[bin];
  }
  return static_cast<float>(weights != 0.0 ? weighted / weights : weighted);
}

void PickPeaks(const double* magnitudes, const Resolution& resolution, int32_t r, double scale, BinPeak* peaks) {
  const int32_t n = resolution.n;
  if (n < 2) return;
  const float threshold = PeakThreshold(n);
  const auto scaled = [&](int32_t k) { return static_cast<float>(magnitudes[k] * scale); };
  for (int32_t k = 0; k + 1 < n - 1 && (k + 1) * resolution.binWidth <= NyquistLimit; ++k) {
    if (r == 2 && (k + 1) * resolution.binWidth >= kFineResolutionLimit) break;
    const int64_t entry = static_cast<int64_t>(FftBaseSize) * k / n;
    if (entry >= SpectralRowBins()) break;
    const float a = k == 0 ? 0.0f : scaled(k);
    const float v = scaled(k + 1);
    const float b = k + 2 < n ? scaled(k + 2) : 0.0f;
    if (v < threshold || v < a || v < b) continue;
    BinPeak& peak = peaks[entry];
    if (v <= peak.level) continue;
    peak.level = v;
    peak.frequency = Centroid(magnitudes, std::max(0, k - 1) + 1, std::min(k + 1, n - 2) + 1, resolution.binWidth);
  }
}

// Buffer samples, start inclusive, end exclusive; they may reach outside
// the buffer.
struct BufferSamples {
  int32_t start = 0;
  int32_t end = 0;
};

// The samples the transforms of the frames [first, end) read, every
// resolution's window.
BufferSamples WindowsOfFrames(int32_t first, int32_t end) {
  BufferSamples read{INT32_MAX, INT32_MIN};
  for (int32_t r = 1; r < kSpectralResolutions; ++r) {
    const Resolution resolution = ResolutionOf(r);
    read.start = std::min(read.start, WindowStart(first * FrameLength, resolution));
    read.end = std::max(read.end, WindowStart((end - 1) * FrameLength, resolution) + resolution.windowLength);
  }
  return read;
}

// The buffer samples, 0 where they leave the buffer, as a transform reads
// them.
void CopyReadSamples(const float* samples, BufferSamples read, std::vector<float>& out) {
  out.resize(static_cast<size_t>(read.end - read.start));
  for (int32_t i = read.start; i < read.end; ++i)
    out[static_cast<size_t>(i - read.start)] = i >= 0 && i < ChannelBufferSamples ? samples[i] : 0.0f;
}

bool IsPositiveZero(float x) { return std::bit_cast<uint32_t>(x) == 0; }

// Whether the buffer samples, 0 where they leave the buffer, hold the bits
// of `theirs` (read.end - read.start values): what CopyReadSamples would
// give, compared where it lies.
bool SameReadSamples(const float* samples, BufferSamples read, const float* theirs) {
  const int32_t first = std::clamp(0, read.start, read.end);
  const int32_t end = std::clamp(ChannelBufferSamples, first, read.end);
  const float* inside = theirs + (first - read.start);
  const float* after = theirs + (end - read.start);
  return std::all_of(theirs, inside, IsPositiveZero) &&
         (end == first || std::memcmp(samples + first, inside, static_cast<size_t>(end - first) * sizeof(float)) == 0) &&
         std::all_of(after, theirs + (read.end - read.start), IsPositiveZero);
}

// The row of a buffer frame that ComputeSpectralFrame computes from the
// frame's own position (not a copy of the last of the block's 2F frames);
// -1 for any other frame.
int32_t OwnRow(const AnalysisContext& context, int32_t frame) {
  const int32_t row = frame + SpectrumMargin - context.job.firstFrame;
  return row >= 0 && row < std::min(SpectralTableRows(), 2 * FramesPerBlock) ? row : -1;
}

int32_t AbsoluteFrame(const AnalysisContext& context, int32_t frame) {
  return context.job.startFrame + frame - context.job.firstFrame;
}

// The absolute sample of the context's buffer sample 0.
int64_t BufferStart(const AnalysisContext& context) {
  return static_cast<int64_t>(context.job.startFrame - context.job.firstFrame) * FrameLength;
}

// Whether the kept rows hold frames [first, end) as the context would
// compute them.
bool KeptRowsHold(const AnalysisContext& context, const SharedSpectra& kept, int32_t first, int32_t end) {
  const int32_t offset = AbsoluteFrame(context, first) - kept.firstFrame;
  if (offset < 0 || offset + (end - first) > kept.frames) return false;
  if (OwnRow(context, first) < 0 || OwnRow(context, end - 1) < 0) return false;
  // A shift of whole hops places every window alike on the samples.
  if ((BufferStart(context) - kept.bufferStart) % ResolutionOf(1).hop != 0) return false;
  const BufferSamples read = WindowsOfFrames(first, end);
  const int64_t from = BufferStart(context) + read.start - kept.firstSample;
  for (int32_t channel = 0; channel < ChannelBufferCount; ++channel) {
    if (!IsAnalysedChannel(channel)) continue;
    const std::vector<float>& theirs = kept.samples[static_cast<size_t>(channel)];
    if (from < 0 || from + (read.end - read.start) > static_cast<int64_t>(theirs.size())) return false;
    if (!SameReadSamples(context.samples[channel].get(), read, theirs.data() + from)) return false;
  }
  return true;
}

}  // namespace

void ResolutionParameters(int32_t r, int32_t& n, int32_t& windowLength, int32_t& fftSize, int32_t& hop,
                          double& binWidth) {
  if (r >= 0 && r < kSpectralResolutions) {
    n = (FftBaseSize << r) / 2;
    windowLength = n;
    fftSize = 2 * n;
  }
  hop = std::max(FrameLength, FftBaseSize / 4);
  binWidth = fftSize != 0 ? static_cast<double>(SampleRate) / fftSize : 0.0;
}

int32_t SpectralTableRows() { return 2 * SpectrumMargin + FramesPerBlock + SpectralLookAhead; }

int32_t KeptSpectrumBins(int32_t r) {
  const int32_t n = ResolutionOf(r).n;
  const int64_t folded = static_cast<int64_t>(SpectralRowBins()) * n / std::max(1, FftBaseSize);
  return static_cast<int32_t>(std::min<int64_t>(n, folded + 2));
}

void SpectrumCacheGeometry() {
  const Resolution resolution = ResolutionOf(1);
  SpectrumCacheStep = std::max(1, resolution.hop / FrameLength);
  SpectrumCacheCount = 2 * FramesPerBlock / SpectrumCacheStep;
}

bool NewSpectralBuffers(AnalysisContext& context) {
  const size_t entries = static_cast<size_t>(SpectralTableRows()) * static_cast<size_t>(SpectralRowBins());
  // The finest resolution keeps the most bins.
  const auto workLength = static_cast<size_t>(KeptSpectrumBins(kSpectralResolutions - 1));
  for (int32_t channel = 0; channel < ChannelBufferCount; ++channel) {
    ChannelSpectra& spectra = context.spectra[channel];
    spectra.peaks = ZeroedPages<BinPeak>(entries, PageUse::Whole);
    spectra.unclearedPeaks = ZeroedPages<BinPeak>(entries);
    if (!spectra.peaks || !spectra.unclearedPeaks) return false;
    for (auto& table : spectra.tables) {
      table = ZeroedPages<SpectralBin>(entries, PageUse::Whole);
      if (!table) return false;
    }
    spectra.spectrumWork.reset(new (std::nothrow) double[workLength]);
    if (!spectra.spectrumWork) return false;
    spectra.fft.reset(new (std::nothrow) FftScratch(FftScratchPoints()));
    if (!spectra.fft) return false;
    spectra.fftZeroFrom = INT32_MAX;
  }
  return true;
}

bool NewSpectrumCache(AnalysisContext& context) {
  const auto count = static_cast<size_t>(std::max(SpectrumCacheCount, 0));
  for (int32_t channel = 0; channel < ChannelBufferCount; ++channel) {
    for (int32_t r = 0; r < kSpectralResolutions; ++r) {
      const auto n = static_cast<size_t>(KeptSpectrumBins(r));
      SpectrumCacheTable& cache = context.spectrumCache[channel][static_cast<size_t>(r)];
      cache.spectra = ZeroedPages<double>(count * n, PageUse::Whole);
      cache.entries = ZeroedPages<SpectrumCacheEntry>(count);
      if (count > 0 && (!cache.spectra || !cache.entries)) return false;
      for (size_t e = 0; e < count; ++e) cache.entries[e] = {cache.spectra.get() + e * n, kSpectrumEmpty};
    }
  }
  return true;
}

void ClearSpectrumCache(AnalysisContext& context) {
  for (auto& channel : context.spectrumCache) {
    for (SpectrumCacheTable& cache : channel) {
      for (size_t e = 0; e < cache.entries.size(); ++e) cache.entries[e].state = kSpectrumEmpty;
    }
  }
}

void ComputeSpectralFrame(AnalysisContext* context, int32_t channel, int32_t samplePosition) {
  if (context == nullptr) {
    for (int32_t r = 1; r < kSpectralResolutions; ++r) RebuildHannWindow(r);
    return;
  }
  const int32_t t = context->job.firstFrame;
  const int32_t row = samplePosition / FrameLength + SpectrumMargin - t;
  if (row < 0 || row >= SpectralTableRows() || channel < 0 || channel >= ChannelBufferCount) return;
  const int32_t q = std::clamp(row, 0, 2 * FramesPerBlock - 1);
  const int32_t pos = (t - SpectrumMargin + q) * FrameLength;

  ChannelSpectra& spectra = context->spectra[channel];
  BinPeak* peaks = spectra.PeakRow(row);
  std::fill_n(peaks, SpectralRowBins(), BinPeak{});
  for (int32_t table = 0; table < kSpectralTables; ++table)
    std::fill_n(spectra.TableRow(table, row), SpectralRowBins(), SpectralBin{});

  for (int32_t r = 1; r < kSpectralResolutions; ++r) {
    const Resolution resolution = ResolutionOf(r);
    // |X| x 2 x N0 / n: a sinusoid of amplitude A at a bin centre comes out
    // near A x N0 / 2 at both resolutions.
    const double scale = 2.0 * FftBaseSize / resolution.n;
    const double* magnitudes = FrameSpectrum(*context, channel, q, pos, r, resolution);
    // Resolution 2's table holds its first N0 bins.
    const int32_t last = r == 1 ? resolution.n : (resolution.n >= 4 ? resolution.n / 2 : 1);
    WriteMagnitudes(magnitudes, resolution, scale, last, spectra.TableRow(r - 1, row));
    PickPeaks(magnitudes, resolution, r, scale, peaks);
  }
}

void KeepSpectralRows(const AnalysisContext& context, int32_t first, int32_t end, SharedSpectra& kept) {
  while (first < end && OwnRow(context, first) < 0) ++first;
  while (end > first && OwnRow(context, end - 1) < 0) --end;
  kept.frames = std::max(0, end - first);
  if (kept.frames == 0) return;
  kept.firstFrame = AbsoluteFrame(context, first);
  kept.bufferStart = BufferStart(context);
  const BufferSamples read = WindowsOfFrames(first, end);
  kept.firstSample = kept.bufferStart + read.start;
  const auto bins = static_cast<size_t>(SpectralRowBins());
  for (int32_t channel = 0; channel < ChannelBufferCount; ++channel) {
    if (!IsAnalysedChannel(channel)) continue;
    const ChannelSpectra& spectra = context.spectra[channel];
    std::vector<float>& magnitudes = kept.magnitudes[static_cast<size_t>(channel)];
    std::vector<BinPeak>& peaks = kept.peaks[static_cast<size_t>(channel)];
    magnitudes.resize(static_cast<size_t>(kept.frames) * kSpectralTables * bins);
    peaks.resize(static_cast<size_t>(kept.frames) * bins);
    for (int32_t k = 0; k < kept.frames; ++k) {
      const int32_t row = OwnRow(context, first + k);
      for (int32_t table = 0; table < kSpectralTables; ++table) {
        const SpectralBin* entries = spectra.TableRow(table, row);
        float* out = magnitudes.data() + (static_cast<size_t>(k) * kSpectralTables + table) * bins;
        for (size_t j = 0; j < bins; ++j) out[j] = entries[j].magnitude;
      }
      std::copy_n(spectra.PeakRow(row), bins, peaks.data() + static_cast<size_t>(k) * bins);
    }
    CopyReadSamples(context.samples[channel].get(), read, kept.samples[static_cast<size_t>(channel)]);
  }
}

int32_t FramesServedByKeptRows(const AnalysisContext& context, const SharedSpectra& kept, int32_t first, int32_t end) {
  if (kept.frames == 0) return 0;
  const int32_t keptEnd = kept.firstFrame + kept.frames - AbsoluteFrame(context, 0);
  const int32_t servedEnd = std::clamp(keptEnd, first, end);
  return servedEnd > first && KeptRowsHold(context, kept, first, servedEnd) ? servedEnd - first : 0;
}

void RestoreSpectralRow(AnalysisContext& context, const SharedSpectra& kept, int32_t channel, int32_t frame) {
  const int32_t row = OwnRow(context, frame);
  const auto k = static_cast<size_t>(AbsoluteFrame(context, frame) - kept.firstFrame);
  const auto bins = static_cast<size_t>(SpectralRowBins());
  ChannelSpectra& spectra = context.spectra[channel];
  for (int32_t table = 0; table < kSpectralTables; ++table) {
    const float* magnitudes = kept.magnitudes[static_cast<size_t>(channel)].data() + (k * kSpectralTables + table) * bins;
    SpectralBin* entries = spectra.TableRow(table, row);
    for (size_t j = 0; j < bins; ++j) {
      entries[j] = SpectralBin{};
      entries[j].magnitude = magnitudes[j];
    }
  }
  std::copy_n(kept.peaks[static_cast<size_t>(channel)].data() + k * bins, bins, spectra.PeakRow(row));
}
