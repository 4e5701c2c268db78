/*
 * Serves three lookups from shared tables: a loudness factor by row and frequency, the decibels of
 * a whole-number amplitude, and the amplitude of a decibel step. BuildLevelTables has to run
 * first; until then the lookups return 0, as they do for arguments out of range. It fills the two
 * decibel tables at once, while loudness factors are worked out from a short coefficient list and
 * cached as they are asked for.
 */
#include "document/level_tables.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

namespace {

// One point of the equal-loudness coefficient table.
struct LoudnessPoint {
  int16_t hertz;
  float a;
  float b;
  float c;
};

// Sorted by strictly rising hertz, which the search in CoefficientsAt relies on and which keeps
// its divisor above 0. The 1000 Hz point (0, 1, 0) makes the exponent in LoudnessAt 0, so the
// factor there is 1 in every row.
constexpr LoudnessPoint kLoudnessPoints[] = {
    {20, -217.2f, 3.669f, -0.00927f},  {25, -167.2f, 3.145f, -0.00782f},  {30, -135.7f, 2.801f, -0.00677f},
    {35, -113.2f, 2.538f, -0.00589f},  {40, -96.3f, 2.326f, -0.00514f},   {45, -83.2f, 2.155f, -0.00454f},
    {50, -73.0f, 2.021f, -0.00408f},   {55, -65.1f, 1.917f, -0.00371f},   {60, -58.7f, 1.835f, -0.00343f},
    {70, -49.1f, 1.722f, -0.00305f},   {80, -42.5f, 1.652f, -0.00285f},   {90, -37.4f, 1.603f, -0.00275f},
    {100, -33.5f, 1.570f, -0.00268f},  {120, -27.0f, 1.512f, -0.00260f},  {140, -22.7f, 1.473f, -0.00255f},
    {160, -19.4f, 1.444f, -0.00249f},  {180, -16.9f, 1.422f, -0.00245f},  {200, -14.7f, 1.404f, -0.00241f},
    {250, -10.8f, 1.362f, -0.00230f},  {300, -8.1f, 1.325f, -0.00218f},   {350, -6.1f, 1.290f, -0.00204f},
    {400, -4.7f, 1.259f, -0.00188f},   {600, -1.8f, 1.155f, -0.00116f},   {800, -0.5f, 1.064f, -0.00048f},
    {1000, 0.0f, 1.000f, 0.00000f},    {1500, 1.4f, 0.944f, 0.00060f},    {2000, 3.3f, 0.924f, 0.00100f},
    {2500, 5.3f, 0.928f, 0.00118f},    {3000, 6.9f, 0.937f, 0.00120f},    {3500, 7.9f, 0.946f, 0.00113f},
    {4000, 7.9f, 0.954f, 0.00098f},    {4500, 7.1f, 0.963f, 0.00080f},    {5000, 5.3f, 0.973f, 0.00059f},
    {6000, -0.5f, 1.011f, 0.00014f},   {7000, -7.5f, 1.075f, -0.00035f},  {8000, -13.3f, 1.159f, -0.00089f},
    {9000, -16.5f, 1.242f, -0.00145f}, {10000, -16.8f, 1.314f, -0.00203f}, {11000, -14.8f, 1.377f, -0.00269f},
    {12000, -12.7f, 1.450f, -0.00350f}, {13000, -13.9f, 1.566f, -0.00454f}, {14000, -22.7f, 1.777f, -0.00591f},
    {15000, -43.0f, 2.146f, -0.00772f},
};
constexpr int32_t kLoudnessPointCount = static_cast<int32_t>(std::size(kLoudnessPoints));

struct LevelTables {
  // Each factor is worked out on its first read (a rip reads a few
  // thousand of the 1.4 million) and kept; 0 until then, as no factor is 0.
  // Readers that meet in a cell store the same value.
  std::unique_ptr<std::atomic<float>[]> loudness =
      std::make_unique<std::atomic<float>[]>(kLoudnessRows * kLoudnessColumns);
  std::unique_ptr<float[]> amplitudeDecibels = std::make_unique<float[]>(kAmplitudeDecibelEntries);
  std::unique_ptr<float[]> decibelAmplitudes = std::make_unique<float[]>(kDecibelAmplitudeEntries);
};

std::unique_ptr<LevelTables> tables;

// The coefficients a, b, c at a frequency, interpolated linearly between the
// point at or below it and the next one (the last two points from 14000 Hz).
LoudnessPoint CoefficientsAt(int32_t hertz)
{
  int32_t upper = 1;
  while (upper < kLoudnessPointCount - 1 && kLoudnessPoints[upper].hertz <= hertz) ++upper;
  const LoudnessPoint& p0 = kLoudnessPoints[upper - 1];
  const LoudnessPoint& p1 = kLoudnessPoints[upper];
  // At 110 Hz the points are 100 and 120, so t is 0.5 and a becomes -30.25. Above 15000 Hz t would
  // exceed 1 and extend the last segment.
  const float t = static_cast<float>(hertz - p0.hertz) / static_cast<float>(p1.hertz - p0.hertz);
  return {static_cast<int16_t>(hertz), p0.a + (p1.a - p0.a) * t, p0.b + (p1.b - p0.b) * t,
          p0.c + (p1.c - p0.c) * t};
}

float LoudnessAt(int32_t row, int32_t hertz)
{
  const LoudnessPoint k = CoefficientsAt(hertz);
  // Row 0 is level 90 and each further row is 1 lower. Row 30 at 100 Hz has level 60: -33.5 + 94.2
  // - 9.648 - 60 is about -8.95 dB, a factor near 0.357.
  const float level = static_cast<float>(90 - row);
  const float exponent = (k.a + k.b * level + k.c * level * level - level) / 20.0f;
  return std::pow(10.0f, exponent);
}

void FillAmplitudeDecibels(float* decibels)
{
  // The logarithm of 0 is minus infinity, so amplitude 0 gets a fixed floor.
  decibels[0] = -90.0f;
  for (int32_t i = 1; i < kAmplitudeDecibelEntries; ++i) {
    decibels[i] = 20.0f * std::log10(static_cast<float>(i) / 32768.0f);
  }
}

void FillDecibelAmplitudes(float* amplitudes)
{
  constexpr float kStep = 1.0f / kDecibelAmplitudeStepsPerDb;
  for (int32_t k = 0; k <= 90 * kDecibelAmplitudeStepsPerDb; ++k) {
    const float db = -static_cast<float>(k) * kStep;
    // Index k holds the level k steps below 0 dB. Adding 0.5001 before truncation recovers k
    // despite float error in db, and the minimum keeps the write inside the array.
    const int32_t index =
        std::min(static_cast<int32_t>(-db * kDecibelAmplitudeStepsPerDb + 0.5001f), kDecibelAmplitudeEntries - 1);
    amplitudes[index] = 32767.0f * std::pow(10.0f, db / 20.0f);
  }
}

}  // namespace

void BuildLevelTables()
{
  auto built = std::make_unique<LevelTables>();
  FillAmplitudeDecibels(built->amplitudeDecibels.get());
  FillDecibelAmplitudes(built->decibelAmplitudes.get());
  // Published only once filled. A rebuild frees the old tables with their cached factors, and the
  // swap takes no lock, so no reader may be running.
  tables = std::move(built);
}

float LoudnessFactor(int32_t row, int32_t hertz)
{
  if (!tables || row < 0 || row >= kLoudnessRows || hertz < kLowestLoudnessFrequency || hertz >= kLoudnessColumns) {
    return 0.0f;
  }
  std::atomic<float>& cell = tables->loudness[row * kLoudnessColumns + hertz];
  // Relaxed order is enough because the cell's own value is all that threads share here.
  float factor = cell.load(std::memory_order_relaxed);
  if (factor == 0.0f) {
    factor = LoudnessAt(row, hertz);
    cell.store(factor, std::memory_order_relaxed);
  }
  return factor;
}

float AmplitudeDecibels(int32_t amplitude)
{
  if (!tables || amplitude < 0 || amplitude >= kAmplitudeDecibelEntries) return 0.0f;
  return tables->amplitudeDecibels[amplitude];
}

float DecibelAmplitude(int32_t index)
{
  if (!tables || index < 0 || index >= kDecibelAmplitudeEntries) return 0.0f;
  return tables->decibelAmplitudes[index];
}
