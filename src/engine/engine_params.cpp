/*
 * Derives the values the analysis works with from one track's timing and limits, and holds them as
 * globals. DeriveEngineParameters checks the track first, then fills them in dependency order:
 * rate and frame length, FFT size and bin width, bin counts, window table, look-aheads, margins,
 * band table. The steps hand results on through these globals rather than arguments, so a step
 * moved up would read values left from the track bound before.
 */
#include "engine/engine_params.h"

#include <algorithm>
#include <cmath>

#include "audio/analysis_rates.h"
#include "audio/channel_reading.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "engine/analysis_windows.h"
#include "engine/band_table.h"
#include "engine/kernels.h"
#include "platform/system_info.h"

uint16_t MaxNotesRipOption = 1;
uint8_t EngineLayerCounts[2] = {3, 6};
bool SecondPassEnabled = true;
uint32_t EnginePhysicalMemoryMB = 0;

int32_t BoundTrack = -1;
uint32_t SampleRate = 0;
int32_t FrameLength = 0;
double SecondsPerFrame = 0.0;
int32_t FramesPerBlock = 0;
int32_t ChannelBufferSamples = 0;
float LowerBandLimit = 0.0f;
float NyquistLimit = 0.0f;
int32_t ChannelBufferCount = 1;
int32_t ChannelSampleBits = 16;
int32_t FftBaseSize = 0;
double ReferenceBinWidth = 0.0;
float LowerAnalysisLimit = 31.0f;
float UpperAnalysisLimit = 4300.0f;
bool UpperLimitFromUser = false;
int32_t PeakBinCount = 0;
int32_t UsableBinCount = 0;
std::vector<double> HannWindowTable;
int32_t LookAheadFrames = 0;
int32_t ClipMargin = 0;
int32_t MainPassLookahead = 0;
int32_t SpectrumMargin = 1;
int32_t ShortMargin = 1;
int32_t SpectralLookAhead = 0;

int32_t FramesForSeconds(double seconds) { return FramesForSeconds(seconds, SecondsPerFrame); }

namespace {

constexpr int32_t kMaxEngineProcessors = 128;
constexpr int32_t kLargestFftSize = 32768;
// The frame on which the band floor's window is centred to measure how far
// it reaches back.
constexpr int32_t kReachFrame = 64;

// min(N0, trunc(limit / bin width + 1.5)).
int32_t BinsBelow(double limit) {
  // At 44,100 Hz the size is 2048 and a bin about 10.77 Hz wide, so 4300 Hz gives trunc(400.88) =
  // 400 bins; a limit of 22,050 Hz gives 2049, which the clamp holds at 2048.
  const auto bins = static_cast<int64_t>(std::trunc(limit / ReferenceBinWidth + 1.5));
  return static_cast<int32_t>(std::clamp<int64_t>(bins, 0, FftBaseSize));
}

void BuildHannWindowTable() {
  const int32_t length = 2 * FramesForSeconds(0.065) * FrameLength;
  HannWindowTable.clear();
  // Asks for the old table's memory back before the new one is allocated; pointers into the old
  // table are invalid from here on.
  HannWindowTable.shrink_to_fit();
  HannWindowTable.resize(static_cast<size_t>(length));
  HannWindow(HannWindowTable.data(), length);
}

// The three look-aheads in the only order that works: the clip margin
// measures the band floor's window with MainPassLookahead still 0, since
// that window's cap depends on MainPassLookahead.
void DeriveLookAheads() {
  LookAheadFrames = FramesForSeconds(0.035);
  MainPassLookahead = 0;
  const FrameSpan floorWindow = AnalysisFrameRange(kReachFrame, false, LowerBandLimit);
  // The frames by which the floor's window starts before its centre frame, plus 0.09 s.
  ClipMargin = FramesForSeconds(0.09) + kReachFrame - floorWindow.first;
  MainPassLookahead = LookAheadFrames + ClipMargin;
}

// Reads MainPassLookahead through the band floor's window, so it follows
// DeriveLookAheads.
void DeriveSpectralMargins() {
  SpectrumMargin = FramesForSeconds(0.075);
  ShortMargin = FramesForSeconds(0.0125);
  const int64_t window = WindowSamplesForFrequency(false, LowerBandLimit);
  const auto windowFrames = static_cast<int32_t>((window + FrameLength - 1) / FrameLength);
  // The window's part, rounded up to whole frames, counts for at most 64, and the sum never
  // exceeds one block.
  SpectralLookAhead = std::min(ClipMargin + std::min(64, windowFrames), FramesPerBlock);
}

bool TrackTimingIsUsable(const TrackRecord& track) {
  return IsAnalysableSampleRate(track.waveFormat.sampleRate) && track.frameLength > 0 &&
         track.secondsPerFrame > 0.0 && track.lowerBandLimit > 0.0f && track.upperBandLimit > 0.0f &&
         AnalysisTiming.blockFactor > 0;
}

}  // namespace

int32_t FftSizeForRate(uint32_t rate) {
  // The result is the largest power of two not above x, up to 32768: 44,100 Hz gives x = 2940.5
  // and so 2048, 96,000 Hz gives 6400.5 and so 4096.
  const double x = rate / 15.0 + 0.5001;
  if (x < 4.0) return 2;
  int32_t size = 4;
  while (size < kLargestFftSize && size * 2.0 <= x) size *= 2;
  return size;
}

int32_t EngineProcessorCount() { return std::clamp(LogicalProcessorCount, 1, kMaxEngineProcessors); }

double ConstantOne() { return 1.0; }

bool DeriveEngineParameters(int32_t track) {
  const int32_t index = ResolveTrack(track);
  const TrackRecord* record = TrackAt(index);
  // Refused before any global is assigned, so a failed call leaves the previous track's parameters
  // whole.
  if (record == nullptr || !TrackTimingIsUsable(*record)) return false;

  BoundTrack = index;
  SampleRate = record->waveFormat.sampleRate;
  FrameLength = record->frameLength;
  SecondsPerFrame = record->secondsPerFrame;
  FramesPerBlock = AnalysisTiming.blockFactor;
  ChannelBufferSamples = 3 * FramesPerBlock * FrameLength;
  LowerBandLimit = record->lowerBandLimit;
  NyquistLimit = record->upperBandLimit;
  ChannelBufferCount = ChannelSampleBuffers.channelBufferCount >= 3 ? 3 : 1;

  FftBaseSize = FftSizeForRate(SampleRate);
  ReferenceBinWidth = 0.5 * SampleRate / FftBaseSize;
  // Half the band limit takes over once that limit exceeds 62 Hz.
  LowerAnalysisLimit = std::max(31.0f, LowerBandLimit / 2);
  UpperAnalysisLimit = 4300.0f;
  PeakBinCount = BinsBelow(UpperAnalysisLimit);
  UsableBinCount = BinsBelow(NyquistLimit);
  BuildHannWindowTable();
  DeriveLookAheads();
  DeriveSpectralMargins();
  BuildBandTable();
  return true;
}
