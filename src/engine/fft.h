#pragma once
// The engine's Fourier transforms, over FFTW in double precision.
//
// Conventions: the forward transforms are unscaled with the kernel
// e^(-j 2 pi k t / n); a full spectrum of an n-point real transform holds n
// complex values, bin k standing for k x rate / n; the inverse real
// transform divides by n, so that it undoes RealFft exactly.
//
// Threads: PrepareFftPlans makes the plans of the engine's sizes once,
// before any worker starts. A transform of a size not planned yet plans it
// on first use (the planner is made thread-safe, so that is safe too, only
// slower). Transforms run concurrently, each caller on its own FftScratch:
// every transform copies its data through that scratch, so the same input
// gives bit-identical output on every thread.

#include <cstdint>

#include "engine/kernels.h"

// Per-worker working memory of the real transforms: an aligned input and an
// aligned output array for transforms of up to `points` points. Not shared
// between threads.
class FftScratch {
 public:
  explicit FftScratch(int32_t points);
  ~FftScratch();
  FftScratch(const FftScratch&) = delete;
  FftScratch& operator=(const FftScratch&) = delete;

  int32_t points() const { return points_; }
  double* real() { return real_; }                // points values
  ComplexValue* spectrum() { return spectrum_; }  // points / 2 + 1 values

 private:
  int32_t points_;
  double* real_;
  ComplexValue* spectrum_;
};

// Makes the plans the analysis of a base FFT size N0 runs: 512 points
// forward and inverse (the band filters), 2 x N0 and 4 x N0 forward (the
// spectral frames). Call before the workers start.
void PrepareFftPlans(int32_t baseSize);

// Forward transform of n real values into the full spectrum of n complex
// values: FFTW's bins 0 .. n/2, then bin n - m = conj(bin m). A null
// scratch, or one smaller than n, uses temporary memory.
void RealFft(ComplexValue* spectrum, const double* time, int32_t n, FftScratch* scratch);

// Forward transform of the first n values of the scratch's own input, for a
// caller that fills that input in place and reads only the lower half of
// the spectrum: FFTW's bins 0 .. n/2, left in the scratch's spectrum (the
// upper bins of a real signal's spectrum mirror them). n at most the
// scratch's points; the same values as RealFft's bins 0 .. n/2. The
// scratch's real values are left as they are.
const ComplexValue* RealFftOfScratch(FftScratch& scratch, int32_t n);

// Inverse of RealFft: reads bins 0 .. n/2 of the spectrum (which stays
// untouched) and writes n real values divided by n.
void InverseRealFft(double* time, const ComplexValue* spectrum, int32_t n, FftScratch* scratch);

// Complex transform of n points from in to out (they may be the same
// array), unscaled, on temporary memory. sign 0: forward; sign > 0:
// forward, then the output is conjugated; sign < 0: the input is conjugated
// in place (and left so), then transformed with e^(+j 2 pi k t / n).
void ComplexFft(ComplexValue* out, ComplexValue* in, int32_t n, int32_t sign);

// Points of the band filters' block transforms; a block holds half of them.
inline constexpr int32_t kBlockFftPoints = 512;
inline constexpr int32_t kBlockSamples = kBlockFftPoints / 2;

// The 512-bin spectrum of kBlockSamples samples zero-padded to 512 points.
void BlockSpectrum512(const float* samples, ComplexValue* spectrum, FftScratch* scratch);

// The block spectrum times a filter's 512-bin response (bins 0 .. 256, all
// that the inverse transform reads, into product), back into 512 time
// values: the linear convolution of the block's samples with the filter's
// taps (up to 257).
void FilterBlockSpectrum(const ComplexValue* spectrum, const ComplexValue* response, double* out,
                         ComplexValue* product, FftScratch* scratch);
