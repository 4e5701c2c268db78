#pragma once
// The band table: the spectrum from half a band-analysis bin up to 20 kHz
// divided into bands of at most 48 bins of width R / (2 L), for the
// noise-like energy that the band sets report; and the smoothing length in
// frames over which a track of a kind and frequency is judged.
//
// Built from the engine parameters by DeriveEngineParameters; read by the
// workers while a pool runs.

#include <cstdint>

struct AnalysisBand {
  uint8_t id = 0;         // band number + 4; 0 ends the table
  float startFrequency = 0.0f;  // Hz
  float endFrequency = 0.0f;    // Hz
  float binCount = 0.0f;  // a whole number 1..48
};

// Room for the most bands any analysed rate needs (15) and the terminator.
inline constexpr int32_t kMaxAnalysisBands = 16;
inline constexpr int32_t kMaxBandBins = 48;
// The id of the first band; ids below it are harmonic kinds.
inline constexpr uint8_t kFirstBandId = 4;

extern AnalysisBand AnalysisBands[kMaxAnalysisBands];

// Fills the table for the engine's sample rate and frame length: band 0
// ends near 1500 Hz, band 1 near 3200 Hz, later bands take 48 bins each up
// to the ceiling 20000 Hz less half a bin; the entry after the last band is
// all zero.
void BuildBandTable();

// The band with that id, or null (ids of 0 and ids past the table too).
const AnalysisBand* FindBand(uint8_t id);

// The frequency of bin k (1-based) of a band: start + (k - 1) x bin width;
// 0 when that is not below the band's end or no band has the id.
float BandBinFrequency(uint8_t id, int32_t k);

// The bin (1..48) of a band that a frequency falls in: trunc((f - start) /
// bin width + 1.5); 0 outside 1..48 or when no band has the id.
int32_t BandBinIndex(uint8_t id, float frequency);

// Frames over which a track is judged: 1 for every kind but 1 (harmonic).
// For a harmonic track t = 0.05 s when MaxNotesRipOption is 1 or the
// frequency lies above 1000 Hz, else min(20 / f, 0.19 s below 75 Hz or
// 0.17 s), at least 0.06 s; the result is max(1, trunc(t / P + 0.5)).
int32_t WVSmoothingFrames(uint8_t kind, float frequency);
