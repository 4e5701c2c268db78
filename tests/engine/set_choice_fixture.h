// A worker context with hand-built peaks, candidates, sets and history for
// the tests of the candidate scoring and the set choice and acceptance.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "document/note_accessors.h"
#include "document/pitch_conversions.h"
#include "engine/analysis_context.h"
#include "engine/engine_params.h"
#include "engine/harmonic_search.h"
#include "signal_context_fixture.h"

namespace enginetest {

// Builds the search's input by hand, so that scoring and set choice can be tested on chosen
// numbers. Peaks come first, because candidates refer to them by the index AddPeak returns;
// candidates, their order and history entries follow. Search() comes last and ties everything into
// one FrameSearch. Peaks, sets and history live in the fixture's vectors, while candidates, their
// order and the remaining strengths live in the context's search state.
inline float PitchAt(float frequency) { return FrequencyToMidi(frequency, 440.0f); }

class SetChoiceTest : public SignalContextTest {
 protected:
  void SetUp() override {
    SignalContextTest::SetUp();
    // State() reads through context_, so the context must exist before a test calls any builder.
    MakeContext(44100);
  }

  HarmonicSearchState& State() { return context_->search; }
  HarmonicCandidate& Candidate(int32_t index) { return State().candidates[static_cast<size_t>(index)]; }

  int32_t AddPeak(float frequency, double strength, int16_t pan = 0) {
    SpectralPeak& peak = peaks_[static_cast<size_t>(peakCount_)];
    std::memset(static_cast<void*>(&peak), 0, sizeof peak);
    peak.frequency = frequency;
    peak.pitch = PitchAt(frequency);
    peak.amplitude = 1000.0f;
    peak.strength = strength;
    peak.pan = pan;
    peak.measurements[0] = {0.25f, frequency, peak.pitch, static_cast<float>(strength)};
    // The strengths are kept in one row per peak, under the same index as the peak, so a new peak
    // starts with its row at zero.
    std::fill_n(State().remainingStrengths[static_cast<size_t>(peakCount_)], kSetHarmonics, 0.0);
    return peakCount_++;
  }

  // Harmonics 1 .. count of a tone as peaks, at strength top / k^2.
  void AddTonePeaks(float fundamental, int32_t count, double top) {
    // With top 900 and count 3 the strengths are 900, 225 and 100.
    for (int32_t k = 1; k <= count; ++k)
      AddPeak(PartialFrequency(1, static_cast<float>(k), 0.0f, fundamental), top / (k * k));
  }

  // A candidate whose harmonic k has level (and second level) levels[k - 1]
  // and, where peaks is given, peak peaks[k - 1]; pitches of its partials.
  int32_t AddCandidate(float fundamental, std::initializer_list<double> levels, std::initializer_list<int32_t> peaks = {},
                       int16_t pan = 0) {
    const int32_t index = State().candidateCount++;
    HarmonicCandidate& c = Candidate(index);
    std::memset(static_cast<void*>(&c), 0, sizeof c);
    c.fundamental = fundamental;
    c.pan = pan;
    // The zeroed memory would name peak 0, so every harmonic, including those past the given
    // levels, is set to -1 for no peak.
    for (int32_t k = 0; k < kSetHarmonics; ++k) {
      c.harmonics[k].peak = -1;
      c.harmonics[k].seedPeak = -1;
      c.harmonics[k].pitch = PitchAt(PartialFrequency(1, static_cast<float>(k + 1), 0.0f, fundamental));
    }
    int32_t k = 0;
    for (const double level : levels) {
      c.harmonics[k].level = level;
      c.harmonics[k].secondLevel = level;
      c.harmonics[k].smoothedLevel = level;
      c.harmonics[k].alternativeLevel = level;
      c.registeredLevels[k] = level;
      ++k;
    }
    // The count follows the levels, not the peaks: levels {4, 2, 1} with peaks {0} give 3
    // harmonics, the last two still at -1.
    c.harmonicCount = static_cast<uint8_t>(k);
    k = 0;
    for (const int32_t peak : peaks) c.harmonics[k++].peak = peak;
    return index;
  }

  // The order list: these candidates, in this order.
  void SetOrder(std::initializer_list<int32_t> order) {
    int32_t p = 0;
    // {2, 0} puts candidate 2 first and candidate 0 second; a later call replaces the list from
    // its start.
    for (const int32_t index : order) State().candidateOrder[p++] = static_cast<uint16_t>(index);
    State().orderedCandidates = p;
  }

  // A pitched set of the history's record r.
  HistoryEntry& AddHistoryEntry(int32_t r, float fundamental, int16_t pan = 0, float level = 1000.0f) {
    FrameHistoryRecord& record = history_[static_cast<size_t>(r)];
    // Repeated calls for the same r append further entries to that record; r must be 0 to 7, the
    // size of history_.
    HistoryEntry& entry = record.entries[record.entryCount++];
    std::memset(static_cast<void*>(&entry), 0, sizeof entry);
    entry.fundamental = fundamental;
    entry.pitch = FrequencyToMidi(fundamental, kReferencePitch);
    entry.pan = pan;
    entry.mode = 1;
    for (int32_t k = 0; k < kSetHarmonics; ++k) entry.harmonics[k].level = level;
    return entry;
  }

  FrameSearch Search() {
    SortPeaksByFrequency(State(), peaks_.data(), peakCount_);
    FrameSearch search;
    search.peaks = peaks_.data();
    search.peakCount = peakCount_;
    search.sets = sets_.data();
    // The counts are copied, so peaks added after this call are missing from the returned search.
    search.setCount = setCount_;
    search.frame = context_->job.firstFrame + 10;
    search.history = history_.data();
    search.historyCount = static_cast<int32_t>(history_.size());
    search.remainingStrengths = State().remainingStrengths.get();
    return search;
  }

  // Sized in full at the start and not grown here, so the pointers Search() hands out stay valid.
  std::vector<SpectralPeak> peaks_ = std::vector<SpectralPeak>(kMaxFramePeaks);
  int32_t peakCount_ = 0;
  std::vector<FrameHarmonicSet> sets_ = std::vector<FrameHarmonicSet>(kMaxFrameSets);
  int32_t setCount_ = 0;
  std::vector<FrameHistoryRecord> history_ = std::vector<FrameHistoryRecord>(8);
};

}  // namespace enginetest
