// A 44.1 kHz context of the first block of a section whose spectral frames
// are computed from generated audio, or whose tables the test writes by
// hand, for the tests of the peak structure, the spectral measures and the
// peak tracks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>

#include "engine/analysis_context.h"
#include "engine/peak_structure.h"
#include "engine/spectral_frames.h"
#include "estimator_fixture.h"

namespace enginetest {

class PeakStructureTest : public EstimatorTest {
 protected:
  void MakeContext(int32_t channels = 1) {
    EstimatorTest::MakeContext(channels);
    context_->job.blockIndex = 0;  // a section's first block: no predecessor to wait for
  }

  int32_t FirstFrame() const { return StructureFirstFrame(*context_); }
  int32_t LastFrame() const { return StructureLastFrame(*context_); }
  int32_t Own(int32_t k) const { return context_->job.firstFrame + k; }

  // Fills the channel with the signal, computes every frame the structure
  // covers and builds it.
  void Analyse(const std::function<double(int32_t)>& signal, int32_t channel = 0) {
    Fill(channel, signal);
    for (int32_t frame = context_->job.firstFrame - SpectrumMargin;
         frame < context_->job.endFrame + SpectralLookAhead + SpectrumMargin; ++frame)
      ComputeSpectralFrame(context_.get(), channel, frame * FrameLength);
    BuildPeakStructure(*context_);
  }

  // Forgets every cached spectral level (after the test changed a table).
  void MakeCachesUncomputed() const {
    for (int32_t channel = 0; channel < ChannelBufferCount; ++channel)
      for (int32_t table = 0; table < 2; ++table)
        for (int32_t row = 0; row < SpectralTableRows(); ++row)
          for (int32_t bin = 0; bin < SpectralRowBins(); ++bin)
            std::fill_n(context_->spectra[channel].TableRow(table, row)[bin].levelCache, kLevelCacheModes,
                        kLevelNotComputed);
  }

  // table 0 coarse, 1 fine.
  SpectralBin* Row(int32_t table, int32_t frame, int32_t channel = 0) const {
    return context_->spectra[channel].TableRow(table, SpectralRowOfFrame(*context_, frame));
  }
  SpectralBin& Entry(int32_t table, int32_t frame, int32_t bin, int32_t channel = 0) const {
    return Row(table, frame, channel)[bin];
  }

  static double FineWidth() { return SampleRate / (4.0 * FftBaseSize); }
  static double CoarseWidth() { return SampleRate / (2.0 * FftBaseSize); }
  // The entry of a frequency: entry j stands for bin j + 1.
  static int32_t FineEntry(double hertz) { return static_cast<int32_t>(hertz / FineWidth() + 0.5) - 1; }
  static int32_t CoarseEntry(double hertz) { return static_cast<int32_t>(hertz / CoarseWidth() + 0.5) - 1; }

  // The region heads of a frame's fine table with centroids in [low, high].
  std::vector<const SpectralBin*> Heads(int32_t frame, double low, double high) const {
    std::vector<const SpectralBin*> heads;
    const SpectralBin* row = Row(1, frame);
    for (int32_t bin = 0; bin < PeakBinCount; ++bin)
      if (row[bin].centroid >= low && row[bin].centroid <= high && row[bin].regionLastBin >= row[bin].regionFirstBin &&
          row[bin].centroid > 0.0f)
        heads.push_back(&row[bin]);
    return heads;
  }
};

}  // namespace enginetest
