#pragma once
// The engine's three level tables, built once at engine start
// (BuildLevelTables, from InitEngine; each loudness factor on its first
// read) and only read afterwards, from any thread:
//  - loudness factors: 91 rows by 15000 columns; row r is the level
//    L = 90 - r (0 dB down to -90 dB), column i the frequency i Hz
//    (20 .. 14999; lower columns are 0): 10^((a + b L + c L^2 - L) / 20)
//    with a, b, c interpolated in frequency from the equal-loudness
//    coefficient table;
//  - decibels of the 16-bit amplitudes: entry i = 20 log10(i / 32768), entry
//    0 = -90;
//  - amplitudes of decibel values in steps of 1/128 dB: entry k =
//    32767 x 10^(-k / 128 / 20) for 0 dB down to -90 dB (k = 0 .. 11520);
//    the entries beyond stay 0.

#include <cstdint>

inline constexpr int32_t kLoudnessRows = 91;
inline constexpr int32_t kLoudnessColumns = 15000;
inline constexpr int32_t kLowestLoudnessFrequency = 20;
inline constexpr int32_t kAmplitudeDecibelEntries = 32768;
inline constexpr int32_t kDecibelAmplitudeEntries = 23041;
inline constexpr int32_t kDecibelAmplitudeStepsPerDb = 128;

// Builds the tables (again, when they exist).
void BuildLevelTables();

// The loudness factor of a row and a frequency column; 0 before the tables
// are built or outside them.
float LoudnessFactor(int32_t row, int32_t hertz);

// The decibels of a 16-bit amplitude (0 .. 32767).
float AmplitudeDecibels(int32_t amplitude);

// The amplitude of the decibel entry index (0 .. 23040).
float DecibelAmplitude(int32_t index);
