#pragma once
// The fundamental frequency and inharmonicity of a sound from the measured
// frequencies and levels of its first eight harmonics at one moment. The
// inharmonicity c is that of the partial rule f n ((n^2 - 1) c + 1).
//
// Inputs are three arrays of kFitHarmonics values, element n - 1 standing
// for harmonic n: frequencies (Hz), levels, and level floors (the level
// below which a harmonic counts as noise, in the levels' unit). Reentrant.

#include <cstdint>

inline constexpr int32_t kFitHarmonics = 8;

struct FundamentalEstimate {
  float frequency = 0.0f;  // Hz; 0 with no weight at all
  double weight = 0.0;     // the sum of the levels that were averaged
  int32_t count = 0;       // harmonics above their floor + 16
};

// The level-weighted mean of frequency_n / n over the harmonics whose level
// exceeds floor_n + 16; when none does, over every harmonic whose level is
// not 0 (count stays 0).
FundamentalEstimate EstimateFundamentalFromHarmonics(const float* frequencies, const double* levels,
                                                     const double* floors);

// Fits fundamental and inharmonicity to the harmonics by weighted least
// squares (weights n^2 x level^2) and returns the inharmonicity. A
// fundamental of 0 on entry receives the fit (the plain estimate when the
// inharmonicity comes out 0); any other value is kept and only the
// inharmonicity is fitted for it. Too few harmonics above their floors
// (fewer than 2, 3 or 4, by the estimate and the lowest levels) give 0 and
// a missing fundamental becomes the estimate. With limitInharmonicity an
// inharmonicity outside the limits of the fundamental becomes 0.
float ChooseFundamental(float& fundamental, const float* frequencies, const double* levels, const double* floors,
                        bool limitInharmonicity);

// The smallest inharmonicity taken as real, the same for every fundamental:
// 1 / (1108.29785 x 575).
float InharmonicityLowerLimit(float fundamental);

// The largest plausible inharmonicity of a fundamental: (f - 110)^2 x 1e-7
// from 110 Hz up, else 0.
float InharmonicityUpperLimit(float fundamental);
