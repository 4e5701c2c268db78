#pragma once
// The steps of slice mixing (editing/slice_mixing.h) that work on one
// record or one slice: scaling a range, mixing one slice's fundamental,
// formant pitch, pan, harmonics and layer frequencies into the record the
// mix is built in, filling layer phases after a reshape and preparing the
// note that receives what a mix removes. Timbre removal shares the last.
//
// Frames are absolute frames of the records. Every value is read and
// written through checked accessors: a frame, harmonic or layer outside a
// record reads as 0 and is never written, so ranges that scripts pass can
// never reach outside the arrays. Amplitudes are stored through the
// saturating store (never wrapping past 65535).

#include <cstdint>

struct HarmonicRecord;
struct SliceValues;

// A harmonic mask holds one byte per harmonic, not 0 = taking part; null
// (or a mask that selects every harmonic, see MaskOrNone) selects all.
bool MaskSelects(const uint8_t* mask, int32_t harmonic);

// Null for a mask that selects every harmonic, else the mask.
const uint8_t* MaskOrNone(const uint8_t* mask);

// --- Checked values at absolute frames --------------------------------------

bool HasFrame(const HarmonicRecord& record, int32_t frame);
bool HasLayer(const HarmonicRecord& record, int32_t harmonic, int32_t layer);
uint16_t LayerAmplitude(const HarmonicRecord& record, int32_t harmonic, int32_t layer, int32_t frame);
void StoreLayerAmplitude(HarmonicRecord& record, int32_t harmonic, int32_t layer, int32_t frame, double value);
// A percussion record's layer keeps one frequency for all frames.
float LayerFrequency(const HarmonicRecord& record, int32_t harmonic, int32_t layer, int32_t frame);
void StoreLayerFrequency(HarmonicRecord& record, int32_t harmonic, int32_t layer, int32_t frame, float value);
// The current fundamental (the single value of a percussion record).
float FundamentalAt(const HarmonicRecord& record, int32_t frame);
float ReferenceFundamentalAt(const HarmonicRecord& record, int32_t frame);
int16_t PanAt(const HarmonicRecord& record, int32_t frame);
void StoreFundamental(HarmonicRecord& record, int32_t frame, float value);
void StoreReferenceFundamental(HarmonicRecord& record, int32_t frame, float value);
void StorePan(HarmonicRecord& record, int32_t frame, int16_t value);

// The frequency of harmonic index h from a fundamental by the record's
// inharmonicity (the partial rule).
float HarmonicPartialFrequency(const HarmonicRecord& record, int32_t harmonic, float fundamental);

// A fade length in frames: seconds / secondsPerFrame + 0.5, truncated; 0 for
// a length that is not positive or no frame duration.
int32_t FadeFrames(double seconds, double secondsPerFrame);

// The weight of what fades in at frame of the range first .. end - 1: rising
// over the first fadeInFrames frames in steps of 1 / (fadeInFrames + 1),
// falling the same way over the last fadeOutFrames frames, 1 between.
double FadeWeight(int32_t frame, int32_t first, int32_t end, int32_t fadeInFrames, int32_t fadeOutFrames);

// --- Steps --------------------------------------------------------------------

// Over the frames first .. end - 1 that lie inside the source, every layer
// amplitude of every masked harmonic that both records have becomes the
// source's times gain, rounded.
void ScaleNoteAmplitudes(HarmonicRecord& target, const HarmonicRecord& source, int32_t first, int32_t end,
                         const uint8_t* mask, double gain);

// Mixes the slice's fundamental (times pitchFactor) into the work record's
// fundamental at frame with the source weight w: inside the read record the
// target w f + (1 - w) read, approached from the side the source lies on
// (the smaller of the work value and the target when the read value lies
// above f, else the larger); outside, the larger of the work value and w f.
void MixSliceFundamental(HarmonicRecord& work, const HarmonicRecord& read, int32_t frame, const SliceValues& values,
                         double pitchFactor, double w);
// The same with the formant pitch on the reference fundamental.
void MixSliceFormantPitch(HarmonicRecord& work, const HarmonicRecord& read, int32_t frame, const SliceValues& values,
                          double w);
// The same on the pan, rounded half away from zero.
void MixSlicePan(HarmonicRecord& work, const HarmonicRecord& read, int32_t frame, const SliceValues& values, double w);

// What MixSliceHarmonics needs besides the records and the frames.
struct SliceHarmonicMix {
  const uint8_t* destinationMask = nullptr;
  const uint8_t* sourceMask = nullptr;
  const uint8_t* priorCounts = nullptr;  // the destination's prior layer counts, 48
  double existingLevel = 0.0;            // E0: the destination's level at the slice
  double gain = 1.0;                     // of the source
  double pitchFactor = 1.0;
  const SliceValues* before = nullptr;   // the source slice as read
  const SliceValues* after = nullptr;    // and as the effect left it
  uint8_t components = 0;
};

// Mixes source slice s into work slice d: harmonic amplitudes (appended
// source layers when pitch is mixed too, else added to the prior layers in
// proportion; subtracted in subtract mode), each harmonic then held at its
// prior level unless volume is mixed; or, without the harmonics component
// and with volume, the whole slice scaled to the source's level. With the
// pitch-distance component the mix is weighted by how close the two
// fundamentals lie. A source layer without a frequency gets the partial
// rule's, stored into the source as well.
void MixSliceHarmonics(HarmonicRecord& work, const HarmonicRecord& read, int32_t d, HarmonicRecord& source,
                       int32_t s, const SliceHarmonicMix& mix);

// 1 when a equals b; 0 when |a - b| / width >= 1; otherwise the value of a
// 1024-point Hann window at index 512 - 512 |a - b| / width (truncated).
double SemitoneWindowWeight(double a, double b, double width);

// Mixes the source's layer frequencies (following the slice's fundamental,
// times pitchFactor) into every layer of the work record at d of the
// harmonics both masks select: inside the read record towards the mix with
// weight w of the read frequency, outside taking the source frequency and
// its phase pair.
void MixLayerFrequencies(HarmonicRecord& work, const HarmonicRecord& read, int32_t d, const uint8_t* destinationMask,
                         const HarmonicRecord& source, int32_t s, double pitchFactor, double w,
                         const uint8_t* sourceMask, const SliceValues& values);

// Gives every frame of every layer of a harmonic record that has no
// frequency the partial rule's frequency and phases that run on from the
// frame before (at secondsPerFrame); a frame with a frequency restarts the
// run from its stored phases. Nothing for percussion.
void FillLayerPhases(HarmonicRecord& record, double secondsPerFrame);

// Prepares the note that receives removed level: widens its harmonic count
// and the layer counts of the masked harmonics to at least the live
// record's, then every silent layer frame in first .. end - 1 (inside the
// record) takes the live record's phase pair and frequency. False when the
// reshape failed (the record's arrays are then released, as ResizeNote
// does).
bool PrepareRemoveTarget(HarmonicRecord& target, const HarmonicRecord& live, int32_t first, int32_t end,
                         const uint8_t* mask, double secondsPerFrame);
