#include "editing/note_means.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "document/note_harmonics.h"
#include "document/note_record.h"
#include "editing/note_edit_scope.h"
#include "editing/slice_mix_steps.h"

namespace {

// The weight of a frame or layer without sound: silent stretches still
// count, equally.
constexpr double kSilentWeight = 0.001;

const HarmonicRecord* RecordToRead(const NoteRecord& note, bool fromScope)
{
  return fromScope ? EditedHarmonicRecord(note) : note.analysis.get();
}

// Absolute frames first .. last of a range of record positions, limited to
// the record (last < first when nothing is left).
struct FrameSpan {
  int32_t first = 0;
  int32_t last = -1;
};

FrameSpan SpanOf(const HarmonicRecord& record, int32_t first, int32_t last)
{
  if (last < 0) {
    last = first < 0 ? HarmonicFrameCount(record) - 1 : first;
  }
  first = std::max(first, 0);
  last = std::min(last, HarmonicFrameCount(record) - 1);
  return {record.firstFrame + first, record.firstFrame + last};
}

// The summed amplitude at a frame of the selected harmonics and of their
// layer `layer` (all layers when negative).
double SelectedLevel(const HarmonicRecord& record, int32_t frame, const uint8_t* mask, int32_t layer)
{
  double sum = 0.0;
  for (int32_t h = 0; h < record.harmonicCount; ++h) {
    if (!MaskSelects(mask, h)) continue;
    if (layer >= 0) {
      sum += LayerAmplitude(record, h, layer, frame);
      continue;
    }
    for (int32_t l = 0; l < record.layerCounts[h]; ++l) sum += LayerAmplitude(record, h, l, frame);
  }
  return sum;
}

// The one harmonic a mask selects when its bytes add up to exactly one,
// else -1.
int32_t SingleHarmonic(const uint8_t* mask)
{
  if (mask == nullptr) return -1;
  int32_t sum = 0;
  int32_t selected = -1;
  for (int32_t h = 0; h < kMaxHarmonics; ++h) {
    sum += mask[h];
    if (mask[h] != 0) selected = h;
  }
  return sum == 1 ? selected : -1;
}

// Sums of value x weight and of weight; their quotient, or the undivided sum
// (0) without weight.
struct WeightedMean {
  double values = 0.0;
  double weights = 0.0;

  void Add(double value, double weight)
  {
    values += value * weight;
    weights += weight;
  }
  double Result() const { return weights != 0.0 ? values / weights : values; }
};

// The frequency of one harmonic, weighted by the amplitude of each layer
// (or of the one layer) where that layer has a frequency.
double MeanHarmonicFrequency(const HarmonicRecord& record, FrameSpan span, int32_t harmonic, int32_t layer)
{
  const int32_t firstLayer = std::max(layer, 0);
  const int32_t endLayer = layer >= 0 ? layer + 1 : record.layerCounts[harmonic];
  WeightedMean mean;
  for (int32_t frame = span.first; frame <= span.last; ++frame) {
    for (int32_t l = firstLayer; l < endLayer; ++l) {
      const float frequency = LayerFrequency(record, harmonic, l, frame);
      if (frequency == 0.0f) continue;
      const uint16_t amplitude = LayerAmplitude(record, harmonic, l, frame);
      mean.Add(frequency, amplitude != 0 ? amplitude : kSilentWeight);
    }
  }
  return mean.Result();
}

// Old amplitude of a layer at one frame, 0 where the harmonic or layer does
// not exist.
class FrameAmplitudes {
 public:
  explicit FrameAmplitudes(const HarmonicRecord& record)
  {
    int32_t offset = 0;
    for (int32_t h = 0; h < record.harmonicCount; ++h) {
      offsets_[h] = offset;
      offset += record.layerCounts[h];
    }
    values_.resize(static_cast<size_t>(offset));
  }

  void Take(const HarmonicRecord& record, int32_t frame, double gain)
  {
    for (int32_t h = 0; h < record.harmonicCount; ++h) {
      for (int32_t l = 0; l < record.layerCounts[h]; ++l) {
        values_[offsets_[h] + l] = WVGetHarmonicLevel(&record, static_cast<uint32_t>(h), frame, l) * gain;
      }
    }
  }

  double At(const HarmonicRecord& record, int32_t harmonic, int32_t layer) const
  {
    if (harmonic >= record.harmonicCount || layer >= record.layerCounts[harmonic]) return 0.0;
    return values_[offsets_[harmonic] + layer];
  }

 private:
  int32_t offsets_[kMaxHarmonics] = {};
  std::vector<double> values_;
};

// A harmonic number truncated, within the bounds that matter.
int32_t TruncatedBin(double x) { return static_cast<int32_t>(std::clamp(x, -1.0, kMaxHarmonics + 1.0)); }

// Layer k of harmonic j re-spread from the old amplitudes at ratio r: the
// old harmonics whose bins cover j r + 1 +- r / 2, by the part they cover.
double RespreadLayer(const HarmonicRecord& record, const FrameAmplitudes& old, int32_t j, int32_t k, double r)
{
  const double centre = j * r + 1.0;
  const double start = centre - r / 2.0;
  const double stop = centre + r / 2.0;
  const int32_t low = std::max(TruncatedBin(start + 0.5), 1);
  const int32_t high = std::min(TruncatedBin(stop + 0.4999), kMaxHarmonics);
  if (low == high) return r * old.At(record, low - 1, k);
  double value = 0.0;
  for (int32_t bin = low; bin <= high; ++bin) {
    double weight = 1.0;
    if (bin == low) weight = std::clamp(bin + 0.5 - start, 0.0, 1.0);
    if (bin == high) weight = std::clamp(stop - (bin - 0.5), 0.0, 1.0);
    value += weight * old.At(record, bin - 1, k);
  }
  return value;
}

}  // namespace

float MeanNotePitch(const NoteRecord& note, bool useReference, int32_t first, int32_t last, const uint8_t* mask,
                    int32_t layer, bool fromScope)
{
  const HarmonicRecord* record = RecordToRead(note, fromScope);
  if (record == nullptr || (layer >= 0 && mask == nullptr)) return 0.0f;
  const bool percussion = IsPercussionRecord(*record);
  const FrameSpan span = percussion ? SpanOf(*record, 0, 0) : SpanOf(*record, first, last);
  const int32_t harmonic = SingleHarmonic(mask);
  if (harmonic >= 0) return static_cast<float>(MeanHarmonicFrequency(*record, span, harmonic, layer));
  WeightedMean mean;
  for (int32_t frame = span.first; frame <= span.last; ++frame) {
    const float fundamental = useReference ? ReferenceFundamentalAt(*record, frame) : FundamentalAt(*record, frame);
    if (fundamental == 0.0f) continue;
    mean.Add(fundamental, percussion ? 1.0 : std::max(SelectedLevel(*record, frame, mask, -1), kSilentWeight));
  }
  return static_cast<float>(mean.Result());
}

float MeanNoteVolume(const NoteRecord& note, int32_t first, int32_t last, const uint8_t* mask, int32_t layer,
                     bool fromScope)
{
  const HarmonicRecord* record = RecordToRead(note, fromScope);
  if (record == nullptr || (layer >= 0 && mask == nullptr)) return 0.0f;
  const FrameSpan span = SpanOf(*record, first, last);
  if (span.last < span.first) return 0.0f;
  double sum = 0.0;
  for (int32_t frame = span.first; frame <= span.last; ++frame) sum += SelectedLevel(*record, frame, mask, layer);
  return static_cast<float>(sum / (span.last - span.first + 1));
}

int16_t MeanNotePanning(const NoteRecord& note, int32_t first, int32_t last, bool fromScope)
{
  const HarmonicRecord* record = RecordToRead(note, fromScope);
  if (record == nullptr) return 0;
  const FrameSpan span = SpanOf(*record, first, last);
  WeightedMean mean;
  for (int32_t frame = span.first; frame <= span.last; ++frame) {
    mean.Add(PanAt(*record, frame), std::max(SelectedLevel(*record, frame, nullptr, -1), kSilentWeight));
  }
  return RoundPan(mean.Result());
}

void ResampleHarmonicsForPitch(HarmonicRecord& record, bool commit, float gain)
{
  if (IsPercussionRecord(record)) return;
  FrameAmplitudes old(record);
  const double scale = gain != 0.0f ? gain : 1.0;
  for (int32_t frame = record.firstFrame; frame < record.endFrame; ++frame) {
    const double current = FundamentalAt(record, frame);
    const double reference = ReferenceFundamentalAt(record, frame);
    if (current == 0.0 || reference == 0.0) continue;
    const double r = current / reference;
    if (r == 1.0 || !(r > 0.0) || !std::isfinite(r)) continue;
    old.Take(record, frame, scale);
    for (int32_t j = 0; j < record.harmonicCount; ++j) {
      for (int32_t k = 0; k < record.layerCounts[j]; ++k) {
        WVSetNoteAmplitude(&record, j, frame, k, static_cast<float>(RespreadLayer(record, old, j, k, r)));
      }
    }
    if (commit) StoreReferenceFundamental(record, frame, static_cast<float>(current));
  }
}
