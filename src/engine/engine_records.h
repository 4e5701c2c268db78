#pragma once
// The records the passes of a block share and hand to the next block: the
// per-bin entries of the spectral tables, the measured peaks of a frame, the
// harmonic candidates of the set search, the harmonic sets a frame holds and
// the history of recent frames' sets.
//
// Every record is plain data that is valid when zero-filled, so large
// tables of them can be allocated without touching their pages.

#include <cstdint>

// Harmonics of a candidate, a set and a history entry.
inline constexpr int32_t kSetHarmonics = 48;
// Measurement records a peak or a set's harmonic keeps.
inline constexpr int32_t kMaxMeasurementRecords = 8;
// Measured peaks a frame can hold.
inline constexpr int32_t kMaxFramePeaks = 512;
// Harmonic sets a frame can hold.
inline constexpr int32_t kMaxFrameSets = 96;
// Harmonic candidates of one frame search.
inline constexpr int32_t kMaxHarmonicCandidates = 2560;
// History records a candidate's tight trace follows at most: a missing
// harmonic's measurement takes the traced sets' partials as its track.
inline constexpr int32_t kTracedHistoryRecords = 8;
// Spectral-level modes that SpectralLevelAt caches per bin.
inline constexpr int32_t kLevelCacheModes = 5;
// A level-cache slot that holds no value yet.
inline constexpr float kLevelNotComputed = -1.0f;

// One bin of a frame's peak table: the loudest spectral maximum that fell
// on the bin.
struct BinPeak {
  float level;
  float frequency;  // Hz
  int16_t pan;
};

// One bin of a frame in a spectral table: the bin's magnitude and the peak
// region it belongs to, with the marks of the peak-structure pass.
struct SpectralBin {
  float regionLevel;
  float markedRegionLevel;  // the region level where the bin carries a mark, else 0
  float magnitude;          // scaled magnitude
  float markedMagnitude;    // the magnitude where the bin carries a mark, else 0
  float levelCache[kLevelCacheModes];  // kLevelNotComputed until computed
  float centroid;           // magnitude-weighted centre of the region, Hz
  uint16_t regionFirstBin;
  uint16_t regionLastBin;
  uint8_t mark;  // 0 none, 100 marked, 253..255 working states
};

// One measurement of a partial.
struct MeasurementRecord {
  float value;  // the estimator's measurement value (a phase, radians)
  float frequency;
  float pitch;
  float strength;
};

// A history item's measurement record that holds nothing.
inline constexpr MeasurementRecord kAbsentMeasurement{-1.0f, 0.0f, 0.0f, 0.0f};

// A measured partial of a frame (up to kMaxFramePeaks per frame). A newly
// appended peak is zero-filled before its fields are set. The set search
// keeps its per-harmonic state of the peaks in tables of its own
// (HarmonicSearchState): a frame's rows of peaks stay small.
struct SpectralPeak {
  float frequency;  // Hz
  float pitch;      // note number, 69 at 440 Hz
  float amplitude;  // the estimator's amplitude
  double strength;  // explained energy; lowered as the set search takes it
  MeasurementRecord measurements[kMaxMeasurementRecords];
  uint8_t measurementCount;
  int16_t pan;     // -32767 (left) .. 32767 (right)
  uint8_t flags;   // kPeakRefined, kPeakNoBridging
  // Measured from a bin the carry filled: how many frames back the chain of
  // such measurements reaches to a peak measured from a bin of its own (0
  // for that peak).
  uint8_t carryDepth;
};

// Peak flags.
inline constexpr uint8_t kPeakRefined = 0x01;     // followed along its track
inline constexpr uint8_t kPeakNoBridging = 0x02;  // left out of gap bridging

// One harmonic of a candidate. The fields run from the widest down, so that
// the record holds no padding: the search walks many of them.
struct CandidateHarmonic {
  double level;
  double smoothedLevel;
  double alternativeLevel;
  double secondLevel;
  int32_t peak;      // matched peak index, -1 none
  int32_t seedPeak;  // seed peak index, -1 none
  float pitch;  // of the predicted partial; 255 at or above the upper band limit
  float measurementValue;
};

// A harmonic series that the set search considers in one frame. What the
// scoring's sorts and comparisons of whole candidates read shares the
// record's first 16 bytes.
struct HarmonicCandidate {
  float fundamental;  // Hz
  float inharmonicity;
  float score;
  int16_t pan;
  uint8_t age;  // frames of continuation; kCandidateNotTraced when new
  uint8_t harmonicCount;  // the highest harmonic number in use
  CandidateHarmonic harmonics[kSetHarmonics];
  double registeredLevels[kSetHarmonics];
  // Continuation from the frame history.
  double historyLevels[kSetHarmonics];
  // Frames the note is followed back at a tight pitch tolerance (at most
  // kTracedHistoryRecords).
  uint8_t tightAge;
};

inline constexpr uint8_t kCandidateNotTraced = 255;

// One harmonic of a frame's set: what the set predicts and what was
// measured for it.
struct SetHarmonic {
  float frequency;  // the predicted partial's frequency, Hz
  float pitch;
  int16_t pan;
  double level;
  MeasurementRecord measurements[kMaxMeasurementRecords];
  uint8_t measurementCount;  // 0 when nothing was measured
};

// A harmonic set found in a frame (up to kMaxFrameSets per frame).
struct FrameHarmonicSet {
  float fundamental;  // Hz
  float inharmonicity;
  float strength;  // sum of its harmonics' levels
  uint8_t mode;    // 1 a pitched set; a band id for a band set
  int16_t pan;
  uint8_t age;  // from the candidate; under 2 the set is new
  uint8_t acceptanceMark;  // 2 when accepted as a new set
  double historyLevels[kSetHarmonics];
  SetHarmonic harmonics[kSetHarmonics];
};

// One harmonic of a history entry.
struct HistoryHarmonic {
  float level;
  float pitch;
  MeasurementRecord first;   // kAbsentMeasurement when absent
  MeasurementRecord second;  // kAbsentMeasurement when absent
};

// One set of a past frame, condensed.
struct HistoryEntry {
  float fundamental;
  float pitch;  // the fundamental's note number, which the traces compare again and again
  float strength;
  float inharmonicity;
  int16_t pan;
  int16_t mode;  // always 1
  HistoryHarmonic harmonics[kSetHarmonics];
};

// One past frame's pitched sets. A history is FrameHistoryCapacity()
// records, newest first.
struct FrameHistoryRecord {
  HistoryEntry entries[kMaxFrameSets];
  int16_t entryCount;
};

// Band entries a frame holds.
inline constexpr int32_t kMaxBandEntries = 464;

// The noise-like energy at one band bin of one frame, as MeasureBandBins
// measures it for the band sets.
struct BandEntry {
  float frequency;
  uint32_t phases;  // PackPhasePair(left phase, right phase)
  float amplitude;  // the mean of both sides for three channel buffers
  float leftPhase;
  float rightPhase;
  float leftAmplitude;
  float rightAmplitude;
  float frequencyAgain;
  MeasurementRecord measurements[kMaxMeasurementRecords];  // cleared; the band sets fill them
  uint8_t flag;  // 1
  int16_t pan;   // 0 for one channel buffer
  uint8_t bandId;
};

// Records of the frame history: 0.2 s of frames of the bound track,
// trunc(0.2 / P + 0.5001).
int32_t FrameHistoryCapacity();
