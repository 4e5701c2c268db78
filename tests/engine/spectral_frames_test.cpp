// The spectral frames: resolutions and margins, scaled magnitudes, peak
// picking and folding, windows cut by the buffer's start, the spectrum
// cache, and whole runs whose front end computes only the frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "../support/engine_driver.h"
#include "../support/signal_generator.h"
#include "engine/analysis_context.h"
#include "engine/analysis_passes.h"
#include "engine/spectral_frames.h"
#include "platform/system_info.h"
#include "signal_context_fixture.h"

namespace {

class SpectralFramesTest : public enginetest::SignalContextTest {
 protected:
  // The row of an own frame (t - SpectrumMargin is row 0).
  int32_t RowOf(int32_t frame) const { return frame - context_->job.firstFrame + SpectrumMargin; }

  void Compute(int32_t frame, int32_t channel = 0) {
    ComputeSpectralFrame(context_.get(), channel, frame * FrameLength);
  }

  const ChannelSpectra& Spectra(int32_t channel = 0) const { return context_->spectra[channel]; }
};

TEST_F(SpectralFramesTest, ResolutionsMarginsAndCacheGeometry) {
  struct Case {
    uint32_t rate;
    int32_t frameLength;  // 0: the track's own
    int32_t expectedFrameLength;
    int32_t hop, cacheStep, cacheCount;
  };
  const Case cases[] = {
      {44100, 0, 512, 512, 1, 128},
      {44100, 1024, 1024, 1024, 1, 64},
      {8000, 0, 64, 128, 2, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.frameLength));
    MakeContext(c.rate, 1, c.frameLength);
    ASSERT_EQ(FrameLength, c.expectedFrameLength);
    for (int32_t r = 0; r < kSpectralResolutions; ++r) {
      int32_t n = 0, window = 0, fft = 0, hop = 0;
      double binWidth = 0.0;
      ResolutionParameters(r, n, window, fft, hop, binWidth);
      EXPECT_EQ(n, FftBaseSize / 2 << r);
      EXPECT_EQ(window, n);
      EXPECT_EQ(fft, 2 * n);
      EXPECT_EQ(hop, c.hop);
      EXPECT_DOUBLE_EQ(binWidth, static_cast<double>(c.rate) / fft);
    }
    EXPECT_EQ(SpectrumCacheStep, c.cacheStep);
    EXPECT_EQ(SpectrumCacheCount, c.cacheCount);
    context_.reset();
  }

  // At 44.1 kHz: bin widths 10.77 and 5.38 Hz, margins 6 and 1 frames, 27
  // frames of look-ahead; another r recomputes only hop and bin width.
  MakeContext(44100);
  int32_t n = 7, window = 7, fft = 4096, hop = 0;
  double binWidth = 0.0;
  ResolutionParameters(1, n, window, fft, hop, binWidth);
  EXPECT_NEAR(binWidth, 10.77, 0.005);
  ResolutionParameters(2, n, window, fft, hop, binWidth);
  EXPECT_NEAR(binWidth, 5.38, 0.005);
  n = 7;
  window = 9;
  fft = 1000;
  ResolutionParameters(3, n, window, fft, hop, binWidth);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(window, 9);
  EXPECT_EQ(hop, 512);
  EXPECT_DOUBLE_EQ(binWidth, 44.1);
  EXPECT_EQ(SpectrumMargin, 6);
  EXPECT_EQ(ShortMargin, 1);
  EXPECT_EQ(SpectralLookAhead, 27);
  EXPECT_EQ(SpectralTableRows(), 2 * 6 + 64 + 27);
}

// A sinusoid of amplitude A at a bin centre of resolution 1 comes out near
// A x N0 / 2 at both resolutions, whatever the frame length, and its peak
// lies on the bin's entry.
TEST_F(SpectralFramesTest, ABinCentredSineHasItsAmplitudeAtBothResolutions) {
  constexpr double kAmplitude = 1000.0;
  constexpr int32_t kBin = 40;
  for (const int32_t frameLength : {512, 1024}) {
    SCOPED_TRACE(frameLength);
    MakeContext(44100, 1, frameLength);
    const double binWidth = 44100.0 / (2 * FftBaseSize);
    Fill(0, Sine(kAmplitude, kBin * binWidth, 0.4));
    const int32_t frame = context_->job.firstFrame + 10;
    Compute(frame);
    const int32_t row = RowOf(frame);
    const double expected = kAmplitude * FftBaseSize / 2;
    EXPECT_NEAR(Spectra().TableRow(0, row)[kBin - 1].magnitude, expected, 0.01 * expected);
    EXPECT_NEAR(Spectra().TableRow(1, row)[2 * kBin - 1].magnitude, expected, 0.01 * expected);
    const BinPeak& peak = Spectra().PeakRow(row)[kBin - 1];
    EXPECT_EQ(peak.level, Spectra().TableRow(0, row)[kBin - 1].magnitude);
    EXPECT_NEAR(peak.frequency, kBin * binWidth, 0.01);
    context_.reset();
  }
}

// The threshold 11.31 x n: a maximum below it is not entered, however it
// stands above its neighbours.
TEST_F(SpectralFramesTest, OnlyMaximaFromTheThresholdAreEntered) {
  MakeContext(44100);
  const double binWidth = 44100.0 / (2 * FftBaseSize);
  constexpr int32_t kBin = 40;
  const float threshold = static_cast<float>(FftBaseSize * 2 * 0.7071067812 * 8);
  struct Case {
    double amplitude;
    bool entered;
  };
  for (const Case c : {Case{15.0, false}, Case{30.0, true}}) {
    SCOPED_TRACE(c.amplitude);
    Fill(0, Sine(c.amplitude, kBin * binWidth));
    ClearSpectrumCache(*context_);
    const int32_t frame = context_->job.firstFrame + 3;
    Compute(frame);
    const SpectralBin* table = Spectra().TableRow(0, RowOf(frame));
    EXPECT_GT(table[kBin - 1].magnitude, table[kBin - 2].magnitude);
    EXPECT_GT(table[kBin - 1].magnitude, table[kBin].magnitude);
    EXPECT_EQ(table[kBin - 1].magnitude >= threshold, c.entered);
    const BinPeak* peaks = Spectra().PeakRow(RowOf(frame));
    EXPECT_EQ(std::count_if(peaks, peaks + SpectralRowBins(), [](const BinPeak& p) { return p.level > 0; }),
              c.entered ? 1 : 0);
  }
}

// Below 220 Hz the finer resolution's maxima fold onto every second entry
// (N0 x k / n) beside the coarse maxima: the entry keeps the loudest.
TEST_F(SpectralFramesTest, FineMaximaFoldOntoTheirEntryAndTheLoudestStays) {
  MakeContext(44100);
  const double fine = 44100.0 / (4 * FftBaseSize);
  constexpr int32_t kEntry = 18;
  // Placed so that the coarse maximum is louder (fine bins 37 and 38 are
  // maxima too), then so that the fine maximum, computed later, is louder.
  for (const double bins : {2 * kEntry + 1.5, 2 * kEntry + 1.2}) {
    SCOPED_TRACE(bins);
    Fill(0, Sine(200.0, bins * fine));
    ClearSpectrumCache(*context_);
    const int32_t frame = context_->job.firstFrame + 5;
    Compute(frame);
    const int32_t row = RowOf(frame);
    const SpectralBin* coarse = Spectra().TableRow(0, row);
    const SpectralBin* fineTable = Spectra().TableRow(1, row);
    const float loudest = std::max({coarse[kEntry].magnitude, fineTable[2 * kEntry].magnitude,
                                    fineTable[2 * kEntry + 1].magnitude});
    const BinPeak* peaks = Spectra().PeakRow(row);
    EXPECT_EQ(peaks[kEntry].level, loudest);
    EXPECT_NEAR(peaks[kEntry].frequency, bins * fine, fine);
    EXPECT_EQ(peaks[kEntry + 1].level, 0.0f);
    EXPECT_EQ(peaks[kEntry - 1].level, 0.0f);
  }
}

// A window that starts before the buffer takes the part inside and zeros
// for the rest.
TEST_F(SpectralFramesTest, AWindowBeforeTheBufferUsesThePartInside) {
  MakeContext(44100);
  context_->job.firstFrame = SpectrumMargin;  // row 0 is buffer frame 0
  constexpr int32_t kBin = 80;              // of resolution 2
  const int32_t n = 2 * FftBaseSize;
  const double frequency = kBin * 44100.0 / (2 * n);
  Fill(0, Sine(1000.0, frequency, 0.2));
  Compute(0);
  // Resolution 2's window, 2 x N0 long, centred on the end of frame 0.
  const int32_t start = FrameLength - n / 2;
  std::complex<double> sum = 0.0;
  for (int32_t i = std::max(0, -start); i < n; ++i) {
    const double hann = 0.5 * (1.0 - std::cos(testsignal::kTwoPi * i / (n - 1)));
    sum += hann * context_->samples[0][static_cast<size_t>(start + i)] *
           std::polar(1.0, -testsignal::kTwoPi * kBin * i / (2.0 * n));
  }
  const double expected = std::abs(sum) * 2 * FftBaseSize / n;
  const float magnitude = Spectra().TableRow(1, 0)[kBin - 1].magnitude;
  EXPECT_NEAR(magnitude, expected, 1e-4 * expected);
  EXPECT_LT(magnitude, 0.9 * 1000.0 * FftBaseSize / 2);
}

// The transforms of a channel share one scratch whose padding is zeroed only
// where an earlier transform wrote: a frame's rows are the same to the bit
// whether it is the channel's first frame or follows others.
TEST_F(SpectralFramesTest, AFramesRowsDoNotDependOnTheFramesBeforeIt) {
  const auto signal = [](int32_t i) { return 900.0 * std::sin(0.37 * i) + 400.0 * std::sin(0.0113 * i * (1 + i % 7)); };
  const auto rows = [&](int32_t frame) {
    std::vector<float> values;
    for (int32_t table = 0; table < 2; ++table) {
      const SpectralBin* row = Spectra().TableRow(table, RowOf(frame));
      for (int32_t j = 0; j < SpectralRowBins(); ++j) values.push_back(row[j].magnitude);
    }
    const BinPeak* peaks = Spectra().PeakRow(RowOf(frame));
    for (int32_t j = 0; j < SpectralRowBins(); ++j) values.push_back(peaks[j].level);
    return values;
  };
  MakeContext(44100);
  Fill(0, signal);
  const int32_t frame = context_->job.firstFrame + 7;
  Compute(frame);
  const std::vector<float> alone = rows(frame);
  context_.reset();

  MakeContext(44100);
  Fill(0, signal);
  for (const int32_t before : {3, 12, 5}) Compute(context_->job.firstFrame + before);
  Compute(frame);
  EXPECT_EQ(rows(frame), alone);
}

// A frame computed again comes from the cache (the samples changed since do
// not show) until the cache is cleared.
TEST_F(SpectralFramesTest, TheCacheServesAFrameAgainUntilItIsCleared) {
  MakeContext(44100);
  Fill(0, Sine(3000.0, 1000.0));
  const int32_t cached = context_->job.firstFrame + 7;
  const auto rowValues = [&](int32_t frame) {
    const SpectralBin* row = Spectra().TableRow(1, RowOf(frame));
    std::vector<float> values;
    for (int32_t j = 0; j < SpectralRowBins(); ++j) values.push_back(row[j].magnitude);
    const BinPeak* peaks = Spectra().PeakRow(RowOf(frame));
    for (int32_t j = 0; j < SpectralRowBins(); ++j) values.push_back(peaks[j].level);
    return values;
  };
  Compute(cached);
  const auto first = rowValues(cached);
  Fill(0, [](int32_t) { return 0.0; });
  Compute(cached);
  EXPECT_EQ(rowValues(cached), first);

  ClearSpectrumCache(*context_);
  Compute(cached);
  const auto cleared = rowValues(cached);
  EXPECT_TRUE(std::all_of(cleared.begin(), cleared.end(), [](float v) { return v == 0.0f; }));
}

// A block's rows from its last own frames on, kept for the successor,
// serve the successor's first frames where its windows read the same
// samples: they equal the rows it computes itself, to the bit. One changed
// sample inside the windows serves none.
TEST_F(SpectralFramesTest, KeptRowsServeTheSuccessorOnlyOverTheSameSamples) {
  MakeContext(44100);
  const auto signal = [](int64_t absolute) {
    const double x = testsignal::kTwoPi * static_cast<double>(absolute) / 44100.0;
    return 8000.0 * std::sin(440.0 * x) + 3000.0 * std::sin(97.0 * x);
  };
  Fill(0, [&](int32_t i) { return signal(i); });
  const int32_t t = context_->job.firstFrame;
  const int32_t end = context_->job.endFrame + SpectralLookAhead + SpectrumMargin;
  for (int32_t frame = t - SpectrumMargin; frame < end; ++frame) Compute(frame);
  SharedSpectra kept;
  KeepSpectralRows(*context_, context_->job.endFrame - SpectrumMargin, end, kept);
  ASSERT_EQ(kept.frames, SpectralLookAhead + 2 * SpectrumMargin);

  // The successor's buffer starts one block later; its first computed
  // frame is the predecessor's first kept one.
  std::unique_ptr<AnalysisContext> successor = NewAnalysisContext();
  ASSERT_TRUE(successor);
  successor->job = {FramesPerBlock, 2 * FramesPerBlock, 2 * FramesPerBlock, 2, 0, 0, false};
  const int32_t shift = FramesPerBlock * FrameLength;
  const int32_t first = t - SpectrumMargin;
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed);
    float* samples = successor->samples[0].get();
    for (int32_t i = 0; i < ChannelBufferSamples; ++i) samples[i] = static_cast<float>(signal(int64_t{i} + shift));
    if (changed) samples[(first + kept.frames - 1) * FrameLength] += 1.0f;
    const int32_t served = FramesServedByKeptRows(*successor, kept, first, end);
    ASSERT_EQ(served, changed ? 0 : kept.frames);
    for (int32_t frame = first; frame < first + served; ++frame) {
      const int32_t row = frame - t + SpectrumMargin;
      RestoreSpectralRow(*successor, kept, 0, frame);
      const ChannelSpectra& spectra = successor->spectra[0];
      std::vector<SpectralBin> restored[kSpectralTables];
      for (int32_t table = 0; table < kSpectralTables; ++table)
        restored[table].assign(spectra.TableRow(table, row), spectra.TableRow(table, row) + SpectralRowBins());
      const std::vector<BinPeak> restoredPeaks(spectra.PeakRow(row), spectra.PeakRow(row) + SpectralRowBins());
      ComputeSpectralFrame(successor.get(), 0, frame * FrameLength);
      for (int32_t j = 0; j < SpectralRowBins(); ++j) {
        for (int32_t table = 0; table < kSpectralTables; ++table)
          ASSERT_EQ(std::bit_cast<uint32_t>(restored[table][j].magnitude),
                    std::bit_cast<uint32_t>(spectra.TableRow(table, row)[j].magnitude))
              << frame << " " << table << " " << j;
        ASSERT_EQ(std::bit_cast<uint32_t>(restoredPeaks[j].level), std::bit_cast<uint32_t>(spectra.PeakRow(row)[j].level));
        ASSERT_EQ(std::bit_cast<uint32_t>(restoredPeaks[j].frequency),
                  std::bit_cast<uint32_t>(spectra.PeakRow(row)[j].frequency));
      }
    }
  }
}

// Kept rows whose windows reach before the buffer hold zeros there: the
// successor's reads must find those very bits (+0) where its buffer ends.
TEST_F(SpectralFramesTest, KeptRowsReadingBeforeTheBufferMatchOnlyItsZeros) {
  MakeContext(44100);
  Fill(0, [](int32_t i) { return 5000.0 * std::sin(0.01 * i); });
  context_->job.firstFrame = SpectrumMargin;
  const int32_t first = 0;
  const int32_t end = 2 * SpectrumMargin;
  SharedSpectra kept;
  KeepSpectralRows(*context_, first, end, kept);
  ASSERT_EQ(kept.frames, end - first);
  ASSERT_LT(kept.firstSample, kept.bufferStart);  // the first windows start before the buffer
  EXPECT_EQ(FramesServedByKeptRows(*context_, kept, first, end), kept.frames);
  for (const float outside : {1.0f, -0.0f}) {
    SCOPED_TRACE(outside);
    SharedSpectra changed = kept;
    changed.samples[0].front() = outside;
    EXPECT_EQ(FramesServedByKeptRows(*context_, changed, first, end), 0);
  }
}

// Whole runs whose front end only computes the spectral frames of every
// analysed channel: each own frame's peak table holds the tones of its
// channel, the same for any number of workers.
class SpectralRunTest : public enginetest::EngineTest {};

using PeakRecord = std::map<std::pair<int32_t, int32_t>, std::vector<BinPeak>>;  // (frame, channel)
std::mutex recordMutex;
PeakRecord* recorded = nullptr;

bool FramesOnlyFrontEnd(AnalysisContext& context) {
  const int32_t first = context.job.firstFrame - SpectrumMargin;
  const int32_t end = SpectralLookAhead + context.job.endFrame + SpectrumMargin;
  for (const int32_t channel : {1, 2}) {
    for (int32_t frame = first; frame < end; ++frame) ComputeSpectralFrame(&context, channel, frame * FrameLength);
  }
  std::lock_guard lock(recordMutex);
  for (const int32_t channel : {1, 2}) {
    for (int32_t frame = context.job.firstFrame; frame < context.job.endFrame; ++frame) {
      const BinPeak* row = context.spectra[channel].PeakRow(frame - context.job.firstFrame + SpectrumMargin);
      // A block read again (a section's lead-in) records its frames again.
      std::vector<BinPeak> peaks;
      for (int32_t j = 0; j < SpectralRowBins(); ++j) {
        if (row[j].level > 0) peaks.push_back(row[j]);
      }
      (*recorded)[{context.job.startFrame + frame - context.job.firstFrame, channel}] = std::move(peaks);
    }
  }
  return true;
}

bool HasPeakNear(const std::vector<BinPeak>& peaks, double frequency, double tolerance) {
  return std::any_of(peaks.begin(), peaks.end(),
                     [&](const BinPeak& p) { return std::abs(p.frequency - frequency) <= tolerance; });
}

bool SamePeaks(const PeakRecord& a, const PeakRecord& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [key, peaks] : a) {
    const auto other = b.find(key);
    if (other == b.end() || other->second.size() != peaks.size()) return false;
    for (size_t i = 0; i < peaks.size(); ++i) {
      if (peaks[i].level != other->second[i].level || peaks[i].frequency != other->second[i].frequency) return false;
    }
  }
  return true;
}

TEST_F(SpectralRunTest, EveryOwnFrameHoldsItsChannelsTonesForAnyWorkerCount) {
  testsignal::Signal signal = testsignal::MakeSignal(44100, 2.0, 2);
  testsignal::Tone tone;
  tone.duration = 2.0;
  tone.harmonics = testsignal::Harmonics({6000.0});
  tone.fundamental = 220.0;
  tone.rightLevel = 0.0;
  testsignal::AddTone(signal, tone);
  tone.fundamental = 330.0;
  tone.leftLevel = 0.0;
  tone.rightLevel = 1.0;
  testsignal::AddTone(signal, tone);
  tone.fundamental = 1000.0;
  tone.leftLevel = 1.0;
  testsignal::AddTone(signal, tone);
  const enginetest::EngineInput input = enginetest::InputFromSignal(signal, 16);

  std::vector<PeakRecord> runs;
  for (const int32_t processors : {1, 2, 4}) {
    SCOPED_TRACE(processors);
    AddAnalysisTrack(input);
    analysisPasses().SpectralFrontEnd = FramesOnlyFrontEnd;
    analysisPasses().MainAnalysisPass = [](AnalysisContext&) {};
    analysisPasses().SecondAnalysisPass = [](AnalysisContext&, int32_t) {};
    LogicalProcessorCount = processors;
    PeakRecord peaks;
    recorded = &peaks;
    enginetest::WithWatchdog(120, [&] { EXPECT_TRUE(enginetest::RunSectioned(input)); });
    recorded = nullptr;

    const double halfBin = 44100.0 / (4 * FftBaseSize);
    const int32_t frames = static_cast<int32_t>(input.frames() / FrameLength);
    int32_t checked = 0;
    for (const auto& [key, found] : peaks) {
      const auto [frame, channel] = key;
      // Frames whose windows lie inside the signal.
      if (frame < 8 || frame > frames - 10) continue;
      ++checked;
      const bool left = channel == 1;
      EXPECT_TRUE(HasPeakNear(found, 1000.0, halfBin)) << frame << " " << channel;
      EXPECT_EQ(HasPeakNear(found, 220.0, halfBin), left) << frame << " " << channel;
      EXPECT_EQ(HasPeakNear(found, 330.0, halfBin), !left) << frame << " " << channel;
    }
    EXPECT_GT(checked, 2 * (frames - 20));
    runs.push_back(std::move(peaks));
  }
  EXPECT_TRUE(SamePeaks(runs[0], runs[1]));
  EXPECT_TRUE(SamePeaks(runs[0], runs[2]));
}

}  // namespace
