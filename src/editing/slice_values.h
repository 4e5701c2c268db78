#pragma once
// The plain description of one source slice that slice mixing hands to a
// script's effect function and reads back after it (the script runtime
// makes and reads the script objects: editing::scriptingHooks()
// CallSliceEffect).

#include <cstdint>

#include "document/harmonic_record.h"

// What a mix lets the effect see and change (its components bit set).
inline constexpr uint8_t kSliceHarmonics = 1;
inline constexpr uint8_t kSlicePitch = 2;
inline constexpr uint8_t kSliceFormantPitch = 4;
inline constexpr uint8_t kSliceVolume = 8;
inline constexpr uint8_t kSlicePanning = 16;
inline constexpr uint8_t kAllSliceComponents = 31;

struct SliceHarmonicValues {
  float frequency = 0.0f;  // Hz: the mean layer frequency times the transposition factor
  float amplitude = 0.0f;  // the summed layer amplitude times the mix gain
};

struct SliceValues {
  float fundamental = 0.0f;   // Hz
  float formantPitch = 0.0f;  // Hz: the reference fundamental
  float level = 0.0f;         // the summed amplitude of the slice's harmonics and layers times the mix gain
  float pan = 0.0f;           // -32767 (left) .. 32767 (right)
  uint8_t harmonicCount = 0;  // entries in use, up to 48
  SliceHarmonicValues harmonics[kMaxHarmonics];
};
