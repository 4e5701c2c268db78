#pragma once
// Bar and beat finding: places the bar lines of the current Rip. The notes
// become an onset envelope (one value per analysis frame that rises where
// notes start); then, bar by bar onwards from the bar lines that are kept, a
// search that looks four bars ahead picks the bar lengths whose bar lines
// and beats fall on the strongest onsets while the lengths follow a slowly
// changing trend. The result is written into the Rip: its time signature,
// bar table and grid origin. Beside the search, two regular fills: the last
// bar's length repeated, or bars at the Rip tempo from time 0.
//
// The bar table holds at most kMaxBars lines: the search and the fills stop
// there, leaving later notes after the last bar line.
//
// Concurrency: every run works on the caller's own search record and holds
// the DocumentLock from start to end, so that a search on the wave-data task
// and a rebuild for a bar-line drag on the main task follow one another.
// The onset-envelope cache is touched only under that lock.

#include <array>
#include <cstdint>
#include <vector>

#include "document/time_signature_value.h"
#include "document/track_store.h"

// WVFindBarsAndBeats flags.
inline constexpr uint32_t kBarsKeepPhase = 0x4;          // do not refine the bar phase
inline constexpr uint32_t kBarsKeepNoteOrder = 0x200;    // no sorting before and after
inline constexpr uint32_t kBarsLimitedSearch = 0x200000;  // live drag: a few bars, a short time

inline constexpr int32_t kBarPathLength = 4;  // bars a candidate path looks ahead
inline constexpr int32_t kBarHistoryLength = 4;

// One bar of a candidate path.
struct BarPathEntry {
  float barEnd = 0.0f;  // bar-line time at the end of the bar, seconds
  float length = 0.0f;  // seconds
  float score = 0.0f;
};

using BarPath = std::array<BarPathEntry, kBarPathLength>;

// The first entries of the best paths of the latest bars found, oldest
// first.
struct BarSearchHistory {
  std::array<BarPathEntry, kBarHistoryLength> entries{};
  int32_t count = 0;

  // Drops the oldest entry when full, then appends.
  void Append(const BarPathEntry& entry);
};

// The working record of one search, owned by its caller. The per-note
// arrays are indexed like the current Rip's first note list.
struct BarSearchHypothesis {
  std::vector<float> onsetTimes;            // current start of each note, seconds
  std::vector<uint8_t> instrumentEnabled;   // 1 when the note's instrument is not muted
  std::vector<uint8_t> percussion;          // 1 for a percussion note
  const float* envelope = nullptr;          // the onset envelope in use
  uint32_t envelopeLength = 0;
  double secondsPerFrame = 0.0;             // of the current Rip
  TimeSignatureValue timeSignature;
  uint32_t barCount = 0;                    // entries of barTimes in use
  std::array<float, kMaxBars> barTimes{};   // bar lines 1..n, seconds
  float gridOrigin = 0.0f;                  // bar line 0, seconds
  float bestScore = -1.0f;                  // of the current step, -1 none; at the end the mean step score
  float bestFirstBarEnd = 0.0f;
  BarPath bestPath{};
  bool limited = false;                     // limited search (kBarsLimitedSearch)
};

// An onset envelope: one value per analysis frame; reads outside give 0.
struct OnsetEnvelope {
  std::vector<float> values;

  float At(int64_t frame) const
  {
    return frame >= 0 && frame < static_cast<int64_t>(values.size()) ? values[static_cast<size_t>(frame)] : 0.0f;
  }
};

// --- Onset envelope ------------------------------------------------------------

// A new envelope of the current Rip: for every analysed note frame, each
// harmonic's rise over the next 0.025 s (weighted -4 dB per frame of
// distance) added at the frame's Rip frame; percussion above 3000 Hz weighs
// -5 dB. Empty when the Rip has no analysis frames. The caller holds the
// DocumentLock.
OnsetEnvelope BuildOnsetEnvelope();
// Releases an envelope's values.
void FreeOnsetEnvelope(OnsetEnvelope& envelope);

// The process-wide envelope of a bar-line drag: built when the drag starts,
// freed when it ends. Both take the DocumentLock.
void CacheOnsetEnvelope();
void FreeOnsetEnvelopeCache();
// The cached envelope's length in frames (0 when empty), under the lock.
uint32_t OnsetEnvelopeCacheLength();

// --- Bar lengths ------------------------------------------------------------

struct BarDuration {
  double beatsPerBar = 0.0;
  double seconds = 0.0;
};
// The bar length at a tempo: beats per bar x 60 / bpm. A tempo of 0 or less
// (a Rip file can carry any) counts as 120.
BarDuration BarDurationAtTempo(const TimeSignatureValue& timeSignature, double bpm);

struct BarAndBeatLength {
  double barSeconds = 0.0;
  double beatSeconds = 0.0;
};
// The bar length and the beat length 60 / bpm (the same tempo rule).
BarAndBeatLength BarDurationAtTempoValue(const TimeSignatureValue& timeSignature, double bpm);

// --- The search ----------------------------------------------------------------

// The score (>= 0) of a bar of `period` frames that ends at endFrame: the
// onsets at its end and its beats (and with withStart at its start, four
// times), each beat pulled half-way down to its parent where it is louder.
double ScoreBarPeriod(const BarSearchHypothesis& hypothesis, int64_t period, int64_t endFrame, bool withStart);

// The recursive four-bar path search from startFrame; the best path found
// is left in the hypothesis's best fields (a path replaces one of equal
// score). minPeriod -1 tries exactly `period` at this level.
void TrackBeats(BarSearchHypothesis& hypothesis, int64_t startFrame, int64_t period, int64_t minPeriod,
                int32_t barNumber, int32_t level, BarPath path, const BarSearchHistory& history);

// Appends bars to the hypothesis until no note is left after the last one
// (or the table is full, or the limited search has done enough).
void SearchBarsForTimeSignature(BarSearchHypothesis& hypothesis);

// Moves the grid origin to the best start of a whole bar, about as long as
// the first kept bar, that ends at bar line 1.
void RefineBarPhase(BarSearchHypothesis& hypothesis);

// True when the hypothesis has no bar, or when one of the current Rip's last
// 32 notes ends more than 0.0001 s after its last bar line.
bool NotesAfterLastBar(const BarSearchHypothesis& hypothesis);

// Where the limited search reads the time in milliseconds; ClockMilliseconds
// unless a test puts another here.
using MillisecondClock = int32_t (*)();
MillisecondClock& BarSearchClock();

// --- Runs on the current Rip -------------------------------------------------

// Keeps the first keptBars bar lines and searches the rest for the Rip's
// own time signature (0 read as 4: 0/0 is searched and written as 4/4),
// then writes signature, bar table and grid origin back. flags:
// kBarsKeepPhase, kBarsKeepNoteOrder, kBarsLimitedSearch. With
// useCachedEnvelope the drag's cached envelope is used (built when empty).
// 1 when done, 0 when the Rip has no analysis frames (nothing but the first
// sort changes then). `reserved` is not read.
int32_t WVFindBarsAndBeats(int32_t keptBars, int32_t reserved, uint32_t flags, bool useCachedEnvelope);

// Bar lines at whole multiples of one bar at the Rip tempo from time 0, from
// bar firstBar on until the grid covers the notes. Returns 1.
int32_t WVFillBarsAtTempo(int32_t firstBar, uint32_t flags);

// Bar lines from bar firstBar on, each the last bar's length after the one
// before, until the grid covers the notes. A last bar of 0 s or less (and an
// empty grid's 2 s default never is) is replaced by one bar at the Rip tempo.
void WVExtendBarsRegularly(int32_t firstBar);

// --- Kept without callers ------------------------------------------------------

// The smallest bar number r >= firstBar at which startTime + r bars at bpm
// reach the onset of the note after the sixteenth counted note (counting,
// from the first note after the first bar, the enabled notes whose level is
// -1 or equal to their index); firstBar when the notes run out first.
int32_t BarsToReachOnset(const BarSearchHypothesis& hypothesis, int32_t firstBar, float startTime, double bpm);

// Hands one bar to the score model to be rebuilt from the notes.
int32_t RebuildScoreBarForRange(int32_t barIndex);

// Whether bar finding is available: always.
bool IsBarFindingAvailable();
