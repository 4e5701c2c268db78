/*
 * Reads, blends and writes single frames of harmonic records for slice mixing and for the removal
 * of level. The small accessors turn an absolute frame, a harmonic and a layer into an array slot
 * and check all three, and the mixing steps build on them. The fundamental, formant pitch, pan and
 * layer frequency steps take the unmixed value from a read record and blend into a separate work
 * record, so an earlier blend does not shift the target of a later one. Harmonic mixing measures
 * each harmonic's prior level first, then appends or adds the source, and last restores that level
 * when volume is not mixed. Widening a record comes before filling it, because a store to a layer
 * that does not exist is dropped.
 */
#include "editing/slice_mix_steps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/pitch_conversions.h"
#include "document/saturated_amplitude.h"
#include "editing/slice_mixing.h"
#include "editing/slice_values.h"
#include "engine/kernels.h"

namespace {

constexpr int32_t kWeightWindowLength = 1024;
// Limit for layers scaled by the volume-only mix, half the range a 16-bit amplitude can hold. A
// layer already above it comes down to it even when the factor is 1.
constexpr double kVolumeMixCeiling = 32767.0;

// Position of a layer's value at a frame in its harmonic's arrays.
int32_t ValueIndex(const HarmonicRecord& record, int32_t layer, int32_t frame)
{
  // Layers lie one after another, each a full run of frames. With 50 frames per layer and
  // firstFrame 30, layer 2 at frame 37 is at 2 * 50 + 37 - 30 = 107.
  return layer * HarmonicFrameCount(record) + frame - record.firstFrame;
}

// Where layer `layer` of a harmonic keeps its value at a frame in one of the
// harmonic's arrays (a percussion record's layer keeps one frequency); null
// outside the record or without that array.
template <typename T>
T* LayerSlot(const HarmonicRecord& record, T* HarmonicLayers::*array, int32_t harmonic, int32_t layer, int32_t frame)
{
  if (!HasLayer(record, harmonic, layer) || !HasFrame(record, frame)) return nullptr;
  T* values = record.harmonics[harmonic]->*array;
  if (values == nullptr) return nullptr;
  // The element type tells the arrays apart: float means frequencies, which percussion indexes by
  // layer alone, while its 16-bit amplitudes still have one value per frame.
  const bool single = std::is_same_v<T, float> && IsPercussionRecord(record);
  return values + (single ? layer : ValueIndex(record, layer, frame));
}

// Index into a per-frame series (a percussion record's fundamentals hold
// one value), -1 outside the record or the series.
template <typename T>
int32_t SeriesIndex(const HarmonicRecord& record, const std::vector<T>& series, int32_t frame, bool single)
{
  if (!HasFrame(record, frame)) return -1;
  const int32_t index = single ? 0 : frame - record.firstFrame;
  // The frame check above keeps index from being negative, so the cast cannot wrap. A series may
  // be shorter than the record's frame range, and the missing tail then counts as outside.
  return static_cast<size_t>(index) < series.size() ? index : -1;
}

template <typename T>
T SeriesAt(const HarmonicRecord& record, const std::vector<T>& series, int32_t frame, bool single)
{
  const int32_t index = SeriesIndex(record, series, frame, single);
  return index < 0 ? T{} : series[static_cast<size_t>(index)];
}

template <typename T>
void StoreSeries(HarmonicRecord& record, std::vector<T>& series, int32_t frame, bool single, T value)
{
  const int32_t index = SeriesIndex(record, series, frame, single);
  if (index >= 0) series[static_cast<size_t>(index)] = value;
}

// The target w x incoming + (1 - w) x read approached from the side the
// incoming value lies on; outside the read record, the larger of the value
// and w x incoming.
double MixedTowards(double value, double incoming, double readValue, bool insideRead, double w)
{
  if (!insideRead) return std::max(value, w * incoming);
  // With a read value of 200, incoming 100 and w 0.5 the target is 150, and a work value of 200
  // drops to 150. If an earlier mix already brought it to 120, min keeps 120, so mixes that
  // overlap from the same side do not stack and their order does not matter.
  const double target = w * incoming + (1.0 - w) * readValue;
  return readValue > incoming ? std::min(value, target) : std::max(value, target);
}

// A zero denominator gives 0 instead of infinity, so a harmonic that read as 0 before the effect
// contributes nothing.
double Ratio(double numerator, double denominator) { return denominator != 0.0 ? numerator / denominator : 0.0; }

// The sum of a harmonic's layers below `layers` at a frame.
double HarmonicLevel(const HarmonicRecord& record, int32_t harmonic, int32_t layers, int32_t frame)
{
  double sum = 0.0;
  // The source can have more harmonics than the record measured here. This test must come before
  // layerCounts is read for the harmonic.
  if (harmonic >= record.harmonicCount) return sum;
  layers = std::min<int32_t>(layers, record.layerCounts[harmonic]);
  for (int32_t l = 0; l < layers; ++l) sum += LayerAmplitude(record, harmonic, l, frame);
  return sum;
}

// Appends the source's layers of harmonic k at s as the work's layers from
// the prior count on (pitch and harmonics mixed together).
void AppendSourceLayers(HarmonicRecord& work, int32_t d, HarmonicRecord& source, int32_t s, int32_t k, double weight,
                        const SliceHarmonicMix& mix)
{
  const SliceHarmonicValues& before = mix.before->harmonics[k];
  const SliceHarmonicValues& after = mix.after->harmonics[k];
  // The change the effect made to the harmonic as a whole is carried to each of its layers as a
  // ratio: 440 before and 880 after doubles every layer's frequency.
  const double frequencyRatio = Ratio(after.frequency, before.frequency);
  const double amplitudeRatio = Ratio(after.amplitude, before.amplitude);
  const bool subtract = (mix.components & kMixSubtract) != 0;
  for (int32_t l = 0; l < source.layerCounts[k]; ++l) {
    // With 2 prior layers, source layer 1 becomes work layer 3. The work record must already be
    // widened for this, since stores past its layer count are dropped.
    const int32_t layer = mix.priorCounts[k] + l;
    float frequency = LayerFrequency(source, k, l, s);
    if (frequency == 0.0f) {
      frequency = HarmonicPartialFrequency(source, k, FundamentalAt(source, s));
      // Stored back so that later reads of the source find the same frequency. This is why the
      // source is not const.
      StoreLayerFrequency(source, k, l, s, frequency);
    }
    StoreLayerFrequency(work, k, layer, d, static_cast<float>(frequency * mix.pitchFactor * frequencyRatio));
    SetHarmonicPhasePair(work, k, d, GetHarmonicPhasePair(&source, k, s, l), layer);
    // Subtract mode gives the appended layers their frequency and phases but leaves their
    // amplitudes as they are.
    if (subtract) continue;
    const double incoming = LayerAmplitude(source, k, l, s) * mix.gain * amplitudeRatio * weight;
    // The louder value wins, so a second source slice landing on the same frame neither sums with
    // nor weakens what the first one left.
    StoreLayerAmplitude(work, k, layer, d, std::max<double>(LayerAmplitude(work, k, layer, d), SaturatedAmplitude(incoming)));
  }
}

// Adds (or in subtract mode takes away) amplitude a from the prior layers of
// harmonic k at d in proportion to their share of its level g.
void AddToPriorLayers(HarmonicRecord& work, int32_t d, int32_t k, double a, double g, const SliceHarmonicMix& mix)
{
  const bool subtract = (mix.components & kMixSubtract) != 0;
  // Without a prior level there are no shares to divide by. Adding then puts the whole amount on
  // layer 0, and subtracting has nothing to take.
  if (g == 0.0) {
    if (!subtract) StoreLayerAmplitude(work, k, 0, d, a);
    return;
  }
  for (int32_t l = 0; l < mix.priorCounts[k]; ++l) {
    const double x = LayerAmplitude(work, k, l, d);
    // With layers 300 and 100, g is 400, and a = 40 changes them by 30 and 10: to 330 and 110, or
    // to 270 and 90 when subtracting. Taking more than g stops at 0. g has to be the level from
    // before this loop, or the shares would drift as layers change.
    StoreLayerAmplitude(work, k, l, d, subtract ? std::max(x - a * x / g, 0.0) : x + a * x / g);
  }
}

// Brings harmonic k at d back to level g. A harmonic left without level
// stays as it is.
void HoldHarmonicLevel(HarmonicRecord& work, int32_t d, int32_t k, double g)
{
  if (k >= work.harmonicCount) return;
  // The sum covers appended layers too and is taken before any layer is rewritten. Layers of 300
  // and 200 held at g = 400 become 240 and 160; a g of 0 silences the harmonic again.
  const double sum = HarmonicLevel(work, k, work.layerCounts[k], d);
  if (sum == 0.0) return;
  for (int32_t l = 0; l < work.layerCounts[k]; ++l) {
    StoreLayerAmplitude(work, k, l, d, LayerAmplitude(work, k, l, d) * g / sum);
  }
}

// Scales every masked layer of the work at d to follow the source's level.
void ScaleSliceVolume(HarmonicRecord& work, int32_t d, double weight, const SliceHarmonicMix& mix)
{
  // The weight blends between no change and the full level ratio: existing level 2000, source
  // level 1000 and weight 0.5 give 0.5 + 0.5 * 0.5 = 0.75. The caller must rule out an
  // existingLevel of 0.
  const double factor = 1.0 - weight + mix.after->level / mix.existingLevel * weight;
  for (int32_t h = 0; h < work.harmonicCount; ++h) {
    if (!MaskSelects(mix.destinationMask, h)) continue;
    for (int32_t l = 0; l < work.layerCounts[h]; ++l) {
      StoreLayerAmplitude(work, h, l, d, std::min<double>(SaturatedAmplitude(LayerAmplitude(work, h, l, d) * factor),
                                                          kVolumeMixCeiling));
    }
  }
}

// The Hann window of the pitch-distance weight, built once.
const std::array<double, kWeightWindowLength>& WeightWindow()
{
  // A function-local static is built on the first call, and the language makes concurrent first
  // calls wait for that one build.
  static const std::array<double, kWeightWindowLength> window = [] {
    std::array<double, kWeightWindowLength> values{};
    HannWindow(values.data(), kWeightWindowLength);
    return values;
  }();
  return window;
}

}  // namespace

bool MaskSelects(const uint8_t* mask, int32_t harmonic) { return mask == nullptr || mask[harmonic] != 0; }

const uint8_t* MaskOrNone(const uint8_t* mask)
{
  if (mask == nullptr) return nullptr;
  // Reads kMaxHarmonics bytes whatever the record's harmonic count, so a mask must always be that
  // long. A single 0 byte, even past the record's last harmonic, keeps the mask in use.
  return std::all_of(mask, mask + kMaxHarmonics, [](uint8_t byte) { return byte != 0; }) ? nullptr : mask;
}

bool HasFrame(const HarmonicRecord& record, int32_t frame)
{
  // endFrame itself is outside, so a record whose firstFrame equals its endFrame has no frames.
  return frame >= record.firstFrame && frame < record.endFrame;
}

bool HasLayer(const HarmonicRecord& record, int32_t harmonic, int32_t layer)
{
  // The order matters: the harmonic index is checked before it is used on layerCounts and
  // harmonics.
  return harmonic >= 0 && harmonic < record.harmonicCount && layer >= 0 && layer < record.layerCounts[harmonic] &&
         record.harmonics[harmonic] != nullptr;
}

uint16_t LayerAmplitude(const HarmonicRecord& record, int32_t harmonic, int32_t layer, int32_t frame)
{
  const uint16_t* slot = LayerSlot(record, &HarmonicLayers::amplitudes, harmonic, layer, frame);
  return slot != nullptr ? *slot : 0;
}

void StoreLayerAmplitude(HarmonicRecord& record, int32_t harmonic, int32_t layer, int32_t frame, double value)
{
  if (uint16_t* slot = LayerSlot(record, &HarmonicLayers::amplitudes, harmonic, layer, frame)) {
    *slot = SaturatedAmplitude(value);
  }
}

float LayerFrequency(const HarmonicRecord& record, int32_t harmonic, int32_t layer, int32_t frame)
{
  const float* slot = LayerSlot(record, &HarmonicLayers::frequencies, harmonic, layer, frame);
  return slot != nullptr ? *slot : 0.0f;
}

void StoreLayerFrequency(HarmonicRecord& record, int32_t harmonic, int32_t layer, int32_t frame, float value)
{
  // For percussion this changes the layer's frequency at every frame, although the frame passed
  // must still lie inside the record.
  if (float* slot = LayerSlot(record, &HarmonicLayers::frequencies, harmonic, layer, frame)) *slot = value;
}

float FundamentalAt(const HarmonicRecord& record, int32_t frame)
{
  return SeriesAt(record, record.fundamental, frame, IsPercussionRecord(record));
}

float ReferenceFundamentalAt(const HarmonicRecord& record, int32_t frame)
{
  return SeriesAt(record, record.referenceFundamental, frame, IsPercussionRecord(record));
}

// Pan is read per frame for percussion as well, unlike the two fundamentals.
int16_t PanAt(const HarmonicRecord& record, int32_t frame) { return SeriesAt(record, record.pan, frame, false); }

void StoreFundamental(HarmonicRecord& record, int32_t frame, float value)
{
  StoreSeries(record, record.fundamental, frame, IsPercussionRecord(record), value);
}

void StoreReferenceFundamental(HarmonicRecord& record, int32_t frame, float value)
{
  StoreSeries(record, record.referenceFundamental, frame, IsPercussionRecord(record), value);
}

void StorePan(HarmonicRecord& record, int32_t frame, int16_t value) { StoreSeries(record, record.pan, frame, false, value); }

float HarmonicPartialFrequency(const HarmonicRecord& record, int32_t harmonic, float fundamental)
{
  // Harmonic indexes start at 0 and partial numbers at 1, hence the + 1.
  return PartialFrequency(1, static_cast<float>(harmonic + 1), record.inharmonicity, fundamental);
}

int32_t FadeFrames(double seconds, double secondsPerFrame)
{
  // Written as negated comparisons so that NaN also ends in 0.
  if (!(secondsPerFrame > 0.0) || !(seconds > 0.0)) return 0;
  // The cap is applied before the cast because converting a double beyond the int32_t range is
  // undefined. For example, 0.028 s at 0.01 s per frame gives 2.8 + 0.5 = 3.3, so 3 frames.
  return static_cast<int32_t>(std::min(seconds / secondsPerFrame + 0.5, 1e9));
}

double FadeWeight(int32_t frame, int32_t first, int32_t end, int32_t fadeInFrames, int32_t fadeOutFrames)
{
  const int32_t i = frame - first;
  double weight = i < fadeInFrames ? (i + 1.0) / (fadeInFrames + 1.0) : 1.0;
  // With 3 fade frames the last three frames weigh 3/4, 2/4 and 1/4, so no frame in the range
  // reaches 0. Where the fades overlap they multiply: in a range of 4 frames with both fades at 3,
  // the second frame gets 2/4 * 3/4 = 3/8.
  if (end - frame <= fadeOutFrames) weight *= (end - frame) / (fadeOutFrames + 1.0);
  return weight;
}

void ScaleNoteAmplitudes(HarmonicRecord& target, const HarmonicRecord& source, int32_t first, int32_t end,
                         const uint8_t* mask, double gain)
{
  // Outside the source an amplitude reads as 0, so without this clamp those frames of the target
  // would be silenced instead of left alone.
  first = std::max(first, source.firstFrame);
  end = std::min(end, source.endFrame);
  const int32_t harmonics = std::min(target.harmonicCount, source.harmonicCount);
  for (int32_t h = 0; h < harmonics; ++h) {
    if (!MaskSelects(mask, h)) continue;
    const int32_t layers = std::min(target.layerCounts[h], source.layerCounts[h]);
    for (int32_t l = 0; l < layers; ++l) {
      for (int32_t frame = first; frame < end; ++frame) {
        // The gain applies to the source's value and not the target's, so repeated calls with an
        // unchanged source replace one another and do not build up.
        StoreLayerAmplitude(target, h, l, frame, LayerAmplitude(source, h, l, frame) * gain);
      }
    }
  }
}

void MixSliceFundamental(HarmonicRecord& work, const HarmonicRecord& read, int32_t frame, const SliceValues& values,
                         double pitchFactor, double w)
{
  // HasFrame is passed separately because a value of 0 from the read record cannot show whether
  // the frame is outside or really holds 0.
  const double mixed = MixedTowards(FundamentalAt(work, frame), values.fundamental * pitchFactor,
                                    FundamentalAt(read, frame), HasFrame(read, frame), w);
  StoreFundamental(work, frame, static_cast<float>(mixed));
}

void MixSliceFormantPitch(HarmonicRecord& work, const HarmonicRecord& read, int32_t frame, const SliceValues& values,
                          double w)
{
  const double mixed = MixedTowards(ReferenceFundamentalAt(work, frame), values.formantPitch,
                                    ReferenceFundamentalAt(read, frame), HasFrame(read, frame), w);
  StoreReferenceFundamental(work, frame, static_cast<float>(mixed));
}

void MixSlicePan(HarmonicRecord& work, const HarmonicRecord& read, int32_t frame, const SliceValues& values, double w)
{
  const double mixed = MixedTowards(PanAt(work, frame), values.pan, PanAt(read, frame), HasFrame(read, frame), w);
  StorePan(work, frame, RoundPan(mixed));
}

void MixSliceHarmonics(HarmonicRecord& work, const HarmonicRecord& read, int32_t d, HarmonicRecord& source,
                       int32_t s, const SliceHarmonicMix& mix)
{
  double weight = 1.0;
  if ((mix.components & kMixPitchWeight) != 0 && !IsPercussionRecord(source)) {
    // Compared in note numbers with a width of one semitone: fundamentals half a semitone apart
    // weigh about 0.5, and those a semitone or more apart leave the frame untouched. The read
    // record supplies the destination's pitch because the work's fundamental may already be mixed.
    weight = SemitoneWindowWeight(FrequencyToNoteNumber(FundamentalAt(source, s), kReferencePitch),
                                  FrequencyToNoteNumber(FundamentalAt(read, d), kReferencePitch), 1.0);
  }
  if (weight == 0.0) return;
  // Without the harmonics component only volume has an effect here. The test for a zero level
  // protects the division in ScaleSliceVolume.
  if ((mix.components & kSliceHarmonics) == 0) {
    if ((mix.components & kSliceVolume) != 0 && mix.existingLevel != 0.0) ScaleSliceVolume(work, d, weight, mix);
    return;
  }
  for (int32_t k = 0; k < source.harmonicCount; ++k) {
    if (!MaskSelects(mix.destinationMask, k) || !MaskSelects(mix.sourceMask, k)) continue;
    // Must be measured before the branches below change the layers: it is both the base for the
    // shares and the level restored afterwards. Only prior layers count, not appended ones.
    const double g = HarmonicLevel(work, k, mix.priorCounts[k], d);
    if ((mix.components & kSlicePitch) != 0) {
      AppendSourceLayers(work, d, source, s, k, weight, mix);
    } else {
      AddToPriorLayers(work, d, k, mix.after->harmonics[k].amplitude * weight, g, mix);
    }
    if ((mix.components & kSliceVolume) == 0) HoldHarmonicLevel(work, d, k, g);
  }
}

double SemitoneWindowWeight(double a, double b, double width)
{
  // Exact equality is settled before the division, so equal values give 1 even with a width of 0.
  if (a == b) return 1.0;
  const double distance = std::fabs(a - b) / width;
  if (!(distance < 1.0)) return 0.0;
  // The window is entered from its middle towards its start: a distance of 0.25 gives 512 - 128 =
  // 384, and one just below 1 gives 0. A positive width stays within 0 to 512; the clamp matters
  // for a negative one, whose distance is negative.
  const int32_t index = static_cast<int32_t>(kWeightWindowLength / 2 - kWeightWindowLength / 2 * distance);
  return WeightWindow()[static_cast<size_t>(std::clamp(index, 0, kWeightWindowLength - 1))];
}

void MixLayerFrequencies(HarmonicRecord& work, const HarmonicRecord& read, int32_t d, const uint8_t* destinationMask,
                         const HarmonicRecord& source, int32_t s, double pitchFactor, double w,
                         const uint8_t* sourceMask, const SliceValues& values)
{
  const bool insideRead = HasFrame(read, d);
  const float sourceFundamental = FundamentalAt(source, s);
  for (int32_t h = 0; h < work.harmonicCount; ++h) {
    if (!MaskSelects(destinationMask, h) || !MaskSelects(sourceMask, h)) continue;
    for (int32_t l = 0; l < work.layerCounts[h]; ++l) {
      const float sourceFrequency = LayerFrequency(source, h, l, s);
      // The layer keeps its relation to the source's fundamental: a layer at 882 over a
      // fundamental of 440, with the slice now at 220, gives 441. A layer the source lacks reads
      // as 0 and so takes the partial rule with the source's inharmonicity.
      const double own = sourceFrequency != 0.0f
                             ? sourceFrequency * Ratio(values.fundamental, sourceFundamental)
                             : PartialFrequency(1, static_cast<float>(h + 1), source.inharmonicity, values.fundamental);
      const double incoming = own * pitchFactor;
      // There is no earlier frequency to blend with here, so w is ignored and the phases come
      // along with the frequency. Inside the read record the work keeps its own phases.
      if (!insideRead) {
        StoreLayerFrequency(work, h, l, d, static_cast<float>(incoming));
        SetHarmonicPhasePair(work, h, d, GetHarmonicPhasePair(&source, h, s, l), l);
        continue;
      }
      // The work may have been widened past the read record's layers, so a missing one is given
      // the frequency its harmonic would have there.
      const double readFrequency = HasLayer(read, h, l) ? LayerFrequency(read, h, l, d)
                                                        : HarmonicPartialFrequency(read, h, FundamentalAt(read, d));
      const double mixed = MixedTowards(LayerFrequency(work, h, l, d), incoming, readFrequency, true, w);
      StoreLayerFrequency(work, h, l, d, static_cast<float>(mixed));
    }
  }
}

void FillLayerPhases(HarmonicRecord& record, double secondsPerFrame)
{
  if (IsPercussionRecord(record)) return;
  for (int32_t h = 0; h < record.harmonicCount; ++h) {
    for (int32_t l = 0; l < record.layerCounts[h]; ++l) {
      // Each layer starts its own run at phase 0, which is kept only until the first frame that
      // has a stored frequency.
      double a = 0.0;
      double b = 0.0;
      for (int32_t frame = record.firstFrame; frame < record.endFrame; ++frame) {
        float frequency = LayerFrequency(record, h, l, frame);
        if (frequency != 0.0f) {
          UnpackPhasePair(GetHarmonicPhasePair(&record, h, frame, l), a, b);
        } else {
          frequency = HarmonicPartialFrequency(record, h, FundamentalAt(record, frame));
          StoreLayerFrequency(record, h, l, frame, frequency);
          uint32_t packed = 0;
          // Packed before the advance below, because the pair belongs to this frame and the
          // advance leads to the next one.
          PackPhasePair(packed, a, b);
          SetHarmonicPhasePair(record, h, frame, packed, l);
        }
        // Runs for both branches, so a gap continues from the last stored frame: if frame 10 has a
        // frequency and frame 11 does not, frame 11 gets frame 10's phases advanced by frame 10's
        // frequency. The frames must therefore be visited in ascending order.
        a = AdvancePhase(a, frequency, secondsPerFrame);
        b = AdvancePhase(b, frequency, secondsPerFrame);
      }
    }
  }
}

bool PrepareRemoveTarget(HarmonicRecord& target, const HarmonicRecord& live, int32_t first, int32_t end,
                         const uint8_t* mask, double secondsPerFrame)
{
  uint8_t layers[kMaxHarmonics] = {};
  bool widen = live.harmonicCount > target.harmonicCount;
  for (int32_t h = 0; h < kMaxHarmonics; ++h) {
    layers[h] = h < target.harmonicCount ? target.layerCounts[h] : 0;
    // Only masked harmonics grow, and none shrinks. Target counts 1, 1 and live counts 2, 3, 1
    // with harmonics 0 and 2 selected give 2, 1, 1. A harmonic that only the live record has and
    // the mask leaves out gets 0 layers.
    if (h < live.harmonicCount && MaskSelects(mask, h) && live.layerCounts[h] > layers[h]) {
      layers[h] = live.layerCounts[h];
      widen = true;
    }
  }
  const int32_t harmonics = std::max(target.harmonicCount, live.harmonicCount);
  // Must come before the copy loop, whose stores would otherwise miss the new layers. When nothing
  // has to grow the record keeps its arrays.
  if (widen && !ResizeNote(target, -1, harmonics, layers, secondsPerFrame)) return false;
  first = std::max(first, target.firstFrame);
  end = std::min(end, target.endFrame);
  for (int32_t h = 0; h < target.harmonicCount; ++h) {
    if (!MaskSelects(mask, h)) continue;
    for (int32_t l = 0; l < target.layerCounts[h]; ++l) {
      for (int32_t frame = first; frame < end; ++frame) {
        // A layer with amplitude at this frame keeps its own phase and frequency, since replacing
        // them would change what it already sounds like. A silent one can take the live values, so
        // level added later matches the live record.
        if (LayerAmplitude(target, h, l, frame) != 0 || !HasLayer(live, h, l) || !HasFrame(live, frame)) continue;
        SetHarmonicPhasePair(target, h, frame, GetHarmonicPhasePair(&live, h, frame, l), l);
        StoreLayerFrequency(target, h, l, frame, LayerFrequency(live, h, l, frame));
      }
    }
  }
  return true;
}
