#include "engine/fft.h"

#include <fftw3.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

static_assert(sizeof(ComplexValue) == sizeof(fftw_complex), "ComplexValue must match the FFT library's layout");

namespace {

enum class PlanKind { RealForward, RealInverse, ComplexForward, ComplexBackward };

fftw_complex* AsFftw(ComplexValue* values) { return reinterpret_cast<fftw_complex*>(values); }

// An array from the FFT library's aligned allocator, freed on scope exit.
template <typename T>
class AlignedArray {
 public:
  explicit AlignedArray(int32_t count)
      : data_(static_cast<T*>(fftw_malloc(sizeof(T) * static_cast<size_t>(std::max(count, 1)))))
  {
    if (data_ == nullptr) throw std::bad_alloc();
  }
  ~AlignedArray() { fftw_free(data_); }
  AlignedArray(const AlignedArray&) = delete;
  AlignedArray& operator=(const AlignedArray&) = delete;

  T* get() const { return data_; }
  T* release() { return std::exchange(data_, nullptr); }

 private:
  T* data_;
};

// Plans are made with FFTW_ESTIMATE: a measured plan may pick other
// algorithms from run to run and change results in the last bits. They are
// made out of place on aligned arrays, the way every transform runs them.
fftw_plan MakePlan(PlanKind kind, int32_t n)
{
  AlignedArray<ComplexValue> a(n);
  AlignedArray<ComplexValue> b(n);
  double* real = reinterpret_cast<double*>(a.get());
  fftw_plan plan = nullptr;
  switch (kind) {
    case PlanKind::RealForward:
      // Preserving the input is already the default of this kind; the
      // spectral frames rely on it (their zero padding stays in place).
      plan = fftw_plan_dft_r2c_1d(n, real, AsFftw(b.get()), FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
      break;
    case PlanKind::RealInverse:
      plan = fftw_plan_dft_c2r_1d(n, AsFftw(b.get()), real, FFTW_ESTIMATE);
      break;
    case PlanKind::ComplexForward:
      plan = fftw_plan_dft_1d(n, AsFftw(a.get()), AsFftw(b.get()), FFTW_FORWARD, FFTW_ESTIMATE);
      break;
    case PlanKind::ComplexBackward:
      plan = fftw_plan_dft_1d(n, AsFftw(a.get()), AsFftw(b.get()), FFTW_BACKWARD, FFTW_ESTIMATE);
      break;
  }
  if (plan == nullptr) throw std::bad_alloc();
  return plan;
}

// The plan of a kind and size, made on first use. The table is never
// destroyed: a worker may still run a transform while the process exits.
fftw_plan PlanFor(PlanKind kind, int32_t n)
{
  static std::once_flag plannerMadeThreadSafe;
  static std::mutex plansLock;
  static auto& plans = *new std::map<std::pair<PlanKind, int32_t>, fftw_plan>;
  std::call_once(plannerMadeThreadSafe, fftw_make_planner_thread_safe);
  const std::lock_guard<std::mutex> hold(plansLock);
  fftw_plan& plan = plans[{kind, n}];
  if (plan == nullptr) plan = MakePlan(kind, n);
  return plan;
}

// The caller's scratch when it is large enough, else a temporary one.
class ScratchFor {
 public:
  ScratchFor(FftScratch* scratch, int32_t n)
  {
    if (scratch != nullptr && scratch->points() >= n) {
      scratch_ = scratch;
    } else {
      scratch_ = &own_.emplace(n);
    }
  }
  FftScratch* get() const { return scratch_; }

 private:
  std::optional<FftScratch> own_;
  FftScratch* scratch_;
};

// Runs the forward real transform of the n values in the scratch's input
// and writes the full Hermitian spectrum.
void ForwardFromScratch(FftScratch* scratch, int32_t n, ComplexValue* spectrum)
{
  const int32_t half = n / 2;
  std::copy_n(RealFftOfScratch(*scratch, n), half + 1, spectrum);
  for (int32_t k = half + 1; k < n; ++k) spectrum[k] = {spectrum[n - k].re, -spectrum[n - k].im};
}

}  // namespace

FftScratch::FftScratch(int32_t points) : points_(std::max(points, 1))
{
  AlignedArray<double> real(points_);
  AlignedArray<ComplexValue> spectrum(points_ / 2 + 1);
  real_ = real.release();
  spectrum_ = spectrum.release();
}

FftScratch::~FftScratch()
{
  fftw_free(real_);
  fftw_free(spectrum_);
}

const ComplexValue* RealFftOfScratch(FftScratch& scratch, int32_t n)
{
  fftw_execute_dft_r2c(PlanFor(PlanKind::RealForward, n), scratch.real(), AsFftw(scratch.spectrum()));
  return scratch.spectrum();
}

void PrepareFftPlans(int32_t baseSize)
{
  PlanFor(PlanKind::RealForward, kBlockFftPoints);
  PlanFor(PlanKind::RealInverse, kBlockFftPoints);
  PlanFor(PlanKind::RealForward, 2 * baseSize);
  PlanFor(PlanKind::RealForward, 4 * baseSize);
}

void RealFft(ComplexValue* spectrum, const double* time, int32_t n, FftScratch* scratch)
{
  if (n <= 0) return;
  const ScratchFor work(scratch, n);
  std::copy_n(time, n, work.get()->real());
  ForwardFromScratch(work.get(), n, spectrum);
}

void InverseRealFft(double* time, const ComplexValue* spectrum, int32_t n, FftScratch* scratch)
{
  if (n <= 0) return;
  const ScratchFor work(scratch, n);
  FftScratch* s = work.get();
  // The complex-to-real transform overwrites its input: it runs on a copy.
  std::copy_n(spectrum, n / 2 + 1, s->spectrum());
  fftw_execute_dft_c2r(PlanFor(PlanKind::RealInverse, n), AsFftw(s->spectrum()), s->real());
  const double scale = 1.0 / n;
  for (int32_t i = 0; i < n; ++i) time[i] = s->real()[i] * scale;
}

void ComplexFft(ComplexValue* out, ComplexValue* in, int32_t n, int32_t sign)
{
  if (n <= 0) return;
  if (sign < 0) {
    for (int32_t i = 0; i < n; ++i) in[i].im = -in[i].im;
  }
  AlignedArray<ComplexValue> input(n);
  AlignedArray<ComplexValue> output(n);
  std::copy_n(in, n, input.get());
  const PlanKind kind = sign < 0 ? PlanKind::ComplexBackward : PlanKind::ComplexForward;
  fftw_execute_dft(PlanFor(kind, n), AsFftw(input.get()), AsFftw(output.get()));
  std::copy_n(output.get(), n, out);
  if (sign > 0) {
    for (int32_t i = 0; i < n; ++i) out[i].im = -out[i].im;
  }
}

void BlockSpectrum512(const float* samples, ComplexValue* spectrum, FftScratch* scratch)
{
  const ScratchFor work(scratch, kBlockFftPoints);
  double* real = work.get()->real();
  std::copy_n(samples, kBlockSamples, real);
  std::fill(real + kBlockSamples, real + kBlockFftPoints, 0.0);
  ForwardFromScratch(work.get(), kBlockFftPoints, spectrum);
}

void FilterBlockSpectrum(const ComplexValue* spectrum, const ComplexValue* response, double* out,
                         ComplexValue* product, FftScratch* scratch)
{
  // The inverse transform of a real signal reads the lower half only.
  for (int32_t k = 0; k <= kBlockFftPoints / 2; ++k) product[k] = ComplexMultiply(spectrum[k], response[k]);
  InverseRealFft(out, product, kBlockFftPoints, scratch);
}
