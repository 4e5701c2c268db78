#pragma once
// Numeric kernels of the analysis: window functions, element-wise operations
// on real and complex arrays, the windowed-sinc filter designer, the
// table-driven sinusoid writer and two phase helpers.
//
// Every function works on arrays its caller owns, keeps no state and may be
// called from every analysis worker at once. A count of 0 or below leaves
// the output untouched. Outputs may alias inputs: every element is read once
// before it is written.

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

// One complex value, laid out as the FFT library's complex type.
struct ComplexValue {
  double re = 0.0;
  double im = 0.0;
};

// A complex value of two floats.
struct ComplexFloat {
  float re = 0.0f;
  float im = 0.0f;
};

// Windows: w[i] for i = 0 .. n - 1.
// Hann: 0.5 x (1 - cos(2 pi i / (n - 1))); a window of one value is 1.
void HannWindow(double* w, int32_t n);
void HannWindowFloat(float* w, int32_t n);  // computed in double
// Blackman-Harris (four terms) over n - 1; a window of one value is 1.
void BlackmanHarrisWindow(double* w, int32_t n);
// Symmetric Kaiser window of shape beta. Unlike the two above it divides by
// n: odd n peaks at 1 in the middle, even n has two equal middle values.
void KaiserWindow(double* w, int32_t n, double beta);
// The modified Bessel function I0(x): the sum of ((x / 2)^k / k!)^2 for
// k = 0 .. 32.
double BesselI0(double x);

// Element-wise operations.
// Inline: every spectral frame takes the magnitude of each kept bin.
inline double ComplexMagnitude(double re, double im) { return std::sqrt(re * re + im * im); }
double PhaseAngle(double re, double im);        // atan2(im, re)
void MultiplyArrays(double* out, const double* a, const double* b, int32_t n);
void ComplexTimesWindow(ComplexValue* out, const ComplexValue* in, const double* w, int32_t n);
void ComplexTimesWindowFloat(ComplexFloat* out, const ComplexFloat* in, const float* w, int32_t n);
void MagnitudeFloat(float* out, const ComplexFloat* in, int32_t n);  // sqrtf(re^2 + im^2)
void SqrtArray(float* out, const float* in, int32_t n);
// Inline: block filtering multiplies whole spectra by it, element by element.
inline ComplexValue ComplexMultiply(ComplexValue a, ComplexValue b)
{
  return {a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im};
}

// x scaled by one side's gain of a 16-bit pan (PanToGains): kind 2 the
// right gain, kind 1 the left gain, any other kind x itself.
double PanScale(int32_t kind, int16_t pan, double x);

// Removes a constant offset from a block's channel buffer of n samples,
// made of whole blocks of blockSamples each: the offset of each block is
// the mean of its samples that are not exactly 0 (the silence the reader
// fills in beyond the audio stays 0, and so does a frame of dithered
// silence, nothing beyond one step from 0), measured only in blocks where such
// samples fill at least half the block, and taken as 0 when it is below 4
// sample steps or does not hold through the block's quarters (a tone's own
// swing), followed linearly from block centre
// to block centre. A sample between two measured blocks gets the same value
// in every buffer that holds both, so where the blocks are measured the
// result does not depend on how the file is cut into sections; a block
// without a measurement takes the nearest measured one's offset, which a
// shorter buffer may find elsewhere. Without any offset the samples are left
// as they were.
void RemoveConstantOffset(float* samples, int64_t n, int64_t blockSamples);

// Array allocators; the arrays release themselves. Doubles, floats and
// complex values come uninitialised, the last form zeroed.
std::unique_ptr<double[]> AllocateDoubles(int32_t n);
std::unique_ptr<float[]> AllocateFloats(int32_t n);
std::unique_ptr<ComplexValue[]> AllocateComplex(int32_t n);
std::unique_ptr<ComplexValue[]> AllocateZeroedComplex(int32_t n);

// Window kinds of DesignWindowedSinc; any other value is rectangular.
inline constexpr int32_t kSincWindowBlackman = 1;
inline constexpr int32_t kSincWindowHamming = 2;

// Designs an FIR kernel of taps + 1 values into h, with g (taps + 1 values,
// or null) as scratch. Every low-pass used is normalised to unit gain at
// 0 Hz; the centre value is never windowed.
//   lowCut 0, highCut below rate / 2:   the low-pass at highCut
//   lowCut > 0, highCut at rate / 2 or above: the high-pass at lowCut
//   both inside the band:  lowpass(lowCut) - lowpass(highCut), the band-pass
//                          between them with inverted sign
//   lowCut 0, highCut at rate / 2 or above: all zeros
// A null g ignores lowCut.
void DesignWindowedSinc(int32_t taps, int32_t windowKind, double* h, double* g, double rate, double highCut,
                        double lowCut);

// Adds amplitude x sin(phase) into buffer over start .. start + length - 1,
// the phase advancing by 2 pi frequency / rate per sample, read from the
// sine table (BuildSineTable must have run). Linear fades centred on both
// ends, each of up to half the length, shrink at the buffer's ends (total is
// its usable sample count): the fade-in starts before start so that the
// given phase holds at start; the fade-out runs past the end. Consecutive
// segments of equal length overlap-add to a steady sinusoid. Nothing is
// written outside 0 .. total - 1, wherever the segment lies.
// Returns the phase at start + length, not wrapped (it may exceed 2 pi), so
// that the next segment of the partial can start from it.
double AddSineSegment(float* buffer, int32_t start, int32_t total, int32_t length, double rate, double amplitude,
                      double frequency, double phase);

// One of two segments of the same frequency and span.
struct SineVoice {
  float* buffer = nullptr;
  double amplitude = 0.0;
  double phase = 0.0;
};

// Two AddSineSegment calls of one frequency and span (the two sides of a
// stereo partial), each voice into its own buffer, made in one pass: every
// sample and both returned phases are those of the two calls. Faster than
// the calls one after the other, as each segment's running phase sum waits
// on its own previous add only.
std::array<double, 2> AddSineSegmentPair(const std::array<SineVoice, 2>& voices, int32_t start, int32_t total,
                                         int32_t length, double rate, double frequency);

// Whether the processor has the wide registers (AVX) that the hot loops
// are also built for. Those builds leave out fused multiply-add, which would
// round differently, so they give the very results of the plain build.
// Asked at run time rather than chosen by the loader, which would run the
// choice before the sanitizers' runtimes are ready.
bool HasWideRegisters();

// Whether the processor has the wide registers' full instruction set
// (AVX2): integer lanes and permutes across the whole register. Some of
// those loops are also built for it, again without fused multiply-add;
// asked likewise.
bool HasFullWideRegisters();

// Whether the processor has the widest registers (AVX-512F, with its forms
// for the narrower registers too). Some hot loops are also built for them,
// again without fused multiply-add; asked likewise.
bool HasWidestRegisters();

// sum / weight, or the sum itself where there is no weight.
inline double WeightedMeanOrSum(double sum, double weight) { return weight != 0.0 ? sum / weight : sum; }

// The weighted mean of two angles on the unit circle, t being a's weight,
// wrapped into 0 .. 2 pi.
float InterpolatePhase(float a, float b, float t);

// d = WrapAngle(a) - WrapAngle(b), brought into -pi .. pi; returns |d| and
// stores d in signedDifference.
double PhaseDifference(double a, double b, double& signedDifference);
